/*
 * Draws labels and wrapped text offscreen and judges them mostly by their pixels: which columns
 * and rows hold ink, and whether two crops are equal. The alignment tests send each label through
 * paint(), which fixes its size and background, and then through inkColumns(), which reduces the
 * image to a pair of columns. Tooltips and clipped Arabic marks need a window that is really
 * shown, so those tests build one and wait until it is exposed. The last two tests compare strings
 * only, with direction marks written out or stripped.
 */
#include "core/presentation/display_text.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/wrapped_text.h"

#include "main/ui/corvane_app.h"
#include "support/layout_probe.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// The columns that hold ink, as [first, last]; (-1, -1) when blank.
QPair<int, int> inkColumns(const QImage &image, const QColor &background)
{
    // Columns are visited left to right, so first is set once and last is overwritten by each
    // later column with ink. Ink in columns 3 and 7 gives {3, 7}.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                // Leaves the row loop only: one pixel is enough to mark a column, and the scan
                // goes on with the next one.
                break;
            }
    return {first, last};
}

// Renders the label at 320 by 40, the size that the column limits in the tests assume. The
// palette, fill and size stay set on the caller's label, so painting it a second time gives the
// same setup.
QImage paint(AppLabel &label)
{
    const QColor background(Qt::white);
    QPalette palette = label.palette();
    // This colour must match the background handed to inkColumns(); with another one, the empty
    // area itself would count as ink.
    palette.setColor(QPalette::Window, background);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.resize(320, 40);
    return label.grab().toImage();
}

} // namespace

// Each test slot is paired with a _data slot of the same name, which Qt Test runs first. QFETCH
// looks columns up by name and type, so a renamed or retyped column must change in both places.
class TestAppText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // A label starts on the side its layout starts, whatever the script of its text.
    void labelsAlignWithTheLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("selectable");
        QTest::newRow("latin in rtl") << QStringLiteral("Corvane v7") << true << false << false;
        QTest::newRow("latin in rtl, wrapped") << QStringLiteral("Customer") << true << true << false;
        QTest::newRow("mixed, latin first, in rtl") << QStringLiteral("TLS إلى VPS") << true << false << false;
        QTest::newRow("arabic in rtl") << QStringLiteral("الحساب") << true << false << false;
        QTest::newRow("arabic in ltr") << QStringLiteral("الحساب") << false << false << false;
        QTest::newRow("latin in ltr") << QStringLiteral("Corvane v7") << false << true << false;
        QTest::newRow("latin in rtl, selectable") << QStringLiteral("www") << true << false << true;
        QTest::newRow("latin in rtl, selectable, wrapped") << QStringLiteral("www") << true << true << true;
        QTest::newRow("arabic in rtl, selectable") << QStringLiteral("الحساب") << true << false << true;
        QTest::newRow("latin in ltr, selectable") << QStringLiteral("www") << false << false << true;
    }
    // Looks at both ends of the ink in a 320-wide label. Right to left, it must reach past column
    // 300 and start after 160; left to right, it must start before 20 and end before 160. Centred
    // text with ink from 140 to 180 fails both ways, as does text that fills the whole width.
    void labelsAlignWithTheLayout()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QFETCH(bool, wrapped);
        QFETCH(bool, selectable);
        AppLabel label(text, TextStyle::Body);
        label.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        label.setWordWrap(wrapped);
        if (selectable)
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QPair<int, int> ink = inkColumns(paint(label), Qt::white);
        // A blank label gives -1 for both ends, which would pass the two left-to-right limits
        // below, so blankness is ruled out first.
        QVERIFY(ink.first >= 0);
        if (rightToLeft) {
            QVERIFY2(ink.second > 300, qPrintable(QString::number(ink.second)));
            QVERIFY2(ink.first > 160, qPrintable(QString::number(ink.first)));
        } else {
            QVERIFY2(ink.first < 20, qPrintable(QString::number(ink.first)));
            QVERIFY2(ink.second < 160, qPrintable(QString::number(ink.second)));
        }
    }

    // In a right-to-left paragraph the Latin word that opens a mixed label
    // stands at the right; a selectable label is left to QLabel.
    void aMixedLabelReadsFromTheRight()
    {
        // The same word is painted alone and inside the mixed label, and the two pictures are
        // compared where the word stands. Laid out left to right, the mixed label would have "VPS"
        // at its right edge instead.
        AppLabel mixed(QStringLiteral("TLS إلى VPS"), TextStyle::Body);
        mixed.setLayoutDirection(Qt::RightToLeft);
        AppLabel first(QStringLiteral("TLS"), TextStyle::Body);
        first.setLayoutDirection(Qt::RightToLeft);
        // "TLS" alone at the right edge covers the same columns as in the mixed label.
        const QPair<int, int> whole = inkColumns(paint(mixed), Qt::white);
        const QPair<int, int> word = inkColumns(paint(first), Qt::white);
        // The right edges must agree before the crops below can be compared column by column.
        QCOMPARE(whole.second, word.second);
        const QImage mixedImage = paint(mixed);
        const QImage wordImage = paint(first);
        // The last column is inclusive, hence the + 1: ink from 290 to 314 is a crop 25 columns
        // wide. Both crops use the lone word's columns, so the rest of the mixed label is left
        // out.
        QCOMPARE(mixedImage.copy(word.first, 0, word.second - word.first + 1, mixedImage.height()),
                 wordImage.copy(word.first, 0, word.second - word.first + 1, wordImage.height()));
    }

    // Wrapped text in a box draws only the whole lines that fit: the last one
    // ends with an ellipsis when text is left over, and nothing is drawn in the
    // part of a line the box would cut.
    void wrappedTextDrawsWholeLines_data()
    {
        QTest::addColumn<QString>("text");
        // Height of the box in lines, not pixels; the test multiplies it by the font's line
        // spacing, so the rows hold for whatever font is installed.
        QTest::addColumn<double>("room");
        // 0 sets no limit: the same note in the same room draws three lines with 0 and two with 2.
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("lines");
        const QString note =
            QStringLiteral("عرض خفيف من جدول user؛ تفاصيل MAC وIP وNAS غير مطلوبة من جدول session في v6.");
        QTest::newRow("room for 1.6 lines") << note << 1.6 << 0 << true << 1;
        QTest::newRow("room for 2.5 lines") << note << 2.5 << 0 << true << 2;
        QTest::newRow("room for all") << note << 10.0 << 0 << false << 3;
        QTest::newRow("two lines at most") << note << 10.0 << 2 << true << 2;
        QTest::newRow("short text") << QStringLiteral("v6") << 1.2 << 0 << false << 1;
    }
    // Draws into an image larger than the box, so that ink falling below the box is seen too.
    void wrappedTextDrawsWholeLines()
    {
        QFETCH(QString, text);
        QFETCH(double, room);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QImage image(200, 400, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(fontFor(TextStyle::Label));
        painter.setPen(Qt::black);
        const int line = painter.fontMetrics().lineSpacing();
        // The product is cut to whole pixels: 1.6 lines at a spacing of 20 make a box 32 high,
        // which holds one whole line and part of a second.
        const QRect area(10, 10, 180, int(room * line));
        // QTEST compares the returned flag with the "cut" column directly, which is why that
        // column has no QFETCH above.
        QTEST(paintWrappedText(painter, area, text, Qt::RightToLeft, Qt::AlignLeading, maxLines), "cut");
        painter.end();
        // Rows are scanned from the top, so the value left at the end is the lowest row with ink,
        // or -1 if nothing was drawn.
        int lastInk = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    lastInk = y;
        // The last line drawn holds ink; nothing is drawn under it.
        QVERIFY2(lastInk >= area.top() + (lines - 1) * line, qPrintable(QString::number(lastInk)));
        // With a spacing of 20, a top of 10 and two lines expected, the lowest ink must lie in
        // rows 30 to 49. A lower value means a line is missing, a higher one that part of a
        // further line was drawn.
        QVERIFY2(lastInk < area.top() + lines * line, qPrintable(QString::number(lastInk)));
    }

    // A label whose text is cut shows the whole of it as its tooltip; one
    // that shows all of it has none.
    void aCutLabelShowsItsTextOnHover_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("elided, narrow") << 80 << 1 << true;
        QTest::newRow("elided, wide") << 900 << 1 << false;
        QTest::newRow("two lines, narrow") << 80 << 2 << true;
        QTest::newRow("two lines, wide") << 900 << 2 << false;
    }
    // Sends the tooltip event straight to the label instead of moving the mouse and waiting, then
    // reads the global tooltip.
    void aCutLabelShowsItsTextOnHover()
    {
        QFETCH(int, width);
        QFETCH(int, maxLines);
        QFETCH(bool, cut);
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        // Declared after its parent window, so it is destroyed first; in the other order the
        // window would try to delete a child that lives on the stack.
        AppLabel label(QStringLiteral("المزامنة والنسخ الاحتياطي والاستعادة من السحابة"), TextStyle::Title,
                       TextTone::Main, &window);
        label.setMaxLines(maxLines);
        // Room for maxLines full lines and 4 pixels more, so that the width decides whether the
        // text is cut.
        label.resize(width, maxLines * QFontMetrics(label.font()).lineSpacing() + 4);
        window.resize(width, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The tooltip is shared by the whole application; one left over from an earlier row would
        // be taken for this label's.
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&label, &hover);
        // No visible tooltip is read as an empty string, so one comparison covers both cases, and
        // a cut label must offer its full text, not the shortened one.
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), cut ? label.text() : QString());
        QToolTip::hideText();
    }

    // Technical text is one isolated left-to-right run.
    // Arabic marks above and below the letters stay whole in every style, one
    // line, elided or wrapped: the label is as high as the font's ascent and
    // descent, whatever its line sits in.
    void arabicMarksAreNotCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode"); // 0 plain, 1 elided, 2 two lines at most
        const QStringList texts{QStringLiteral("تعديل الملف الشخصي"), QStringLiteral("لا توجد ملفات PDF مطابقة"),
                                QStringLiteral("إنشاء دفعة جديدة"), QStringLiteral("جيّدٌ مُؤكَّد إِلى")};
        // Four texts in three modes make twelve rows; the mode goes into the name to keep the rows
        // of one text apart.
        for (const QString &text : texts)
            for (int mode : {0, 1, 2})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(mode).arg(text))) << text << mode;
    }
    void arabicMarksAreNotCut()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        // The eight styles are tried inside one row, each in a window of its own. A failed check
        // returns from the slot, so the styles after it are not tried for that row.
        for (const TextStyle style :
             {TextStyle::Headline, TextStyle::TitleLarge, TextStyle::Title, TextStyle::TitleSmall, TextStyle::BodyLarge,
              TextStyle::Body, TextStyle::BodySmall, TextStyle::Label}) {
            QWidget host;
            host.setLayoutDirection(Qt::RightToLeft);
            auto *column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto *label = new AppLabel(text, style, TextTone::Main, &host);
            if (mode == 1)
                label->setElided(true);
            if (mode == 2)
                label->setMaxLines(2);
            column->addWidget(label);
            // Takes the spare height, so the label gets the height it asks for. Stretched over the
            // window, it would have room for marks that are cut in a real layout.
            column->addStretch(1);
            // Plain text gets a wide window, while 140 is narrow enough to bring eliding and
            // wrapping into play.
            host.resize(mode == 0 ? 600 : 140, 200);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            const QStringList cut = test::labelsCutAtEdge(&host);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        }
    }

    void technicalTextIsIsolated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // U+2066 opens a left-to-right isolate and U+2069 closes it. The other rows fix the edge
        // cases: empty text gets no marks, and text already wrapped is not wrapped again.
        QTest::newRow("path") << QStringLiteral("/user-manager/") << QStringLiteral("\u2066/user-manager/\u2069");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("already isolated") << QStringLiteral("\u2066a\u2069") << QStringLiteral("\u2066a\u2069");
    }
    void technicalTextIsIsolated()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(leftToRightRun(text), shown);
        // Apart from direction marks, the visible characters must come through unchanged.
        QCOMPARE(withoutDirectionMarks(leftToRightRun(text)), withoutDirectionMarks(text));
    }

    // RouterOS times in the application's form; anything else unchanged.
    void routerTimesInTheApplicationsForm_data()
    {
        QTest::addColumn<QString>("routerTime");
        QTest::addColumn<QString>("shown");
        // Both date forms end in the same text and lose their seconds; a date without a time gets
        // no invented one.
        QTest::newRow("v6 form") << QStringLiteral("jul/01/2024 18:22:10") << QStringLiteral("2024-07-01 18:22");
        QTest::newRow("iso form") << QStringLiteral("2024-07-01 18:22:10") << QStringLiteral("2024-07-01 18:22");
        QTest::newRow("date only") << QStringLiteral("jul/01/2024") << QStringLiteral("2024-07-01");
        QTest::newRow("never") << QStringLiteral("never") << QStringLiteral("never");
    }
    void routerTimesInTheApplicationsForm()
    {
        QFETCH(QString, routerTime);
        QFETCH(QString, shown);
        // Direction marks are stripped first, so the row's plain text can be compared whether or
        // not the result carries any.
        QCOMPARE(withoutDirectionMarks(routerTimeText(routerTime)), shown);
    }
};

QTEST_MAIN(TestAppText)
#include "tst_app_text.moc"
