// IP service address lists on the simulated router's own menu: which
// services are widened and how, another administrator's edit caught between
// the review and the write, the read-back, and the withdrawal that takes out
// exactly the recorded device sources.
#include "features/routers/router_service_vpn_access.h"
#include "testbed/routeros/router_menu_store.h"

#include "support/test_support.h"
#include "support/vpn_router_store_calls.h"

#include <QtTest>

using namespace corvane;
using Row = testbed::RouterMenuStore::Row;

namespace {

// The one menu these tests edit. The read hook further down also compares paths with it to count
// only reads of the services.
const QString services = QStringLiteral("/ip/service");
const QStringList device{QStringLiteral("10.248.0.7")};

QString listOf(const testbed::RouterMenuStore &store, const char *name)
{
    for (const Row &row : store.rows(services))
        if (row.value(QStringLiteral("name")) == QLatin1String(name))
            return row.value(QStringLiteral("address"));
    return QStringLiteral("<none>");
}

// Returns a marker when the step succeeds, so an error that fails to appear shows up as a
// mismatch. Exceptions other than CorvaneError pass through and fail the test.
QString failure(const std::function<void()> &step)
{
    try {
        step();
    } catch (const CorvaneError &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class RouterServiceVpnAccessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The result column holds one of three things: "none" for no change, field=value for the field
    // to write, or the message of the expected error.
    void amendment_data()
    {
        QTest::addColumn<QVariantMap>("service");
        QTest::addColumn<QString>("result");
        const auto row = [](QVariant address) {
            return QVariantMap{{".id", "*1"}, {"name", "www"}, {"address", address}};
        };
        // An empty list lets everyone in. Adding the device would turn it into a list of one and
        // shut all others out, so nothing is changed.
        QTest::newRow("unrestricted") << row(QString()) << "none";
        QTest::newRow("only blanks") << row(QStringLiteral("  ")) << "none";
        QTest::newRow("holds the host") << row(QStringLiteral("192.168.88.0/24, 10.248.0.7")) << "none";
        QTest::newRow("holds the source") << row(QStringLiteral("10.248.0.7/32")) << "none";
        QTest::newRow("a network covering it does not count")
            << row(QStringLiteral("10.248.0.0/13")) << "address=10.248.0.0/13,10.248.0.7/32";
        QTest::newRow("restricted to the LAN")
            << row(QStringLiteral("192.168.88.0/24")) << "address=192.168.88.0/24,10.248.0.7/32";
        QVariantMap dynamic = row(QStringLiteral("192.168.88.0/24"));
        dynamic.insert(QStringLiteral("dynamic"), true);
        QTest::newRow("dynamic") << dynamic << "none";
        QVariantMap both = row(QStringLiteral("192.168.88.0/24"));
        both.insert(QStringLiteral("available-from"), QStringLiteral("192.168.1.0/24"));
        // When a row carries both fields, only available-from is amended and address is left out
        // of the change.
        QTest::newRow("available-from first") << both << "available-from=192.168.1.0/24,10.248.0.7/32";
        QTest::newRow("neither field") << QVariantMap{{".id", "*1"}, {"name", "www"}} << "none";
        // A number is refused rather than converted to text, so an unknown format is not
        // overwritten with a guess.
        QTest::newRow("not text") << row(QVariant(7)) << "Unsupported router service address format.";
        // Without .id there is no row to direct a write at, so this is an error and not "none".
        QTest::newRow("no identity") << QVariantMap{{"name", "www"}, {"address", "192.168.88.0/24"}}
                                     << "Router service identity is missing.";
    }

    void amendment()
    {
        QFETCH(QVariantMap, service);
        QFETCH(QString, result);
        QString got;
        try {
            // The change is optional, and empty when nothing needs writing. Otherwise it maps the
            // field name to its new list, and the first pair is turned into the field=value form
            // of the table.
            const auto change = RouterServiceVpnAccess::amendment(service, device);
            got = change ? change->firstKey() + QLatin1Char('=') + change->first().toString() : QStringLiteral("none");
        } catch (const StateError &error) {
            got = error.message();
        }
        QCOMPARE(got, result);
    }

    void sourceChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an address") << "router"
                                        << "Invalid management device source.";
        QTest::newRow("IPv6") << "fd00::7"
                              << "Invalid management device source.";
        QTest::newRow("outside the pool") << "192.168.88.7"
                                          << "Source is outside the management device pool.";
        // Refused with the same message as an address from a foreign network, although it begins
        // with 10 like the valid ones.
        QTest::newRow("reserved") << "10.255.255.253"
                                  << "Source is outside the management device pool.";
    }

    // The bad address stands second, behind a valid one, so a check that looked only at the first
    // would be caught.
    void sourceChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        // The flag chooses the simulated generation: false is a v7 router, true a v6 one.
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterServiceVpnAccess access(test::storeCalls(store, log));
        // Nothing is read or written before every address is valid.
        QCOMPARE(failure([&] { test::run(access.plan({QStringLiteral("10.248.0.7"), address}, 7)); }), message);
        // An empty device list is refused even though there is no service to change either.
        QCOMPARE(failure([&] { test::run(access.prepare({}, {})); }),
                 QStringLiteral("Registered VPN device sources are required."));
    }

    void planSeparatesNeededFromChosen_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<QString>("needed");
        QTest::addColumn<QStringList>("optional");
        // The needed service is the one the app itself connects through: REST is served by www on
        // v7, while v6 is reached through api. The other restricted services are left as a choice.
        QTest::newRow("v7: the REST interface") << false << "www" << QStringList{"api", "winbox"};
        QTest::newRow("v6: the API") << true << "api" << QStringList{"www", "winbox"};
    }

    void planSeparatesNeededFromChosen()
    {
        QFETCH(bool, v6);
        QFETCH(QString, needed);
        QFETCH(QStringList, optional);
        testbed::RouterMenuStore store(v6);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterServiceVpnAccess access(test::storeCalls(store, log));
        // The version passed here must match the generation of the store, as it decides which
        // service counts as needed.
        const RouterServicePlan plan = test::run(access.plan(device, v6 ? 6 : 7));
        QCOMPARE(plan.needed.size(), 1);
        QCOMPARE(plan.needed.first().name, needed);
        QStringList names;
        for (const RouterServiceChange &change : plan.optional)
            names << change.name;
        // Disabled (www-ssl, api-ssl) and unrestricted (ssh) services never appear.
        QCOMPARE(names, optional);
        // Planning only reads: an administrator can look at the plan and turn it down without the
        // router having changed.
        QCOMPARE(log->writes, QStringList());
    }

    // The router column is a function that alters the fields of a write before the store keeps
    // them. It plays a router that stores something other than what it was sent, which the
    // read-back then has to judge.
    void widensAndVerifies_data()
    {
        QTest::addColumn<std::function<void(QVariantMap &)>>("router");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        using Echo = std::function<void(QVariantMap &)>;
        QTest::newRow("kept as written") << Echo() << QString() << "192.168.88.0/24,10.248.0.7/32,10.248.1.20/32";
        // The same hosts without /32 count as equal, so this echo passes although the stored text
        // differs from the text written.
        QTest::newRow("echoed without /32") << Echo([](QVariantMap &f) {
            f[QStringLiteral("address")] = f.value(QStringLiteral("address")).toString().remove(QStringLiteral("/32"));
        }) << QString() << "192.168.88.0/24,10.248.0.7,10.248.1.20";
        QTest::newRow("a device dropped") << Echo([](QVariantMap &f) {
            f[QStringLiteral("address")] = QStringLiteral("192.168.88.0/24,10.248.0.7/32");
        }) << "VPN service update was not verified: www"
                                          << "192.168.88.0/24,10.248.0.7/32";
        // The address list is intact here, but another field has moved: the read-back compares
        // more than the list that was written.
        QTest::newRow("port moved") << Echo([](QVariantMap &f) { f[QStringLiteral("port")] = QStringLiteral("8080"); })
                                    << "VPN service update was not verified: www"
                                    << "192.168.88.0/24,10.248.0.7/32,10.248.1.20/32";
    }

    // Two devices are added to the one needed service, so prepare reports 1 changed service while
    // two additions are recorded, one for each source.
    void widensAndVerifies()
    {
        QFETCH(std::function<void(QVariantMap &)>, router);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterServiceVpnAccess access(test::storeCalls(store, log, router));
        const QStringList devices{"10.248.0.7", "10.248.1.20"};
        const RouterServicePlan plan = test::run(access.plan(devices, 7));
        QList<DeviceVpnAddition> recorded;
        QString got;
        // When prepare throws, the comparison with 1 is skipped and got takes the message.
        // Otherwise got stays empty, which equals the empty message of the passing rows.
        try {
            QCOMPARE(test::run(
                         access.prepare(devices, plan.needed, [&](const DeviceVpnAddition &a) { recorded.append(a); })),
                     1);
        } catch (const StateError &error) {
            got = error.message();
        }
        QCOMPARE(got, message);
        QCOMPARE(listOf(store, "www"), stored);
        // Written is written: the withdrawal must know of it whatever the verdict.
        QCOMPARE(recorded.size(), 2);
    }

    void editBetweenReviewAndWriteIsNotOverwritten_data()
    {
        QTest::addColumn<bool>("duringPreparation");
        QTest::newRow("web edited after the review") << false;
        QTest::newRow("WinBox edited while the web service is written") << true;
    }

    // The plan is the review: it remembers the list as it was then. prepare compares that with a
    // fresh read and refuses to write over a list that has since changed.
    void editBetweenReviewAndWriteIsNotOverwritten()
    {
        QFETCH(bool, duringPreparation);
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterServiceVpnAccess access(test::storeCalls(store, log));
        const RouterServicePlan plan = test::run(access.plan(device, 7));
        QList<RouterServiceChange> changes = plan.needed;
        // Only WinBox is added to the needed web service. The order matters below, where www has
        // to be handled first.
        for (const RouterServiceChange &change : plan.optional)
            if (change.name == QLatin1String("winbox"))
                changes.append(change);
        QCOMPARE(changes.size(), 2);
        const QString edited = QStringLiteral("192.168.88.0/24,192.168.50.0/24");
        if (duringPreparation) {
            // Each service is re-read, written and read back before the next
            // is looked at: an edit of WinBox after the web service's
            // read-back is caught by WinBox's own re-read.
            int reads = 0;
            // Set after the plan, so its reads are not counted. Read 1 is the re-read of www and
            // read 2 its read-back; the edit lands there, just ahead of WinBox's own re-read.
            store.setReadHook([&](const QString &path) {
                if (path == services && ++reads == 2)
                    store.setRowFields(services, QStringLiteral("winbox"), {{"address", edited}});
            });
            QCOMPARE(failure([&] { test::run(access.prepare(device, changes)); }),
                     QStringLiteral("Router service changed during VPN preparation: winbox"));
            // The hook refers to reads, which ends with this block while the store lives on, so it
            // is taken out first.
            store.setReadHook({});
            // A failure at the second service does not undo the first: www keeps its new entry,
            // and the log shows that single write.
            QCOMPARE(listOf(store, "www"), QStringLiteral("192.168.88.0/24,10.248.0.7/32"));
            QCOMPARE(listOf(store, "winbox"), edited);
            QCOMPARE(log->writes.size(), 1);
        } else {
            // The edit comes before prepare starts, so the first re-read already differs from the
            // plan and nothing is written.
            store.setRowFields(services, QStringLiteral("www"), {{"address", edited}});
            QCOMPARE(failure([&] { test::run(access.prepare(device, changes)); }),
                     QStringLiteral("Router service changed during VPN preparation: www"));
            QCOMPARE(listOf(store, "www"), edited);
            QCOMPARE(log->writes, QStringList());
        }
    }

    void withdrawTakesOutOnlyTheRecordedSources()
    {
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterServiceVpnAccess access(test::storeCalls(store, log));
        QList<DeviceVpnAddition> recorded;
        const RouterServicePlan plan = test::run(access.plan(device, 7));
        // All three restricted services are widened: www as needed, api and winbox as chosen. The
        // callback collects the additions that withdraw later works from.
        test::run(access.prepare(device, plan.needed + plan.optional,
                                 [&](const DeviceVpnAddition &a) { recorded.append(a); }));
        QCOMPARE(listOf(store, "winbox"), QStringLiteral("192.168.88.0/24,10.248.0.7/32"));
        // Meanwhile the operator adds an address of his own to winbox and
        // leaves only the device on the API.
        store.setRowFields(services, QStringLiteral("winbox"),
                           {{"address", "192.168.88.0/24,10.248.0.7/32,192.168.77.0/24"}});
        store.setRowFields(services, QStringLiteral("api"), {{"address", "10.248.0.7/32"}});
        const auto result = test::run(access.withdraw(recorded));
        QCOMPARE(listOf(store, "www"), QStringLiteral("192.168.88.0/24"));
        QCOMPARE(listOf(store, "winbox"), QStringLiteral("192.168.88.0/24,192.168.77.0/24"));
        // Taking the device out of the API's list would open the API to everyone: it stays, and says so.
        QCOMPARE(listOf(store, "api"), QStringLiteral("10.248.0.7/32"));
        QCOMPARE(result.remaining.size(), 1);
        QCOMPARE(result.remaining.first().name, QStringLiteral("api"));
        // Only the start of the problem is fixed, the service and the source; the reason that
        // follows may be worded freely.
        QVERIFY(result.problems.first().startsWith(QStringLiteral("service api: 10.248.0.7/32: ")));
    }
};

QTEST_MAIN(RouterServiceVpnAccessTest)
#include "tst_router_service_vpn_access.moc"
