/*
 * Checks the page layout editor by working its controls and reading back the layout it holds, and
 * checks the page preview by its geometry and painted pixels. A small helper plays the owner of
 * the panel: each layout the editor emits is given straight back through setLayout, so every
 * change makes the full round trip before a test looks at it. Further helpers choose list entries
 * and type numbers the way a user's action would arrive. Data tables cover the presets and the
 * typed values.
 */
#include "widgets/ui/app_list_row.h"
#include "widgets/ui/app_text.h"
#include "features/vouchers/ui/voucher_page_layout_editor.h"
#include "features/vouchers/ui/voucher_page_layout_preview.h"
#include "support/screen_render.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QtTest>

using namespace corvane;

namespace {

// Holds an editor already shown and wired to itself. Build it with the starting layout, act
// through pick() and type(), then read editor.layout() or the widgets.
struct Editor
{
    Editor(const VoucherPageLayout &layout = {})
        : editor(layout, 1.75, QStringLiteral("تخصيص هذه العملية"))
    {
        editor.resize(480, 1800);
        // It must be shown: isVisible() is false for every child of a hidden window, and several
        // tests rely on it.
        editor.show();
        // The owner keeps each new layout and shows the panel again with it.
        QObject::connect(&editor, &VoucherPageLayoutEditor::layoutChanged, &editor,
                         [this](const VoucherPageLayout &l) { editor.setLayout(l, 1.75); });
    }
    template<typename T>
    T *find(const char *name)
    {
        return editor.findChild<T *>(QLatin1String(name));
    }
    // Chooses by the number stored with the entry, not by its place: pick("layoutRows", 5) takes
    // the entry whose data is 5. A number that is not offered gives index -1 and records a
    // failure, but QVERIFY2 leaves only this helper and the calling test runs on.
    void pick(const char *name, int number)
    {
        auto *box = find<QComboBox>(name);
        const int index = box->findData(number);
        QVERIFY2(index >= 0, name);
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which QComboBox keeps for a user's
        // choice, so it is sent by hand once the index is in place.
        Q_EMIT box->activated(index);
    }
    // setText does not emit editingFinished, so the signal is sent by hand, as if the user had
    // left the field or pressed Enter.
    void type(const char *slider, const QString &text)
    {
        QLineEdit *edit = find<VoucherValueSlider>(slider)->edit();
        edit->setText(text);
        Q_EMIT edit->editingFinished();
    }
    // The lambda connected in the constructor holds this struct's address. The editor is also the
    // connection's context, so the link ends when the editor is destroyed.
    VoucherPageLayoutEditor editor;
};

// The middle of what is drawn in `area` of `image` that differs from the area's
// background, as a share of the area's width (0 at its left, 1 at its right).
double inkCentre(const QImage &image, QRect area)
{
    // The background is sampled two pixels in from the corner, so that spot must be free of text
    // and frame or every comparison below is off.
    const QColor background = image.pixelColor(area.topLeft() + QPoint(2, 2));
    // The bounds start crossed over, left at the right edge and right at the left edge. The first
    // ink pixel pulls both into place, and if they stay crossed nothing was drawn.
    int left = area.right();
    int right = area.left();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lightness runs from 0 to 255. A gap of more than 80 counts strong strokes such as
            // text and passes over soft shading and faint edges.
            if (qAbs(c.lightness() - background.lightness()) > 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // Example: in an area 100 wide starting at 0, ink from 70 to 90 has its middle at 80 and gives
    // 0.8. With no ink the answer is -1, which fails the callers' check for more than 0.5.
    return right < left ? -1 : ((left + right) / 2.0 - area.left()) / area.width();
}

} // namespace

// Each test builds its own editor or preview. What they share is the application's theme and
// layout direction, so a test that changes either puts it back.
class VoucherPageLayoutEditorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void presetsSetEveryValue_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("cut");
        // Enum values travel through the table as int, so the test casts the layout's own values
        // before comparing them.
        QTest::newRow("landscape without gaps")
            << 0 << int(VoucherPageOrientation::landscape) << 4 << false << 0.0 << 0.0 << int(VoucherCutStyle::none);
        QTest::newRow("portrait with marks") << 1 << int(VoucherPageOrientation::portrait) << 4 << true << 4.0 << 1.5
                                             << int(VoucherCutStyle::cornerMarks);
        QTest::newRow("ten large") << 2 << int(VoucherPageOrientation::portrait) << 2 << true << 7.0 << 3.0
                                   << int(VoucherCutStyle::cornerMarks);
    }
    void presetsSetEveryValue()
    {
        QFETCH(int, index);
        QFETCH(int, orientation);
        QFETCH(int, columns);
        QFETCH(bool, lock);
        QFETCH(double, margin);
        QFETCH(double, gap);
        QFETCH(int, cut);
        // Starts away from the presets in fields that are easy to forget, such as start cell 7 and
        // 3 copies. A preset that left one of them alone would fail below.
        VoucherPageLayout odd;
        odd.sizingMode = VoucherCardSizingMode::fixedSize;
        odd.startCell = 7;
        odd.copiesPerVoucher = 3;
        odd.offsetXmm = 5;
        odd.fillOrder = VoucherFillOrder::columnsFirst;
        odd.cutLineWidthPt = 1.2;
        Editor e(odd);
        QSignalSpy changed(&e.editor, &VoucherPageLayoutEditor::layoutChanged);
        e.find<QPushButton>(qPrintable(QStringLiteral("layoutPreset%1").arg(index)))->click();
        // One click changes many values but emits once. The owner's setLayout call answering that
        // signal must not emit again, or the count would rise.
        QCOMPARE(changed.size(), 1);
        const VoucherPageLayout l = e.editor.layout();
        QCOMPARE(int(l.orientation), orientation);
        QCOMPARE(l.columns, columns);
        // Every preset has five rows, so the columns decide the number of cards: 4 by 5 is 20, and
        // 2 by 5 is the ten large ones.
        QCOMPARE(l.rows, 5);
        QCOMPARE(l.lockAspectRatio, lock);
        for (double m : {l.marginLeftMm, l.marginRightMm, l.marginTopMm, l.marginBottomMm})
            QCOMPARE(m, margin);
        QCOMPARE(l.horizontalGapMm, gap);
        QCOMPARE(l.verticalGapMm, gap);
        QCOMPARE(int(l.cutStyle), cut);
        QCOMPARE(l.sizingMode, VoucherCardSizingMode::fitGrid);
        QCOMPARE(l.startCell, 0);
        QCOMPARE(l.copiesPerVoucher, 1);
        QCOMPARE(l.offsetXmm, 0.0);
        QCOMPARE(l.fillOrder, VoucherFillOrder::rowsFirst);
        QCOMPARE(l.cutLineWidthPt, 0.35);
        QCOMPARE(l.imageFit, VoucherImageFit::cover);
        QVERIFY(l.centerGrid);
    }

    // The grid's size resets the start cell and bounds its choice.
    void startCellFollowsTheGrid()
    {
        VoucherPageLayout start;
        start.startCell = 6;
        Editor e(start);
        auto *cells = e.find<QComboBox>("startCell");
        // The default grid has 20 cells, and the starting value of 6 is kept because only a change
        // of the grid resets it.
        QCOMPARE(cells->count(), 20);
        QCOMPARE(cells->currentText(), QStringLiteral("6"));
        e.pick("layoutColumns", 1);
        QCOMPARE(e.editor.layout().startCell, 0);
        // A grid of one by one leaves a single choice, 0. Start cells count from zero, so the 20
        // cells restored below end at 19.
        e.pick("layoutRows", 1);
        QCOMPARE(cells->count(), 1);
        QCOMPARE(cells->itemText(0), QStringLiteral("0"));
        e.pick("layoutRows", 5);
        e.pick("layoutColumns", 4);
        QCOMPARE(cells->count(), 20);
        QCOMPARE(cells->itemText(19), QStringLiteral("19"));
        e.pick("startCell", 19);
        QCOMPARE(e.editor.layout().startCell, 19);
        QCOMPARE(e.find<QComboBox>("copiesPerVoucher")->count(), 20);
        QCOMPARE(e.find<QComboBox>("layoutColumns")->count(), 12);
        QCOMPARE(e.find<QComboBox>("layoutRows")->count(), 20);
    }

    // A number's open list reads on the same side as its box: in right-to-left, both at the right.
    void numberListsReadOnTheBoxSide()
    {
        // As the application runs: right to left from the start.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        // Layout direction belongs to the whole application. The guard puts it back even when a
        // failed check returns early, so later tests do not run right to left.
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        Editor e;
        auto *box = e.find<QComboBox>("layoutColumns");
        // The box's own way of filling its style option is protected, so one is built here. It is
        // used to find the text part alone, because the arrow would otherwise count as ink.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        // A grab is measured in device pixels and widget rectangles in logical ones, hence the
        // scaling: at a ratio of 2, a row 20 high starting at 10 covers 40 pixels from 20.
        const QImage closed = box->grab().toImage();
        const double boxText = inkCentre(
            closed, QRect(field.topLeft() * closed.devicePixelRatio(), field.size() * closed.devicePixelRatio()));
        QVERIFY2(boxText > 0.5, qPrintable(QString::number(boxText)));
        box->showPopup();
        QAbstractItemView *list = box->view();
        QTRY_VERIFY(list->isVisible());
        // The viewport is grabbed, not the whole list, because visualRect gives its rectangle in
        // viewport coordinates.
        const QImage open = list->viewport()->grab().toImage();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const double listText =
            inkCentre(open, QRect(row.topLeft() * open.devicePixelRatio(), row.size() * open.devicePixelRatio()));
        QVERIFY2(listText > 0.5, qPrintable(QString::number(listText)));
        box->hidePopup();
    }

    void sizingShowsItsOwnControls()
    {
        VoucherPageLayout portrait;
        portrait.orientation = VoucherPageOrientation::portrait;
        Editor e(portrait);
        auto *lock = e.find<AppSwitchRow>("lockAspectRatio");
        auto *fixed = e.find<QWidget>("fixedCardSize");
        QVERIFY(lock->isVisible() && !fixed->isVisible());
        e.find<QPushButton>("sizingFixed")->click();
        QCOMPARE(e.editor.layout().sizingMode, VoucherCardSizingMode::fixedSize);
        QVERIFY(!lock->isVisible() && fixed->isVisible());
        // The largest card is the page itself, 210 by 297 mm in portrait, and turning the page
        // below swaps the two limits. The smallest stays at 20 by 12.
        QCOMPARE(e.find<VoucherValueSlider>("cardWidthMm")->maximum(), 210.0);
        QCOMPARE(e.find<VoucherValueSlider>("cardHeightMm")->maximum(), 297.0);
        QCOMPARE(e.find<VoucherValueSlider>("cardWidthMm")->minimum(), 20.0);
        QCOMPARE(e.find<VoucherValueSlider>("cardHeightMm")->minimum(), 12.0);
        // 277 is 297 minus 20, the landscape width range in whole millimetres, although the
        // portrait range here spans only 190.
        QCOMPARE(e.find<VoucherValueSlider>("cardWidthMm")->divisions(), 277);
        QVERIFY(e.find<AppLabel>("currentSize")->text().startsWith(QStringLiteral("الحجم الحالي: ")));
        e.find<QPushButton>("orientationLandscape")->click();
        QCOMPARE(e.find<VoucherValueSlider>("cardWidthMm")->maximum(), 297.0);
        QCOMPARE(e.find<VoucherValueSlider>("cardHeightMm")->maximum(), 210.0);
        e.type("cardWidthMm", QStringLiteral("80"));
        e.type("cardHeightMm", QStringLiteral("40"));
        QCOMPARE(e.find<AppLabel>("currentSize")->text(), QStringLiteral("الحجم الحالي: 80.0 مم"));
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        // A comma is accepted as the decimal sign, so "7,5" is read as 7.5.
        QTest::newRow("comma") << "marginLeftMm"
                               << "7,5" << 7.5;
        // A number outside the range is moved to the nearest limit and not refused: 45 becomes 30
        // here, and an offset of -25 becomes -20.
        QTest::newRow("over the range") << "marginTopMm"
                                        << "45" << 30.0;
        // The 2.0 is the right margin given in the starting layout, so this row shows that the old
        // value survives unreadable text.
        QTest::newRow("letters change nothing") << "marginRightMm"
                                                << "abc" << 2.0;
        QTest::newRow("offset below") << "offsetXmm"
                                      << "-25" << -20.0;
        // Typed values do not snap to the slider's steps: a gap step is 15 / 30 = 0.5 mm, yet 1.3
        // is kept as it is.
        QTest::newRow("gap off step") << "horizontalGapMm"
                                      << "1.3" << 1.3;
        QTest::newRow("gap over") << "verticalGapMm"
                                  << "20" << 15.0;
    }
    void typedValues()
    {
        QFETCH(QString, slider);
        QFETCH(QString, typed);
        QFETCH(double, value);
        VoucherPageLayout start;
        start.marginRightMm = 2;
        Editor e(start);
        e.type(qPrintable(slider), typed);
        const VoucherPageLayout l = e.editor.layout();
        // Maps each slider's name to the layout field it should change. A new row in the table
        // needs an entry here, because a missing name reads as 0.
        const QMap<QString, double> read{{"marginLeftMm", l.marginLeftMm},       {"marginTopMm", l.marginTopMm},
                                         {"marginRightMm", l.marginRightMm},     {"offsetXmm", l.offsetXmm},
                                         {"horizontalGapMm", l.horizontalGapMm}, {"verticalGapMm", l.verticalGapMm}};
        QCOMPARE(read.value(slider), value);
        // The slider over its range: margins 0..30 in 60 steps, gaps 0..15 in 30, offsets -20..20 in 80.
        auto *s = e.find<VoucherValueSlider>(qPrintable(slider));
        // The field is rewritten with two decimals after each entry, so "7,5" becomes "7.50" and
        // "abc" goes back to "2.00".
        QCOMPARE(s->edit()->text(), QString::number(value, 'f', 2));
        // Each of these counts gives steps of half a millimetre: 30 / 60, 40 / 80 and 15 / 30.
        QCOMPARE(s->divisions(), slider.startsWith(QLatin1String("margin"))   ? 60
                                 : slider.startsWith(QLatin1String("offset")) ? 80
                                                                              : 30);
    }

    void cutWidthHidesWithoutMarks()
    {
        VoucherPageLayout start;
        start.cutStyle = VoucherCutStyle::border;
        start.cutLineWidthPt = 0.8;
        Editor e(start);
        auto *width = e.find<VoucherValueSlider>("cutLineWidthPt");
        QVERIFY(width->isVisible());
        QCOMPARE(width->divisions(), 19);
        auto *cut = e.find<QComboBox>("cutStyle");
        // The first entry is the style without cut marks, which leaves the line width nothing to
        // act on.
        cut->setCurrentIndex(0);
        Q_EMIT cut->activated(0);
        QVERIFY(!width->isVisible());
        // Hiding the slider does not clear its value: 0.8 stays in the layout, unlike a preset,
        // which sets the width to 0.35.
        QCOMPARE(e.editor.layout().cutLineWidthPt, 0.8);
    }

    void previewCells()
    {
        VoucherPageLayout l;
        l.orientation = VoucherPageOrientation::portrait;
        l.columns = 2;
        l.rows = 3;
        l.startCell = 2;
        l.fillOrder = VoucherFillOrder::columnsFirst;
        l.marginTopMm = 20;
        VoucherPageLayoutPreview preview(l, 1.75);
        // The preview is never shown; its page and cells are worked out from the widget's size, so
        // a resize is enough.
        preview.resize(400, 272);
        QCOMPARE(preview.cellLabel(0), QStringLiteral("فارغ"));
        QCOMPARE(preview.cellLabel(1), QStringLiteral("فارغ"));
        // The label is the cell's place counted from one, not the number of the voucher in it: two
        // cells are skipped, and the first one used says 3 and not 1.
        QCOMPARE(preview.cellLabel(2), QStringLiteral("3"));
        const QList<QRectF> cells = preview.cellRects();
        QCOMPARE(cells.size(), 6);
        // Down the first column before the second.
        QCOMPARE(cells.at(1).left(), cells.at(0).left());
        QVERIFY(cells.at(1).top() > cells.at(0).top());
        // Cells are listed in filling order. With three rows, indexes 0 to 2 go down the first
        // column, so index 3 is the top of the second.
        QVERIFY(cells.at(3).left() > cells.at(0).left());
        QVERIFY(preview.pageRect().height() <= 260.5);
        QVERIFY(preview.pageRect().height() > preview.pageRect().width());
        // The page is widened by a hundredth on each side, so rounding in the floating-point
        // rectangles does not count as leaving it.
        for (const QRectF &cell : cells)
            QVERIFY(preview.pageRect().adjusted(-0.01, -0.01, 0.01, 0.01).contains(cell));

        // White paper in the dark theme too.
        test::useTheme(true);
        QImage image(preview.size(), QImage::Format_ARGB32);
        // Filled with black first, so the white found below can only come from the preview's own
        // painting.
        image.fill(Qt::black);
        preview.render(&image);
        const QPointF corner = preview.pageRect().topLeft() + QPointF(3, 3);
        QCOMPARE(QColor(image.pixel(corner.toPoint())), QColor(Qt::white));
        test::useTheme(false);
    }

    void oversizedGridIsReportedNotRefused()
    {
        VoucherPageLayout l;
        l.sizingMode = VoucherCardSizingMode::fixedSize;
        // Three cards of 120 mm side by side already need 360 mm, more than the 297 mm long side
        // of the page. The editor keeps such a layout and shows a message.
        l.cardWidthMm = 120;
        l.cardHeightMm = 40;
        Editor e(l);
        auto *box = e.find<QWidget>("layoutMessages");
        QVERIFY(box->isVisible());
        // The spy is attached after the editor is built, so it counts only the typed change. That
        // change is emitted once, and at 50 mm the message goes away.
        QSignalSpy changed(&e.editor, &VoucherPageLayoutEditor::layoutChanged);
        e.type("cardWidthMm", QStringLiteral("50"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!box->isVisible());
    }
};

QTEST_MAIN(VoucherPageLayoutEditorTest)
#include "tst_voucher_page_layout_editor.moc"
