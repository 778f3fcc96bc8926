// The About box: name and version, and what the program does and risks.
#pragma once

#include <QDialog>

class ColorTheme;
class FlatButton;
class QLabel;
class QPlainTextEdit;

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    AboutDlg(const ColorTheme& theme, const QIcon& smallIcon, QWidget* parent = nullptr);

    // "Ravelin v" and the packed version as major.minor.
    static QString VersionLine(uint32_t packedVersion);

    FlatButton* okButton = nullptr;
    QLabel* versionLabel = nullptr;
    QPlainTextEdit* descriptionEdit = nullptr;
};
