// The flat look drawn by the real widgets: colour blends, notched frames, buttons, the list
// header, owner-drawn menus and the splitter bar.

#include "look/color_theme.h"
#include "look/flat_button.h"
#include "look/flat_header_ctrl.h"
#include "look/flat_menu.h"
#include "look/flat_splitter.h"
#include "look/icons.h"
#include "look/notched_frame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Distinct colours, so every pixel tells which pen drew it.
QPalette TestPalette() {
    // Each role the flat look uses gets its own colour, so a pixel's colour tells which role drew
    // it.
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    palette.setColor(QPalette::Light, QColor(255, 255, 255));
    palette.setColor(QPalette::Dark, QColor(64, 64, 64));
    return palette;
}

// Grabbing to RGB32 makes pixels compare as plain opaque colours, whatever format the widget
// renders in.
QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor Pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Pixels of a row (y fixed, x in [from, to)) or column that have the colour.
int CountInRow(const QImage& image, int y, int from, int to, const QColor& color) {
    // Counts pixels of exactly this colour in [from, to) on row y; the column form does the same
    // down column x.
    int count = 0;
    for (int x = from; x < to; ++x)
        count += Pixel(image, x, y) == color;
    return count;
}
int CountInColumn(const QImage& image, int x, int from, int to, const QColor& color) {
    int count = 0;
    for (int y = from; y < to; ++y)
        count += Pixel(image, x, y) == color;
    return count;
}

// Prints a colour as (r,g,b) for failure messages.
QString Describe(const QColor& c) {
    return QString("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows that its
// namesake reads with QFETCH.
class FlatLookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blendsTruncateEachPartSeparately_data();
    void blendsTruncateEachPartSeparately();
    void themeBlendsSoftColoursAndFocusPens();
    void notchedFrameCutsTwoCornersAndLeavesOutEndPoints();
    void buttonFramesFollowTheState_data();
    void buttonFramesFollowTheState();
    void focusedButtonHasDottedInnerFrame_data();
    void focusedButtonHasDottedInnerFrame();
    void buttonCaptionIsCentredOrClipped();
    void headerNotchGrowsWithWidth_data();
    void headerNotchGrowsWithWidth();
    void headerDrawsNotchesAndCentredTitles();
    void menuItemSizes();
    void menuEntryWithMissingIconKeepsLabel();
    void menuItemHighlightCoversTheTextPartOnly();
    void splitterCursorsAndClickPoint();
    void splitterFeedbackFollowsTheMouse();
};

// BlendColors(56, a, b) weighs a by 56 per cent and b by the remaining 44 for each channel,
// truncating each weighted part before adding the two.
void FlatLookTest::blendsTruncateEachPartSeparately_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<QColor>("expected");
    // 56*255/100 = 142 (142.8), 44*192/100 = 84 (84.48): 226, not round(226.2x).
    QTest::newRow("white over face")
        << QColor(255, 255, 255) << QColor(192, 192, 192) << QColor(226, 226, 226);
    // red: 44*212/100 = 93 (93.28); blue: 56*160/100 = 89 (89.6) + 44*200/100 = 88.
    QTest::newRow("focus blue") << QColor(0, 0, 160) << QColor(212, 208, 200)
                                << QColor(93, 91, 177);
    // 56*1/100 = 0 and 44*1/100 = 0: two truncations lose the whole unit.
    QTest::newRow("tiny channels") << QColor(1, 1, 1) << QColor(1, 1, 1) << QColor(0, 0, 0);
}

void FlatLookTest::blendsTruncateEachPartSeparately() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(QColor, expected);
    QCOMPARE(BlendColors(56, a, b), expected);
}

// The soft colours are Light and Dark blended over the face colour Button. The focus pens are a
// fixed blue and a fixed purple blended over the same face; they are dashed, while the highlight
// pen is solid.
void FlatLookTest::themeBlendsSoftColoursAndFocusPens() {
    const ColorTheme theme(TestPalette());
    QCOMPARE(theme.softHighlightColor,
             BlendColors(56, QColor(255, 255, 255), QColor(192, 192, 192)));
    QCOMPARE(theme.softShadowColor, BlendColors(56, QColor(64, 64, 64), QColor(192, 192, 192)));
    QCOMPARE(theme.focusBluePen.color(), BlendColors(56, QColor(0, 0, 160), QColor(192, 192, 192)));
    QCOMPARE(theme.focusPurplePen.color(),
             BlendColors(56, QColor(60, 0, 110), QColor(192, 192, 192)));
    QVERIFY(!theme.focusBluePen.dashPattern().isEmpty());
    QVERIFY(theme.highlightPen.dashPattern().isEmpty());
    QCOMPARE(theme.themeFont.pixelSize(), 11);
}

// The light pen draws the left edge, the top-left notch and the top edge. The dark pen draws the
// right edge, the bottom edge and the bottom-right notch, and wins where the two pens meet, at
// (0,7) and (9,0). The rectangle's right and bottom coordinates are never drawn.
void FlatLookTest::notchedFrameCutsTwoCornersAndLeavesOutEndPoints() {
    // A 10 x 8 frame with a 3 x 2 notch on a white field. L=0 T=0 R=10 B=8.
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QColor light(255, 0, 0), dark(0, 0, 255), none(Qt::white);
    QPen lightPen(light), darkPen(dark);
    {
        QPainter dc(&image);
        DrawNotchedFrame(dc, QRect(0, 0, 10, 8), 3, 2, lightPen, darkPen);
    }
    struct Expect {
        int x, y;
        QColor color;
        const char* what;
    };
    const Expect expectations[] = {
        {0, 7, dark, "bottom-left start is overdrawn by the dark pen"},
        {0, 6, light, "left edge"},
        {0, 3, light, "left edge just below the notch"},
        {0, 2, light, "notch's lower edge starts at the left"},
        {2, 2, light, "notch's lower edge"},
        {3, 2, light, "notch's right edge"},
        {3, 1, light, "notch's right edge"},
        {3, 0, light, "top edge starts at the notch"},
        {8, 0, light, "top edge"},
        {9, 0, dark, "top-right pixel belongs to the right edge"},
        {0, 0, none, "top-left corner is cut"},
        {2, 1, none, "inside the top-left notch"},
        {5, 7, dark, "bottom edge"},
        {6, 7, dark, "bottom edge ends at the notch"},
        {6, 5, dark, "notch's left edge"},
        {6, 6, dark, "notch's left edge"},
        {7, 5, dark, "notch's upper edge"},
        {9, 5, dark, "right edge from the notch"},
        {9, 1, dark, "right edge"},
        {9, 7, none, "bottom-right corner is cut"},
        {7, 6, none, "inside the bottom-right notch"},
        {10, 0, none, "nothing right of the rectangle"},
        {4, 8, none, "nothing below the rectangle"},
    };
    // Each failure names the point, what it should show, and the colour found there.
    for (const Expect& e : expectations) {
        QVERIFY2(Pixel(image, e.x, e.y) == e.color,
                 qPrintable(QString("(%1,%2) %3: got %4")
                                .arg(e.x)
                                .arg(e.y)
                                .arg(e.what, Describe(Pixel(image, e.x, e.y)))));
    }
}

// The roles index into the theme colours in the test. Pushing swaps the two pens, and disabling
// replaces full highlight and shadow with their soft forms.
void FlatLookTest::buttonFramesFollowTheState_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pushed");
    QTest::addColumn<int>("lightRole"); // 0 highlight 1 shadow 2 soft highlight 3 soft shadow
    QTest::addColumn<int>("darkRole");
    QTest::newRow("normal") << true << false << 0 << 1;
    QTest::newRow("pushed") << true << true << 1 << 0;
    QTest::newRow("disabled") << false << false << 2 << 3;
    QTest::newRow("disabled pushed") << false << true << 3 << 2;
}

void FlatLookTest::buttonFramesFollowTheState() {
    QFETCH(bool, enabled);
    QFETCH(bool, pushed);
    QFETCH(int, lightRole);
    QFETCH(int, darkRole);
    const ColorTheme theme(TestPalette());
    const QColor roles[] = {theme.highlightColor, theme.shadowColor, theme.softHighlightColor,
                            theme.softShadowColor};
    // At 60 x 24 the right edge is column 59 and the bottom edge is row 23.
    FlatButton button(theme, "Ok");
    button.resize(60, 24);
    button.setEnabled(enabled);
    button.setDown(pushed);
    const QImage image = Grab(button);
    const QColor light = roles[lightRole], dark = roles[darkRole], face = theme.faceColor;
    QCOMPARE(Pixel(image, 0, 12), light); // left edge
    QCOMPARE(Pixel(image, 30, 0), light); // top edge
    QCOMPARE(Pixel(image, 3, 1), light);  // the notch's right edge
    // Cut corners show the face colour, not the grab's background, so the button fills its whole
    // rectangle with face.
    QCOMPARE(Pixel(image, 1, 1), face);   // inside the top-left notch
    QCOMPARE(Pixel(image, 0, 0), face);
    QCOMPARE(Pixel(image, 30, 23), dark); // bottom edge
    QCOMPARE(Pixel(image, 59, 12), dark); // right edge
    QCOMPARE(Pixel(image, 59, 23), face); // bottom-right corner is cut
    QCOMPARE(Pixel(image, 58, 22), face);
    QCOMPARE(Pixel(image, 56, 21), dark); // the notch's left edge
    // Not focused: no dotted frame two pixels inside.
    QCOMPARE(CountInRow(image, 2, 5, 55, face), 50);
}

// Focused and not pushed, the dotted frame is blue at the top-left and purple at the bottom-right;
// pushed or disabled, the two colours swap.
void FlatLookTest::focusedButtonHasDottedInnerFrame_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pushed");
    QTest::addColumn<bool>("blueTopLeft");
    QTest::newRow("focused") << true << false << true;
    QTest::newRow("focused and pushed") << true << true << false;
    QTest::newRow("focused, disabled") << false << false << false;
}

void FlatLookTest::focusedButtonHasDottedInnerFrame() {
    QFETCH(bool, enabled);
    QFETCH(bool, pushed);
    QFETCH(bool, blueTopLeft);
    const ColorTheme theme(TestPalette());
    QImage image(60, 24, QImage::Format_RGB32);
    {
        QPainter dc(&image);
        // Drawn by the static painter into a plain image, with the state passed as flags instead
        // of set on a widget.
        FlatButton::DrawFlatButton(dc, image.rect(), theme, "Ok", {enabled, pushed, true});
    }
    const QColor blue = theme.focusBluePen.color(), purple = theme.focusPurplePen.color();
    const QColor topLeft = blueTopLeft ? blue : purple, bottomRight = blueTopLeft ? purple : blue;
    // The inner frame: rectangle (2,2)-(58,22), same notches, dotted: every other pixel.
    const int top = CountInRow(image, 2, 6, 57, topLeft);
    QVERIFY2(top >= 24 && top <= 27, qPrintable(QString::number(top)));
    // The other pen must not touch the top row, just as the first pen must not touch the right
    // column.
    QCOMPARE(CountInRow(image, 2, 6, 57, bottomRight), 0);
    QVERIFY(CountInColumn(image, 2, 6, 20, topLeft) >= 6);
    QVERIFY(CountInRow(image, 21, 3, 53, bottomRight) >= 24);
    QVERIFY(CountInColumn(image, 57, 3, 18, bottomRight) >= 6);
    QCOMPARE(CountInColumn(image, 57, 3, 18, topLeft), 0);
}

void FlatLookTest::buttonCaptionIsCentredOrClipped() {
    const ColorTheme theme(TestPalette());
    // Ink: anything but the face colour between the frame's notches.
    auto inkColumns = [&](const QImage& image) {
        int first = -1, last = -1;
        for (int x = 1; x < image.width() - 1; ++x) {
            if (CountInColumn(image, x, 4, image.height() - 4, theme.faceColor) <
                image.height() - 8) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return std::make_pair(first, last);
    };
    // Sixteen W's cannot fit into 40 pixels, so the ink must start at x = 4 or 5 and end between
    // 32 and 35.
    FlatButton narrow(theme, "WWWWWWWWWWWWWWWW");
    narrow.resize(40, 20);
    auto [first, last] = inkColumns(Grab(narrow));
    // Too wide: starts 4 pixels in, clipped 4 pixels before the right edge.
    QVERIFY2(first >= 4 && first <= 5, qPrintable(QString::number(first)));
    QVERIFY2(last <= 35, qPrintable(QString::number(last)));
    QVERIFY(last >= 32);

    // "Ok" in 100 pixels: the gap left of the first ink column must match the gap right of the
    // last within three pixels.
    FlatButton wide(theme, "Ok");
    wide.resize(100, 20);
    auto [left, right] = inkColumns(Grab(wide));
    QVERIFY(left > 4);
    // Centred: as much room on either side, within a pixel or two of glyph bearings.
    QVERIFY2(std::abs(left - (99 - right)) <= 3, qPrintable(QString("%1 %2").arg(left).arg(right)));
}

// The rows pin where the notch changes: none below 20 pixels, 1 at 20, 2 from 50 to 59, and 3 from
// 60 up to at least 228.
void FlatLookTest::headerNotchGrowsWithWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("notch");
    QTest::newRow("8") << 8 << 0;
    QTest::newRow("19") << 19 << 0;
    QTest::newRow("20") << 20 << 1;
    QTest::newRow("50") << 50 << 2;
    QTest::newRow("59") << 59 << 2;
    QTest::newRow("60") << 60 << 3;
    QTest::newRow("228") << 228 << 3;
}

void FlatLookTest::headerNotchGrowsWithWidth() {
    QFETCH(int, width);
    QFETCH(int, notch);
    QCOMPARE(FlatHeaderCtrl::NotchSize(width), notch);
}

// The four sections, 50, 60, 8 and 20 wide, fill the 138-pixel header and start at x = 0, 50, 110
// and 118.
void FlatLookTest::headerDrawsNotchesAndCentredTitles() {
    const ColorTheme theme(TestPalette());
    QStandardItemModel model(0, 4);
    model.setHorizontalHeaderLabels({"A", "Type", "Long Name", "X"});
    model.setHeaderData(3, Qt::Horizontal, 1, Qt::UserRole); // pressed look
    FlatHeaderCtrl header(theme);
    header.setModel(&model);
    // The minimum section size is lowered so the 8-pixel section keeps its width.
    header.setMinimumSectionSize(1);
    header.resizeSection(0, 50);
    header.resizeSection(1, 60);
    header.resizeSection(2, 8);
    header.resizeSection(3, 20);
    header.resize(138, 20);
    const QImage image = Grab(header);
    const QColor light = theme.highlightColor, dark = theme.shadowColor, face = theme.faceColor;
    // 50 wide: notch 2. The top edge starts at x = 2.
    QCOMPARE(Pixel(image, 1, 0), face);
    QCOMPARE(Pixel(image, 2, 0), light);
    // Pixel (49,19) lies inside the first section's bottom-right notch.
    QCOMPARE(Pixel(image, 49, 19), face);
    // 60 wide at x = 50: notch 3.
    QCOMPARE(Pixel(image, 52, 0), face);
    QCOMPARE(Pixel(image, 53, 0), light);
    // In the second section, (109,18) is inside the notch and shows face, while (109,16), above
    // the notch, is still the dark right edge.
    QCOMPARE(Pixel(image, 109, 18), face);
    QCOMPARE(Pixel(image, 109, 16), dark);
    // 8 wide at x = 110: no notch and no title.
    QCOMPARE(Pixel(image, 110, 0), light);
    // Columns 111 to 116 of the 8-pixel section are face from row 1 to 18, so its title "Long
    // Name" is not drawn at all.
    for (int x = 111; x < 117; ++x)
        QCOMPARE(CountInColumn(image, x, 1, 19, face), 18);
    // 20 wide at x = 118, pressed: pens exchanged.
    QCOMPARE(Pixel(image, 118, 10), dark);
    QCOMPARE(Pixel(image, 137, 10), light);
    // "Type" is centred in its 60 pixels, whatever the column's alignment.
    int first = -1, last = -1;
    // Finds the title ink in the second section; its margins are then measured from the section's
    // left edge at 50 and its right edge at 109.
    for (int x = 54; x < 106; ++x) {
        if (CountInColumn(image, x, 3, 17, face) < 14) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    QVERIFY(first > 0);
    QVERIFY2(std::abs((first - 50) - (109 - last)) <= 3,
             qPrintable(QString("%1 %2").arg(first).arg(last)));
}

// With these 16-pixel icons, an item is as wide as its text plus 22 and as high as the text plus
// 2, but at least 18. With no icon it is just the text's width, and the text's height plus 2.
void FlatLookTest::menuItemSizes() {
    // InitResources makes available the icons that SetEntry looks up by number.
    InitResources();
    QWidget owner;
    const ColorTheme theme(TestPalette());
    const QFontMetrics metrics(theme.themeFont);
    {
        FlatMenu menu(&owner);
        menu.menuFont = &theme.themeFont;
        QAction* first = menu.AppendItem(0xDEAD0001, 1);
        QAction* second = menu.AppendItem(0xDEAD0002, 2);
        // SetEntry returns true when the icon exists, and maxIconWidth follows the widest icon set
        // so far.
        QVERIFY(menu.SetEntry(1, "Backup of /dev/sdb", 300, 16, 16));
        QVERIFY(menu.SetEntry(2, "Update", 302, 16, 16));
        QCOMPARE(menu.maxIconWidth, 16);
        QSize size;
        menu.MeasureItem(first, size);
        QCOMPARE(size.width(), metrics.horizontalAdvance("Backup of /dev/sdb") + 22);
        QCOMPARE(size.height(), std::max(metrics.height() + 2, 18));
        // The platform menu lays its items out at the measured size.
        menu.Menu()->ensurePolished();
        menu.Menu()->adjustSize();
        QCOMPARE(menu.Menu()->actionGeometry(second).height(), size.height());
        QVERIFY(menu.Menu()->actionGeometry(first).width() >= size.width());
        // Unknown keys leave the request unchanged.
        QAction* stranger = menu.Menu()->addAction("x");
        stranger->setData(99);
        QSize untouched(7, 7);
        menu.MeasureItem(stranger, untouched);
        QCOMPARE(untouched, QSize(7, 7));
    }
    {
        FlatMenu menu(&owner);
        menu.menuFont = &theme.themeFont;
        QAction* item = menu.AppendItem(0xDEAD0001, 1);
        QVERIFY(menu.SetEntry(1, "Plain", 0, 0, 0));
        QSize size;
        menu.MeasureItem(item, size);
        QCOMPARE(size, QSize(metrics.horizontalAdvance("Plain"), metrics.height() + 2));
    }
}

// An icon that cannot be found makes SetEntry return false, but the entry is still stored with its
// text and no icon. Its requested 32 x 32 size does not raise the maxima.
void FlatLookTest::menuEntryWithMissingIconKeepsLabel() {
    QWidget owner;
    FlatMenu menu(&owner);
    QVERIFY(menu.SetEntry(1, "One", 148, 16, 16));
    QVERIFY(!menu.SetEntry(2, "Two", 9999, 32, 32));
    QCOMPARE(menu.Entry(2)->entryText, QString("Two"));
    QVERIFY(!menu.Entry(2)->entryIcon.has_value());
    QCOMPARE(menu.maxIconWidth, 16);
    QCOMPARE(menu.maxIconHeight, 16);
    // Natural size when none is given: the icon's own.
    QVERIFY(menu.SetEntry(3, "Strip", 175, 0, 0));
    QCOMPARE(menu.Entry(3)->iconWidth, 144);
    QCOMPARE(menu.Entry(3)->iconHeight, 16);
}

// Selected, the text part from x = 18 fills with the highlight. An entry with an icon gets a
// raised frame around its icon column instead, while an entry without one highlights the column
// too.
void FlatLookTest::menuItemHighlightCoversTheTextPartOnly() {
    InitResources();
    QWidget owner;
    FlatMenu menu(&owner);
    QAction* withIcon = menu.AppendItem(0xDEAD0001, 1);
    QAction* withoutIcon = menu.AppendItem(0xDEAD0002, 2);
    QVERIFY(menu.SetEntry(1, "Backup", 300, 16, 16));
    QVERIFY(menu.SetEntry(2, "Update", 0, 0, 0));
    const QPalette palette = QApplication::palette();
    // rgb() drops alpha, so palette colours compare equal to the RGB32 pixels.
    auto color = [&](QPalette::ColorRole role) { return QColor(palette.color(role).rgb()); };
    const QColor menuColor = color(QPalette::Window);
    const QColor highlight = color(QPalette::Highlight);
    QVERIFY(menuColor != highlight);
    // The icon column is maxIconWidth + 2 = 18 pixels wide; the text part starts at x = 18.
    auto draw = [&](const QAction* action, bool selected) {
        QImage image(120, 20, QImage::Format_RGB32);
        // Magenta is in no palette role, so any pixel left magenta was not drawn.
        image.fill(Qt::magenta);
        QPainter dc(&image);
        menu.DrawItem(&dc, image.rect(), action, selected);
        return image;
    };
    struct Case {
        const QAction* action;
        bool selected;
        QColor textPart;
        QColor columnCorner; // (0, 0): the frame's light edge, or the filled column
        QColor columnInside; // (1, 1): inside the frame, beside the icon
    };
    const Case cases[] = {
        {withIcon, true, highlight, color(QPalette::Light), menuColor},
        {withIcon, false, menuColor, menuColor, menuColor},
        {withoutIcon, true, highlight, highlight, highlight},
        {withoutIcon, false, menuColor, menuColor, menuColor},
    };
    for (const Case& c : cases) {
        const QImage image = draw(c.action, c.selected);
        const QString what = QString("%1 %2").arg(c.action->data().toInt()).arg(c.selected);
        QVERIFY2(Pixel(image, 18, 0) == c.textPart, qPrintable(what));
        QVERIFY2(Pixel(image, 119, 19) == c.textPart, qPrintable(what));
        QVERIFY2(Pixel(image, 0, 0) == c.columnCorner, qPrintable(what));
        QVERIFY2(Pixel(image, 1, 1) == c.columnInside, qPrintable(what));
        // Nothing is left undrawn.
        QCOMPARE(CountInRow(image, 0, 0, 120, Qt::magenta), 0);
        QCOMPARE(CountInRow(image, 19, 0, 120, Qt::magenta), 0);
    }
    // Selected, the icon's column has a raised frame: dark on the right and at the bottom.
    const QImage selected = draw(withIcon, true);
    QCOMPARE(Pixel(selected, 17, 10), color(QPalette::Dark));
    QCOMPARE(Pixel(selected, 5, 19), color(QPalette::Dark));
}

// kSplitterVertical makes a vertical bar with a left-right cursor, and style 0 a horizontal bar. A
// click carries the id given to Create, code -2, and the point where the mouse was released, in
// the parent's coordinates.
void FlatLookTest::splitterCursorsAndClickPoint() {
    QWidget parent;
    parent.resize(400, 300);
    FlatSplitter vertical, horizontal;
    QVERIFY(vertical.Create("v", kSplitterVertical, QRect(200, 0, 2, 300), &parent, 1235));
    QVERIFY(horizontal.Create("h", 0, QRect(0, 150, 400, 2), &parent, 1234));
    QVERIFY(!vertical.isHorizontal);
    QVERIFY(horizontal.isHorizontal);
    QCOMPARE(vertical.cursor().shape(), Qt::SizeHorCursor);
    QCOMPARE(horizontal.cursor().shape(), Qt::SizeVerCursor);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QSignalSpy clicks(&vertical, &FlatSplitter::Clicked);
    // tracking stays set from the press until the release.
    QTest::mousePress(&vertical, Qt::LeftButton, {}, QPoint(1, 40));
    QVERIFY(vertical.tracking);
    QTest::mouseMove(&vertical, QPoint(101, 40));
    QTest::mouseRelease(&vertical, Qt::LeftButton, {}, QPoint(101, 40));
    QVERIFY(!vertical.tracking);
    QCOMPARE(clicks.size(), 1);
    auto click = clicks.at(0).at(0).value<SplitterClick>();
    QCOMPARE(click.controlId, 1235);
    QCOMPARE(click.code, -2);
    // Released at x = 101 in a bar that sits at x = 200 in the parent: 301.
    QCOMPARE(click.point, QPoint(301, 40));

    QSignalSpy hClicks(&horizontal, &FlatSplitter::Clicked);
    QTest::mouseClick(&horizontal, Qt::LeftButton, {}, QPoint(30, 1));
    QCOMPARE(hClicks.size(), 1);
    // (30,1) in a bar at y = 150 is (30,151) in the parent.
    QCOMPARE(hClicks.at(0).at(0).value<SplitterClick>().point, QPoint(30, 151));
}

// While the bar is dragged, a visible sibling widget shows where it would go, following only the
// axis along which the bar moves.
void FlatLookTest::splitterFeedbackFollowsTheMouse() {
    QWidget parent;
    parent.resize(400, 300);
    FlatSplitter bar;
    QVERIFY(bar.Create("h", 0, QRect(0, 150, 400, 2), &parent, 1234));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The feedback is any visible child of the parent other than the bar itself.
    auto feedback = [&]() -> QWidget* {
        for (QWidget* child : parent.findChildren<QWidget*>())
            if (child != &bar && child->isVisible())
                return child;
        return nullptr;
    };
    QCOMPARE(feedback(), nullptr);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(50, 1));
    QTest::mouseMove(&bar, QPoint(60, -40));
    // A horizontal bar ignores sideways motion: trackX stays 0 while trackY takes the 40-pixel
    // rise.
    QCOMPARE(bar.trackX, 0);
    QCOMPARE(bar.trackY, -40);
    QVERIFY(feedback());
    // The feedback is the bar's rectangle moved by trackY: y = 150 - 40 = 110.
    QCOMPARE(feedback()->geometry(), QRect(0, 110, 400, 2));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(60, -40));
    // Releasing the button hides the feedback again.
    QCOMPARE(feedback(), nullptr);
}

// QTEST_MAIN creates the QApplication the widgets need and runs every test slot.
QTEST_MAIN(FlatLookTest)
#include "flat_look_qtest.moc"
