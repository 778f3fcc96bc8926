#include "view/debug_text_loader.h"

#include "view/debug_text.h"

#include <QPlainTextEdit>

namespace {

// The pane breaks lines at "\n"; the text's "\r\n" would leave a stray character.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.remove(QLatin1Char('\r'));
    return shown;
}

} // namespace

DebugTextLoader::DebugTextLoader(QPlainTextEdit& edit, QObject* parent)
    : QObject(parent), edit(edit) {
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &DebugTextLoader::AppendPiece);
}

QString DebugTextLoader::NextPiece() {
    QString piece;
    if (headNext < head.size()) {
        size_t end = head.size();
        if (headNext + kHeadPieceSize < head.size()) {
            const size_t lineEnd = head.find('\n', headNext + kHeadPieceSize);
            end = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
        }
        piece = DisplayText(head.substr(headNext, end - headNext));
        headNext = end;
    } else {
        piece = DisplayText(DumpLines(table, nextLine, kLinesPerPiece));
        nextLine += kLinesPerPiece;
    }
    if (piece.endsWith(QLatin1Char('\n'))) {
        piece.chop(1);
    }
    return piece;
}

bool DebugTextLoader::Done() const {
    return headNext >= head.size() && nextLine >= table.size() / kDumpBytesPerLine;
}

void DebugTextLoader::Load(const std::string& headText, std::span<const uint8_t> rawTable) {
    head = headText;
    headNext = 0;
    table.assign(rawTable.begin(), rawTable.end());
    nextLine = 0;
    edit.setPlainText(NextPiece());
    if (Done()) {
        Forget();
    } else {
        timer.start();
    }
}

void DebugTextLoader::Forget() {
    timer.stop();
    head.clear();
    headNext = 0;
    // The table's memory is kept for the next text (a big one costs page faults to get).
    table.clear();
    nextLine = 0;
}

void DebugTextLoader::Clear() {
    Forget();
    edit.clear();
}

void DebugTextLoader::AppendPiece() {
    // appendPlainText starts a new line and follows the end only when the pane shows it.
    edit.appendPlainText(NextPiece());
    if (Done()) {
        Forget();
    }
}
