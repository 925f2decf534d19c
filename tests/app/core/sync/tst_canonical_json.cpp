/*
 * Checks that canonicalJson writes equal JSON values as the same text, whatever the key order or
 * spacing they were read with. The expected strings are compared character by character, so a
 * change in sorting, number format or escaping shows up here. The last test feeds the output back
 * in to see that it no longer changes.
 */
#include "core/sync/canonical_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using corvane::canonicalJson;

namespace {
// QJsonDocument holds an object or an array at the top, so a single value is wrapped under v. The
// number then passes through Qt's parser, unlike a QJsonValue made in code.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().value(QLatin1String("v"));
}
} // namespace

class TestCanonicalJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sortsKeysAtEveryDepthAndKeepsListOrder()
    {
        const auto one = QJsonDocument::fromJson(R"({"b": 1, "a": {"d": [2, 1], "c": null}})").object();
        const auto two = QJsonDocument::fromJson(R"({"a": {"c": null, "d": [2, 1]}, "b": 1})").object();
        QCOMPARE(canonicalJson(one), QStringLiteral(R"({"a":{"c":null,"d":[2,1]},"b":1})"));
        QCOMPARE(canonicalJson(two), canonicalJson(one));
        // List order is part of the data, so swapping 2 and 1 has to change the text.
        const auto reordered = QJsonDocument::fromJson(R"({"a": {"c": null, "d": [1, 2]}, "b": 1})").object();
        QVERIFY(canonicalJson(reordered) != canonicalJson(one));
    }

    void keysSortByCodeUnit()
    {
        // By code unit, Z is 0x5A, the underscore 0x5F, a is 0x61 and the Arabic letter 0x628. A
        // key that is a prefix of another comes first, so a precedes ab.
        QJsonObject object{{QStringLiteral("ab"), 1},
                           {QStringLiteral("a"), 2},
                           {QStringLiteral("Z"), 3},
                           {QStringLiteral("ب"), 4},
                           {QStringLiteral("_"), 5}};
        QCOMPARE(canonicalJson(object), QStringLiteral(R"({"Z":3,"_":5,"a":2,"ab":1,"ب":4})"));
    }

    void writesScalars_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("small int") << parse(R"({"v": 5})") << "5";
        QTest::newRow("negative int") << parse(R"({"v": -42})") << "-42";
        QTest::newRow("micros since epoch") << parse(R"({"v": 1714558830123456})") << "1714558830123456";
        // This is 2 to the power 53 plus 1, which a double cannot hold. It must be written from
        // the stored integer, or the last digit would change.
        QTest::newRow("int made in code") << QJsonValue(qint64(9007199254740993)) << "9007199254740993";
        QTest::newRow("fraction") << parse(R"({"v": 1.5})") << "1.5";
        // 2 and 2.0 are equal numbers and have to give equal text.
        QTest::newRow("integral double reads as an integer") << parse(R"({"v": 2.0})") << "2";
        QTest::newRow("tenth") << QJsonValue(0.1) << "0.1";
        QTest::newRow("small") << QJsonValue(1.5e-7) << "1.5e-7";
        QTest::newRow("large") << QJsonValue(1e21) << "1e+21";
        QTest::newRow("true") << QJsonValue(true) << "true";
        QTest::newRow("null") << QJsonValue() << "null";
        QTest::newRow("arabic") << QJsonValue(QStringLiteral("بطاقة")) << "\"بطاقة\"";
        // The quote, the backslash and control characters are escaped; the slash is left as it is.
        QTest::newRow("escapes") << QJsonValue(QStringLiteral("a\"b\\c\nd\u0001/"))
                                 << QStringLiteral("\"a\\\"b\\\\c\\nd\\u0001/\"");
        QTest::newRow("emoji") << QJsonValue(QStringLiteral("☁️😀")) << "\"☁️😀\"";
    }
    void writesScalars()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(canonicalJson(value), text);
    }

    void textRoundTripsToTheSameText()
    {
        const auto object =
            QJsonDocument::fromJson(R"({"z": [1, 2.5, "x", {"q": true, "p": [] }], "n": 1714558830123456, "m": {}})")
                .object();
        const QString text = canonicalJson(object);
        const auto again = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(canonicalJson(again), text);
        // No string in the input holds a space, so one found here could only come from the
        // formatting.
        QVERIFY(!text.contains(QLatin1Char(' ')));
    }
};

QTEST_GUILESS_MAIN(TestCanonicalJson)
#include "tst_canonical_json.moc"
