// Reply paths on the simulated routers' own menus (v7 WireGuard, v6 OpenVPN):
// what is added, what a second run leaves alone, every pre-check that refuses
// a router whose objects contradict the expected state before anything is
// written, and the withdrawal that takes back exactly what was added.
#include "features/routers/router_device_reply_access.h"
#include "testbed/routeros/router_menu_store.h"
#include "testbed/routeros/router_network_menus.h"

#include "support/test_support.h"
#include "support/vpn_router_store_calls.h"

#include <QtTest>

using namespace corvane;
using Row = testbed::RouterMenuStore::Row;

namespace {

const QString key = QString::fromLatin1(testbed::testbedGatewayRouterKey);
const QString routes = QStringLiteral("/ip/route");
const QString filter = QStringLiteral("/ip/firewall/filter");
const QString peers = QStringLiteral("/interface/wireguard/peers");

// Collects the comments of a menu in row order, so a comparison checks the position of the rows as
// well as their presence.
QStringList comments(const testbed::RouterMenuStore &store, const QString &path)
{
    QStringList out;
    for (const Row &row : store.rows(path))
        out << row.value(QStringLiteral("comment"));
    return out;
}

// Runs a step and returns the message of the CorvaneError it throws. A step that succeeds yields a
// marker text that matches no expected message, so a missing refusal fails the comparison. Other
// exceptions pass through.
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

class RouterDeviceReplyAccessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sourcePrefixes_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("result");
        // Accepted addresses near both ends of the block; each one becomes a single-host /32
        // prefix.
        QTest::newRow("block edges") << QStringList{"10.248.0.1", "10.255.255.252"}
                                     << "10.248.0.1/32,10.255.255.252/32";
        // Addresses are trimmed before they are compared: three inputs give two prefixes, in the
        // order of first appearance.
        QTest::newRow("repeats collapse")
            << QStringList{"10.248.0.7", " 10.248.0.7 ", "10.249.1.1"} << "10.248.0.7/32,10.249.1.1/32";
        QTest::newRow("below the block") << QStringList{"10.247.255.255"} << "Invalid registered device source.";
        QTest::newRow("another network") << QStringList{"11.248.0.1"} << "Invalid registered device source.";
        QTest::newRow("reserved .254") << QStringList{"10.255.255.254"} << "Invalid registered device source.";
        QTest::newRow("reserved .253") << QStringList{"10.255.255.253"} << "Invalid registered device source.";
        // The input must be a bare address, even though the result carries the same /32.
        QTest::newRow("with a prefix") << QStringList{"10.248.0.7/32"} << "Invalid registered device source.";
        QTest::newRow("IPv6") << QStringList{"fd00::1"} << "Invalid registered device source.";
        QTest::newRow("none") << QStringList{} << "One to five registered VPN devices required.";
        // The limit applies to the list as given. Six copies of one address would collapse to a
        // single prefix, but they are refused before that.
        QTest::newRow("six, even repeated")
            << QStringList(6, QStringLiteral("10.248.0.7")) << "One to five registered VPN devices required.";
    }

    void sourcePrefixes()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, result);
        QString got;
        try {
            // Prefixes and error message end up in the same string, so one data column can hold
            // either expected result.
            got = RouterDeviceReplyAccess::sourcePrefixes(addresses).join(QLatin1Char(','));
        } catch (const StateError &error) {
            got = error.message();
        }
        QCOMPARE(got, result);
    }

    void preparesOnceAndVerifies_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::newRow("v7 WireGuard") << false;
        QTest::newRow("v6 OpenVPN") << true;
    }

    void preparesOnceAndVerifies()
    {
        QFETCH(bool, v6);
        testbed::RouterMenuStore store(v6);
        // The log records the writes that go through these calls. Changes a test makes directly on
        // the store stay out of it.
        auto log = std::make_shared<test::StoreCallLog>();
        // Only generation 7 has a WireGuard peer to match against the gateway key, so generation 6
        // is given none.
        RouterDeviceReplyAccess access(test::storeCalls(store, log), v6 ? 6 : 7,
                                       v6 ? std::nullopt : std::optional(key));
        const QStringList devices{"10.248.0.7", "10.248.1.20"};
        const DeviceReplyPlan plan = test::run(access.plan(devices));
        // plan() only reads; the writing is left to prepare().
        QVERIFY(log->writes.isEmpty());
        QCOMPARE(plan.interfaceName, QStringLiteral("cv-vpn"));
        QCOMPARE(plan.routesToAdd, (QStringList{"10.248.0.7/32", "10.248.1.20/32"}));
        QCOMPARE(plan.peerSourcesToAdd, v6 ? QStringList() : plan.sources);

        QList<DeviceVpnAddition> recorded;
        test::run(access.prepare(devices, plan, [&](const DeviceVpnAddition &a) { recorded.append(a); }));
        // Every device needs a route and a firewall rule, which makes four additions for two
        // devices. On v7 each also needs an address on the peer, which makes six.
        QCOMPARE(recorded.size(), v6 ? 4 : 6);
        const QStringList top = comments(store, filter).mid(0, 2);
        // The second device's rule stands above the first one's, and both come before the rows
        // that were already in the table.
        QCOMPARE(top, (QStringList{"CV-VPN-MANAGED-DEVICE-10.248.1.20", "CV-VPN-MANAGED-DEVICE-10.248.0.7"}));
        QVERIFY(comments(store, routes).contains(QStringLiteral("CV-VPN-MANAGED-DEVICE-10.248.0.7")));
        // The device prefixes are appended to the peer's existing address, which must survive
        // because the gateway is reached through it or other traffic may rely on it.
        if (!v6)
            QCOMPARE(store.rows(peers).first().value(QStringLiteral("allowed-address")),
                     QStringLiteral("10.9.0.1/32,10.248.0.7/32,10.248.1.20/32"));

        // A second run over the prepared router writes nothing.
        log->writes.clear();
        // Called without a plan, prepare() works one out itself and returns it. Everything is in
        // place by now, so the plan is empty.
        const DeviceReplyPlan again = test::run(access.prepare(devices));
        QVERIFY(again.writesNothing());
        QCOMPARE(log->writes, QStringList());
    }

    void refusesContradictions_data()
    {
        // Each row carries a function that spoils one thing in an otherwise acceptable store. The
        // lambdas are wrapped in Arrange because QtTest requires the value's type to be exactly
        // the column's type.
        QTest::addColumn<std::function<void(testbed::RouterMenuStore &)>>("arrange");
        QTest::addColumn<QString>("message");
        using Arrange = std::function<void(testbed::RouterMenuStore &)>;
        // A second managed interface is refused even while disabled, since it is then unclear
        // which one belongs to the app.
        QTest::newRow("second managed interface, disabled") << Arrange([](testbed::RouterMenuStore &s) {
            s.insertRow(QStringLiteral("/interface/wireguard"),
                        {{"name", "cv-vpn2"}, {"comment", "CV-VPN-MANAGED"}, {"disabled", "true"}});
        }) << "One enabled managed VPN interface is required.";
        // Here there is just one managed interface, but it is off. The flag is written "yes" here
        // and "true" above, and both count as disabled.
        QTest::newRow("managed interface disabled") << Arrange([](testbed::RouterMenuStore &s) {
            s.setRowFields(QStringLiteral("/interface/wireguard"), QStringLiteral("cv-vpn"), {{"disabled", "yes"}});
        }) << "One enabled managed VPN interface is required.";
        QTest::newRow("peer with another key") << Arrange([](testbed::RouterMenuStore &s) {
            s.setRowFields(peers, s.rows(peers).first().value(".id"),
                           {{"public-key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}});
        }) << "Managed WireGuard peer does not match the gateway.";
        // An empty address list is not treated as a list to be started: the app's own addresses
        // must already be there.
        QTest::newRow("peer without addresses") << Arrange([](testbed::RouterMenuStore &s) {
            s.setRowFields(peers, s.rows(peers).first().value(".id"), {{"allowed-address", ""}});
        }) << "Existing app peer addresses required.";
        // The route has no managed comment, so it belongs to the operator. It is neither adopted
        // nor replaced.
        QTest::newRow("operator's static route to a device") << Arrange([](testbed::RouterMenuStore &s) {
            s.insertRow(routes, {{"dst-address", "10.248.0.7/32"}, {"gateway", "ether2"}, {"disabled", "false"}});
        }) << "Management reply route conflicts with existing configuration.";
        // The managed comment alone doesn't make a route acceptable: this one leads to ether2
        // instead of the VPN interface.
        QTest::newRow("device route through another gateway") << Arrange([](testbed::RouterMenuStore &s) {
            s.insertRow(routes, {{"dst-address", "10.248.0.7/32"},
                                 {"gateway", "ether2"},
                                 {"comment", "CV-VPN-MANAGED-DEVICE-10.248.0.7"},
                                 {"disabled", "false"}});
        }) << "Management reply route conflicts with existing configuration.";
        // The rule is placed at the top, so its position can't be the reason for the refusal. The
        // extra protocol narrows it to TCP, and it no longer accepts all traffic of the device.
        QTest::newRow("device rule with a protocol") << Arrange([](testbed::RouterMenuStore &s) {
            QString id;
            s.add(filter,
                  {{"chain", "input"},
                   {"action", "accept"},
                   {"in-interface", "cv-vpn"},
                   {"src-address", "10.248.0.7"},
                   {"protocol", "tcp"},
                   {"comment", "CV-VPN-MANAGED-DEVICE-10.248.0.7"},
                   {"place-before", s.rows(filter).first().value(".id")}},
                  &id);
        }) << "Managed device firewall rule was changed or follows another input rule.";
        // The reverse case: the fields are right, but the rule is inserted without an anchor and
        // lands below an input rule that may catch the packets first.
        QTest::newRow("device rule below the operator's input rule") << Arrange([](testbed::RouterMenuStore &s) {
            s.insertRow(filter, {{"chain", "input"},
                                 {"action", "accept"},
                                 {"in-interface", "cv-vpn"},
                                 {"src-address", "10.248.0.7/32"},
                                 {"comment", "CV-VPN-MANAGED-DEVICE-10.248.0.7"}});
        }) << "Managed device firewall rule was changed or follows another input rule.";
    }

    void refusesContradictions()
    {
        QFETCH(std::function<void(testbed::RouterMenuStore &)>, arrange);
        QFETCH(QString, message);
        testbed::RouterMenuStore store(false);
        arrange(store);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 7, key);
        QCOMPARE(failure([&] { test::run(access.prepare({QStringLiteral("10.248.0.7")})); }), message);
        // The message alone isn't enough. The refusal has to come before the first write, or the
        // router would be left half prepared.
        QCOMPARE(log->writes, QStringList());
    }

    void refusesBadGatewayKeyAndGeneration()
    {
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        // The "-" belongs to the URL-safe Base64 alphabet, while WireGuard keys use the standard
        // one. The key is refused as it stands and not converted.
        RouterDeviceReplyAccess urlSafe(test::storeCalls(store, log), 7,
                                        QStringLiteral("ZSnHvIQu7XNOMUQSTlAovlSII-fp4akLiyzhVAc34xA="));
        QCOMPARE(failure([&] { test::run(urlSafe.plan({QStringLiteral("10.248.0.7")})); }),
                 QStringLiteral("Verified gateway public key required."));
        // The key is valid here, so only the generation can cause the refusal; the other tests use
        // 6 and 7.
        RouterDeviceReplyAccess future(test::storeCalls(store, log), 8, key);
        QCOMPARE(failure([&] { test::run(future.plan({QStringLiteral("10.248.0.7")})); }),
                 QStringLiteral("Unsupported RouterOS generation."));
        QCOMPARE(log->writes, QStringList());
    }

    void acceptsDeviceRuleBelowHarmlessRows()
    {
        // Below only forward rules, disabled input rules and another device
        // rule: the existing rule stands and is not added again.
        testbed::RouterMenuStore store(true);
        // Empties the table first, so that only the rows inserted below decide the outcome.
        for (const Row &row : store.rows(filter))
            store.remove(filter, row.value(QStringLiteral(".id")));
        store.insertRow(filter, {{"chain", "forward"}, {"action", "drop"}});
        store.insertRow(filter, {{"chain", "input"}, {"action", "drop"}, {"disabled", "true"}});
        store.insertRow(filter, {{"chain", "input"},
                                 {"action", "accept"},
                                 {"in-interface", "cv-vpn"},
                                 {"src-address", "10.248.9.9/32"},
                                 {"comment", "CV-VPN-MANAGED-DEVICE-10.248.9.9"}});
        // The source is written without /32 and is still recognised as the device's own rule.
        store.insertRow(filter, {{"chain", "input"},
                                 {"action", "accept"},
                                 {"in-interface", "cv-vpn"},
                                 {"src-address", "10.248.0.7"},
                                 {"comment", "CV-VPN-MANAGED-DEVICE-10.248.0.7"}});
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 6, std::nullopt);
        test::run(access.prepare({QStringLiteral("10.248.0.7")}));
        // The route is the only thing missing. A second write here would mean that the existing
        // rule was not accepted.
        QCOMPARE(log->writes, QStringList{QStringLiteral("add /ip/route")});
    }

    void emptyFilterTableGetsNoAnchor()
    {
        testbed::RouterMenuStore store(true);
        for (const Row &row : store.rows(filter))
            store.remove(filter, row.value(QStringLiteral(".id")));
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 6, std::nullopt);
        test::run(access.prepare({QStringLiteral("10.248.0.7")}));
        // One route and one rule, in that order, so the last addition is the firewall rule.
        QCOMPARE(log->added.size(), 2);
        // A new rule is normally anchored before an existing row. With no row to name, the anchor
        // has to be left out.
        QVERIFY(!log->added.last().contains(QStringLiteral("place-before")));
        QCOMPARE(comments(store, filter), QStringList{QStringLiteral("CV-VPN-MANAGED-DEVICE-10.248.0.7")});
    }

    void peerHoldingTheHostIsNotExtended()
    {
        testbed::RouterMenuStore store(false);
        store.setRowFields(peers, store.rows(peers).first().value(QStringLiteral(".id")),
                           {{"allowed-address", "10.9.0.1/32, 10.248.0.7"}});
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 7, key);
        const DeviceReplyPlan plan = test::run(access.prepare({QStringLiteral("10.248.0.7")}));
        QCOMPARE(plan.peerSourcesToAdd, QStringList());
        // Searches all recorded writes for the peer menu, since the route and the rule are still
        // written.
        QVERIFY(!log->writes.join(QLatin1Char(' ')).contains(peers));
    }

    void changeAfterReviewIsRefused()
    {
        testbed::RouterMenuStore store(false);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 7, key);
        const DeviceReplyPlan reviewed = test::run(access.plan({QStringLiteral("10.248.0.7")}));
        // Another administrator extends the peer after the review.
        store.setRowFields(peers, reviewed.peerId, {{"allowed-address", "10.9.0.1/32,10.9.0.2/32"}});
        // The changed list would be acceptable to a fresh plan: the key matches and addresses are
        // present. It is refused only because it differs from the plan passed in.
        QCOMPARE(failure([&] { test::run(access.prepare({QStringLiteral("10.248.0.7")}, reviewed)); }),
                 QStringLiteral("The router changed after the changes were shown; review them again."));
        QCOMPARE(log->writes, QStringList());
    }

    void withdrawTakesBackOnlyWhatWasAdded()
    {
        testbed::RouterMenuStore store(false);
        // Both lists are taken before any write, so the comparison at the end covers the rows'
        // order too.
        const QStringList routesBefore = comments(store, routes), rulesBefore = comments(store, filter);
        auto log = std::make_shared<test::StoreCallLog>();
        RouterDeviceReplyAccess access(test::storeCalls(store, log), 7, key);
        QList<DeviceVpnAddition> peerAdditions;
        // Keeps only the peer additions. The route and the rule are left out of the list that
        // withdraw() receives later.
        test::run(access.prepare({QStringLiteral("10.248.0.7")}, std::nullopt, [&](const DeviceVpnAddition &a) {
            if (a.kind == DeviceVpnAddition::Kind::peerAddress)
                peerAdditions.append(a);
        }));
        // The operator adds a peer address of his own meanwhile.
        const QString peer = store.rows(peers).first().value(QStringLiteral(".id"));
        // The list now mixes an address from before, the one added by prepare() and a later one,
        // so writing back the earlier list would lose the operator's entry.
        store.setRowFields(peers, peer, {{"allowed-address", "10.9.0.1/32,10.248.0.7/32,10.9.0.5/32"}});
        const auto result = test::run(access.withdraw(peerAdditions));
        QCOMPARE(result.remaining.size(), 0);
        // Three removals although only the peer addition was passed in: the route and the rule are
        // found without being listed.
        QCOMPARE(result.removed.size(), 3);
        QCOMPARE(comments(store, routes), routesBefore);
        QCOMPARE(comments(store, filter), rulesBefore);
        QCOMPARE(store.rows(peers).first().value(QStringLiteral("allowed-address")),
                 QStringLiteral("10.9.0.1/32,10.9.0.5/32"));
    }
};

QTEST_MAIN(RouterDeviceReplyAccessTest)
#include "tst_router_device_reply_access.moc"
