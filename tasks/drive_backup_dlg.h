// The sector range dialog: the dump file and the range of sectors of a sector backup or
// restore. The start never passes the end while the user types; the total size of the range is
// shown, and a range that ends beyond the device is refused.
#pragma once

#include <QDialog>

#include "tasks/dialog_look.h"

#include <cstdint>
#include <string>

class QLineEdit;

class CDriveBackupDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        kFileEdit = 1016,
        kFileButton = 1017,
        kStartEdit = 1018,
        kEndEdit = 1019,
        kTotalEdit = 1020,
    };

    CDriveBackupDlg(const DialogLook& look, QWidget* parent = nullptr);

    int64_t startSector = 0;
    int64_t endSector = 0;
    uint32_t bytesPerSector = 512;
    std::string filePath;
    bool restore = true;
    // The device's size in sectors; a range ending beyond it is refused (0: not known).
    uint64_t deviceSectors = 0;

    // Shows the fields (the caller sets them first); exec() calls it.
    void InitDialog();
    int exec() override;
    // OK: closes with OK for a file and a non-empty range that fits the device.
    void OnOk();
    // The ".:" button: the file box (an open box for a restore, a save box for a backup).
    void OnChooseFile();
    // The text of the total edit for the current range.
    QString TotalText() const;

private:
    // A change of the start (or end) edit, the program's own changes included.
    void OnRangeEdited(bool startEdited, const QString& text);

    const DialogLook look;
    QLineEdit* fileEdit = nullptr;
    QLineEdit* startEdit = nullptr;
    QLineEdit* endEdit = nullptr;
    QLineEdit* totalEdit = nullptr;
    QPushButton* fileButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
