// The commands on the entries of the shown folder: the list's context menu, removing the
// long names of the selected rows, renaming a short name by editing a row's label, and the
// Properties command on the selected rows. They change the entries in memory only; the next
// save writes the folder's table.
#pragma once

#include <QObject>
#include <QPoint>

#include <vector>

class ColorTheme;
class CRavelinView;
class DirEntry;
class Directory;
class QString;

class EntryCommands : public QObject {
    Q_OBJECT
public:
    // Takes over the list's context menu and the editing of its labels.
    EntryCommands(CRavelinView& view, const ColorTheme& theme);

    // The entries of the selected rows, in list order.
    std::vector<DirEntry*> SelectedEntries() const;

    // The context menu at a screen point, and the chosen command.
    void OnContextMenu(const QPoint& screenPos);
    // Remove LFN: each selected entry keeps only its short-name slot; the list is refilled.
    // Does nothing in playlist mode.
    void OnRemoveLongNames();
    // The Properties command on the selected rows; the changed rows are redrawn.
    void OnProperties();

    // Whether a row's label may be edited: not in playlist mode, not on exFAT (no short
    // names), and only a file's or a folder's (not a dot entry's or the volume label's).
    bool CanEditLabel(int row) const;
    // Renames an entry's short name from the text typed into its label; refills the list when
    // renamed, and says why when refused. False when nothing was renamed.
    bool RenameFromLabel(DirEntry* entry, const QString& typed);

protected:
    // F2 on an exFAT volume's list says why no short name can be edited.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Entries of a folder were changed in memory; its table differs from the disk's until it
    // is saved.
    void FolderChanged(Directory* folder);

private:
    bool VolumeOpen() const;
    // Whether the list shows this entry (an entry pointer kept across events may be gone).
    bool ListShows(const DirEntry* entry) const;
    void OnLabelEdited(int row, const QString& before, const QString& typed);
    // A renamed folder's tree item shows its new name.
    void RelabelTreeItem(const DirEntry* entry);

    CRavelinView& view;
    const ColorTheme& theme;
};
