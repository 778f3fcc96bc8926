// Puts the debug text into its read-only pane a piece at a time: the head and the first dump
// lines at once, the rest of the dump from the event loop, made as it goes, so a 65,536-slot
// table (8 MB of text) never freezes the window. A new text or Clear drops what is pending.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QPlainTextEdit;

class DebugTextLoader : public QObject {
    Q_OBJECT
public:
    // Dump lines, or characters of the head, per piece: a few milliseconds of work each.
    static constexpr size_t kLinesPerPiece = 512;
    static constexpr size_t kHeadPieceSize = 64 * 1024;

    explicit DebugTextLoader(QPlainTextEdit& edit, QObject* parent = nullptr);

    // Shows head followed by the dump of rawTable (copied: the folder may change meanwhile).
    void Load(const std::string& head, std::span<const uint8_t> rawTable);
    void Clear();
    bool Loading() const { return timer.isActive(); }

private:
    // The next piece as display text without its last line break: the head first (the
    // directory analysis of a big folder is long too), then the dump.
    QString NextPiece();
    bool Done() const;
    void AppendPiece();
    void Forget();

    QPlainTextEdit& edit;
    std::string head;
    size_t headNext = 0;
    std::vector<uint8_t> table;
    size_t nextLine = 0;
    QTimer timer;
};
