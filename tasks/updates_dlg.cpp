/*
 * Builds a fixed-size Qt dialog from the stored preferences and keeps the final choice in chosen.
 * The frequency list shows presets whose indices match kPresetHours, with "Custom..." at kCustom;
 * picking a preset copies its hours into the edit, and only Custom with the check allowed makes
 * the edit writable. OK validates the frequency before filling chosen, while Cancel leaves chosen
 * as stored. Check now calls the given function and leaves the dialog open.
 */
#include "tasks/updates_dlg.h"

#include "resources/dialog_units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// Order must match kPresetHours: index i stands for kPresetHours[i] hours, and the last entry,
// index 6, is kCustom.
const char* const kPresetTexts[] = {
    "Each startup",          "Once a day",  "Once a week", "Once every two weeks",
    "Once every four weeks", "Once a year", "Custom...",
};

constexpr int kNoteHeight = 20;

} // namespace

CUpdatesDlg::CUpdatesDlg(const DialogLook& look, const UpdatePreferences& stored,
                         std::function<void()> checkNow, QWidget* parent)
    : QDialog(parent), checkNow(std::move(checkNow)), chosen(stored) {
    // The note about a missing server takes a band of its own above the buttons.
    const int noteHeight = stored.serverConfigured ? 0 : kNoteHeight;
    SetUpFixedDialog(*this, "Ravelin - Updates", 186, 95 + noteHeight, look.smallIcon);
    CreateControls(look, noteHeight);
    Show(stored);
}

void CUpdatesDlg::CreateControls(const DialogLook& look, int noteHeight) {
    const DialogUnits u(font());
    allowedCheck = new QCheckBox("Check for updates at startup", this);
    allowedCheck->setGeometry(u.Rect(7, 7, 172, 10));
    allowedCheck->setProperty("controlId", IDC_UPD_ALLOWED);

    auto* group = new QGroupBox("Checking frequency", this);
    group->setGeometry(u.Rect(7, 21, 172, 44));
    // Lowered so the group frame sits behind the combo box and edit placed over it.
    group->lower();
    frequencyList = new QComboBox(this);
    for (const char* text : kPresetTexts)
        frequencyList->addItem(text);
    frequencyList->setGeometry(u.Rect(14, 38, 100, 13));
    frequencyList->setProperty("controlId", IDC_UPD_FREQUENCY);
    hoursEdit = new QLineEdit(this);
    hoursEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), hoursEdit));
    hoursEdit->setMaxLength(10);
    hoursEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hoursEdit->setGeometry(u.Rect(120, 38, 30, 13));
    hoursEdit->setProperty("controlId", IDC_UPD_HOURS);
    auto* hours = new QLabel("hours", this);
    hours->setGeometry(u.Rect(153, 40, 24, 10));
    noServerNote = new QLabel("No update server is configured (\"UpdateHost\" in Ravelin.ini): "
                              "updates are not checked.",
                              this);
    noServerNote->setWordWrap(true);
    noServerNote->setTextFormat(Qt::PlainText);
    noServerNote->setGeometry(u.Rect(7, 69, 172, kNoteHeight - 2));

    auto button = [&](const char* text, int id, int x, int w) {
        QPushButton* b = look.Button(text, this);
        b->setGeometry(u.Rect(x, 74 + noteHeight, w, 14));
        b->setProperty("controlId", id);
        // No button becomes default by taking focus, so Enter always means OK.
        b->setAutoDefault(false);
        return b;
    };
    checkNowButton = button("Check now", IDC_UPD_CHECK_NOW, 7, 50);
    okButton = button("Ok", IDC_UPD_OK, 84, 45);
    okButton->setDefault(true);
    cancelButton = button("Cancel", IDC_UPD_CANCEL, 134, 45);

    connect(allowedCheck, &QCheckBox::clicked, this, &CUpdatesDlg::UpdateEnabling);
    connect(frequencyList, &QComboBox::currentIndexChanged, this, &CUpdatesDlg::OnFrequencyChanged);
    // The check's answer reaches the main window; this dialog stays as it is.
    connect(checkNowButton, &QPushButton::clicked, this, [this] {
        if (this->checkNow)
            this->checkNow();
    });
    connect(okButton, &QPushButton::clicked, this, &CUpdatesDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CUpdatesDlg::reject);
}

void CUpdatesDlg::Show(const UpdatePreferences& stored) {
    const uint16_t frequency = stored.frequencyHours;
    // Without a server the box shows the check as off; OK keeps the stored choice.
    allowedCheck->setChecked(stored.allowed && stored.serverConfigured);
    allowedCheck->setEnabled(stored.serverConfigured);
    noServerNote->setVisible(!stored.serverConfigured);
    // Example: 168 hours selects "Once a week"; 48 matches no preset, so the list shows Custom
    // with 48 in the edit.
    int index = kCustom;
    for (int i = 0; i < kCustom; ++i)
        if (kPresetHours[i] == frequency)
            index = i;
    // Blocks currentIndexChanged while the stored value is shown, so OnFrequencyChanged does not
    // run on a half-filled dialog; UpdateEnabling is called by hand instead.
    const QSignalBlocker quiet(frequencyList);
    frequencyList->setCurrentIndex(index);
    hoursEdit->setText(QString::number(frequency));
    UpdateEnabling();
}

void CUpdatesDlg::UpdateEnabling() {
    const bool allowed = allowedCheck->isChecked() && chosen.serverConfigured;
    frequencyList->setEnabled(allowed);
    hoursEdit->setEnabled(allowed && frequencyList->currentIndex() == kCustom);
}

void CUpdatesDlg::OnFrequencyChanged(int index) {
    // -1 arrives when the list has no current item.
    if (index < 0)
        return;
    // Choosing Custom leaves the edit holding the last preset's hours as a starting value.
    if (index < kCustom)
        hoursEdit->setText(QString::number(kPresetHours[index]));
    UpdateEnabling();
}

bool CUpdatesDlg::ParseHours(const QString& text, uint16_t& hours) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (QChar c : trimmed)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    const qulonglong value = trimmed.toULongLong(&ok);
    // Example: "35064" passes, while "35065" or "9999999999" fails before the 16-bit cast.
    if (!ok || value > kMaxHours)
        return false;
    hours = static_cast<uint16_t>(value);
    return true;
}

void CUpdatesDlg::accept() {
    const int index = frequencyList->currentIndex();
    if (index < 0) {
        frequencyList->setFocus();
        return;
    }
    uint16_t hours = 0;
    if (index == kCustom) {
        if (!ParseHours(hoursEdit->text(), hours)) {
            hoursEdit->setFocus();
            return;
        }
    } else {
        hours = kPresetHours[index];
    }
    // Without a server the box is shown unchecked and disabled, so the stored allowed value is
    // kept rather than read from it.
    chosen.allowed = chosen.serverConfigured ? allowedCheck->isChecked() : chosen.allowed;
    chosen.frequencyHours = hours;
    QDialog::accept();
}
