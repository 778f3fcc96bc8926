// The updates dialog: whether the program checks for a newer version at start-up and how
// often, and a button that checks at once. It edits "UpdateAllowed" and "UpdateFrequency".
#pragma once

#include <QDialog>

#include <cstdint>

class ColorTheme;
class FlatButton;
class MessageSink;
class QCheckBox;
class QComboBox;
class QLineEdit;
class TaskManager;

// Control ids of the dialog (widgets carry them in the "controlId" property).
enum UpdatesControlId : int {
    IDC_UPD_OK = 1,
    IDC_UPD_CANCEL = 2,
    IDC_UPD_CHECK_NOW = 3,
    IDC_UPD_FREQUENCY = 1064,
    IDC_UPD_ALLOWED = 1065,
    IDC_UPD_HOURS = 1066,
};

class CUpdatesDlg : public QDialog {
    Q_OBJECT
public:
    // The frequency presets in list order, in hours; the last entry of the list is "Custom...".
    static constexpr uint16_t kPresetHours[] = {0, 24, 168, 336, 672, 8766};
    static constexpr int kCustom = 6;
    static constexpr uint32_t kMaxHours = 35064;

    // Check now starts a manual check whose answer goes to mainWindow.
    CUpdatesDlg(const ColorTheme& theme, const QIcon& smallIcon, TaskManager& taskManager,
                MessageSink* mainWindow, QWidget* parent = nullptr);

    // OK: stores the settings and closes when the input is valid; otherwise the focus goes to
    // the control at fault and the dialog stays open.
    void accept() override;
    // The hours of a custom text: digits only, 0..35064; false otherwise.
    static bool ParseHours(const QString& text, uint16_t& hours);

    QCheckBox* allowedCheck = nullptr;
    QComboBox* frequencyList = nullptr;
    QLineEdit* hoursEdit = nullptr;
    FlatButton* checkNowButton = nullptr;
    FlatButton* okButton = nullptr;
    FlatButton* cancelButton = nullptr;

private:
    void CreateControls(const ColorTheme& theme);
    void LoadSettings();
    void UpdateEnabling();
    void OnFrequencyChanged(int index);

    TaskManager& taskManager;
    MessageSink* mainWindow;
};
