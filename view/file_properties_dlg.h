// The modal properties dialog: shows a FileProperties record for one or several entries and
// lets the user edit the short name, the dates, two times and four attributes. It never
// touches the entries: the caller reads `result` after OK and applies what differs.
#pragma once

#include "engine/file_properties.h"

#include <QDate>
#include <QDialog>
#include <QTime>

class ColorTheme;
class FlatButton;
class QDateEdit;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QTimeEdit;
class TriStateCheckBox;

// Control ids of the dialog (widgets carry them in the "controlId" property).
enum FilePropertiesControlId : int {
    IDC_PROP_PATH = 1016,
    IDC_PROP_SIZE = 1020,
    IDC_PROP_SIZE_UNITS = 1021,
    IDC_PROP_SHORT_NAME = 1022,
    IDC_PROP_LONG_NAME = 1023,
    IDC_PROP_READ_ONLY = 1024,
    IDC_PROP_SYSTEM = 1025,
    IDC_PROP_ARCHIVE = 1026,
    IDC_PROP_HIDDEN = 1027,
    IDC_PROP_DISK_SIZE_UNITS = 1028,
    IDC_PROP_DISK_SIZE = 1029,
    IDC_PROP_CLUSTERS = 1030,
    IDC_PROP_FRAGMENTED = 1031,
    IDC_PROP_CREATED_TIME_RESET = 1035,
    IDC_PROP_CREATED_DATE = 1037,
    IDC_PROP_CREATED_DATE_RESET = 1039,
    IDC_PROP_CREATED_TIME = 1048,
    IDC_PROP_MODIFIED_TIME_RESET = 1049,
    IDC_PROP_MODIFIED_DATE_RESET = 1050,
    IDC_PROP_MODIFIED_DATE = 1051,
    IDC_PROP_MODIFIED_TIME = 1052,
    IDC_PROP_ACCESSED_TIME_RESET = 1053,
    IDC_PROP_ACCESSED_DATE_RESET = 1054,
    IDC_PROP_ACCESSED_DATE = 1055,
    IDC_PROP_ACCESSED_TIME = 1056,
    // exFAT entries only: each time's UTC offset, and why nothing can be changed.
    IDC_PROP_CREATED_UTC = 1061,
    IDC_PROP_MODIFIED_UTC = 1062,
    IDC_PROP_ACCESSED_UTC = 1063,
    IDC_PROP_EXFAT_NOTE = 1064,
    IDC_PROP_CANCEL = 2,
};

class CFilePropertiesDlg : public QDialog {
    Q_OBJECT
public:
    CFilePropertiesDlg(const ColorTheme& theme, const QIcon& smallIcon, QWidget* parent = nullptr);

    // Fills the controls from `initial` (result = initial). Runs once, when the dialog is
    // first shown; later calls do nothing.
    void OnInitDialog();
    // OK: ends the dialog (result only ever holds valid values; on exFAT it is initial).
    // Cancel: result = initial.
    void accept() override;
    void reject() override;

    static QDate ToQDate(const DateTime& value);
    static QTime ToQTime(const DateTime& value, int milliseconds = 0);

    FileProperties initial;
    FileProperties result;
    bool dotSelected = false;

    QLineEdit* shortNameEdit = nullptr;
    QLineEdit* longNameEdit = nullptr;
    QLineEdit* pathEdit = nullptr;
    QLineEdit* sizeEdit = nullptr;
    QLineEdit* sizeUnitsEdit = nullptr;
    QLineEdit* diskSizeEdit = nullptr;
    QLineEdit* diskSizeUnitsEdit = nullptr;
    QLineEdit* clustersEdit = nullptr;
    TriStateCheckBox* fragmentedCheck = nullptr;
    QDateEdit* createdDateEdit = nullptr;
    QDateEdit* modifiedDateEdit = nullptr;
    QDateEdit* accessedDateEdit = nullptr;
    QTimeEdit* createdTimeEdit = nullptr;
    QTimeEdit* modifiedTimeEdit = nullptr;
    QTimeEdit* accessedTimeEdit = nullptr;
    FlatButton* createdDateButton = nullptr;
    FlatButton* createdTimeButton = nullptr;
    FlatButton* modifiedDateButton = nullptr;
    FlatButton* modifiedTimeButton = nullptr;
    FlatButton* accessedDateButton = nullptr;
    FlatButton* accessedTimeButton = nullptr;
    TriStateCheckBox* readOnlyCheck = nullptr;
    TriStateCheckBox* systemCheck = nullptr;
    TriStateCheckBox* archiveCheck = nullptr;
    TriStateCheckBox* hiddenCheck = nullptr;
    FlatButton* okButton = nullptr;
    FlatButton* cancelButton = nullptr;
    // exFAT entries only (null otherwise).
    QLineEdit* createdUtcEdit = nullptr;
    QLineEdit* modifiedUtcEdit = nullptr;
    QLineEdit* accessedUtcEdit = nullptr;
    QLabel* exfatNote = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls(const ColorTheme& theme);
    QLineEdit* AddReadOnlyBox(int id, const QRect& rect, bool rightAligned);
    // A date or time row: picker, reset button, the record field it edits and its bit.
    void ConnectPicker(QDateTimeEdit* edit, FlatButton* button, DateTime FileProperties::*field,
                       PropertyField bit);
    void ConnectCheck(TriStateCheckBox* box, TriState FileProperties::*field);
    void OnShortNameEdited(const QString& text);
    void ShowSizes();
    // exFAT entries (file_properties_dlg_exfat.cpp): the times with their 10-ms parts and
    // UTC offsets, every control read-only, and a note that says why.
    void ShowExfatReadOnly();

    QFrame* outerFrame = nullptr;
    bool initialised = false;
    bool loading = false; // controls are being filled: their change signals are not the user's
};
