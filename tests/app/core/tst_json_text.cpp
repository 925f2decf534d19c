/*
 * Checks how JSON values become text and how two objects are compared by that text. Rows reach the
 * functions in two ways, read from JSON source or built in code, because a number or string may be
 * held differently depending on where it came from. The expected texts are written out literally,
 * and the comparison tests tie sameCanonicalJson to the result of comparing canonicalJson texts.
 * The tests share no state, so they can run in any order.
 */
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using corvane::canonicalJson;
using corvane::jsonInteger;
using corvane::jsonScalarText;
using corvane::jsonText;
using corvane::sameCanonicalJson;

namespace {
// Wraps the value under test in an object, since a document's top level is read here as an object.
// Source that fails to parse raises nothing: the document is empty, its object is empty, and the
// result is an Undefined value, so a typo in a row shows up only as an unexpected text.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().value(QLatin1String("v"));
}
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row, so the two names
// must stay in step.
class TestJsonText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sortsKeysAtEveryDepthAndKeepsListOrder()
    {
        const auto one = QJsonDocument::fromJson(R"({"b": 1, "a": {"d": [2, 1], "c": null}})").object();
        const auto two = QJsonDocument::fromJson(R"({"a": {"c": null, "d": [2, 1]}, "b": 1})").object();
        QCOMPARE(canonicalJson(one), QStringLiteral(R"({"a":{"c":null,"d":[2,1]},"b":1})"));
        QCOMPARE(canonicalJson(two), canonicalJson(one));
        // Only the list differs from the objects above, [1,2] against [2,1]: keys may be
        // reordered, list items may not.
        const auto reordered = QJsonDocument::fromJson(R"({"a": {"c": null, "d": [1, 2]}, "b": 1})").object();
        QVERIFY(canonicalJson(reordered) != canonicalJson(one));
    }

    void keysSortByCodeUnit()
    {
        // The code units run Z (0x5A), _ (0x5F), a (0x61), then the Arabic letter (0x628), and "a"
        // comes before "ab" as its prefix. A locale-aware or case-insensitive sort would move Z
        // behind "ab" and fail here.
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
        // This is 2^53 + 1, which a double cannot hold: going through one would give
        // 9007199254740992.
        QTest::newRow("int made in code") << QJsonValue(qint64(9007199254740993)) << "9007199254740993";
        QTest::newRow("fraction") << parse(R"({"v": 1.5})") << "1.5";
        QTest::newRow("integral double reads as an integer") << parse(R"({"v": 2.0})") << "2";
        QTest::newRow("tenth") << QJsonValue(0.1) << "0.1";
        // The exponent has no padding zero; printf-style formatting would give 1.5e-07.
        QTest::newRow("small") << QJsonValue(1.5e-7) << "1.5e-7";
        QTest::newRow("large") << QJsonValue(1e21) << "1e+21";
        QTest::newRow("true") << QJsonValue(true) << "true";
        QTest::newRow("null") << QJsonValue() << "null";
        QTest::newRow("arabic") << QJsonValue(QStringLiteral("بطاقة")) << "\"بطاقة\"";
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

    // The text every module reads a value as: ids must come out the same
    // whichever module reads them, whatever JSON type they arrived as.
    void readsValuesAsText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scalar");
        QTest::addColumn<QVariant>("integer");
        // An invalid QVariant marks a row where jsonInteger must return no value, which keeps "no
        // integer" distinct from the integer 0.
        const QVariant none;
        QTest::newRow("string as it is") << QJsonValue(QStringLiteral(" a b ")) << " a b "
                                         << " a b " << none;
        // The text keeps its leading zeros while the integer reading drops them, so "0012" and
        // "12" are different texts but the same number.
        QTest::newRow("numeric string") << QJsonValue(QStringLiteral("0012")) << "0012"
                                        << "0012" << QVariant(12LL);
        QTest::newRow("small id") << parse(R"({"v": 17})") << "17"
                                  << "17" << QVariant(17LL);
        QTest::newRow("2^53 + 1 as it arrives") << parse(R"({"v": 9007199254740993})") << "9007199254740993"
                                                << "9007199254740993" << QVariant(9007199254740993LL);
        QTest::newRow("largest 64-bit") << parse(R"({"v": 9223372036854775807})") << "9223372036854775807"
                                        << "9223372036854775807" << QVariant(9223372036854775807LL);
        // Doubles of this size are two apart, so an odd number would be rounded, here to
        // -9007199254740996.
        QTest::newRow("negative beyond 2^53") << parse(R"({"v": -9007199254740995})") << "-9007199254740995"
                                              << "-9007199254740995" << QVariant(-9007199254740995LL);
        // The source is 2^64. It is whole, yet it gives no integer because it does not fit 64
        // bits, and its text ends in ".0", unlike the 3.0 row below.
        QTest::newRow("beyond 64 bits is a double")
            << parse(R"({"v": 18446744073709551616})") << "18446744073709552000.0"
            << "18446744073709552000.0" << none;
        QTest::newRow("integral double") << parse(R"({"v": 3.0})") << "3"
                                         << "3" << QVariant(3LL);
        QTest::newRow("tenth, not 17 digits") << parse(R"({"v": 0.1})") << "0.1"
                                              << "0.1" << none;
        // Formatting with the usual six significant digits would give 1.23457e+06 and lose the
        // fraction.
        QTest::newRow("more than 6 digits") << parse(R"({"v": 1234567.25})") << "1234567.25"
                                            << "1234567.25" << none;
        QTest::newRow("exponent") << parse(R"({"v": 2.5e-9})") << "2.5e-9"
                                  << "2.5e-9" << none;
        QTest::newRow("true") << QJsonValue(true) << "true"
                              << "true" << none;
        QTest::newRow("false") << QJsonValue(false) << "false"
                               << "false" << none;
        // A null on its own reads as empty text, while a null inside an object, as in the last
        // row, is still written as null.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << ""
                              << "" << none;
        QTest::newRow("missing") << QJsonObject().value(QLatin1String("v")) << ""
                                 << "" << none;
        // Lists and objects have a canonical text but no scalar text, so this is where the two
        // readings part.
        QTest::newRow("list") << parse(R"({"v": [2, "x", 1.5]})") << R"([2,"x",1.5])"
                              << "" << none;
        QTest::newRow("object") << parse(R"({"v": {"b": 1, "a": null}})") << R"({"a":null,"b":1})"
                                << "" << none;
    }
    void readsValuesAsText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QFETCH(QString, scalar);
        QFETCH(QVariant, integer);
        QCOMPARE(jsonText(value), text);
        QCOMPARE(jsonScalarText(value), scalar);
        const auto number = jsonInteger(value);
        // Checked first because QCOMPARE leaves the test on a mismatch: below it, a present number
        // has a valid expected value to compare with.
        QCOMPARE(number.has_value(), integer.isValid());
        if (number)
            QCOMPARE(*number, integer.toLongLong());
    }

    // Agrees with comparing the two canonical texts, whatever the values.
    void comparesAsTheCanonicalTextsWould_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("key order") << QByteArray(R"({"b":1,"a":{"y":[1,"x"],"x":null}})")
                                   << QByteArray(R"({"a":{"x":null,"y":[1,"x"]},"b":1})") << true;
        QTest::newRow("integer and whole double") << QByteArray(R"({"n":2})") << QByteArray(R"({"n":2.0})") << true;
        QTest::newRow("numbers differ") << QByteArray(R"({"n":0.1})") << QByteArray(R"({"n":0.10000001})") << false;
        QTest::newRow("number and its text") << QByteArray(R"({"n":1})") << QByteArray(R"({"n":"1"})") << false;
        QTest::newRow("null and false") << QByteArray(R"({"n":null})") << QByteArray(R"({"n":false})") << false;
        QTest::newRow("list order") << QByteArray(R"({"l":[1,2]})") << QByteArray(R"({"l":[2,1]})") << false;
        QTest::newRow("list longer") << QByteArray(R"({"l":[1]})") << QByteArray(R"({"l":[1,1]})") << false;
        // Both sides have two members, so comparing the counts alone would not tell them apart.
        QTest::newRow("member missing") << QByteArray(R"({"a":1,"b":2})") << QByteArray(R"({"a":1,"c":2})") << false;
        QTest::newRow("member more") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"b":{}})") << false;
        QTest::newRow("text differs deep")
            << QByteArray(R"({"a":[{"t":"عميل 1"}]})") << QByteArray(R"({"a":[{"t":"عميل 2"}]})") << false;
        QTest::newRow("object and list") << QByteArray(R"({"a":{}})") << QByteArray(R"({"a":[]})") << false;
        // Texts of the record itself are compared where they lie.
        QTest::newRow("same text") << QByteArray(R"({"t":"عميل 1","u":"a"})") << QByteArray(R"({"u":"a","t":"عميل 1"})")
                                   << true;
        QTest::newRow("texts differ") << QByteArray(R"({"t":"abc"})") << QByteArray(R"({"t":"abd"})") << false;
        QTest::newRow("Latin and Arabic text") << QByteArray(R"({"t":"abc"})") << QByteArray(R"({"t":"عbc"})") << false;
        QTest::newRow("text longer") << QByteArray(R"({"t":"عميل"})") << QByteArray(R"({"t":"عميل "})") << false;
        QTest::newRow("empty text and null") << QByteArray(R"({"t":""})") << QByteArray(R"({"t":null})") << false;
        QTest::newRow("text and number") << QByteArray(R"({"t":"1"})") << QByteArray(R"({"t":1})") << false;
        // (A list held as one text, as a large workspace's customers are.)
        const QByteArray list = QByteArray("{\"value\":\"") + QByteArray("[{\\\"id\\\":\\\"1\\\"}],").repeated(20000);
        // The shared part decodes to 20000 × 13 = 260,000 characters and leaves the string open;
        // the suffix adds the last character and closes it. The texts therefore have equal length
        // and differ only in their final character.
        QTest::newRow("long text differs at its end") << list + "x\"}" << list + "y\"}" << false;
        QTest::newRow("long text") << list + "x\"}" << list + "x\"}" << true;
    }
    void comparesAsTheCanonicalTextsWould()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        const QJsonObject x = QJsonDocument::fromJson(a).object(), y = QJsonDocument::fromJson(b).object();
        // Proves the row's expectation against the canonical texts themselves, so the comparisons
        // below are held to the same answer.
        QCOMPARE(canonicalJson(x) == canonicalJson(y), same);
        QCOMPARE(sameCanonicalJson(x, y), same);
        // Swapped sides must agree: in the "member more" row, a walk over only the first object's
        // members would find no difference one way round.
        QCOMPARE(sameCanonicalJson(y, x), same);
        // The same members made here rather than read: stored another way.
        QJsonObject made;
        // Only top-level strings are rebuilt; nested values are inserted as they were read.
        for (auto it = x.constBegin(); it != x.constEnd(); ++it)
            made.insert(it.key(), it.value().isString() ? QJsonValue(QString(it.value().toString())) : it.value());
        QCOMPARE(sameCanonicalJson(made, y), same);
        // Expected true in every row, including those where x and y differ, since made has the
        // members of x.
        QCOMPARE(sameCanonicalJson(x, made), true);
    }
    // A member left out on either side, as a record's clock is.
    void comparesLeavingOutAMember()
    {
        const QJsonObject stamped{{"v", "x"}, {"clock", QJsonObject{{"t", 1}}}};
        QVERIFY(sameCanonicalJson(stamped, QJsonObject{{"v", "x"}}, QStringLiteral("clock")));
        QVERIFY(!sameCanonicalJson(stamped, QJsonObject{{"v", "y"}}, QStringLiteral("clock")));
        QVERIFY(!sameCanonicalJson(stamped, QJsonObject{{"v", "x"}}));
        // Here both sides have the member, an object against the number 2, and it is still left
        // out of the comparison.
        QVERIFY(sameCanonicalJson(stamped, QJsonObject{{"v", "x"}, {"clock", 2}}, QStringLiteral("clock")));
    }

    void textRoundTripsToTheSameText()
    {
        const auto object =
            QJsonDocument::fromJson(R"({"z": [1, 2.5, "x", {"q": true, "p": [] }], "n": 1714558830123456, "m": {}})")
                .object();
        const QString text = canonicalJson(object);
        const auto again = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(canonicalJson(again), text);
        // The source has spaces between tokens but none within its strings or keys, so a space in
        // the result could only be formatting.
        QVERIFY(!text.contains(QLatin1Char(' ')));
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_json_text.moc"
