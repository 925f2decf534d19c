/*
 * Holds the row scanner to the answers of the general JSON reader. A body goes through
 * RestRowScanner::scan and through RestBodyReader, and whenever scan returns rows, both results
 * must be equal. A table of written bodies fixes which shapes the scanner takes and which it
 * declines by returning nothing; a seeded random loop then damages a valid listing to look for
 * disagreement beyond the table. Two more tests compare key addresses to see that rows with the
 * same fields share one key list. The tests keep no state between them.
 */
#include "core/api/rest_body_reader.h"
#include "core/api/rest_row_scanner.h"

#include <QRandomGenerator>
#include <QTest>

using namespace corvane;

namespace {

// What the general reader makes of a body.
QList<QVariantMap> generalRows(const QByteArray &body)
{
    return RestBodyReader::asList(RestBodyReader::decode(body, "application/json"));
}

} // namespace

class RestRowScannerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every body the scanner takes gives the rows the general reader gives;
    // every other body is left to it, and the listing reader agrees either way.
    void agreesWithTheGeneralReader_data()
    {
        QTest::addColumn<QByteArray>("body");
        // `scanned` says whether scan must return a value; `rows` is the count from the general
        // reader, so a declined body can still expect rows.
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<int>("rows");
        QTest::newRow("rows")
            << QByteArray("[{\".id\":\"*1\",\"name\":\"a\",\"disabled\":\"false\"},{\".id\":\"*2\",\"name\":\"b\"}]")
            << true << 2;
        // An object without fields still counts as a row, hence 2.
        QTest::newRow("blanks") << QByteArray(" \r\n[ {\t\"a\" : \"1\" } ,\n{ } ] \n") << true << 2;
        QTest::newRow("empty array") << QByteArray("[]") << true << 0;
        QTest::newRow("one object") << QByteArray("{\"version\":\"7.15\",\"uptime\":\"1d\"}") << true << 1;
        QTest::newRow("booleans") << QByteArray("[{\"active\":true,\"disabled\":false}]") << true << 1;
        QTest::newRow("escapes") << QByteArray("[{\"c\":\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0041\\u00e9\\u0000\"}]")
                                 << true << 1;
        QTest::newRow("surrogates") << QByteArray(
                                           "[{\"e\":\"\\ud83d\\ude00\",\"lone\":\"\\ud800x\",\"low\":\"\\uDC00\"}]")
                                    << true << 1;
        QTest::newRow("utf-8") << QByteArray("[{\"comment\":\"عميل مميز 😀 é\",\"اسم\":\"x\"}]") << true << 1;
        // A byte order mark inside text, raw here and escaped in the next row, makes the scanner
        // decline, while the general reader still gives one row.
        QTest::newRow("bom in text") << QByteArray("[{\"a\":\"\xEF\xBB\xBFx\"}]") << false << 1;
        QTest::newRow("escaped bom") << QByteArray("[{\"a\":\"\\ufeffx\"}]") << false << 1;
        QTest::newRow("escaped key") << QByteArray("[{\"a\\u0062\":\"1\"},{\"ab\":\"2\"}]") << true << 2;
        QTest::newRow("integers") << QByteArray("[{\"n\":12,\"m\":-7,\"z\":0,\"big\":123456789012345}]") << true << 1;
        QTest::newRow("negative zero") << QByteArray("[{\"n\":-0}]") << true << 1;
        QTest::newRow("fraction") << QByteArray("[{\"n\":1.5}]") << false << 1;
        QTest::newRow("exponent") << QByteArray("[{\"n\":1e3}]") << false << 1;
        // This is 2^53 + 1, which a double cannot hold exactly; the 15-digit number in "integers"
        // is below that bound and is scanned.
        QTest::newRow("long integer") << QByteArray("[{\"n\":9007199254740993}]") << false << 1;
        QTest::newRow("null") << QByteArray("[{\"n\":null}]") << false << 1;
        QTest::newRow("nested") << QByteArray("[{\"n\":{\"x\":\"1\"}}]") << false << 1;
        QTest::newRow("list value") << QByteArray("[{\"n\":[\"1\"]}]") << false << 1;
        QTest::newRow("scalar element") << QByteArray("[{\"a\":\"1\"},\"x\"]") << false << 1;
        QTest::newRow("repeated field") << QByteArray("[{\"a\":\"1\",\"a\":\"2\"}]") << false << -1;
        QTest::newRow("raw control") << QByteArray("[{\"a\":\"x\ty\"}]") << false << -1;
        QTest::newRow("bad utf-8") << QByteArray("[{\"a\":\"\xFF\"}]") << false << 0;
        QTest::newRow("overlong utf-8") << QByteArray("[{\"a\":\"\xC0\xAF\"}]") << false << 0;
        // ED A0 80 would be U+D800, a surrogate half, which UTF-8 does not allow; the row before
        // spells `/` in two bytes where one is due.
        QTest::newRow("encoded surrogate") << QByteArray("[{\"a\":\"\xED\xA0\x80\"}]") << false << 0;
        QTest::newRow("cut utf-8") << QByteArray("[{\"a\":\"\xE2\x82\"}]") << false << 0;
        QTest::newRow("bad escape") << QByteArray("[{\"a\":\"\\x\"}]") << false << -1;
        QTest::newRow("short unicode escape") << QByteArray("[{\"a\":\"\\u12\"}]") << false << 0;
        QTest::newRow("trailing comma") << QByteArray("[{\"a\":\"1\"},]") << false << -1;
        QTest::newRow("garbage after") << QByteArray("[{\"a\":\"1\"}] x") << false << 0;
        QTest::newRow("unclosed") << QByteArray("[{\"a\":\"1\"}") << false << 0;
        QTest::newRow("text") << QByteArray("no such command") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    void agreesWithTheGeneralReader()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, scanned);
        QFETCH(int, rows);
        const std::optional<QList<RouterRow>> scan = RestRowScanner::scan(body);
        // Without this check a scanner that declined everything would pass, since the comparison
        // below is skipped when there is no result.
        QCOMPARE(scan.has_value(), scanned);
        const QList<QVariantMap> general = generalRows(body);
        if (scan) {
            QCOMPARE(toMaps(*scan), general);
            // Values keep their kind, read one by one as in a whole map.
            for (qsizetype i = 0; i < scan->size(); ++i) {
                for (auto it = general[i].cbegin(); it != general[i].cend(); ++it) {
                    // QVariants holding an int and a double of the same number compare equal, so
                    // the map comparison alone would miss a change of type.
                    QCOMPARE(scan->at(i).value(it.key()).typeId(), it->typeId());
                    QCOMPARE(scan->at(i).text(it.key()), it->toString());
                }
            }
        }
        QCOMPARE(RestBodyReader::readList(body, "application/json"), general);
        // -1: whatever the general reader decides (it is lenient about some malformed input).
        if (rows >= 0)
            QCOMPARE(int(general.size()), rows);
    }

    // Rows come compact; rows of one shape share their names, also when
    // shapes alternate or a field comes in another order.
    void rowsOfOneShapeShareTheirNames()
    {
        const auto rows =
            RestRowScanner::scan("[{\"name\":\"a\",\"profile\":\"p\"},{\"name\":\"b\",\"comment\":\"c\"},"
                                 "{\"profile\":\"q\",\"name\":\"c\"},{\"name\":\"d\",\"comment\":\"e\"}]");
        QVERIFY(rows && rows->size() == 4);
        QVERIFY(rows->at(0).isCompact());
        // Compares addresses, not text: row 2 names its fields in the other order, yet must point
        // at the key list of row 0.
        QCOMPARE(rows->at(0).keys().constData(), rows->at(2).keys().constData());
        QCOMPARE(rows->at(1).keys().constData(), rows->at(3).keys().constData());
        // Row 2 came as q, c. Under the shared order name, profile, values left in arrival order
        // would give c here.
        QCOMPARE(rows->at(2).text(QLatin1String("profile")), QStringLiteral("q"));
    }

    // The same in a listing of many shapes (six optional fields present or
    // not, apart from the others), the shapes alternating.
    void rowsOfManyShapesShareTheirNames()
    {
        const QStringList optional{"comment", "caller-id", "profile", "phone", "email", "location"};
        // One shape for each subset of the six optional fields: 2^6 = 64.
        constexpr int shapes = 64;
        constexpr int rounds = 3;
        QByteArray body("[");
        for (int round = 0; round < rounds; ++round) {
            for (int shape = 0; shape < shapes; ++shape) {
                if (body.size() > 1)
                    body += ',';
                body += "{\"name\":\"u" + QByteArray::number(round * shapes + shape) + "\"";
                for (int f = 0; f < optional.size(); ++f) {
                    // Bit f switches field f on: shape 5 is binary 101, so it gets comment and
                    // profile.
                    if (shape & (1 << f))
                        body += ",\"" + optional[f].toUtf8() + "\":\"v\"";
                }
                body += '}';
            }
        }
        body += ']';
        const auto rows = RestRowScanner::scan(body);
        QVERIFY(rows && rows->size() == rounds * shapes);
        for (int shape = 0; shape < shapes; ++shape) {
            // The name field plus one for each set bit: shape 5 has 1 + 2 = 3 fields.
            QCOMPARE(rows->at(shape).size(), 1 + qPopulationCount(quint32(shape)));
            for (int round = 1; round < rounds; ++round)
                QCOMPARE(rows->at(round * shapes + shape).keys().constData(), rows->at(shape).keys().constData());
        }
    }

    // Damaged listings, byte by byte: whatever the scanner takes, the general reader reads the same.
    void damagedListingsAgree()
    {
        const QByteArray listing =
            QByteArray("[{\".id\":\"*1\",\"user\":\"عميل\",\"active\":true,\"note\":\"a\\\"b\\u00e9\"},"
                       " {\"download\":\"1024\",\"started\":\"2024-06-01 10:00:00\"}]");
        const char inserts[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'u', '0', '\x80', '\xD8', '\n', '\x01'};
        // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
        QRandomGenerator random(27);
        int scanned = 0;
        for (int round = 0; round < 4000; ++round) {
            QByteArray body = listing;
            // bounded(3) gives 0 to 2, so a body gets one to three edits.
            const int edits = 1 + int(random.bounded(3));
            for (int e = 0; e < edits; ++e) {
                // At most three bytes are removed from a much longer listing, so the size stays
                // above zero and `at` names an existing byte.
                const qsizetype at = qsizetype(random.bounded(int(body.size())));
                switch (random.bounded(3)) {
                case 0: body.remove(at, 1); break;
                case 1: body.insert(at, inserts[random.bounded(int(sizeof inserts))]); break;
                default: body[at] = inserts[random.bounded(int(sizeof inserts))]; break;
                }
            }
            const std::optional<QList<RouterRow>> scan = RestRowScanner::scan(body);
            if (!scan)
                continue;
            ++scanned;
            QVERIFY2(toMaps(*scan) == generalRows(body), body.constData());
        }
        // Guards against an empty success: if each damaged body were declined, the loop would have
        // compared nothing.
        QVERIFY(scanned > 0);
    }
};

QTEST_GUILESS_MAIN(RestRowScannerTest)
#include "tst_rest_row_scanner.moc"
