// Names from a router or an operator keep their reading order in any line:
// the helper wraps them in a first-strong isolate, and laid out in a line of
// the other direction each still reads as typed.
#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "main/ui/corvane_app.h"
#include "support/visual_text.h"

#include <QRegularExpression>
#include <QSet>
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

    // A number with its unit, and a label with its value, laid out on a line:
    // the words of the result from left to right as they must be drawn.
    void quantitiesReadAsTyped_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("rightToLeftLine");
        QTest::addColumn<QStringList>("drawn");
        const auto row = [](const char *tag, const QString &shown, bool rtl, const QStringList &drawn) {
            QTest::newRow(tag) << shown << rtl << drawn;
        };
        row("bytes", quantityText("0 B"), true, {"0", "B"});
        row("megabytes", quantityText("460.3 MB"), true, {"460.3", "MB"});
        row("seconds", quantityText("0 ثانية"), true, {"ثانية", "0"});
        row("weeks and days", quantityText("4 أسابيع ويومين"), true, {"ويومين", "أسابيع", "4"});
        row("seconds in English", quantityText("0 ثانية"), false, {"ثانية", "0"});
        row("bytes after Arabic", "المجموع " + quantityText("460.3 MB"), true, {"460.3", "MB", "المجموع"});
        row("Latin label", labelledText("RX", "2M"), true, {"RX", ":", "2M"});
        row("label ending in Latin", labelledText("سرعة RX", "2M"), true, {"RX", ":", "2M", "سرعة"});
        row("port", labelledText("منفذ CoA", "3799"), true, {"CoA", ":", "3799", "منفذ"});
        row("Arabic label, bytes", labelledText("التنزيل", quantityText("0 B")), true, {"0", "B", ":", "التنزيل"});
        row("Arabic label, duration", labelledText("حد وقت الاستخدام", "4 أسابيع ويومين"), true,
            {"ويومين", "أسابيع", "4", ":", "الاستخدام"});
        row("Latin label, duration", labelledText("Burst time RX", "4 أسابيع"), true, {"أسابيع", "4", ":", "Burst"});
        row("Latin label alone", labelledText("MAC", QString()) + "AA:BB", true, {"AA:BB", "MAC", ":"});
        row("Arabic label alone", labelledText("بدأت", QString()) + "AA:BB", true, {"AA:BB", ":", "بدأت"});
        row("date", labelledText("بدأت", leftToRightRun("2024-06-01 17:02")), true,
            {"2024-06-01", "17:02", ":", "بدأت"});
        // A range keeps its start before its end, the arrow pointing on to
        // the end, in an Arabic line too.
        row("range",
            "الفترة " + rangeText(dateTimeText(QDateTime(QDate(2026, 12, 17), QTime(8, 31))),
                                  dateTimeText(QDateTime(QDate(2026, 12, 18), QTime(8, 35)))),
            true, {"2026-12-17", "08:31", "→", "2026-12-18", "08:35", "الفترة"});
        row("days", rangeText("2026-11-19", "2026-12-18") + " الفترة", true,
            {"الفترة", "2026-11-19", "→", "2026-12-18"});
    }
    void quantitiesReadAsTyped()
    {
        QFETCH(QString, shown);
        QFETCH(bool, rightToLeftLine);
        QFETCH(QStringList, drawn);
        const Qt::LayoutDirection line = rightToLeftLine ? Qt::RightToLeft : Qt::LeftToRight;
        QCOMPARE(test::wordsLeftToRight(shown, drawn, line, QGuiApplication::font()), drawn);
    }

    void helpersKeepTheText()
    {
        QCOMPARE(withoutDirectionMarks(quantityText("460.3 MB")), QStringLiteral("460.3 MB"));
        QCOMPARE(quantityText(quantityText("0 B")), quantityText("0 B"));
        QCOMPARE(withoutDirectionMarks(labelledText("سرعة RX", "2M")), QStringLiteral("سرعة RX: 2M"));
        QCOMPARE(withoutDirectionMarks(labelledText("الحالة", QString())), QStringLiteral("الحالة: "));
        const QString hint = inDirection("Starlink", Qt::RightToLeft);
        QVERIFY(hint.isRightToLeft());
        QCOMPARE(inDirection(hint, Qt::RightToLeft), hint);
        QVERIFY(!inDirection("مثال: 1500", Qt::LeftToRight).isRightToLeft());
        QCOMPARE(quantityText(QString()), QString());
        // Two runs side by side are not one: wrapped again as a whole.
        const QString two = leftToRightRun("2026-12-18") + " → " + leftToRightRun("2026-12-19");
        QCOMPARE(leftToRightRun(two), QChar(0x2066) + two + QChar(0x2069));
        QCOMPARE(displayText(two), fsi + two + pdi);
        QCOMPARE(leftToRightRun(leftToRightRun("2026-12-18")), leftToRightRun("2026-12-18"));
    }

    // A record's short number: ten digits a person can read out, the same for
    // the same id every time, different for ids that differ in one character.
    void recordNumbers()
    {
        const QString sale = QStringLiteral("17f53146-2c1a-4d7e-9b0f-8a3c5e6d7f81");
        const QString number = recordNumberText(sale);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{5}-\\d{5}$")).match(number).hasMatch(), qPrintable(number));
        QCOMPARE(recordNumberText(sale), number);
        QCOMPARE(recordNumberText(QStringLiteral(" ") + sale + QStringLiteral(" ")), number);
        QSet<QString> seen{number};
        for (const QString &other :
             {sale.left(35) + QStringLiteral("2"), sale + QStringLiteral("::1n1j2k"), sale + QStringLiteral("::1n1j2l"),
              QStringLiteral("pay-1"), QStringLiteral("pay-2")})
            seen.insert(recordNumberText(other));
        QCOMPARE(seen.size(), 6);
        QCOMPARE(recordNumberText(QString()), QString());
        QCOMPARE(recordNumberText(QStringLiteral("  ")), QString());
    }
};

QTEST_MAIN(TestDisplayText)
#include "tst_display_text.moc"
