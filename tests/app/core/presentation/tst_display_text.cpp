// Names from a router or an operator keep their reading order in any line:
// the helper wraps them in a first-strong isolate, and laid out in a line of
// the other direction each still reads as typed.
#include "core/presentation/display_text.h"
#include "main/ui/corvane_app.h"

#include <QTextLayout>
#include <QtTest>

using namespace corvane;

namespace {

constexpr QChar fsi(0x2068);
constexpr QChar pdi(0x2069);

// Where the characters at logical positions `a` and `b` of `text` land on a
// line of the given direction: true when `a` is drawn left of `b`.
bool drawnLeftOf(const QString &text, int a, int b, Qt::LayoutDirection paragraph)
{
    QTextLayout layout(text, QGuiApplication::font());
    QTextOption option;
    option.setTextDirection(paragraph);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    // The middle of each glyph: between its two cursor edges.
    const auto centre = [&line](int at) { return (line.cursorToX(at) + line.cursorToX(at + 1)) / 2; };
    return centre(a) < centre(b);
}

} // namespace

class TestDisplayText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // name; the paragraph it sits in; two letters inside it (not at its ends,
    // where a cursor edge belongs to the neighbouring run), the first drawn
    // left of the second when the name reads as typed.
    void readsAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rightToLeftLine");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        const auto row = [](const char *tag, const QString &name, bool rtl, const QString &left, const QString &right) {
            QTest::newRow(tag) << name << rtl << left << right;
        };
        row("1-Day in Arabic", QStringLiteral("1-Day"), true, QStringLiteral("-"), QStringLiteral("a"));
        row("3-Hours in Arabic", QStringLiteral("3-Hours"), true, QStringLiteral("-"), QStringLiteral("u"));
        row("VIP-Unlimited in Arabic", QStringLiteral("VIP-Unlimited"), true, QStringLiteral("I"), QStringLiteral("m"));
        row("mixed profile in English", QStringLiteral("باقة 5 GB"), false, QStringLiteral("G"), QStringLiteral("ق"));
        row("mixed profile in Arabic", QStringLiteral("باقة 5 GB"), true, QStringLiteral("G"), QStringLiteral("ق"));
        row("Arabic digits in English", QStringLiteral("٣ أيام"), false, QStringLiteral("ا"), QStringLiteral("أ"));
    }
    void readsAsTyped()
    {
        QFETCH(QString, name);
        QFETCH(bool, rightToLeftLine);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const QString shown = displayText(name);
        QCOMPARE(shown, fsi + name + pdi);
        QCOMPARE(withoutDirectionMarks(shown), name);
        // Wrapping twice changes nothing.
        QCOMPARE(displayText(shown), shown);

        // In a line of words in the paragraph's own direction, as a screen puts it.
        const QString words = rightToLeftLine ? QStringLiteral("الباقة ") : QStringLiteral("Profile ");
        const QString line = words + shown + (rightToLeftLine ? QStringLiteral(" فعالة") : QStringLiteral(" active"));
        const int offset = int(words.size()) + 1;
        const int a = offset + int(name.indexOf(left));
        const int b = offset + int(name.indexOf(right));
        QVERIFY2(drawnLeftOf(line, a, b, rightToLeftLine ? Qt::RightToLeft : Qt::LeftToRight),
                 qPrintable(QStringLiteral("%1 does not read as typed").arg(name)));
    }

    void emptyStaysEmpty() { QCOMPARE(displayText(QString()), QString()); }
};

QTEST_MAIN(TestDisplayText)
#include "tst_display_text.moc"
