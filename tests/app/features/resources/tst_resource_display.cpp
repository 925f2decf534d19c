/*
 * Checks the tables and plain functions behind the resource screens without any window: the
 * definitions, the reading of router values as text, the titles, badges and keys, and what an
 * editor starts with and sends. The slots take their definitions from resourceDefinition(), and a
 * test that needs a changed one edits a copy. Most expected Arabic words stand here as literals,
 * so new wording has to be changed here too.
 */
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "features/resources/resource_definitions.h"
#include "features/resources/resource_display.h"
#include "features/resources/resource_screen_state.h"

#include <QtTest>

using namespace corvane;
namespace rd = corvane::resource_display;

class ResourceDisplayTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void definitionsKeepTheirInvariants()
    {
        QCOMPARE(resourceDefinitions().size(), 9);
        // The list is walked by index because the index itself is checked against the kind.
        for (int i = 0; i < resourceDefinitions().size(); ++i) {
            const ResourceDefinition &d = resourceDefinitions().at(i);
            // A kind's number is its place in the list, so an entry moved or inserted in only one
            // of the two fails here.
            QCOMPARE(int(d.kind), i);
            // Two kinds sharing a name could not both pass, as a name leads back to one kind.
            QCOMPARE(resourceKindFromName(resourceKindName(d.kind)), d.kind);
            // The set is new for each definition: two resources may use the same key, one resource
            // may not hold it twice.
            QSet<QString> keys;
            for (const ResourceField &f : d.fields) {
                QVERIFY2(!keys.contains(f.key), qPrintable(d.title + ": " + f.key));
                keys.insert(f.key);
                if (f.kind == FieldKind::select)
                    QVERIFY(!f.options.isEmpty());
            }
        }
        const ResourceDefinition &payments = resourceDefinition(ResourceKind::payments);
        QVERIFY(payments.readOnly);
        QVERIFY(payments.fields.isEmpty());
        QCOMPARE(resourceDefinition(ResourceKind::limitations).fields.size(), 19);
        // The groups and the v6 customers share one path; never both on one router.
        const ResourceDefinition &groups = resourceDefinition(ResourceKind::groups);
        const ResourceDefinition &customers = resourceDefinition(ResourceKind::legacyCustomers);
        QCOMPARE(groups.path, customers.path);
        // The v6 side is offeredOn(false), so exactly one of the two definitions answers for the
        // shared path whichever value is passed.
        QVERIFY(groups.offeredOn(true) && !groups.offeredOn(false));
        QVERIFY(customers.offeredOn(false) && !customers.offeredOn(true));
        // An unknown name gives a result that tests false instead of some default kind.
        QVERIFY(!resourceKindFromName("nonsense"));
    }

    void formatsValues_data()
    {
        // The key takes part in the reading, so the same value can have different texts: "1" is "1
        // B" under download and a yes under shared-users.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bytes") << "download" << QVariant("1") << "1 B";
        QTest::newRow("kilo") << "upload" << QVariant("1000") << "1.00 KB";
        // Units step by 1000, not 1024: 1536000 / 1000000 is 1.536, shown as 1.54 MB, and
        // 1073741824 bytes read as 1.07 GB.
        QTest::newRow("mega") << "download" << QVariant("1536000") << "1.54 MB";
        QTest::newRow("giga limit") << "transfer-limit" << QVariant("1073741824") << "1.07 GB";
        // TB is the largest unit, so the number grows instead: 1.5e15 / 1e12 gives 1500.00.
        QTest::newRow("tera stays") << "download" << QVariant("1500000000000000") << "1500.00 TB";
        // A bare number under this key reads as bytes, while "1h" below reads as a duration; the
        // form of the value decides.
        QTest::newRow("uptime-limit is bytes") << "uptime-limit" << QVariant("5") << "5 B";
        // Zero means "no limit" only under the limit keys and in any of its three spellings; a
        // zero download below stays "0 B".
        QTest::newRow("no transfer limit") << "transfer-limit" << QVariant("0") << QStringLiteral("بدون حد");
        QTest::newRow("no time limit") << "uptime-limit" << QVariant("0s") << QStringLiteral("بدون حد");
        QTest::newRow("no time limit, clock") << "uptime-limit" << QVariant("00:00:00") << QStringLiteral("بدون حد");
        QTest::newRow("time limit") << "uptime-limit" << QVariant("1h") << routerDurationText("1h");
        QTest::newRow("zero download") << "download" << QVariant("0") << "0 B";
        // A negative or fractional number is not a byte count and comes back unchanged.
        QTest::newRow("negative") << "download" << QVariant("-5") << "-5";
        QTest::newRow("fraction") << "upload" << QVariant("12.5") << "12.5";
        QTest::newRow("one is yes") << "shared-users" << QVariant("1") << "نعم";
        QTest::newRow("zero is no") << "shared-users" << QVariant("0") << "لا";
        // Case plays no part in yes and no, and a real bool reads like its text.
        QTest::newRow("False") << "disabled" << QVariant("False") << "لا";
        QTest::newRow("NO") << "disabled" << QVariant("NO") << "لا";
        QTest::newRow("bool true") << "disabled" << QVariant(true) << "نعم";
        QTest::newRow("unlimited") << "validity" << QVariant("unlimited") << QStringLiteral("غير محدودة");
        // The expected text comes from the duration helper, so this row checks that the key is led
        // there, not how the helper words it.
        QTest::newRow("validity reads as a duration") << "validity" << QVariant("4w2d") << routerDurationText("4w2d");
        QTest::newRow("start mode") << "starts-when" << QVariant("first-auth")
                                    << routerValueText("starts-when", "first-auth");
    }
    void formatsValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(rd::formatValue(key, value), shown);
    }

    void titlesBadgesAndKeys()
    {
        const ResourceDefinition &payments = resourceDefinition(ResourceKind::payments);
        const QVariantMap payment{{".id", "*9"}, {"transaction-id", "PAY-1"}};
        // The card names a payment by its transaction, the sheet by its id.
        QCOMPARE(rd::cardTitle(payments, payment), "PAY-1");
        QCOMPARE(rd::sheetTitle(payments, payment), "*9");
        // With nothing in the record to name it, the title falls back to the word for one payment.
        QCOMPARE(rd::cardTitle(payments, {}), "دفعة");
        // A v6 customer is named by its login, not by its id.
        const ResourceDefinition &customers = resourceDefinition(ResourceKind::legacyCustomers);
        const QVariantMap customer{{".id", "*1BA"}, {"login", "admin"}};
        QCOMPARE(rd::cardTitle(customers, customer), "admin");
        QCOMPARE(rd::sheetTitle(customers, customer), "admin");
        QCOMPARE(rd::cardTitle(payments, {{"name", ""}, {"user", "u"}}), ""); // an empty value counts as present

        // An address needs four parts of at most three digits, so "1.2.3" and "1234.1.1.1" below
        // are ordinary titles.
        QVERIFY(rd::isTechnicalTitle("10.0.0.1"));
        QVERIFY(rd::isTechnicalTitle("aa:bb:cc:dd:ee:ff"));
        QVERIFY(rd::isTechnicalTitle("a@b"));
        QVERIFY(!rd::isTechnicalTitle("1.2.3"));
        QVERIFY(!rd::isTechnicalTitle("1234.1.1.1"));
        QVERIFY(rd::isTechnicalKey("coa-port") && rd::isTechnicalKey("name") && !rd::isTechnicalKey("comment"));

        // Disabled outranks active when a row claims both.
        QCOMPARE(rd::statusBadge({{"disabled", "true"}, {"active", "true"}}, ResourceKind::users).label, "معطّل");
        QVERIFY(rd::statusBadge({{"disabled", "TRUE"}}, ResourceKind::users).disabled);
        // "on" is not read as disabled, and with no active entry the user counts as ready.
        QCOMPARE(rd::statusBadge({{"disabled", "on"}}, ResourceKind::users).label, "جاهز");
        QCOMPARE(rd::statusBadge({{"active", "yes"}}, ResourceKind::users).label, "نشطة");
        // A limitation has no state of its own: in use unless disabled, as the screen's metric counts it.
        QCOMPARE(rd::statusBadge({{"name", "night-cap"}}, ResourceKind::limitations).label, "نشطة");
        QCOMPARE(rd::statusBadge({{"disabled", "yes"}}, ResourceKind::limitations).label, "معطّل");

        // A copy, since the shared definition must stay as it is; without summary keys cardKeys
        // has to choose from the row itself.
        ResourceDefinition bare = resourceDefinition(ResourceKind::users);
        bare.summaryKeys.clear();
        // QVariantMap sorts its keys, so the sixth one kept is the empty shared-users. It uses up
        // its place: zeta does not move up, and five keys remain.
        const QVariantMap row{{".id", "*1"},         {"name", "a"},        {"password", "p"},
                              {"comment", "c"},      {"group", "g"},       {"profile", "pr"},
                              {"disabled", "false"}, {"shared-users", ""}, {"zeta", "z"}};
        // Six keys kept after .id and password are skipped; the empty one shows no pill.
        QCOMPARE(rd::cardKeys(bare, row), (QStringList{"comment", "disabled", "group", "name", "profile"}));
        // The details: every entry in the row's order, .id too, no secret.
        QStringList rowOrder = row.keys();
        rowOrder.removeAll("password");
        const QStringList details = rd::detailKeys(row);
        QCOMPARE(details, rowOrder);
        // Nine entries go in and eight come out; the empty shared-users is still listed here,
        // unlike on the card.
        QCOMPARE(details.size(), row.size() - 1);
        QCOMPARE(rd::labelFor(bare, "caller-id"), "Caller ID / MAC");
        QCOMPARE(rd::labelFor(bare, "transaction-id"), "رقم العملية");
        // A key without a label is shown as itself, in a left-to-right run so that it holds its
        // order inside Arabic text.
        QCOMPARE(rd::labelFor(bare, "unknown-key"), leftToRightRun("unknown-key"));
        // A payment's keys read in Arabic on its card, never as the router's keys.
        for (const char *key : {"user", "trans-status", "method", ".id"})
            QVERIFY2(!rd::labelFor(bare, QLatin1String(key)).contains(QLatin1String(key)), key);
    }

    void editorStartsAndSends()
    {
        const ResourceDefinition &profiles = resourceDefinition(ResourceKind::profiles);
        // Fields are taken by position here and for the password below, so reordering a
        // definition's fields breaks this test.
        const ResourceField &startsWhen = profiles.fields.at(3);
        // A record without the key still starts at a choice, while a stored value is taken as it
        // is.
        QCOMPARE(resourceEditorStartChoice(startsWhen, QVariantMap{{"name", "p"}}), QString("first-auth"));
        QCOMPARE(resourceEditorStartChoice(startsWhen, QVariantMap{{"starts-when", "assigned"}}), QString("assigned"));
        ResourceField bareSelect{"k", "l", FieldKind::select, false, {}, {}, {}};
        // Without options there is nothing to start at; once there are some, the first is taken.
        QCOMPARE(resourceEditorStartChoice(bareSelect, std::nullopt), std::nullopt);
        bareSelect.options = {"x", "y"};
        QCOMPARE(resourceEditorStartChoice(bareSelect, std::nullopt), QString("x"));
        const ResourceField disabled{"disabled", "d", FieldKind::boolean, false, {}, {}, {}};
        QVERIFY(resourceEditorStartBoolean(disabled, QVariantMap{{"disabled", "yes"}}));
        // The switch takes "yes" as on but not "1", although formatValue reads "1" under
        // shared-users as a yes.
        QVERIFY(!resourceEditorStartBoolean(disabled, QVariantMap{{"disabled", "1"}}));
        const ResourceField password = resourceDefinition(ResourceKind::users).fields.at(1);
        // A stored secret is not put into the field, so an empty field can mean "unchanged" when
        // saving.
        QCOMPARE(resourceEditorStartText(password, QVariantMap{{"password", "secret"}}), QString());

        // Texts are trimmed and empty ones left out; secrets go as typed.
        const ResourceDefinition &routers = resourceDefinition(ResourceKind::routers);
        // The three maps are the texts, the switches and the choices; they come back merged into
        // one, with the false switch as "no".
        const QVariantMap values = resourceEditorValues(
            routers, {{"name", "  nas-1 "}, {"address", "10.0.0.9 "}, {"shared-secret", " s3cret "}, {"comment", "  "}},
            {{"disabled", false}}, {{"protocol", QString("radsec")}});
        QCOMPARE(values, (QVariantMap{{"name", "nas-1"},
                                      {"address", "10.0.0.9"},
                                      {"shared-secret", " s3cret "},
                                      {"protocol", "radsec"},
                                      {"disabled", "no"}}));
        const QVariantMap keep =
            resourceEditorValues(resourceDefinition(ResourceKind::users), {{"name", "u1"}, {"password", ""}}, {}, {});
        // Sending an empty password could overwrite the stored one, so the key must be missing
        // altogether.
        QVERIFY(!keep.contains("password"));
        // The switch was not passed in at all, and still goes out as "no".
        QCOMPARE(keep.value("disabled"), QVariant("no"));
    }
};

// Runs on a QCoreApplication, so no test in this class may create a widget.
QTEST_GUILESS_MAIN(ResourceDisplayTest)
#include "tst_resource_display.moc"
