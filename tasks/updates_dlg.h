// The updates dialog: whether the program checks for a newer version at start-up and how
// often, and a button that checks at once. It edits "UpdateAllowed" and "UpdateFrequency" as
// plain values: the caller gives the stored ones and stores what OK leaves in Chosen(). Without an
// update server the start-up check is off: its controls are greyed and a note says why.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "tasks/dialog_look.h"
#include "tasks/updater.h"

class QCheckBox;
class QPushButton;
class QComboBox;
class QLineEdit;
class QLabel;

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

    // Shows stored; Check now calls checkNow (a manual check).
    CUpdatesDlg(const DialogLook& look, const UpdatePreferences& stored,
                std::function<void()> checkNow, QWidget* parent = nullptr);

    // OK: keeps the choice in Chosen() and closes when the input is valid; otherwise the focus
    // goes to the control at fault and the dialog stays open.
    void accept() override;
    const UpdatePreferences& Chosen() const { return chosen; }
    // The hours of a custom text: digits only, 0..35064; false otherwise.
    static bool ParseHours(const QString& text, uint16_t& hours);

    QCheckBox* allowedCheck = nullptr;
    QComboBox* frequencyList = nullptr;
    QLineEdit* hoursEdit = nullptr;
    QPushButton* checkNowButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // Shown only when no update server is configured: says that the check is off.
    QLabel* noServerNote = nullptr;

private:
    void CreateControls(const DialogLook& look, int noteHeight);
    void Show(const UpdatePreferences& stored);
    void UpdateEnabling();
    void OnFrequencyChanged(int index);

    std::function<void()> checkNow;
    UpdatePreferences chosen;
};
