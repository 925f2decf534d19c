/*
 * Exercises RouterRegistryController against a real SQLite file in a temporary directory, an
 * in-memory secure store and a hand-driven clock. Rows reach the controller in two ways: written
 * straight into the database, as sync would leave them, or passed through its own upsert. Results
 * are read back from the controller's list, the secure store and the database row. The fixture
 * hands over a database callback that can fail or wait on demand, so a test sets the scene, calls
 * start(), and may change the callback's behaviour afterwards.
 */
#include "core/clock.h"
#include "core/router/router_registry_controller.h"

#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "platform/secure_key_value_store.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// Stamp of the records. The fixture's clock starts 86400 seconds later, so a time set by the
// controller can't be mistaken for one the record brought along.
const Timestamp t0 = *Timestamp::parse(QStringLiteral("2024-05-01T08:30:00Z"));

// Holds the database back until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Qt does not remember an emission, so the coroutine must already be waiting when this is
    // called; an earlier call would leave it suspended.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

struct Fixture
{
    // Declared before the database because the file path comes from it. Members are destroyed in
    // reverse order, so the fixture drops its database reference before the directory is deleted.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> database =
        LocalAppDatabase::openNow(dir.filePath("corvane.sqlite3"), std::make_shared<SystemClock>());
    std::shared_ptr<platform::MemorySecureStore> secure = std::make_shared<platform::MemorySecureStore>();
    AppDataEvents events;
    QString workspaceId = QStringLiteral("ws-1");
    // Both flags are read each time the callback runs, not when the controller is built, so
    // changing them after start() affects the next request for the database.
    bool databaseFails = false;
    bool databaseWaits = false;
    Gate gate;
    // The program's time, apart from this computer's and from the records'.
    std::shared_ptr<test::ManualTime> time = std::make_shared<test::ManualTime>(t0.addSeconds(86400));
    // Declared last so that it is destroyed first: it holds a pointer to events and callbacks that
    // capture the fixture.
    std::unique_ptr<RouterRegistryController> registry;

    // The database namespace and workspaceId have to agree; a test that changes one must change
    // the other before start().
    Fixture() { database->setNamespace(workspaceId); }

    // Builds the controller and spins the event loop until loading() is false. Rows stored
    // beforehand are therefore in the list when it returns.
    RouterRegistryController &start()
    {
        registry = std::make_unique<RouterRegistryController>(
            [this]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
                if (databaseFails)
                    throw DatabaseError(QStringLiteral("disk I/O error"));
                if (databaseWaits)
                    co_await nextEmission(&gate, &Gate::opened);
                co_return std::shared_ptr<LocalAppDatabase>(database);
            },
            secure, &events, [this] { return workspaceId; }, time);
        // On a timeout QTRY_VERIFY executes a bare return, which would not compile in a function
        // returning a reference, hence the lambda. The failure is recorded, but start() still
        // carries on and returns the controller.
        [&] { QTRY_VERIFY(!registry->loading()); }();
        return *registry;
    }

    // A router_profile row as another device would have written it.
    void store(const QString &name, const QString &host, const QString &workspace,
               std::optional<Timestamp> lastConnectedAt = std::nullopt)
    {
        // The host under test goes in through copyWith, so create() sees a plain placeholder even
        // when the test wants a blank host in the row.
        auto router = ManagedRouter::create({.name = name, .host = "placeholder"}, t0)
                          .copyWith({.workspaceId = workspace, .host = host, .lastConnectedAt = lastConnectedAt}, t0);
        // The database is not given the events object, so a controller that is already running
        // learns of the row when the test calls notifyDataChanged().
        run(database->captureEntity("router_profile", router.id(), router.toSyncPayload()));
    }

    QStringList names() const
    {
        QStringList result;
        for (const auto &router : registry->routers())
            result.append(router.name());
        return result;
    }

    // Keeps a missing key (nullopt) apart from a key holding an empty string.
    std::optional<QString> stored(const QString &key) const
    {
        const auto &values = secure->snapshot();
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
};

} // namespace

class TestRouterRegistryController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Routers with a connection time come first, latest first: delta (t0 + 10 s), gamma (t0).
    // Alpha and beta never connected and follow by name. Alpha shows that a row with no workspace
    // is listed too, while a blank host or another workspace keeps a row out.
    void listsTheWorkspaceRoutersInOrder()
    {
        Fixture f;
        f.store("beta", "10.0.0.2", "ws-1");
        f.store("Alpha", "10.0.0.1", "");
        f.store("gamma", "10.0.0.3", "ws-1", t0);
        f.store("delta", "10.0.0.4", "ws-1", t0.addSeconds(10));
        f.store("blank host", "   ", "ws-1");
        f.store("elsewhere", "10.0.0.5", "ws-2");
        auto &registry = f.start();
        QCOMPARE(f.names(), (QStringList{"delta", "gamma", "Alpha", "beta"}));
        QCOMPARE(registry.lastError(), std::nullopt);
    }

    void clearsAStaleActiveRouter()
    {
        Fixture f;
        // A well-formed id that no stored router has. The first load must drop it from memory and
        // from the secure store as well.
        run(f.secure->write("cv_active_router_ws-1", "0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"));
        auto &registry = f.start();
        QCOMPARE(registry.activeRouterId(), std::nullopt);
        QVERIFY(!f.stored("cv_active_router_ws-1"));
    }

    void upsertStoresInTheCurrentWorkspace()
    {
        Fixture f;
        auto &registry = f.start();
        int localChanges = 0;
        QObject::connect(&f.events, &AppDataEvents::localChanges, [&] { ++localChanges; });
        QSignalSpy changed(&registry, &RouterRegistryController::changed);

        // The foreign workspace is there to be overwritten: upsert must file the router under the
        // current one, ws-1.
        const auto router =
            ManagedRouter::create({.name = "R", .host = "10.0.0.1"}, t0).copyWith({.workspaceId = "ws-9"}, t0);
        run(registry.upsert(router, QStringLiteral("secret")));
        QCOMPARE(registry.routers().size(), 1);
        QCOMPARE(registry.routers().first().workspaceId(), QStringLiteral("ws-1"));
        QCOMPARE(registry.routers().first().updatedAt(), f.time->now());
        QCOMPARE(registry.activeRouterId(), std::optional<QString>(router.id()));
        QCOMPARE(f.stored("cv_active_router_ws-1"), std::optional<QString>(router.id()));
        QCOMPARE(run(registry.passwordFor(router.id())), std::optional<QString>("secret"));
        // One save must announce exactly one local change, whereas the number of changed() signals
        // is left open.
        QCOMPARE(localChanges, 1);
        QVERIFY(changed.count() >= 1);

        // Empty passwords never replace a stored one.
        run(registry.upsert(router, QString()));
        run(registry.savePassword(router.id(), QString()));
        QVERIFY(run(registry.hasPassword(router.id())));

        // Without this step the connection time would equal the time of the save, and the checks
        // below could not tell them apart.
        f.time->advance(60000);
        run(registry.markConnected(registry.routers().first()));
        QCOMPARE(registry.routers().first().lastConnectedAt(), std::optional<Timestamp>(f.time->now()));
        QCOMPARE(registry.routers().first().updatedAt(), f.time->now());
        QVERIFY(!run(registry.hasPassword("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f")));
    }

    // The list going while a save waits for the database: the record and its
    // password are kept all the same, and nothing of the list is touched
    // after (the ASan build sees it); the save ends as cancelled.
    void aSaveOutlivesItsList()
    {
        Fixture f;
        f.start();
        // Set after start(), so the first load passes freely and the save is what gets held.
        f.databaseWaits = true;
        const auto router = ManagedRouter::create({.name = "R", .host = "10.0.0.1"}, t0);
        test::detail::Outcome<bool> saved;
        // QCoro tasks start running at once, so the save is already under way when the list is
        // destroyed on the next line.
        auto saving = test::detail::captureVoid(f.registry->upsert(router, QStringLiteral("secret")), &saved);
        f.registry.reset();
        f.gate.open();
        test::detail::spin(saved);
        QVERIFY(saved.error);
        // Rethrown to check the type: a different error would mean the save failed rather than
        // being cancelled.
        QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, std::rethrow_exception(saved.error));
        QVERIFY(f.database->getEntity(QStringLiteral("router_profile"), router.id()));
        QVERIFY(f.secure->snapshot().values().contains(QStringLiteral("secret")));
    }

    void removeClearsOnlyItsOwnState()
    {
        Fixture f;
        auto &registry = f.start();
        const auto first = ManagedRouter::create({.name = "first", .host = "10.0.0.1"}, t0);
        const auto second = ManagedRouter::create({.name = "second", .host = "10.0.0.2"}, t0);
        run(registry.upsert(first, QStringLiteral("pw-1")));
        run(registry.upsert(second, QStringLiteral("pw-2")));
        // The router saved last becomes the active one, so removing the first must leave this
        // choice alone.
        QCOMPARE(registry.activeRouterId(), std::optional<QString>(second.id()));

        run(registry.remove(first));
        QCOMPARE(f.names(), QStringList{"second"});
        QCOMPARE(registry.activeRouterId(), std::optional<QString>(second.id()));
        QVERIFY(!run(registry.hasPassword(first.id())));
        // Removal keeps the row and marks it deleted, so getEntity still finds it.
        QVERIFY(f.database->getEntity("router_profile", first.id())->deleted);

        run(registry.remove(second));
        QCOMPARE(registry.activeRouterId(), std::nullopt);
        QVERIFY(!f.stored("cv_active_router_ws-1"));
    }

    void usesTheLocalScopeWhileSignedOut()
    {
        Fixture f;
        // A blank id of two spaces counts as signed out. The router, the active-router key and the
        // password key then all use the scope "local".
        f.workspaceId = "  ";
        f.database->setNamespace("");
        auto &registry = f.start();
        const auto router = ManagedRouter::create({.name = "R", .host = "10.0.0.1"}, t0);
        run(registry.upsert(router, QStringLiteral("pw")));
        QCOMPARE(registry.routers().first().workspaceId(), QStringLiteral("local"));
        QCOMPARE(f.stored("cv_active_router_local"), std::optional<QString>(router.id()));
        QCOMPARE(f.stored("cv_router_password_local_" + router.id()), std::optional<QString>("pw"));
    }

    void refusesPasswordsForIdsItNeverMade()
    {
        Fixture f;
        auto &registry = f.start();
        // Ids become part of the secure store's keys. Writing under a malformed id throws, reading
        // one gives nothing, and neither may leave an entry behind.
        CORVANE_VERIFY_THROWS(run(registry.savePassword("../x", "pw")), ArgumentError);
        QCOMPARE(run(registry.passwordFor("x_y")), std::nullopt);
        QVERIFY(f.secure->snapshot().isEmpty());
    }

    void reloadsOnDataChangesAndReportsFailures()
    {
        Fixture f;
        auto &registry = f.start();
        QVERIFY(registry.routers().isEmpty());
        f.store("synced", "10.0.0.7", "ws-1");
        f.events.notifyDataChanged();
        // The notification starts a reload that finishes later, so the list is polled.
        QTRY_COMPARE(f.names(), QStringList{"synced"});

        f.databaseFails = true;
        // A failed reload does not throw: it reports the message through lastError(), ends loading
        // and leaves the previous list in place.
        run(registry.reload());
        QCOMPARE(registry.lastError(), std::optional<QString>("disk I/O error"));
        QCOMPARE(f.names(), QStringList{"synced"});
        QVERIFY(!registry.loading());

        registry.dispose();
        // The database works again, so a reload wrongly started after dispose() would succeed and
        // show "later" in the list.
        f.databaseFails = false;
        f.store("later", "10.0.0.8", "ws-1");
        f.events.notifyDataChanged();
        QCoreApplication::processEvents();
        QCOMPARE(f.names(), QStringList{"synced"});
    }
};

QTEST_GUILESS_MAIN(TestRouterRegistryController)
#include "tst_router_registry_controller.moc"
