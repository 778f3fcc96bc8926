// The properties dialog on exFAT entries: the times with their 10-ms parts and UTC offsets,
// shown read-only. Ravelin moves exFAT entry sets whole and never changes their bytes (a
// changed field would need a new set checksum), so nothing here can be edited.
#include "view/file_properties_dlg.h"

#include "engine/exfat_time.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "resources/dialog_units.h"
#include "view/tri_state_check_box.h"

#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

namespace {

// The dialog grows to the right for the offsets and downwards for the note.
constexpr int kExtraWidth = 50;
constexpr int kExtraHeight = 16;

const char* const kReadOnlyNote =
    "exFAT entry: shown read-only. Ravelin moves exFAT entries whole and never changes their "
    "bytes, so their names, dates, times and attributes are not edited here.";

} // namespace

// Runs from OnInitDialog while loading is set, so the times set here are not recorded. The dialog,
// its frame and the OK and Cancel buttons move kExtraWidth to the right.
void CFilePropertiesDlg::ShowExfatReadOnly() {
    const DialogUnits u(font());
    // 269 by 197 is the size given in the constructor, grown by the two extras.
    setFixedSize(u.Size(269 + kExtraWidth, 197 + kExtraHeight));
    outerFrame->setGeometry(u.Rect(2, 1, 265 + kExtraWidth, 180));
    okButton->setGeometry(u.Rect(181 + kExtraWidth, 184, 42, 11));
    cancelButton->setGeometry(u.Rect(225 + kExtraWidth, 184, 42, 11));

    // One time row: its picker, the member that receives the new offset box, that box's id, the
    // row's y and references into initial.
    struct Row {
        QTimeEdit* time;
        QLineEdit** offsetBox;
        int id;
        int y;
        const DateTime& value;
        const ExfatStampExtra& extra;
    };
    const Row rows[] = {
        {createdTimeEdit, &createdUtcEdit, IDC_PROP_CREATED_UTC, 101, initial.createdTime,
         initial.createdExtra},
        {modifiedTimeEdit, &modifiedUtcEdit, IDC_PROP_MODIFIED_UTC, 116, initial.modifiedTime,
         initial.modifiedExtra},
        {accessedTimeEdit, &accessedUtcEdit, IDC_PROP_ACCESSED_UTC, 131, initial.accessedTime,
         initial.accessedExtra},
    };
    for (const Row& row : rows) {
        row.time->setDisplayFormat("HH:mm:ss.zzz");
        // The 10-ms part is passed as milliseconds and shown by the ".zzz" format.
        row.time->setTime(ToQTime(row.value, row.extra.milliseconds));
        QLineEdit* box = AddReadOnlyBox(row.id, u.Rect(261, row.y + 1, 54, 10), false);
        box->setText(QString::fromStdString(FormatUtcOffset(row.extra)));
        // A widget added to a dialog that is already visible stays hidden until shown.
        box->show();
        *row.offsetBox = box;
    }
    for (QDateTimeEdit* picker : {static_cast<QDateTimeEdit*>(createdDateEdit),
                                  static_cast<QDateTimeEdit*>(modifiedDateEdit),
                                  static_cast<QDateTimeEdit*>(accessedDateEdit),
                                  static_cast<QDateTimeEdit*>(createdTimeEdit),
                                  static_cast<QDateTimeEdit*>(modifiedTimeEdit),
                                  static_cast<QDateTimeEdit*>(accessedTimeEdit)}) {
        // Pickers stay enabled but read-only without buttons, so their text remains readable and
        // selectable; this also re-enables the last-access time that CreateControls disabled.
        picker->setEnabled(true);
        picker->setReadOnly(true);
        picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // Every control that could write into result is disabled.
    for (QWidget* control : std::initializer_list<QWidget*>{
             shortNameEdit, createdDateButton, createdTimeButton, modifiedDateButton,
             modifiedTimeButton, accessedDateButton, accessedTimeButton, readOnlyCheck, systemCheck,
             archiveCheck, hiddenCheck, fragmentedCheck})
        control->setEnabled(false);

    exfatNote = new QLabel(QString::fromUtf8(kReadOnlyNote), this);
    exfatNote->setWordWrap(true);
    exfatNote->setProperty("controlId", IDC_PROP_EXFAT_NOTE);
    // The note fills the grown strip at the bottom, left of OK and Cancel.
    exfatNote->setGeometry(u.Rect(6, 183, 171 + kExtraWidth, 10 + kExtraHeight + 2));
    exfatNote->show();
}
