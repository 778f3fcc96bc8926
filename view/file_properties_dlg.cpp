/*
 * Builds the fixed-size properties dialog from dialog-unit coordinates, fills it from `initial`
 * when it is first shown, and records each user edit into `result`. Date and time pickers write a
 * DateTime into their field and set that field's bit in result.touched; each D or T button puts
 * the initial value back and clears the bit. Tri-state checks copy their state, with Mixed
 * standing for the initial value. The `loading` flag is raised whenever the code itself fills a
 * picker, so the change handlers ignore those signals.
 */
#include "view/file_properties_dlg.h"

#include "engine/codepage.h"
#include "engine/dir_entry.h"
#include "engine/utilities.h"
#include "look/flat_button.h"
#include "look/icons.h"
#include "resources/command_ids.h"
#include "resources/dialog_units.h"
#include "resources/strings.h"
#include "view/tri_state_check_box.h"

#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimeEdit>

#include <algorithm>

namespace {

// The pickers' range: no date before the first or after the last can be entered, so every date
// written to result falls inside it.
const QDate kFirstDate(kDosFirstYear, 1, 1);
const QDate kLastDate(kDosLastYear, 12, 31);

// The locale's short date with a four-digit year: two digits cannot tell 1990 from 2090.
QString DateFormat() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // A format that already has "yyyy" is kept; otherwise every "yy" becomes "yyyy", so "dd/MM/yy"
    // turns into "dd/MM/yyyy". A format with no year is left unchanged.
    if (!format.contains("yyyy"))
        format.replace("yy", "yyyy");
    return format;
}

DateTime FromQDate(const QDate& date) {
    return DateTime::Date(date.year(), date.month(), date.day());
}

DateTime FromQTime(const QTime& time) {
    return DateTime::Time(time.hour(), time.minute(), time.second());
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QDate CFilePropertiesDlg::ToQDate(const DateTime& value) {
    // An invalid DateTime is shown as the first DOS date, the lowest value the picker accepts.
    return value.valid ? QDate(value.year, value.month, value.day) : kFirstDate;
}

QTime CFilePropertiesDlg::ToQTime(const DateTime& value, int milliseconds) {
    // An invalid DateTime is shown as midnight; milliseconds only appear when the display format
    // includes them.
    return value.valid ? QTime(value.hour, value.minute, value.second, milliseconds)
                       : QTime(0, 0, 0);
}

CFilePropertiesDlg::CFilePropertiesDlg(const ColorTheme& theme, const QIcon& smallIcon,
                                       QWidget* parent)
    : QDialog(parent) {
    // The size is in dialog units, which are scaled from the dialog font.
    SetUpFixedDialog(*this, "Ravelin - Properties", 269, 197, smallIcon);
    CreateControls(theme);
}

QLineEdit* CFilePropertiesDlg::AddReadOnlyBox(int id, const QRect& rect, bool rightAligned) {
    // Frameless read-only line edits: the text can be selected and copied but not changed. Each
    // carries its control id like the other controls.
    auto* box = new QLineEdit(this);
    box->setReadOnly(true);
    box->setFrame(false);
    box->setGeometry(rect);
    box->setProperty("controlId", id);
    if (rightAligned)
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

void CFilePropertiesDlg::CreateControls(const ColorTheme& theme) {
    // All geometry passes through DialogUnits built from the dialog font, so the layout grows with
    // the font.
    const DialogUnits u(font());
    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setGeometry(u.Rect(x, y, w, h));
    };
    auto etched = [&](int x, int y, int w, int h, QFrame::Shape shape) {
        auto* line = new QFrame(this);
        line->setFrameStyle(shape | QFrame::Sunken);
        line->setGeometry(u.Rect(x, y, w, h));
        // Etched frames go below the controls created later so they never cover them.
        line->lower();
        return line;
    };
    auto button = [&](const char* text, int id, int x, int y, int w, int h) {
        auto* b = new FlatButton(theme, text, this);
        b->setGeometry(u.Rect(x, y, w, h));
        b->setProperty("controlId", id);
        // Without auto-default a focused reset button does not react to Enter; OK is made the
        // default button below.
        b->setAutoDefault(false);
        return b;
    };
    auto check = [&](const char* text, int id, int x, int y, int w, int h) {
        auto* box = new TriStateCheckBox(text, this);
        box->setGeometry(u.Rect(x, y, w, h));
        box->setProperty("controlId", id);
        return box;
    };
    auto dateEdit = [&](int id, int y) {
        auto* edit = new QDateEdit(this);
        edit->setDateRange(kFirstDate, kLastDate);
        edit->setDisplayFormat(DateFormat());
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setGeometry(u.Rect(88, y, 67, 12));
        edit->setProperty("controlId", id);
        return edit;
    };
    auto timeEdit = [&](int id, int y) {
        auto* edit = new QTimeEdit(this);
        edit->setDisplayFormat("HH:mm:ss");
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setGeometry(u.Rect(174, y, 67, 12));
        edit->setProperty("controlId", id);
        return edit;
    };

    outerFrame = etched(2, 1, 265, 180, QFrame::Box);
    label("Short name:", 12, 7, 73, 10);
    shortNameEdit = new QLineEdit(this);
    shortNameEdit->setFrame(false);
    shortNameEdit->setGeometry(u.Rect(88, 7, 83, 10));
    shortNameEdit->setProperty("controlId", IDC_PROP_SHORT_NAME);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(LoadIconImage(IDI_BLANK_PAGE, QSize(16, 16))));
    icon->setGeometry(u.Rect(171, 7, 20, 20));
    icon->setAlignment(Qt::AlignCenter);
    label("Long name:", 12, 19, 73, 10);
    longNameEdit = AddReadOnlyBox(IDC_PROP_LONG_NAME, u.Rect(88, 19, 173, 10), false);
    label("Path:", 12, 31, 73, 10);
    pathEdit = AddReadOnlyBox(IDC_PROP_PATH, u.Rect(88, 31, 173, 10), false);
    etched(18, 45, 236, 1, QFrame::HLine);
    label("Size:", 12, 52, 73, 10);
    sizeEdit = AddReadOnlyBox(IDC_PROP_SIZE, u.Rect(88, 52, 83, 10), true);
    sizeUnitsEdit = AddReadOnlyBox(IDC_PROP_SIZE_UNITS, u.Rect(173, 52, 83, 10), true);
    label("Disk size:", 12, 65, 73, 10);
    diskSizeEdit = AddReadOnlyBox(IDC_PROP_DISK_SIZE, u.Rect(88, 65, 83, 10), true);
    diskSizeUnitsEdit = AddReadOnlyBox(IDC_PROP_DISK_SIZE_UNITS, u.Rect(173, 65, 83, 10), true);
    label("Clusters used:", 12, 78, 73, 10);
    clustersEdit = AddReadOnlyBox(IDC_PROP_CLUSTERS, u.Rect(88, 78, 83, 10), true);
    fragmentedCheck = check("Fragmented", IDC_PROP_FRAGMENTED, 173, 78, 83, 10);
    etched(18, 94, 236, 1, QFrame::HLine);

    label("Created:", 15, 101, 69, 12);
    createdDateEdit = dateEdit(IDC_PROP_CREATED_DATE, 101);
    createdDateButton = button("D", IDC_PROP_CREATED_DATE_RESET, 157, 101, 14, 12);
    createdTimeEdit = timeEdit(IDC_PROP_CREATED_TIME, 101);
    createdTimeButton = button("T", IDC_PROP_CREATED_TIME_RESET, 243, 101, 14, 12);
    label("Modified:", 15, 116, 69, 12);
    modifiedDateEdit = dateEdit(IDC_PROP_MODIFIED_DATE, 116);
    modifiedDateButton = button("D", IDC_PROP_MODIFIED_DATE_RESET, 157, 116, 14, 12);
    modifiedTimeEdit = timeEdit(IDC_PROP_MODIFIED_TIME, 116);
    modifiedTimeButton = button("T", IDC_PROP_MODIFIED_TIME_RESET, 243, 116, 14, 12);
    label("Last access:", 15, 131, 69, 12);
    accessedDateEdit = dateEdit(IDC_PROP_ACCESSED_DATE, 131);
    accessedDateButton = button("D", IDC_PROP_ACCESSED_DATE_RESET, 157, 131, 14, 12);
    accessedTimeEdit = timeEdit(IDC_PROP_ACCESSED_TIME, 131);
    // The last-access time stays disabled and gets no ConnectPicker below, so it never changes
    // result.
    accessedTimeEdit->setEnabled(false);
    accessedTimeButton = button("T", IDC_PROP_ACCESSED_TIME_RESET, 243, 131, 14, 12);
    accessedTimeButton->setEnabled(false);
    etched(18, 149, 236, 1, QFrame::HLine);

    label("Attributes:", 15, 155, 40, 18);
    readOnlyCheck = check("Read only", IDC_PROP_READ_ONLY, 60, 154, 57, 10);
    systemCheck = check("System", IDC_PROP_SYSTEM, 122, 154, 47, 10);
    archiveCheck = check("Archived", IDC_PROP_ARCHIVE, 60, 165, 57, 10);
    hiddenCheck = check("Hidden", IDC_PROP_HIDDEN, 122, 165, 47, 10);
    okButton = button("Ok", IDC_OK, 181, 184, 42, 11);
    okButton->setDefault(true);
    cancelButton = button("Cancel", IDC_PROP_CANCEL, 225, 184, 42, 11);

    connect(okButton, &QPushButton::clicked, this, &CFilePropertiesDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CFilePropertiesDlg::reject);
    connect(shortNameEdit, &QLineEdit::textEdited, this, &CFilePropertiesDlg::OnShortNameEdited);
    ConnectPicker(createdDateEdit, createdDateButton, &FileProperties::createdDate,
                  kFieldCreatedDate);
    ConnectPicker(modifiedDateEdit, modifiedDateButton, &FileProperties::modifiedDate,
                  kFieldModifiedDate);
    ConnectPicker(accessedDateEdit, accessedDateButton, &FileProperties::accessedDate,
                  kFieldAccessedDate);
    ConnectPicker(createdTimeEdit, createdTimeButton, &FileProperties::createdTime,
                  kFieldCreatedTime);
    ConnectPicker(modifiedTimeEdit, modifiedTimeButton, &FileProperties::modifiedTime,
                  kFieldModifiedTime);
    ConnectCheck(readOnlyCheck, &FileProperties::readOnly);
    ConnectCheck(systemCheck, &FileProperties::system);
    ConnectCheck(archiveCheck, &FileProperties::archive);
    ConnectCheck(hiddenCheck, &FileProperties::hidden);
    ConnectCheck(fragmentedCheck, &FileProperties::fragmented);
}

void CFilePropertiesDlg::ConnectPicker(QDateTimeEdit* edit, FlatButton* button,
                                       DateTime FileProperties::*field, PropertyField bit) {
    // QTimeEdit derives from QDateTimeEdit, so this cast decides whether the row edits the time or
    // the date part of its field.
    const bool isTime = qobject_cast<QTimeEdit*>(edit) != nullptr;
    connect(edit, &QDateTimeEdit::dateTimeChanged, this,
            [this, field, bit, isTime](const QDateTime& value) {
                // Signals raised while the code fills the picker are not user edits and must not
                // set touched bits.
                if (loading)
                    return;
                // Example: picking 5 March 1999 in the created date stores Date(1999, 3, 5) in
                // result.createdDate and ORs kFieldCreatedDate into result.touched.
                result.*field = isTime ? FromQTime(value.time()) : FromQDate(value.date());
                result.touched |= bit;
            });
    connect(button, &QPushButton::clicked, this, [this, edit, field, bit, isTime] {
        // Without the flag, the setTime or setDate below would fire dateTimeChanged and be
        // recorded as an edit, leaving the bit set.
        loading = true;
        if (isTime)
            edit->setTime(ToQTime(initial.*field));
        else
            edit->setDate(ToQDate(initial.*field));
        loading = false;
        result.*field = initial.*field;
        // Clearing the bit marks the field as untouched again, matching the value just restored
        // from initial.
        result.touched &= ~static_cast<uint32_t>(bit);
    });
}

void CFilePropertiesDlg::ConnectCheck(TriStateCheckBox* box, TriState FileProperties::*field) {
    connect(box, &QCheckBox::clicked, this, [this, box, field] {
        // Indeterminate means: leave each entry as it is.
        const TriState state = box->State();
        // Any other state is stored as chosen. Attributes set no touched bit, so a difference from
        // initial is the only trace of an edit.
        result.*field = state == TriState::Mixed ? initial.*field : state;
    });
}

void CFilePropertiesDlg::showEvent(QShowEvent* event) {
    // Filling runs before the base showEvent, so the controls have their values when first
    // painted; OnInitDialog returns at once on later shows, so user edits are not overwritten.
    OnInitDialog();
    QDialog::showEvent(event);
}

void CFilePropertiesDlg::OnInitDialog() {
    if (initialised)
        return;
    initialised = true;
    loading = true;
    // result starts as a copy of initial with no touched bits, so an unedited OK hands back the
    // initial values.
    result = initial;
    result.touched = 0;
    readOnlyCheck->SetState(initial.readOnly);
    hiddenCheck->SetState(initial.hidden);
    systemCheck->SetState(initial.system);
    archiveCheck->SetState(initial.archive);
    fragmentedCheck->SetState(initial.fragmented);
    accessedDateEdit->setDate(ToQDate(initial.accessedDate));
    createdDateEdit->setDate(ToQDate(initial.createdDate));
    modifiedDateEdit->setDate(ToQDate(initial.modifiedDate));
    accessedTimeEdit->setTime(ToQTime(initial.accessedTime));
    createdTimeEdit->setTime(ToQTime(initial.createdTime));
    modifiedTimeEdit->setTime(ToQTime(initial.modifiedTime));
    // Twelve characters: eight for the base, a dot and three for the extension.
    shortNameEdit->setMaxLength(12);
    // With several entries or a dot entry selected, both name boxes are disabled; with several
    // entries they also stay empty.
    if (initial.multiple || dotSelected) {
        shortNameEdit->setEnabled(false);
        longNameEdit->setEnabled(false);
    }
    if (!initial.multiple) {
        shortNameEdit->setText(FromUtf8(initial.shortName));
        longNameEdit->setText(FromUtf8(initial.longName));
    }
    pathEdit->setText(FromUtf8(initial.path));
    ShowSizes();
    // The exFAT layout runs while loading is still set, so the times it sets are not recorded as
    // edits.
    if (initial.exfat)
        ShowExfatReadOnly();
    loading = false;
}

void CFilePropertiesDlg::ShowSizes() {
    using Count = unsigned long long;
    // Count matches the %llu conversions whatever the field types are.
    clustersEdit->setText(FromUtf8(FormatText("%llu cluster(s)", Count{initial.clusters})));
    sizeEdit->setText(FromUtf8(FormatString(IDS_BYTE_COUNT, Count{initial.size})));
    sizeUnitsEdit->setText(FromUtf8(FormatByteSize(static_cast<double>(initial.size))));
    diskSizeEdit->setText(FromUtf8(FormatString(IDS_BYTE_COUNT, Count{initial.diskSize})));
    diskSizeUnitsEdit->setText(FromUtf8(FormatByteSize(static_cast<double>(initial.diskSize))));
}

void CFilePropertiesDlg::OnShortNameEdited(const QString& text) {
    std::string base, extension;
    // Only text that SplitShortName accepts updates result.shortName; otherwise the previous name
    // stays and is written back below, which undoes the keystroke. The dot is added only when
    // there is an extension.
    if (SplitShortName(text.toStdString(), base, extension)) {
        const std::string bytes = extension.empty() ? base : base + "." + extension;
        // The name is decoded back from its bytes, so result holds it in the form the box then
        // shows.
        result.shortName =
            DecodeShortName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    const QString shown = FromUtf8(result.shortName);
    // Accepted text that decodes to the same string needs no rewrite, and the caret stays
    // untouched.
    if (shown == text)
        return;
    // Keep the caret where it was relative to the text around it: an undone keystroke moves
    // it back by the characters that were refused.
    const int caret = shortNameEdit->cursorPosition();
    // Example: with "ABCD" shown, one refused character typed at the end makes the text five
    // characters long with the caret at 5; 5 - (5 - 4) puts it at 4. The clamp keeps the caret
    // inside the shown text.
    const int moved =
        std::clamp(caret - (int(text.size()) - int(shown.size())), 0, int(shown.size()));
    shortNameEdit->setText(shown);
    shortNameEdit->setCursorPosition(moved);
}

void CFilePropertiesDlg::accept() {
    // On exFAT anything stored in result during the dialog is dropped, so OK changes nothing.
    if (initial.exfat)
        result = initial;
    QDialog::accept();
}

void CFilePropertiesDlg::reject() {
    // Cancel discards every edit, including touched bits, so the caller sees the initial record.
    result = initial;
    QDialog::reject();
}
