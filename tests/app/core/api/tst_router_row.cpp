#include "core/api/router_row.h"
#include "core/api/routeros_api_codec.h"
#include "support/test_support.h"

using namespace corvane;
using namespace corvane::routerapi;

namespace {

// The rows of these sentences as the API channel reads them off the wire.
QList<RouterRow> readRows(const QList<QStringList> &sentences)
{
    QByteArray stream;
    for (const QStringList &words : sentences)
        stream += encodeSentence(words);
    SentenceDecoder decoder;
    decoder.feed(stream);
    QList<RouterRow> rows;
    while (auto words = decoder.next())
        rows.append(parseSentence(*words).attributes);
    return rows;
}

} // namespace

class RouterRowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A row read off the wire and the same row made from a map answer alike,
    // whether it is compact or (too large for that) a map.
    void readsLikeItsMap_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<bool>("compact");
        QTest::newRow("user")
            << QStringList{"!re", "=.id=*1A", "=name=1001", "=comment=", "=disabled=false"}
            << QVariantMap{{".id", "*1A"}, {"name", "1001"}, {"comment", QString()}, {"disabled", "false"}} << true;
        QTest::newRow("arabic") << QStringList{"!re", "=name=\u0628\u0637\u0627\u0642\u0629", "=z=1"}
                                << QVariantMap{{"name", "\u0628\u0637\u0627\u0642\u0629"}, {"z", "1"}} << true;
        QTest::newRow("empty") << QStringList{"!re"} << QVariantMap{} << true;
        const QString script(70000, QLatin1Char('s'));
        QTest::newRow("too large") << QStringList{"!re", "=.id=*2", "=source=" + script}
                                   << QVariantMap{{".id", "*2"}, {"source", script}} << false;
    }
    void readsLikeItsMap()
    {
        QFETCH(QStringList, words);
        QFETCH(QVariantMap, map);
        QFETCH(bool, compact);
        const RouterRow row = readRows({words}).first();
        QCOMPARE(row.isCompact(), compact);
        QCOMPARE(row.toMap(), map);
        QCOMPARE(row, RouterRow(map));
        QCOMPARE(row.keys(), map.keys());
        QCOMPARE(row.size(), map.size());
        QCOMPARE(row.isEmpty(), map.isEmpty());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QVERIFY(row.contains(it.key()));
            QCOMPARE(row.value(it.key()), it.value());
            QCOMPARE(row.text(it.key()), it.value().toString());
            QCOMPARE(row.text(QLatin1String(it.key().toLatin1())), it.value().toString());
        }
        QVERIFY(!row.contains(QLatin1String("absent")));
        QCOMPARE(row.value(QLatin1String("absent"), 7), QVariant(7));
        QCOMPARE(row.text(QLatin1String("absent")), QString());
        // An empty value is a null text, as it always was for a map row.
        if (map.contains("comment"))
            QVERIFY(row.text(QLatin1String("comment")).isNull());
    }

    // The texts a compact row hands out point into its block: they must stay
    // valid after the row is gone, and changing one must not touch another.
    void handedOutTextsAreTheirOwn()
    {
        QString name;
        QString comment;
        {
            const RouterRow row = readRows({{"!re", "=comment=abc", "=name=1001", "=zone=z"}}).first();
            QVERIFY(row.isCompact());
            comment = row.text(QLatin1String("comment"));
            name = row.text(QLatin1String("name"));
            QString changed = row.text(QLatin1String("comment"));
            changed.append(QStringLiteral("XXXXXXXX"));
            QCOMPARE(row.text(QLatin1String("name")), QStringLiteral("1001"));
        }
        comment.append(QStringLiteral("-more-text-than-the-gap"));
        QCOMPARE(name, QStringLiteral("1001"));
        QCOMPARE(comment, QStringLiteral("abc-more-text-than-the-gap"));
        {
            QString first = readRows({{"!re", "=a=1", "=b=22"}}).first().text(QLatin1String("a"));
            first.append(QLatin1Char('9'));
            QCOMPARE(first, QStringLiteral("19"));
            first.append(QStringLiteral("0123456789"));
            QCOMPARE(first, QStringLiteral("190123456789"));
        }
    }

    // v6 rows answer to their v7 names: rows that share their names share
    // the extended names; a row without the v6 name gains nothing, an alias
    // that exists takes the v6 value; map rows get the same.
    void aliasesForAListing()
    {
        QList<RouterRow> rows = readRows({
            {"!re", "=.id=*1", "=username=a", "=actual-profile=Gold"},
            {"!re", "=.id=*2", "=username=b", "=actual-profile=Day"},
            {"!re", "=.id=*3", "=name=stale", "=username=c"},
        });
        rows.append(RouterRow(QVariantMap{{"username", "d"}, {"profile", "old"}}));
        rows.append(RouterRow(QVariantMap{{".id", "*5"}}));
        addAliases(rows, {{"name", "username"}, {"profile", "actual-profile"}});
        const QList<QVariantMap> expected{
            {{".id", "*1"}, {"username", "a"}, {"name", "a"}, {"actual-profile", "Gold"}, {"profile", "Gold"}},
            {{".id", "*2"}, {"username", "b"}, {"name", "b"}, {"actual-profile", "Day"}, {"profile", "Day"}},
            {{".id", "*3"}, {"username", "c"}, {"name", "c"}},
            {{"username", "d"}, {"name", "d"}, {"profile", "old"}},
            {{".id", "*5"}},
        };
        QCOMPARE(toMaps(rows), expected);
        QVERIFY(rows[0].isCompact() && rows[2].isCompact());
        // The two rows of one shape still share one list of names.
        QCOMPARE(rows[0].keys().constData(), rows[1].keys().constData());
        QCOMPARE(rows[0].keys(), expected[0].keys());
        QCOMPARE(rows[1].text(QLatin1String("profile")), QStringLiteral("Day"));
    }

    // A field router's users come in a few shapes, mixed: every row of one
    // shape shares its names with the others of that shape, before and after
    // the v7 names are added, however the shapes alternate.
    void alternatingShapesShareTheirNames()
    {
        QList<RouterRow> rows = readRows({
            {"!re", "=.id=*1", "=username=a", "=actual-profile=Gold", "=comment=x"},
            {"!re", "=.id=*2", "=username=b"},
            {"!re", "=.id=*3", "=username=c", "=caller-id=AA"},
            {"!re", "=.id=*4", "=username=d", "=actual-profile=Day", "=comment=y"},
            {"!re", "=.id=*5", "=username=e"},
            {"!re", "=.id=*6", "=username=f", "=caller-id=BB"},
        });
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows[i].keys().constData(), rows[i + 3].keys().constData());
        addAliases(rows, {{"name", "username"}, {"profile", "actual-profile"}});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows[i].keys().constData(), rows[i + 3].keys().constData());
        QCOMPARE(rows[3].toMap(), (QVariantMap{{".id", "*4"},
                                               {"username", "d"},
                                               {"name", "d"},
                                               {"actual-profile", "Day"},
                                               {"profile", "Day"},
                                               {"comment", "y"}}));
        QCOMPARE(rows[5].text(QLatin1String("caller-id")), QStringLiteral("BB"));
        QCOMPARE(rows[4].keys(), (QStringList{".id", "name", "username"}));
    }

    void changingARowKeepsItsValues()
    {
        RouterRow row = readRows({{"!re", "=.id=*1", "=name=a"}}).first();
        row.insert(QStringLiteral("starts-when"), QStringLiteral("assigned"));
        QVERIFY(!row.isCompact());
        QCOMPARE(row.toMap(), (QVariantMap{{".id", "*1"}, {"name", "a"}, {"starts-when", "assigned"}}));
        QVERIFY(row != readRows({{"!re", "=.id=*1", "=name=b"}}).first());
        QVERIFY(readRows({{"!re", "=a=1"}}).first() != readRows({{"!re", "=b=1"}}).first());
    }
};

QTEST_GUILESS_MAIN(RouterRowTest)
#include "tst_router_row.moc"
