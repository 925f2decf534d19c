/*
 * Runs the router pairing service against a simulated cloud and checks what it sends, accepts and
 * refuses. Most tests sign a user in through a fixture, build a router with a small factory and
 * run the service's coroutines to completion. The first test lets the cloud answer by itself, so
 * its steps share server state and depend on their order. Later ones replace single RPC answers
 * with altered replies, or count requests to prove that a refusal happened before the network was
 * used. The last test needs no cloud and covers the free functions around the service.
 */
#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/router/router_control_service.h"

using namespace corvane;
using corvane::test::run;

namespace {

const QString password = QStringLiteral("pass123");

// Defaults give a router the service accepts: confirmed, without TLS, and with the transport that
// fits its generation. Tests then spoil one property at a time. Two calls must give different ids,
// since the pairing test registers a v7 and a v6 router and expects two rows.
ManagedRouter router(RouterOsGeneration generation, int port, bool confirmed = true, bool tls = false)
{
    ManagedRouter::NewRouter fields;
    fields.name = QStringLiteral("فرع الشمال");
    fields.host = QStringLiteral("10.0.0.1");
    fields.port = port;
    fields.username = QStringLiteral("admin");
    fields.generation = generation;
    // Transport follows the generation, so no caller can build a v7 router on the API or a v6
    // router on REST by mistake.
    fields.transport = generation == RouterOsGeneration::v7 ? RouterOsTransport::rest : RouterOsTransport::api;
    fields.useTls = tls;
    ManagedRouter::Changes changes;
    changes.controlModeConfirmed = confirmed;
    // The confirmation is not among the creation fields filled above; it goes in as a change on
    // the finished router.
    return ManagedRouter::create(fields, Timestamp::nowUtc()).copyWith(changes, Timestamp::nowUtc());
}

// A signed-in service with its own cloud. The members build on each other: cloud comes from fx,
// and service keeps working through the raw pointer to cloud. They must stay in this order, so
// that construction finds its sources ready and destruction ends service before cloud.
struct Fixture
{
    // The body runs after the member initialisers, so cloud already exists when the user is seeded
    // and signed in. Seeding has to come first, or there would be no account to connect to.
    Fixture()
    {
        fx.seedUser(QStringLiteral("a@x.io"), password);
        run(cloud->connect(fx.settingsFor(QStringLiteral("a@x.io")), password));
    }
    // Replaces one RPC with a fixed 200 answer, whatever the request holds. The reply is captured
    // by value, so a caller may go on changing its object; a second call for the same RPC puts the
    // new answer in force. An empty reply goes out as an empty JSON object, not as an empty body.
    void answer(const QString &rpc, const QJsonObject &reply)
    {
        fx.cloud.setRpcOverride(rpc, [reply](const QJsonObject &) {
            return testbed::HttpResponse::json(200, QJsonDocument(reply).toJson());
        });
    }
    test::CloudFixture fx;
    std::unique_ptr<SupabaseSyncService> cloud = fx.service();
    RouterControlCloudService service{cloud.get()};
};

// A reply the service accepts for a v7 router: id, port and name are copied from it, while major
// version and mode are fixed, so it does not fit a v6 one. Tests change one field and expect a
// refusal for that field alone.
QJsonObject scriptReply(const ManagedRouter &r)
{
    return {{"router_id", r.id()},
            {"routeros_major", 7},
            {"control_mode", "rest_http"},
            {"control_port", r.port()},
            {"display_name", r.name()},
            {"script", "/system script run x"},
            {"created_at", "2026-01-01T00:00:00Z"},
            {"expires_at", QJsonValue()},
            {"persistent", true}};
}

} // namespace

class RouterControlServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pairingScriptsAndRegistration()
    {
        Fixture f;
        const ManagedRouter v7 = router(RouterOsGeneration::v7, 8080);
        // Reading never creates: before the first ensure call there is nothing to read, and that
        // case has its own exception type so it can be told from a refusal.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.readPairingScript(v7)), RouterPairingScriptMissingException),
                 QStringLiteral("لم يُنشأ سكربت ربط لهذا الراوتر بعد."));
        const RouterPairingPackage created = run(f.service.ensurePairingScript(v7));
        QVERIFY(created.script.contains(QLatin1String("8080")));
        QCOMPARE(created.persistent, std::optional(true));
        QVERIFY(!created.createdAt.isUtc());
        // Reading after creation must give back the stored script, not a new one.
        QCOMPARE(run(f.service.readPairingScript(v7)).script, created.script);

        const auto states = run(f.service.listStates());
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().routerId, v7.id());
        QVERIFY(!states.first().online);
        // The online flag is changed on the server between two listings, so the second call has to
        // ask again instead of reusing the first answer.
        f.fx.cloud.setRouterOnline(f.cloud->settings().workspaceId, v7.id(), true);
        QVERIFY(run(f.service.listStates()).first().online);

        ManagedRouter::Changes rename;
        rename.name = QStringLiteral("فرع الجنوب");
        rename.port = 8081;
        // The copy keeps the router's id, which is how the server finds the existing registration
        // under the new name and port.
        const ManagedRouter renamed = v7.copyWith(rename, Timestamp::nowUtc());
        QVERIFY(needsRouterControlMetadataSync(v7, renamed));
        run(f.service.updateRegistrationMetadata(renamed));
        // The script is read, not ensured again, so the change from 8080 to 8081 can only have
        // come from the metadata update.
        QVERIFY(run(f.service.readPairingScript(renamed)).script.contains(QLatin1String("8081")));

        const ManagedRouter v6 = router(RouterOsGeneration::v6, 8728);
        QVERIFY(run(f.service.ensurePairingScript(v6)).script.contains(QLatin1String("api")));
        // Two rows, not three: the renamed router still counts as the one registered first.
        QCOMPARE(run(f.service.listStates()).size(), 2);
    }

    // Each row breaks one condition and leaves the others valid: TLS on a confirmed v7 router, a
    // missing confirmation on port 80, and port 0 on a confirmed v6 router. The expected message
    // depends on the generation, not on which condition failed.
    void refusedBeforeAnyCall_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("message");
        const QString v7 = QStringLiteral("ربط RouterOS v7 يتطلب REST HTTP عبر خدمة www داخل نفق الراوتر.");
        const QString v6 = QStringLiteral("ربط RouterOS v6 يتطلب API عبر خدمة api داخل نفق الراوتر.");
        // The generation travels as int because the column is declared as int; the test casts it
        // back.
        QTest::newRow("v7 over TLS") << int(RouterOsGeneration::v7) << 443 << true << true << v7;
        QTest::newRow("v7 unconfirmed") << int(RouterOsGeneration::v7) << 80 << false << false << v7;
        QTest::newRow("v6 port 0") << int(RouterOsGeneration::v6) << 0 << true << false << v6;
    }

    void refusedBeforeAnyCall()
    {
        QFETCH(int, generation);
        QFETCH(int, port);
        QFETCH(bool, confirmed);
        QFETCH(bool, tls);
        QFETCH(QString, message);
        Fixture f;
        const ManagedRouter r = router(RouterOsGeneration(generation), port, confirmed, tls);
        // Signing in has already talked to the cloud. Without clearing the log here, the final
        // count of zero would measure the fixture and not the refusals.
        f.fx.cloud.clearRequestLog();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.ensurePairingScript(r)), StateError), message);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.readPairingScript(r)), StateError), message);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.updateRegistrationMetadata(r)), StateError), message);
        QCOMPARE(f.fx.cloud.requests().size(), 0);
    }

    // Builds the service without the fixture, since that one signs in. The router itself is valid,
    // so the refusals can only come from the missing session. Listing gives an empty result
    // instead of throwing, while the three other operations throw with a message of their own.
    void signedOut()
    {
        test::CloudFixture fx;
        auto cloud = fx.service();
        RouterControlCloudService service(cloud.get());
        const ManagedRouter r = router(RouterOsGeneration::v7, 80);
        QVERIFY(run(service.listStates()).isEmpty());
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.ensurePairingScript(r)), StateError),
                 QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل ربط الراوتر."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.readPairingScript(r)), StateError),
                 QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل عرض سكربت الراوتر."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.updateRegistrationMetadata(r)), StateError),
                 QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل تحديث بيانات الراوتر."));
        QCOMPARE(fx.cloud.requests().size(), 0);
    }

    void repliesMustEchoTheRouter()
    {
        Fixture f;
        const ManagedRouter r = router(RouterOsGeneration::v7, 80);
        const QString rpc = QStringLiteral("get_or_create_router_pairing_script");
        QJsonObject reply = scriptReply(r);
        // The major version is also accepted as text: "7" counts as 7.
        reply["routeros_major"] = "7";
        f.answer(rpc, reply);
        QCOMPARE(run(f.service.ensurePairingScript(r)).script, QStringLiteral("/system script run x"));

        // Checks one bad reply through the ensure call. A failed QCOMPARE returns from this lambda
        // only, so the test is marked as failed but the cases after it still run.
        const auto refused = [&](const QJsonObject &bad, const QString &message) {
            f.answer(rpc, bad);
            QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.ensurePairingScript(r)), StateError), message);
        };
        const QString protocol = QStringLiteral("لم يؤكد الخادم خدمة الربط المحددة لهذا الراوتر.");
        const QString notPersistent = QStringLiteral("الخادم لم يُرجع سكربت ربط دائمًا؛ أعد المحاولة بعد تحديثه.");
        QJsonObject bad = scriptReply(r);
        bad["control_mode"] = "rest_https";
        refused(bad, protocol);
        bad = scriptReply(r);
        // The router was built with port 80, so 81 is a mismatch although it is a valid port.
        bad["control_port"] = 81;
        refused(bad, protocol);
        bad = scriptReply(r);
        bad["persistent"] = false;
        refused(bad, notPersistent);
        // Continues from the object above, so here the field is absent instead of false. Both must
        // be refused alike.
        bad.remove("persistent");
        refused(bad, notPersistent);
        bad = scriptReply(r);
        // Persistent is true again here, so the expiry date alone contradicts a permanent script.
        bad["expires_at"] = "2026-02-01T00:00:00Z";
        refused(bad, notPersistent);
        // A number is no date at all, so the reply counts as malformed and gets a different
        // message from a real expiry.
        bad["expires_at"] = 12;
        refused(bad, QStringLiteral("لم يُرجع الخادم سكربت ربط صالحًا."));

        // The read path: an empty answer means no script; an answer for another router is refused.
        f.answer(QStringLiteral("get_router_pairing_script"), {});
        CORVANE_VERIFY_THROWS(run(f.service.readPairingScript(r)), RouterPairingScriptMissingException);
        QJsonObject foreign = scriptReply(r);
        foreign["router_id"] = "someone-else";
        f.answer(QStringLiteral("get_router_pairing_script"), foreign);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.readPairingScript(r)), StateError),
                 QStringLiteral("لم يؤكد الخادم هوية سكربت هذا الراوتر."));
        QJsonObject renamed = scriptReply(r);
        // The update must be confirmed with the name that was sent; a reply with status 200 and
        // another name is still a failure.
        renamed["display_name"] = "other";
        f.answer(QStringLiteral("update_router_registration_metadata"), renamed);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.service.updateRegistrationMetadata(r)), StateError),
                 QStringLiteral("لم يؤكد الخادم تحديث بيانات الراوتر."));

        // States: only lists count; rows without a router id are dropped; only true is online.
        f.fx.cloud.setRpcOverride(QStringLiteral("list_workspace_router_control"), [](const QJsonObject &) {
            return testbed::HttpResponse::json(
                200,
                R"([{"router_id":null,"online":true},{"router_id":"r1","online":"true"},{"router_id":"r2","online":true},5])");
        });
        const auto states = run(f.service.listStates());
        // Of the four entries, the one with a null id and the bare 5 are dropped. r1 stays but is
        // offline, because its flag is the text "true" and not a boolean; r2 is online.
        QCOMPARE(states.size(), 2);
        QVERIFY(!states[0].online);
        QVERIFY(states[1].online);
        // A single object in place of a list gives no states and no exception.
        f.answer(QStringLiteral("list_workspace_router_control"), {{"router_id", "r1"}});
        QVERIFY(run(f.service.listStates()).isEmpty());
    }

    // Host and user name are not part of the registration, so changing them needs no sync, while
    // TLS does. A change of generation is no sync question at all and throws.
    void metadataSync()
    {
        const ManagedRouter r = router(RouterOsGeneration::v7, 80);
        ManagedRouter::Changes host;
        host.host = QStringLiteral("10.9.9.9");
        host.username = QStringLiteral("other");
        QVERIFY(!needsRouterControlMetadataSync(r, r.copyWith(host, Timestamp::nowUtc())));
        ManagedRouter::Changes tls;
        tls.useTls = true;
        QVERIFY(needsRouterControlMetadataSync(r, r.copyWith(tls, Timestamp::nowUtc())));
        ManagedRouter::Changes generation;
        generation.generation = RouterOsGeneration::v6;
        QCOMPARE(CORVANE_VERIFY_THROWS(needsRouterControlMetadataSync(r, r.copyWith(generation, Timestamp::nowUtc())),
                                       StateError),
                 QStringLiteral("لا يمكن تغيير جيل الراوتر المرتبط؛ أضف راوترًا جديدًا لهذا الجيل."));

        // The counter runs on through both calls. The first leaves it at 2. In the second the
        // guard passes at 3 and throws at 4, so its first check succeeds and its second one must
        // be able to fail the whole call.
        int guards = 0;
        const auto ok = []() -> QCoro::Task<RouterPairingPackage> { co_return RouterPairingPackage{}; };
        run(withCurrentRouterPairingContext([&guards] { ++guards; }, ok));
        QCOMPARE(guards, 2);
        CORVANE_VERIFY_THROWS(run(withCurrentRouterPairingContext(
                                  [&guards] {
                                      if (++guards > 3)
                                          throw StateError(QStringLiteral("changed"));
                                  },
                                  ok)),
                              StateError);
    }
};

QTEST_GUILESS_MAIN(RouterControlServiceTest)
#include "tst_router_control_service.moc"
