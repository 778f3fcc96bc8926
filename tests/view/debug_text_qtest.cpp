// The debug text and its piecewise loading into the pane: a full 65,536-slot table arrives
// whole and in order, a new text or Clear drops what is pending, and the first piece is shown
// at once.

#include "view/debug_text.h"
#include "view/debug_text_loader.h"

#include <QPlainTextEdit>
#include <QTest>

#include <vector>

namespace {

std::vector<uint8_t> Table(size_t slots, uint8_t seed) {
    std::vector<uint8_t> bytes(slots * 32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return bytes;
}

QString Shown(const std::string& text) {
    return QString::fromStdString(text).remove('\r');
}

} // namespace

class DebugTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textHasItsPartsInOrder();
    void fullTableArrivesWholeAndInOrder();
    void newTextAndClearDropWhatIsPending();
};

void DebugTextTest::textHasItsPartsInOrder() {
    const std::vector<uint8_t> table = Table(512, 1);
    const std::string text = ComposeDebugText("VOLUME", "FOLDER", table);
    const std::string head = "VOLUME\r\n\r\n--[ Directory analysis ]--\r\nFOLDER\r\n\r\n"
                             "--[ Raw directory content]--\r\n";
    QVERIFY(text.starts_with(head));
    QCOMPARE(DebugTextHead("VOLUME", "FOLDER"), head);
    // 512 lines of 32 bytes, addresses from 0.
    const std::string dump = text.substr(head.size());
    QCOMPARE(std::count(dump.begin(), dump.end(), '\n'), 512);
    QVERIFY(dump.starts_with("00000000: "));
    QVERIFY(dump.find("\r\n00003FE0: ") != std::string::npos);
    // Pieces join into the whole dump; a piece past the end is empty.
    QCOMPARE(DumpLines(table, 0, 100) + DumpLines(table, 100, 1000), dump);
    QCOMPARE(DumpLines(table, 512, 10), std::string());
}

void DebugTextTest::fullTableArrivesWholeAndInOrder() {
    QPlainTextEdit edit;
    DebugTextLoader loader(edit);
    const std::vector<uint8_t> table = Table(65536, 3);
    // A long head too (the analysis of a big folder lists every entry).
    std::string analysis;
    for (int i = 0; i < 20000; ++i) {
        analysis += "entry " + std::to_string(i) + "\r\n";
    }
    const std::string head = DebugTextHead("VOLUME", analysis);
    loader.Load(head, table);
    QVERIFY(loader.Loading());
    QVERIFY(edit.toPlainText().startsWith("VOLUME\n"));
    QVERIFY(QTest::qWaitFor([&] { return !loader.Loading(); }, 60000));
    // The pane has no trailing line break where the text has one.
    QString expected = Shown(ComposeDebugText("VOLUME", analysis, table));
    expected.chop(1);
    QCOMPARE(edit.toPlainText(), expected);
    QCOMPARE(edit.blockCount(), static_cast<int>(expected.count('\n') + 1));
}

void DebugTextTest::newTextAndClearDropWhatIsPending() {
    QPlainTextEdit edit;
    DebugTextLoader loader(edit);
    loader.Load("FIRST\r\n", Table(65536, 5));
    QVERIFY(loader.Loading());
    const std::vector<uint8_t> small = Table(16, 9);
    loader.Load("SECOND\r\n", small);
    QVERIFY(QTest::qWaitFor([&] { return !loader.Loading(); }, 5000));
    QString expected = Shown("SECOND\r\n" + DumpLines(small, 0, 16));
    expected.chop(1);
    QCOMPARE(edit.toPlainText(), expected);
    loader.Load("THIRD\r\n", Table(65536, 7));
    loader.Clear();
    QTest::qWait(50);
    QVERIFY(!loader.Loading());
    QVERIFY(edit.toPlainText().isEmpty());
}

QTEST_MAIN(DebugTextTest)
#include "debug_text_qtest.moc"
