/*
 * Runs the modal dialog that asks for a dump file and a sector range. exec() first copies the
 * caller's startSector and endSector into the edits and clears the file field. Each edit of the
 * start or end then updates the matching member, pulls the other end along when the range would
 * reverse, and rewrites the total. Browse and OK read the file edit into filePath, and OK closes
 * the dialog only for a usable range.
 */
#include "tasks/drive_backup_dlg.h"

#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/strings.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <charconv>

namespace {

const char kDumpFilter[] = "Dump files (*.dmp);;All files (*.*)";

// A signed 64-bit decimal number; false when none can be read (empty, or out of range).
bool ParseSector(const QString& text, int64_t& value) {
    // from_chars takes no leading spaces, so the text is trimmed first; characters after the
    // number are not read, so "12x" reads as 12.
    const std::string digits = text.trimmed().toStdString();
    const char* end = digits.data() + digits.size();
    int64_t parsed = 0;
    const auto result = std::from_chars(digits.data(), end, parsed);
    // An empty text and a number beyond the int64_t range both fail here, and value is left
    // unchanged.
    if (result.ec != std::errc() || result.ptr == digits.data()) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

CDriveBackupDlg::CDriveBackupDlg(const DialogLook& look, QWidget* parent)
    : QDialog(parent), look(look) {
    setObjectName("driveBackupDlg");
    setWindowIcon(look.smallIcon);
    auto* grid = new QGridLayout(this);
    auto edit = [this](int id) {
        auto* line = new QLineEdit(this);
        line->setProperty("controlId", id);
        return line;
    };
    fileEdit = edit(kFileEdit);
    fileButton = look.Button("Browse...", this);
    fileButton->setProperty("controlId", kFileButton);
    startEdit = edit(kStartEdit);
    endEdit = edit(kEndEdit);
    totalEdit = edit(kTotalEdit);
    totalEdit->setReadOnly(true);
    // One validator serves both range edits and accepts only digits, so no sign can be typed and
    // an empty text stays allowed; the read-only total needs none.
    const auto digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    for (QLineEdit* number : {startEdit, endEdit, totalEdit}) {
        number->setAlignment(Qt::AlignRight);
    }
    startEdit->setValidator(digits);
    endEdit->setValidator(digits);
    grid->addWidget(new QLabel("Backup File:", this), 0, 0);
    grid->addWidget(fileEdit, 0, 1);
    grid->addWidget(fileButton, 0, 2);
    grid->addWidget(new QLabel("Start Sector:", this), 1, 0);
    grid->addWidget(startEdit, 1, 1, 1, 2);
    grid->addWidget(new QLabel("End Sector:", this), 2, 0);
    grid->addWidget(endEdit, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Total Size:", this), 3, 0);
    grid->addWidget(totalEdit, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    cancelButton = look.Button("Cancel", this);
    cancelButton->setProperty("controlId", 2);
    okButton = look.Button("Ok", this);
    okButton->setProperty("controlId", IDC_OK);
    okButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(startEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnRangeEdited(true, text); });
    connect(endEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnRangeEdited(false, text); });
    connect(fileButton, &QPushButton::clicked, this, &CDriveBackupDlg::OnChooseFile);
    connect(okButton, &QPushButton::clicked, this, &CDriveBackupDlg::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CDriveBackupDlg::InitDialog() {
    setWindowTitle(QString::fromUtf8(LoadString(restore ? IDS_SECTOR_RESTORE : IDS_SECTOR_BACKUP)));
    const int64_t start = startSector;
    const int64_t end = endSector;
    startEdit->setText(QString::number(start));
    endEdit->setText(QString::number(end));
    // Setting the texts runs the change handlers: the caller's values stand.
    startSector = start;
    endSector = end;
    fileEdit->clear();
    totalEdit->setText(TotalText());
}

int CDriveBackupDlg::exec() {
    InitDialog();
    return QDialog::exec();
}

QString CDriveBackupDlg::TotalText() const {
    // The product of a long range and a big sector cannot overflow silently.
    uint64_t bytes = 0;
    // An empty or reversed range counts as zero sectors. Example: start 100 and end 2148 with
    // 512-byte sectors give 2048 × 512 = 1048576 bytes.
    const uint64_t sectors = endSector > startSector ? static_cast<uint64_t>(endSector) -
                                                           static_cast<uint64_t>(startSector)
                                                     : 0;
    // With 512-byte sectors a range of 2^55 sectors would need 2^64 bytes, past uint64_t, so the
    // text reads "too large" instead of a wrapped count.
    if (__builtin_mul_overflow(sectors, uint64_t{bytesPerSector}, &bytes)) {
        return "too large";
    }
    return QString::fromStdString(
        FormatString(IDS_BYTE_COUNT, static_cast<unsigned long long>(bytes)));
}

void CDriveBackupDlg::OnRangeEdited(bool startEdited, const QString& text) {
    int64_t value = 0;
    // An emptied edit fails to parse, so the member keeps its last value and the total is not
    // rewritten.
    if (!ParseSector(text, value)) {
        return;
    }
    (startEdited ? startSector : endSector) = value;
    // The other end follows, so the range is never reversed.
    if (endSector < startSector) {
        (startEdited ? endSector : startSector) = value;
        // Example: end is 150 and the start is typed up to 200; endSector becomes 200 and the end
        // edit shows "200", an empty range. The blocker keeps that setText from running this
        // handler again for the other end.
        QLineEdit* other = startEdited ? endEdit : startEdit;
        const QSignalBlocker quiet(other);
        other->setText(text);
    }
    totalEdit->setText(TotalText());
}

void CDriveBackupDlg::OnChooseFile() {
    // The typed path is taken first, so a cancelled box still leaves filePath as typed, and the
    // box opens on that path.
    filePath = fileEdit->text().toStdString();
    QFileDialog box(this, windowTitle(), fileEdit->text(), kDumpFilter);
    box.setObjectName("dumpFileBox");
    // A name chosen without a suffix gets ".dmp"; a restore may only pick a file that exists.
    box.setDefaultSuffix("dmp");
    if (restore) {
        box.setAcceptMode(QFileDialog::AcceptOpen);
        box.setFileMode(QFileDialog::ExistingFile);
    } else {
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setFileMode(QFileDialog::AnyFile);
    }
    if (box.exec() == QDialog::Accepted && !box.selectedFiles().isEmpty()) {
        filePath = box.selectedFiles().first().toStdString();
        fileEdit->setText(QString::fromStdString(filePath));
    }
}

void CDriveBackupDlg::OnOk() {
    filePath = fileEdit->text().toStdString();
    // A missing file or an empty range keeps the dialog open with no message.
    if (filePath.empty() || endSector == startSector) {
        return;
    }
    // A deviceSectors of zero skips the check. On a 1000-sector disk an end of 1000 is accepted
    // and 1001 is refused with a message.
    if (deviceSectors != 0 && static_cast<uint64_t>(endSector) > deviceSectors) {
        GetUiServices().ShowMessage(
            FormatText("The range ends beyond the end of the disk, which has %llu sectors.",
                       static_cast<unsigned long long>(deviceSectors)),
            MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    accept();
}
