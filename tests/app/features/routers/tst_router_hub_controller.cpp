/*
 * Drives the router hub's controller through its connect, edit, delete, import and sign-out flows
 * with a scripted dialog layer and a fake backend, and checks what reaches the backend and what
 * the person is told. Backend and presenter write to one shared log, so a test can compare the
 * order of steps across both with a single list. Answers to dialogs are set up before an action is
 * started, because the presenter hands them out as the controller asks. Most tests run a task to
 * its end with test::run, while the closing-page test starts an action, destroys the hub while a
 * dialog is held open and then releases the answer. The biometric test instead uses the app's own
 * backend over a fake platform service.
 */
#include "features/routers/router_hub_controller.h"

#include "core/errors.h"
#include "features/account/biometric_auth_service.h"
#include "features/routers/app_router_hub_backend.h"
#include "platform/fake/fake_plugins.h"
#include "platform/local_authentication.h"
#include "support/app_fixture.h"
#include "support/fake_router_hub_backend.h"
#include "support/test_support.h"

#include "core/signal_wait.h"

#include <QtTest>

#include <deque>

using namespace corvane;

namespace {

// The generation picks port and transport together: v7 gives REST on port 80, v6 gives the API on
// port 8728. Tests that need an unusual mix change one field afterwards with copyWith.
ManagedRouter makeRouter(const QString &name, RouterOsGeneration generation = RouterOsGeneration::v7)
{
    ManagedRouter::NewRouter fields;
    fields.name = name;
    fields.host = QStringLiteral("10.1.1.1");
    fields.port = generation == RouterOsGeneration::v7 ? 80 : 8728;
    fields.username = QStringLiteral("ops");
    fields.generation = generation;
    fields.transport = generation == RouterOsGeneration::v7 ? RouterOsTransport::rest : RouterOsTransport::api;
    return ManagedRouter::create(fields, Timestamp::nowUtc());
}

// Holds a dialog open until released.
class Hold : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// Answers the controller's dialogs from preset fields and records what it was shown. The log
// pointer is used without a check when copying or closing to the first page, so it must be set
// before the controller can reach those calls.
class FakePresenter : public RouterHubPresenter
{
public:
    // Points at the backend's own log, which lets a test see where a page change falls among
    // backend steps.
    QStringList *log = nullptr;
    // When null, dialogs answer without suspending; when set, password and delete dialogs wait for
    // its signal.
    Hold *hold = nullptr;
    // Answers are used front to back. An inner nullopt means cancel, while an engaged but empty
    // string means confirming with nothing typed. Once the queue runs out, further prompts answer
    // as cancelled, so a repeated prompt ends instead of hanging.
    std::deque<std::optional<QString>> typedPasswords;
    int passwordPrompts = 0;
    QStringList passwordReasons;
    bool confirm = true;
    std::optional<RouterEditorResult> editorResult;
    QStringList notices;
    QList<Notice> noticeKinds;
    // Stays empty until the hub is closed, which keeps "never closed" apart from "closed with
    // false".
    std::optional<bool> closedWith;

    // The router and reason are taken by value, so the coroutine frame holds its own copies while
    // the dialog is held open.
    QCoro::Task<std::optional<QString>> askPassword(ManagedRouter, QString reason) override
    {
        // Counted before the wait, so a prompt that is still open is already visible to the test.
        ++passwordPrompts;
        passwordReasons << reason;
        if (hold)
            co_await nextEmission(hold, &Hold::released);
        std::optional<QString> typed;
        if (!typedPasswords.empty()) {
            typed = typedPasswords.front();
            typedPasswords.pop_front();
        }
        co_return typed;
    }
    QCoro::Task<bool> confirmDelete(ManagedRouter) override
    {
        if (hold)
            co_await nextEmission(hold, &Hold::released);
        co_return confirm;
    }
    QCoro::Task<std::optional<RouterEditorResult>> openEditor(std::optional<ManagedRouter>, bool) override
    {
        std::optional<RouterEditorResult> copy = editorResult; // QCoro moves from a returned lvalue
        co_return copy;
    }
    void showNotice(const QString &text, Notice kind) override
    {
        notices << text;
        noticeKinds << kind;
    }
    void copyToClipboard(const QString &text) override { *log << QStringLiteral("copy ") + text; }
    void closeHub(bool result) override { closedWith = result; }
    void closeToFirstPage() override { *log << QStringLiteral("closeToFirst"); }
};

// Wires backend, presenter and controller together as either the gateway or the switcher. The hub
// is declared last and is therefore destroyed first, while the backend and presenter it points to
// are still alive. The gateway callback captures this, so a fixture has to stay where it was
// built.
struct Fixture
{
    test::FakeRouterHubBackend backend;
    FakePresenter presenter;
    QStringList scripts;
    std::unique_ptr<RouterHubController> hub;
    explicit Fixture(bool gateway)
    {
        presenter.log = &backend.log;
        RouterHubController::Options options;
        // The switcher closes itself after connecting; the gateway stays open.
        options.popOnConnect = !gateway;
        // Only the gateway gets this callback, so "script" entries appear in the log only for
        // gateway fixtures.
        if (gateway)
            options.onRouterAdded = [this](ManagedRouter router) -> QCoro::Task<void> {
                backend.log << QStringLiteral("script ") + router.name();
                co_return;
            };
        // Held by pointer so that a test can destroy the controller early while backend and
        // presenter live on.
        hub = std::make_unique<RouterHubController>(&backend, &presenter, options);
    }
};

} // namespace

class TestRouterHubController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unsupportedControlModeIsRefusedBeforeAskingForAPassword()
    {
        Fixture f(true);
        // REST on port 80 with TLS switched on is the combination refused here.
        const ManagedRouter router = makeRouter("r").copyWith({.useTls = true}, Timestamp::nowUtc());
        test::run(f.hub->connectTask(router));
        QCOMPARE(f.presenter.passwordPrompts, 0);
        QCOMPARE(f.presenter.notices,
                 QStringList{"اختر خدمة التحكم المعتمدة ومنفذها صراحةً من إعدادات الراوتر قبل الاتصال."});
        QVERIFY(!f.hub->connecting());
    }

    void cancelledOrEmptyPasswordStoresNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("empty") << false;
    }
    void cancelledOrEmptyPasswordStoresNothing()
    {
        QFETCH(bool, cancel);
        Fixture f(true);
        // Cancel queues nullopt and empty queues a present but blank string; both must end the
        // same way.
        f.presenter.typedPasswords.push_back(cancel ? std::nullopt : std::optional<QString>(QString()));
        test::run(f.hub->connectTask(makeRouter("r")));
        // An empty log shows more than that nothing was saved: no connection was even tried.
        QVERIFY(f.backend.log.isEmpty());
        QVERIFY(!f.hub->connecting());
    }

    void typedPasswordIsKeptOnlyAfterSuccess()
    {
        Fixture f(false);
        f.backend.acceptedPasswords = {QStringLiteral("right")};
        f.presenter.typedPasswords = {QStringLiteral("wrong"), QStringLiteral("right")};
        const ManagedRouter router = makeRouter("r");
        test::run(f.hub->connectTask(router));
        // The refused password is asked again, with the router's reason, never stored.
        QCOMPARE(f.presenter.passwordPrompts, 2);
        // The first prompt has no reason because nothing has failed yet; the second carries the
        // text for the refusal of "wrong".
        QCOMPARE(
            f.presenter.passwordReasons,
            (QStringList{QString(), QStringLiteral("بيانات الدخول غير صحيحة أو صلاحية REST API غير متاحة للحساب.")}));
        // The save follows the successful connect and comes before the router is marked connected.
        // No save entry follows "connect wrong".
        QCOMPARE(f.backend.log,
                 (QStringList{"connect wrong", "connect right", "savePassword right", "markConnected r"}));
        QCOMPARE(f.presenter.closedWith, std::optional<bool>(true));
        QVERIFY(f.presenter.notices.isEmpty());
    }

    // The stored password is tried without a prompt, so the single prompt counted here is the one
    // after its refusal. Cancelling it leaves "old" in place and ends in a connection failure
    // notice, with the hub still open.
    void storedPasswordRefusedAsksAgainAndCancelKeepsTheOldOne()
    {
        Fixture f(true);
        const ManagedRouter router = makeRouter("r", RouterOsGeneration::v6);
        f.backend.passwords.insert(router.id(), QStringLiteral("old"));
        f.backend.failure = {};
        f.presenter.typedPasswords = {std::nullopt};
        // v6 refusals carry API-AUTH, which the API client's failure classifies.
        const RouterOsException refused(QStringLiteral("bad"),
                                        QVariantMap{{QStringLiteral("code"), QStringLiteral("API-AUTH")}});
        QVERIFY(RouterHubController::isAuthenticationFailure({refused.message(), refused.code(), refused.kind()}));
        test::run(f.hub->connectTask(router));
        QCOMPARE(f.presenter.passwordPrompts, 1);
        QVERIFY2(!f.presenter.passwordReasons.value(0).isEmpty(), "the dialog says why it came back");
        QCOMPARE(f.backend.passwords.value(router.id()), QStringLiteral("old"));
        QCOMPARE(f.presenter.noticeKinds,
                 QList<RouterHubPresenter::Notice>{RouterHubPresenter::Notice::connectionFailure});
        QVERIFY(!f.presenter.closedWith);
    }

    // An unreachable router is not a matter of credentials, so one prompt is followed by a notice
    // and no second prompt.
    void otherFailuresShowTheLastErrorAndDoNotAskAgain()
    {
        Fixture f(true);
        f.backend.relayDown = true;
        f.presenter.typedPasswords = {QStringLiteral("p")};
        test::run(f.hub->connectTask(makeRouter("r")));
        QCOMPARE(f.presenter.passwordPrompts, 1);
        QCOMPARE(f.presenter.notices, QStringList{"الراوتر غير متصل بالخادم."});
        QVERIFY(!f.backend.passwords.contains(f.backend.stored.value(0).id()));
        // Joining the log lets one search catch a save of whatever password, since the entry
        // carries the password after its name.
        QVERIFY(!f.backend.log.join(',').contains("savePassword"));
    }

    void newRouterSavedAndConnectedInTheGateway()
    {
        Fixture f(true);
        // The spaces around the password are deliberate: it must reach the backend untrimmed. In
        // "connect  s3cret " the first space separates the entry's parts and the second belongs to
        // the password.
        f.backend.acceptedPasswords = {QStringLiteral(" s3cret ")};
        RouterEditorModel editor;
        editor.setText(RouterEditorModel::Field::name, QStringLiteral("Main"));
        editor.setText(RouterEditorModel::Field::password, QStringLiteral(" s3cret "));
        f.presenter.editorResult = editor.save(true, Timestamp::nowUtc());
        QVERIFY(f.presenter.editorResult);
        test::run(f.hub->openEditorTask(std::nullopt));
        // The router is stored and synced and its script step done before the connection is tried,
        // so a failed connect would come after the router is already kept.
        QCOMPARE(f.backend.log, (QStringList{"upsert Main pw= s3cret ", "sync router-save", "script Main",
                                             "connect  s3cret ", "savePassword  s3cret ", "markConnected Main"}));
        QVERIFY(!f.presenter.closedWith); // the gateway does not close; the root swaps pages
    }

    // With no connection requested, the password is stored together with the router instead of
    // waiting for a success. The backend is not ready, and no sync entry appears.
    void saveOnlyKeepsThePasswordAtOnce()
    {
        Fixture f(true);
        f.backend.ready = false;
        RouterEditorModel editor;
        editor.setText(RouterEditorModel::Field::password, QStringLiteral("pw"));
        f.presenter.editorResult = editor.save(false, Timestamp::nowUtc());
        test::run(f.hub->openEditorTask(std::nullopt));
        // No name was entered, and the router comes out named 192.168.88.1.
        QCOMPARE(f.backend.log, (QStringList{"upsert 192.168.88.1 pw=pw", "script 192.168.88.1"}));
    }

    void editInTheSwitcherUpdatesCloudMetadataAndARefusalSavesNothing()
    {
        Fixture f(false);
        const ManagedRouter router = makeRouter("old");
        f.backend.stored = {router};
        RouterEditorModel editor(router, true);
        editor.setText(RouterEditorModel::Field::name, QStringLiteral("new"));
        f.presenter.editorResult = editor.save(false, Timestamp::nowUtc());
        test::run(f.hub->openEditorTask(router));
        // The cloud metadata goes first and the local store second, which is what lets a refusal
        // leave the local router as it was. The upsert entry has no password part because the
        // editor's password was not touched.
        QCOMPARE(f.backend.log, (QStringList{"metadata new", "upsert new", "sync router-save"}));

        f.backend.log.clear();
        f.backend.metadataRefusal = QStringLiteral("لا يمكن تغيير جيل الراوتر المرتبط؛ أضف راوترًا جديدًا لهذا الجيل.");
        // The same editor result serves again, since the presenter hands out a copy each time.
        test::run(f.hub->openEditorTask(router));
        QCOMPARE(f.backend.log, QStringList{"metadata new"});
        QCOMPARE(f.presenter.notices.last(),
                 QStringLiteral(
                     "تعذر تحديث بيانات الراوتر: لا يمكن تغيير جيل الراوتر المرتبط؛ أضف راوترًا جديدًا لهذا الجيل."));
    }

    // Another device changed the router's user while the editor was open:
    // the save keeps it and takes the editor's new name.
    void anEditGoesOverTheRouterAsStoredNow()
    {
        Fixture f(false);
        const ManagedRouter router = makeRouter("old");
        // The stored router has user "admin2" under the same id, while the editor below is opened
        // on the older copy whose user is "ops".
        f.backend.stored = {router.copyWith({.username = QStringLiteral("admin2")}, Timestamp::nowUtc())};
        RouterEditorModel editor(router, true);
        editor.setText(RouterEditorModel::Field::name, QStringLiteral("new"));
        f.presenter.editorResult = editor.save(false, Timestamp::nowUtc());
        test::run(f.hub->openEditorTask(router));
        // One entry with the original id means the edit replaced the router and did not add a
        // second one.
        QCOMPARE(f.backend.stored.size(), 1);
        QCOMPARE(f.backend.stored.first().name(), QStringLiteral("new"));
        QCOMPARE(f.backend.stored.first().username(), QStringLiteral("admin2"));
        QCOMPARE(f.backend.stored.first().id(), router.id());
    }

    // The hub words failures through the one table: a cloud refusal of an
    // awaited step and one escaping a started action both show its text.
    void cloudFailuresShowTheTableText()
    {
        const QString policy = QStringLiteral(
            "تعذر إنشاء مساحة المزامنة بسبب إعدادات Supabase. شغّل ملف "
            "supabase/migrations/202607220002_workspace_rls_hotfix.sql من SQL Editor ثم سجّل الدخول مجددًا.");
        Fixture f(false);
        const ManagedRouter router = makeRouter("old");
        f.backend.stored = {router};
        RouterEditorModel editor(router, true);
        editor.setText(RouterEditorModel::Field::name, QStringLiteral("new"));
        f.presenter.editorResult = editor.save(false, Timestamp::nowUtc());
        f.backend.metadataFailure =
            CloudException(QStringLiteral("new row violates row-level security policy (code: 42501, status: 403)"), 403,
                           QStringLiteral("42501"));
        // This failure is thrown inside a step the task awaits, so the notice carries the step's
        // prefix before the table's text.
        test::run(f.hub->openEditorTask(router));
        QCOMPARE(f.presenter.notices.last(), QStringLiteral("تعذر تحديث بيانات الراوتر: ") + policy);

        f.backend.removeFailure = CloudException(QStringLiteral("Too many requests (status: 429)"), 429);
        // Started without a task to wait on, so the notice is polled for. The presenter confirms
        // deletions by default, which lets it reach the failing removal.
        f.hub->deleteRouter(router);
        QTRY_COMPARE(f.presenter.notices.last(),
                     QStringLiteral("تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد إرسال رمز التحقق."));
    }

    // Disconnecting forgets the stored profile and its password too.
    void deletingTheConnectedRouterDisconnectsFirst()
    {
        Fixture f(false);
        const ManagedRouter router = makeRouter("r");
        f.backend.stored = {router};
        // Matching the connected id is what brings the disconnect step in before the removal.
        f.backend.connected = router.id();
        test::run(f.hub->deleteTask(router));
        QCOMPARE(f.backend.log, (QStringList{"disconnect 1", "remove r", "sync router-delete"}));
        f.backend.log.clear();
        // A declined confirmation must leave no entry at all, not even a disconnect.
        f.presenter.confirm = false;
        test::run(f.hub->deleteTask(router));
        QVERIFY(f.backend.log.isEmpty());
    }

    void importAndSignOutRunTheirStepsInOrder()
    {
        Fixture f(true);
        const ConnectionProfile profile(QStringLiteral("10.9.9.9"), 8728, QStringLiteral("admin"), QStringLiteral("pw"),
                                        std::nullopt, RouterOsGeneration::v6, RouterOsTransport::api);
        test::run(f.hub->importLegacyTask(profile));
        // The imported profile has no name of its own and is stored under a fixed one. The old
        // connection is dropped only after the router has been saved, synced and passed to the
        // script step.
        QCOMPARE(f.backend.log, (QStringList{"upsert الراوتر السابق pw=pw", "sync router-import",
                                             "script الراوتر السابق", "disconnect 1"}));
        QCOMPARE(f.backend.stored.first().host(), QStringLiteral("10.9.9.9"));
        f.backend.log.clear();
        test::run(f.hub->signOutTask(false));
        // The VPN stops before the router connection and the account are closed, and the page
        // change comes last.
        QCOMPARE(f.backend.log, (QStringList{"vpn stop", "disconnect 0", "account 0", "closeToFirst"}));
    }

    // The page closes while a password or a deletion is asked: the answer
    // that comes after reaches nothing, and nothing is stored or removed.
    void hubGoingWhileItAsksStopsQuietly()
    {
        for (const bool deleting : {false, true}) {
            Fixture f(false);
            Hold hold;
            f.presenter.hold = &hold;
            f.presenter.typedPasswords = {QStringLiteral("right")};
            f.backend.acceptedPasswords = {QStringLiteral("right")};
            const ManagedRouter router = makeRouter("r");
            f.backend.stored = {router};
            // The started forms return at once; running the tasks to their end would block,
            // because the dialog stays open until the signal below.
            if (deleting)
                f.hub->deleteRouter(router);
            else
                f.hub->connectRouter(router);
            // The wait matters only for the connect case; for a deletion the condition holds at
            // once.
            QTRY_VERIFY(f.hub->connecting() || deleting);
            // The hub must go before the signal is emitted. Backend and presenter outlive it, so a
            // late answer that still had an effect would show in the log, the notices or the
            // stored list.
            f.hub.reset();
            Q_EMIT hold.released();
            // Gives any queued continuation its chance to run before the checks.
            QCoreApplication::processEvents();
            QCOMPARE(f.backend.log, QStringList());
            QVERIFY(f.presenter.notices.isEmpty());
            QCOMPARE(f.backend.stored.size(), 1);
        }
    }

    // Newest first, by last connection or else last update. Relative to t0, c counts as 100
    // seconds from its connection and not 10 from its update, b as 50, and a and d as 0. The tie
    // between a and d keeps their input order, giving c, b, a, d.
    void orderUsesLastConnectionElseLastUpdate()
    {
        const Timestamp t0 = Timestamp::fromMilliseconds(1700000000000);
        ManagedRouter a = ManagedRouter::create({.name = "a", .host = "h"}, t0);
        ManagedRouter b = ManagedRouter::create({.name = "b", .host = "h"}, t0.addSeconds(50));
        ManagedRouter c = ManagedRouter::create({.name = "c", .host = "h"}, t0)
                              .copyWith({.lastConnectedAt = t0.addSeconds(100)}, t0.addSeconds(10));
        ManagedRouter d = ManagedRouter::create({.name = "d", .host = "h"}, t0);
        QStringList names;
        for (const ManagedRouter &r : RouterHubController::orderedRouters({a, b, c, d}))
            names << r.name();
        QCOMPARE(names, (QStringList{"c", "b", "a", "d"}));
    }

    // The hub asks the person at the machine through the account's one
    // biometric check: its texts and its rules, not a copy of them.
    void hubBiometricCheckIsTheAccountsOwn_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        using Result = platform::LocalAuthentication::Result;
        QTest::newRow("passed") << true << int(Result::Authenticated) << true << QString();
        // The fake would answer Authenticated here, so the false outcome shows that availability
        // decides first.
        QTest::newRow("no hardware") << false << int(Result::Authenticated) << false
                                     << QStringLiteral("البصمة أو Windows Hello غير مفعّلة على هذا الجهاز. أضف بصمة أو "
                                                       "PIN من إعدادات النظام أولًا.");
        QTest::newRow("locked out") << true << int(Result::LockedOut) << false
                                    << BiometricAuthService::messageForCode(QStringLiteral("biometricLockout"),
                                                                            std::nullopt);
    }
    void hubBiometricCheckIsTheAccountsOwn()
    {
        QFETCH(bool, available);
        QFETCH(int, result);
        test::AppFixture f;
        // The static cast relies on the fixture's platform holding the fake implementation.
        auto check = std::static_pointer_cast<platform::FakeLocalAuthentication>(
            f.platform.get<platform::LocalAuthentication>());
        QVERIFY(check);
        check->available = available;
        check->result = platform::LocalAuthentication::Result(result);
        AppRouterHubBackend backend(f.container);
        QCOMPARE(test::run(backend.biometricSupported()), available);
        QTEST(test::run(backend.authenticateBiometric(BiometricAuthService::enableReason)), "verified");
        // A check that passed leaves no error, which is turned into an empty string to match the
        // "passed" row.
        QTEST(backend.biometricLastError().value_or(QString()), "error");
        // Where the check is available, the system prompt must appear exactly once and with the
        // account's own reason.
        if (available)
            QCOMPARE(check->reasons, QStringList{BiometricAuthService::enableReason});
    }
};

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestRouterHubController)
#include "tst_router_hub_controller.moc"
