// A router added on one installation, with "save and connect", reaches the
// other one together with its password: the other never holds the router
// without it, even while the first one is still connecting.
#include "core/auth/router_secret_keys.h"
#include "core/data/app_data_events.h"
#include "core/router/router_registry_controller.h"
#include "core/signal_wait.h"
#include "core/sync/sync_controller.h"
#include "features/routers/router_editor_model.h"
#include "features/routers/router_hub_controller.h"
#include "main/app_composition.h"
#include "platform/secure_key_value_store.h"
#include "support/fake_router_hub_backend.h"
#include "support/sync_installation.h"
#include "support/test_support.h"
#include "support/two_installations.h"

#include <QtTest>

using namespace corvane;

namespace {

const QString ownerEmail = QStringLiteral("owner@corvane.test");
// This signs both installations into the account; the router's own password is the separate
// "s3cret" used further down.
const QString accountPassword = QStringLiteral("correct horse battery");

// One installation with its router list, as the application builds it.
struct Installation : test::SyncInstallation
{
    Installation(const QString &root, test::CloudFixture &fixture, const std::shared_ptr<test::ManualTime> &time)
        : SyncInstallation(root, fixture, ownerEmail, time, time)
    {
        // The database provider captures this pointer by value, while the workspace callback reads
        // the member through this, at each call. The registry can therefore be built before signIn
        // has set a workspace, but the Installation must stay at its address.
        auto db = database;
        registry = std::make_unique<RouterRegistryController>(
            [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, secureStore, events.get(),
            [this] { return workspace; }, controller->clock());
    }
    void signIn(test::CloudFixture &fixture, const QString &workspaceId)
    {
        // Set before the base signs in, so that a registry call made during sign-in already sees
        // the new workspace.
        workspace = workspaceId;
        SyncInstallation::signIn(fixture, accountPassword, workspaceId);
    }
    // Reads the secure store directly instead of asking the registry, so the test sees what was
    // really written. The key is built from the workspace and the router id, so call it only after
    // signIn.
    std::optional<QString> storedPassword(const QString &routerId) const
    {
        return test::run(secureStore->read(*RouterSecretKeys::password(RouterSecretKeys::scope(workspace), routerId)));
    }

    QString workspace;
    // Declared after workspace and so destroyed before it, because its callback reads that member.
    std::unique_ptr<RouterRegistryController> registry;
};

// The signal keeps no state: an emission counts only for a coroutine already waiting on it.
class Release : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// The hub's way to the installation's own router list and sync; the router
// answers only once the test releases it.
class Backend : public test::FakeRouterHubBackend
{
public:
    // Both are kept as references, so the device and the release must outlive the backend.
    Backend(Installation &device, Release &release)
        : m_device(device)
        , m_release(release)
    {}
    QList<ManagedRouter> routers() const override { return m_device.registry->routers(); }
    QCoro::Task<std::optional<QString>> passwordFor(QString id) override
    {
        return m_device.registry->passwordFor(std::move(id));
    }
    QCoro::Task<bool> hasPassword(QString id) override { return m_device.registry->hasPassword(std::move(id)); }
    QCoro::Task<void> savePassword(QString id, QString password) override
    {
        return m_device.registry->savePassword(std::move(id), std::move(password));
    }
    QCoro::Task<void> upsert(ManagedRouter router, std::optional<QString> password) override
    {
        return m_device.registry->upsert(std::move(router), std::move(password));
    }
    QCoro::Task<void> markConnected(ManagedRouter router) override
    {
        return m_device.registry->markConnected(std::move(router));
    }
    // Runs the device's real sync controller, so a sync the hub asks for does go to the cloud.
    QCoro::Task<void> syncNow(QString reason) override { return m_device.controller->syncNow(std::move(reason)); }
    // Raises the flag before it suspends, which tells the test that the hub has got as far as
    // connecting. The profile and id are taken by value and so survive the wait. The connection
    // succeeds only if the profile carries "s3cret".
    QCoro::Task<bool> connect(ConnectionProfile profile, QString id, QString) override
    {
        connecting = true;
        co_await nextEmission(&m_release, &Release::released);
        connected = id;
        co_return profile.password() == QStringLiteral("s3cret");
    }
    bool connecting = false;

private:
    Installation &m_device;
    Release &m_release;
};

// Answers the hub without a user: the editor returns the prepared result, and the password and
// delete questions are declined.
class Presenter : public RouterHubPresenter
{
public:
    // Fill this before the hub opens the editor; left empty, the editor returns nothing.
    std::optional<RouterEditorResult> editorResult;
    QCoro::Task<std::optional<QString>> askPassword(ManagedRouter, QString) override { co_return std::nullopt; }
    QCoro::Task<bool> confirmDelete(ManagedRouter) override { co_return false; }
    QCoro::Task<std::optional<RouterEditorResult>> openEditor(std::optional<ManagedRouter>, bool) override
    {
        std::optional<RouterEditorResult> copy = editorResult;
        co_return copy;
    }
    void showNotice(const QString &, Notice) override {}
    void copyToClipboard(const QString &) override {}
    void closeHub(bool) override {}
    void closeToFirstPage() override {}
};

} // namespace

class TestSyncRouterPassword : public QObject, test::TwoInstallations<Installation>
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerFeatures(); }
    void init()
    {
        startTwo(ownerEmail, accountPassword);
        QVERIFY(runUntil([] { return true; }));
    }
    void cleanup() { stopTwo(); }

    void aRouterSavedAndConnectedArrivesWithItsPassword()
    {
        Release release;
        Backend backend(*m_a, release);
        Presenter presenter;
        RouterHubController hub(&backend, &presenter, {});
        RouterEditorModel editor;
        editor.setText(RouterEditorModel::Field::name, QStringLiteral("Main"));
        editor.setText(RouterEditorModel::Field::password, QStringLiteral("s3cret"));
        presenter.editorResult = editor.save(true, Timestamp::nowUtc());
        QVERIFY(presenter.editorResult);
        // The id comes from the saved result and is what finds the same router on the other
        // device.
        const QString id = presenter.editorResult->router.id();

        bool ended = false;
        // The coroutine reaches its captures through this closure, so the closure needs a name
        // that lives until the task ends.
        auto saving = [&]() -> QCoro::Task<void> {
            co_await hub.openEditorTask(std::nullopt);
            ended = true;
        };
        // The task is held, not awaited: it stops inside connect until the release, and the checks
        // below must run during that pause.
        auto running = saving();
        // While the first installation still waits for the router, the
        // other one has it, and with it its password.
        QVERIFY(runUntil([&] { return backend.connecting && m_b->router(id).has_value(); }));
        // Compared once, without waiting: the password must already be there when the router is
        // first seen, not some time later.
        QCOMPARE(m_b->storedPassword(id), std::optional<QString>(QStringLiteral("s3cret")));

        // Emitted only now that connecting is true, so the backend is already waiting for it.
        Q_EMIT release.released();
        // Lets the event loop finish the task before the locals it refers to go out of scope.
        QTRY_VERIFY(ended);
        QCOMPARE(m_a->storedPassword(id), std::optional<QString>(QStringLiteral("s3cret")));
    }
};

QTEST_GUILESS_MAIN(TestSyncRouterPassword)
#include "tst_sync_router_password.moc"
