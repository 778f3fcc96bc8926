/*
 * Builds the fixed-size About dialog: a version label, a fixed caption, a read-only scrolling
 * description and one Ok button, laid out in dialog units derived from an 8-point Tahoma font.
 * VersionLine is a separate static helper that formats a packed version through a string resource;
 * the dialog itself takes its version from the command-line version text.
 */
#include "app/about_dlg.h"

#include "app/command_line.h"
#include "engine/utilities.h"
#include "look/color_theme.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "resources/dialog_units.h"
#include "resources/strings.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

QString AboutDlg::VersionLine(uint32_t packedVersion) {
    const std::string version = FormatProgramVersion(packedVersion);
    return QString::fromStdString(FormatInserts(LoadString(IDS_ABOUT_VERSION), {version}));
}

AboutDlg::AboutDlg(const ColorTheme& theme, const QIcon& smallIcon, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(LoadString(IDS_APP_TITLE)));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    // Dialog units scale with the font just set, so the font has to be in place before any
    // geometry below is computed.
    const DialogUnits units(font);
    setFixedSize(units.Size(216, 140));

    // The same version as "ravelin --version" prints ("ravelin 1.0.0").
    QString version = QString::fromStdString(VersionText()).trimmed();
    // Anchored at the start, so only a leading "ravelin " changes: "ravelin 1.0.0\n", once
    // trimmed, becomes "Ravelin v1.0.0".
    version.replace(QRegularExpression("^ravelin "), "Ravelin v");
    versionLabel = new QLabel(version, this);
    versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    versionLabel->setGeometry(units.Rect(6, 2, 92, 9));
    versionLabel->setProperty("controlId", IDC_ABOUT_VERSION);

    auto* fixedLine = new QLabel("FAT directory sorter", this);
    fixedLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fixedLine->setGeometry(units.Rect(115, 2, 92, 9));

    QString description = QString::fromUtf8(LoadString(IDS_ABOUT_DESCRIPTION));
    description.replace("\r\n", "\n");
    descriptionEdit = new QPlainTextEdit(description, this);
    descriptionEdit->setReadOnly(true);
    descriptionEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    descriptionEdit->setGeometry(units.Rect(6, 14, 202, 107));
    descriptionEdit->setProperty("controlId", IDC_ABOUT_DESCRIPTION);

    okButton = new FlatButton(theme, "Ok", this);
    okButton->setGeometry(units.Rect(94, 124, 27, 12));
    // As the default button, Ok is what Enter presses, and it accepts the dialog.
    okButton->setDefault(true);
    okButton->setProperty("controlId", IDC_OK);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    // A null icon is not set, which leaves the window icon untouched.
    if (!smallIcon.isNull()) {
        setWindowIcon(smallIcon);
    }
}
