#include "core/presentation/display_text.h"
#include "widgets/ui/app_text.h"

#include "main/ui/corvane_app.h"

#include <QImage>
#include <QtTest>

using namespace corvane;

namespace {

// The columns that hold ink, as [first, last]; (-1, -1) when blank.
QPair<int, int> inkColumns(const QImage &image, const QColor &background)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

QImage paint(AppLabel &label)
{
    const QColor background(Qt::white);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, background);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.resize(320, 40);
    return label.grab().toImage();
}

} // namespace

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
        AppLabel mixed(QStringLiteral("TLS إلى VPS"), TextStyle::Body);
        mixed.setLayoutDirection(Qt::RightToLeft);
        AppLabel first(QStringLiteral("TLS"), TextStyle::Body);
        first.setLayoutDirection(Qt::RightToLeft);
        // "TLS" alone at the right edge covers the same columns as in the mixed label.
        const QPair<int, int> whole = inkColumns(paint(mixed), Qt::white);
        const QPair<int, int> word = inkColumns(paint(first), Qt::white);
        QCOMPARE(whole.second, word.second);
        const QImage mixedImage = paint(mixed);
        const QImage wordImage = paint(first);
        QCOMPARE(mixedImage.copy(word.first, 0, word.second - word.first + 1, mixedImage.height()),
                 wordImage.copy(word.first, 0, word.second - word.first + 1, wordImage.height()));
    }

    // Technical text is one isolated left-to-right run.
    void technicalTextIsIsolated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("path") << QStringLiteral("/user-manager/") << QStringLiteral("\u2066/user-manager/\u2069");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("already isolated") << QStringLiteral("\u2066a\u2069") << QStringLiteral("\u2066a\u2069");
    }
    void technicalTextIsIsolated()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(leftToRightRun(text), shown);
        QCOMPARE(withoutDirectionMarks(leftToRightRun(text)), withoutDirectionMarks(text));
    }

    // RouterOS times in the application's form; anything else unchanged.
    void routerTimesInTheApplicationsForm_data()
    {
        QTest::addColumn<QString>("routerTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("v6 form") << QStringLiteral("jul/01/2024 18:22:10") << QStringLiteral("2024-07-01 18:22");
        QTest::newRow("iso form") << QStringLiteral("2024-07-01 18:22:10") << QStringLiteral("2024-07-01 18:22");
        QTest::newRow("date only") << QStringLiteral("jul/01/2024") << QStringLiteral("2024-07-01");
        QTest::newRow("never") << QStringLiteral("never") << QStringLiteral("never");
    }
    void routerTimesInTheApplicationsForm()
    {
        QFETCH(QString, routerTime);
        QFETCH(QString, shown);
        QCOMPARE(withoutDirectionMarks(routerTimeText(routerTime)), shown);
    }
};

QTEST_MAIN(TestAppText)
#include "tst_app_text.moc"
