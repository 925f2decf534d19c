// Router password records that this device cannot open, repaired against the
// simulated cloud: with the previous account password, by replacing one
// router's record, and refused when the cloud denies writing or the account
// changed since the screen opened.
#include "features/account/vault_recovery_workflow.h"
#include "features/account/ui/vault_recovery_screen.h"

#include "core/clock.h"
#include "core/auth/router_credential_vault.h"
#include "core/auth/router_secret_keys.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/sync/sync_settings_store.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/declined_question.h"
#include "support/manual_time.h"
#include "support/test_support.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString email = QStringLiteral("vault@corvane.test");
const QString password = QStringLiteral("current-account-pw");

// Answers the replace question without a screen and notes each router name it was asked about, so
// a test can count the questions. The list must outlive the task.
VaultRecoveryWorkflow::Confirmation answer(bool yes, QStringList *asked)
{
    return [yes, asked](QString name) -> QCoro::Task<bool> {
        asked->append(name);
        co_return yes;
    };
}

} // namespace

class TestVaultRecoveryWorkflow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::CloudFixture> m_fixture;
    std::shared_ptr<platform::MemorySecureStore> m_secure;
    std::shared_ptr<LocalAppDatabase> m_database;
    std::shared_ptr<SyncController> m_sync;
    // Filled in by seedUser() during init; router payloads and secret keys are built from it, so
    // helpers may run only after that.
    QString m_workspace;
    QString m_user;

    // Writes the router profile straight into the local database. An empty name leaves the key out
    // of the payload, which is how a test gets a router without a name. Calling it again with the
    // same id and the deleted flag marks that router as deleted.
    void addRouter(const QString &id, const QString &name, bool deleted = false)
    {
        QJsonObject payload{{QStringLiteral("id"), id}, {QStringLiteral("workspaceId"), m_workspace}};
        if (!name.isEmpty())
            payload.insert(QStringLiteral("name"), name);
        m_database->captureEntityNow(QStringLiteral("router_profile"), id, payload, std::nullopt, deleted);
    }

    // Records of another device, sealed under an earlier account password.
    void sealElsewhere(const QString &accountPassword, const QStringList &routers)
    {
        // A store of its own keeps these secrets out of m_secure. Otherwise this device would hold
        // the router passwords itself and the records would not stand for another device's.
        auto secure = std::make_shared<platform::MemorySecureStore>();
        RouterCredentialVault other(secure);
        const QString scope = RouterSecretKeys::scope(m_workspace);
        for (const QString &id : routers) {
            const QString key = RouterSecretKeys::password(scope, id).value_or(QString());
            QVERIFY(!key.isEmpty());
            const QString secret = QStringLiteral("pw-") + id;
            // The secrets have to be in the store before capture() runs, since that call seals
            // what it finds there into the database.
            run(secure->write(key, secret));
        }
        // The user is the real one, so the account password is the one thing that differs from
        // what this device signed in with.
        run(other.unlockWithPassword(accountPassword, m_user));
        // The store is new on each call, so the count covers just the routers passed in now: two
        // routers give 2, and a later call with one more gives 1, not 3.
        QCOMPARE(run(other.capture(*m_database)), static_cast<int>(routers.size()));
    }

private Q_SLOTS:
    // Once for the whole class; the tests that build a screen or a controller rely on the features
    // being registered.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        // The temporary directory is shared by all tests of the object, so each one gets a
        // numbered folder in it (/1, /2 and so on) and starts with an empty database and empty
        // preferences.
        static int serial = 0;
        const QString root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_fixture = std::make_unique<test::CloudFixture>();
        m_user = m_fixture->seedUser(email, password, &m_workspace);
        // The same store serves the vault, the sync settings and the controller below, so they see
        // each other's entries as they would on one device.
        m_secure = std::make_shared<platform::MemorySecureStore>();
        m_database = LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), std::make_shared<SystemClock>());
        auto preferences = std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json"));
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        std::shared_ptr<SupabaseSyncService> service = m_fixture->service();
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(m_secure);
        auto db = m_database;
        // The lambda holds its own shared pointer instead of reading the member, so the database
        // stays open for the controller even after m_database is reset.
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
        deps.events = std::make_shared<AppDataEvents>();
        deps.settingsStore = std::make_shared<SyncSettingsStore>(m_secure);
        deps.loginSecurity =
            std::make_shared<LoginSecurityService>(m_fixture->factory(), std::make_shared<SystemClock>());
        deps.secureStore = m_secure;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = std::make_shared<test::ManualTime>();
        deps.defaultUrl = m_fixture->settingsFor(email).url;
        deps.defaultPublishableKey = m_fixture->settingsFor(email).publishableKey;
        // The controller takes its clock from the service it syncs with, so both work from the
        // same time.
        m_sync = std::make_shared<SyncController>(deps, service->clock());
        // Signing in has to wait until the controller has finished its own start.
        run(m_sync->whenInitialized());
        auto settings = m_fixture->settingsFor(email);
        settings.workspaceId = m_workspace;
        // Sign-in takes two steps, as for a user: the password opens a challenge, then the code
        // the simulated cloud last issued for this address completes it. The code exists only
        // after the first step.
        const QString challenge = run(m_sync->beginLoginVerification(password, settings));
        run(m_sync->completeLoginVerification(challenge, m_fixture->cloud.lastCode(email), password, settings));
        QVERIFY(m_sync->connected());
        // Signing in can start a sync. Waiting for it to end keeps it from running into the
        // records a test is about to add.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sync->syncRunning(), 20000);
    }

    void cleanup()
    {
        // The pointer is empty if init stopped before building the controller. A running sync
        // still uses the cloud and the database, so it has to end before either is released.
        if (m_sync)
            QTRY_VERIFY_WITH_TIMEOUT(!m_sync->syncRunning(), 20000);
        // The controller goes first because it works on the fixture's service and on the database.
        m_sync.reset();
        m_fixture.reset();
        m_database.reset();
    }

    void recoversWithThePreviousPassword()
    {
        addRouter(QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower A"));
        addRouter(QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f"), QString());
        sealElsewhere(QStringLiteral("old-account-pw"), {QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"),
                                                         QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f")});
        // A record whose router was deleted is neither counted nor listed.
        addRouter(QStringLiteral("0c6f5c1e-3333-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Gone"));
        // Sealed while the router still exists and deleted afterwards, which leaves a record
        // behind with no live router.
        sealElsewhere(QStringLiteral("old-account-pw"), {QStringLiteral("0c6f5c1e-3333-4c5e-9f60-7a8b9c0d1e2f")});
        addRouter(QStringLiteral("0c6f5c1e-3333-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Gone"), true);

        VaultRecoveryWorkflow recovery(m_sync);
        QVERIFY(run(recovery.refresh()));
        QCOMPARE(recovery.records().size(), 2);
        QStringList names;
        for (const auto &record : recovery.records())
            names.append(record.name);
        names.sort();
        // The router without a name is listed under its id. Sorting makes the check independent of
        // the list's order; the id comes first because "0" sorts before "T".
        QCOMPARE(names,
                 (QStringList{QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower A")}));
        QVERIFY(recovery.selected());

        // The same workflow is given an empty, a wrong and then the right password, so each
        // refusal must leave it usable and the records in place.
        QVERIFY(!run(recovery.recover(QString())));
        QCOMPARE(recovery.message(), QStringLiteral("أدخل كلمة الحساب السابقة بعد تسجيل الدخول."));
        QVERIFY(!run(recovery.recover(QStringLiteral("guess"))));
        QCOMPARE(recovery.message(), QStringLiteral("لم تفتح هذه الكلمة أي سجل. لم تتغير الخزنة."));
        QVERIFY(run(recovery.recover(QStringLiteral("old-account-pw"))));
        // Just the opening word is compared, which leaves the rest of the message free to vary.
        QVERIFY(recovery.message()->startsWith(QStringLiteral("استُرد ")));
        QVERIFY(recovery.records().isEmpty());
        // With no records left the selection must be empty too, not point at a router that has
        // been repaired.
        QVERIFY(!recovery.selected());
    }

    void replacesOneRoutersRecord()
    {
        addRouter(QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower A"));
        addRouter(QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower B"));
        sealElsewhere(QStringLiteral("lost-pw"), {QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"),
                                                  QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f")});
        VaultRecoveryWorkflow recovery(m_sync);
        QVERIFY(run(recovery.refresh()));
        QCOMPARE(recovery.records().size(), 2);
        QStringList asked;
        // Refused before the question is put. The count of 1 after the next attempt proves it,
        // since that attempt asks once itself.
        QVERIFY(!run(recovery.replace(QString(), answer(true, &asked))));
        QCOMPARE(recovery.message(), QStringLiteral("اختر الراوتر وأدخل كلمة مروره الحالية."));
        // The refresh has already selected a router. Its id is copied now because the selection
        // moves on after the replacement.
        const QString first = *recovery.selected();
        QVERIFY(!run(recovery.replace(QStringLiteral("typed"), answer(false, &asked))));
        QCOMPARE(asked.size(), 1);
        // A "no" keeps both records, so the following attempt starts from the same state.
        QCOMPARE(recovery.records().size(), 2);
        QVERIFY(run(recovery.replace(QStringLiteral("typed"), answer(true, &asked))));
        QCOMPARE(recovery.message(), QStringLiteral("حُفظت كلمة الراوتر المختار وزومنت."));
        QCOMPARE(recovery.records().size(), 1);
        // Exactly the selected record was replaced, and the selection has moved to the remaining
        // one, ready for another repair.
        QVERIFY(recovery.records().first().routerId != first);
        QCOMPARE(recovery.selected(), recovery.records().first().routerId);
    }

    // The screen closes while it asks before replacing a record: the answer
    // reaches nothing, the action ends as cancelled and the record stays.
    void screenGoingWhileItAsksReplacesNothing()
    {
        addRouter(QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower A"));
        sealElsewhere(QStringLiteral("lost-pw"), {QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f")});
        // Held by pointer so that the callback below can destroy the workflow while its own
        // replace() is waiting for the answer.
        auto recovery = std::make_unique<VaultRecoveryWorkflow>(m_sync);
        QVERIFY(run(recovery->refresh()));
        QCOMPARE(recovery->records().size(), 1);
        // Says yes after the workflow is gone: the agreement itself must not be enough to go on.
        const auto closeAndAgree = [&recovery](QString) -> QCoro::Task<bool> {
            recovery.reset();
            co_return true;
        };
        bool cancelled = false;
        try {
            run(recovery->replace(QStringLiteral("typed"), closeAndAgree));
        } catch (const WorkflowCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // A new workflow reads the records afresh, which shows that the record itself survived and
        // not just the list of the destroyed object.
        VaultRecoveryWorkflow again(m_sync);
        QVERIFY(run(again.refresh()));
        QCOMPARE(again.records().size(), 1);
    }

    // The replace question answered "no" through the screen, each way an
    // operator says it: the record stays as it was, still listed, and the
    // typed password stays for another try.
    void aDeclinedReplaceOnTheScreenKeepsTheRecord_data()
    {
        QTest::addColumn<test::Decline>("how");
        // One row for each way of declining, named by the helper, so a failure tells which of them
        // went wrong.
        for (test::Decline how : {test::Decline::cancelButton, test::Decline::escape, test::Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }
    void aDeclinedReplaceOnTheScreenKeepsTheRecord()
    {
        QFETCH(test::Decline, how);
        const QString router = QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f");
        addRouter(router, QStringLiteral("Tower A"));
        sealElsewhere(QStringLiteral("lost-pw"), {router});
        // Reads the sealed record, which is stored under the router's id. It is taken before the
        // screen exists and again at the end.
        const auto sealed = [&] { return m_database->getEntity(RouterCredentialVault::entityType, router); };
        const auto before = sealed();
        ProviderContainer container;
        // Gives the screen the controller already signed in by init. It must be set before the
        // screen is built on this container.
        container.overrideWithValue(syncControllerProvider, m_sync);
        // Declared after the container, so the window and the screen it owns are destroyed while
        // the container still exists.
        QWidget window;
        window.resize(900, 700);
        auto *screen = new VaultRecoveryScreen(container, &window);
        screen->resize(window.size());
        window.show();
        // The count appears once the screen has loaded the records, so waiting for it replaces a
        // fixed delay.
        QTRY_COMPARE(screen->findChild<QLabel *>(QStringLiteral("vaultCount"))->text(),
                     QStringLiteral("السجلات التي تحتاج استردادًا: 1"));
        auto *typed = screen->findChild<FormField *>(QStringLiteral("routerPassword"));
        typed->edit()->setText(QStringLiteral("typed-router-pw"));
        auto *replace = screen->findChild<QPushButton *>(QStringLiteral("replaceButton"));
        QTRY_VERIFY(replace->isEnabled());
        replace->click();
        ModalSheet *question = nullptr;
        // The question opens some time after the click, so it is polled for rather than expected
        // at once.
        QTRY_VERIFY((question = ModalSheet::openOver(&window)) != nullptr);
        QVERIFY(test::decline(question, how));
        // Whatever the answer started has started once the posted hops ran.
        test::settle();
        QTRY_VERIFY(replace->isEnabled());
        // Declining is not an error, so the screen shows no message.
        QCOMPARE(screen->message(), QString());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("vaultCount"))->text(),
                 QStringLiteral("السجلات التي تحتاج استردادًا: 1"));
        QCOMPARE(typed->edit()->text(), QStringLiteral("typed-router-pw"));
        const auto after = sealed();
        // Both must hold a value before they are dereferenced below.
        QVERIFY(before && after);
        // Comparing the payload catches a record that was sealed again, which the unchanged count
        // on the screen would not show.
        QCOMPARE(after->payload, before->payload);
    }

    // The router menu chooses what the next repair works on; it keeps nothing
    // for a save. After a successful replacement the page holds no edits,
    // whatever the menu shows now, and the way back asks nothing.
    void leavingAfterAReplaceAsksNothing()
    {
        addRouter(QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower A"));
        addRouter(QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f"), QStringLiteral("Tower B"));
        sealElsewhere(QStringLiteral("lost-pw"), {QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f"),
                                                  QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f")});
        ProviderContainer container;
        container.overrideWithValue(syncControllerProvider, m_sync);
        auto *home = new QWidget();
        PageNavigator navigator(home);
        navigator.resize(900, 700);
        navigator.show();
        // Turns null when the page is deleted, which is how the end of the test sees that it has
        // really closed.
        QPointer<VaultRecoveryScreen> screen = new VaultRecoveryScreen(container);
        navigator.push(screen);
        QTRY_COMPARE(screen->findChild<QLabel *>(QStringLiteral("vaultCount"))->text(),
                     QStringLiteral("السجلات التي تحتاج استردادًا: 2"));
        auto *menu = screen->findChild<QComboBox *>(QStringLiteral("routerMenu"));
        QTRY_VERIFY(menu->isEnabled());
        // Kept to show first that the keys came back to the same router, and later that the menu
        // moved on by itself.
        const QString chosen = menu->currentText();
        // Down and back up: the operator looked through the menu and kept the first router.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Up);
        QCOMPARE(menu->currentText(), chosen);
        auto *typed = screen->findChild<FormField *>(QStringLiteral("routerPassword"));
        // Sent as key presses because Qt treats typing as an edit by the user, unlike text set
        // from code. The page has to count as edited at this point for the final check to mean
        // anything.
        QTest::keyClicks(typed->edit(), QStringLiteral("typed-router-pw"));
        screen->findChild<QPushButton *>(QStringLiteral("replaceButton"))->click();
        ModalSheet *question = nullptr;
        QTRY_VERIFY((question = ModalSheet::openOver(&navigator)) != nullptr);
        question->accept();
        // The message is awaited first and the menu after it, so the checks below see the finished
        // state and not the list from before the replacement.
        QTRY_COMPARE(screen->message(), QStringLiteral("حُفظت كلمة الراوتر المختار وزومنت."));
        QTRY_VERIFY(menu->isEnabled());
        QCOMPARE(menu->count(), 1);
        // The menu now differs from what the page first showed although nobody chose anything.
        // This is the change that must not be taken for an unsaved edit.
        QVERIFY(menu->currentText() != chosen);

        QVERIFY(!navigator.fieldsEdited(screen));
        QVERIFY(navigator.goBack());
        // The page may be deleted later than the way back returns, so its end is waited for.
        QTRY_VERIFY(!screen);
        // A question about unsaved edits would still be open over the navigator here.
        QCOMPARE(ModalSheet::openOver(&navigator), nullptr);
    }

    void refusedWithoutWriteAccessOrAfterTheAccountChanged()
    {
        VaultRecoveryWorkflow recovery(m_sync);
        // Makes the simulated cloud deny writing while the session stays signed in, so the refusal
        // comes from the missing permission alone.
        m_fixture->cloud.setRpcOverride(QStringLiteral("can_write_workspace"),
                                        [](const QJsonObject &) { return testbed::HttpResponse::json(200, "false"); });
        QVERIFY(!run(recovery.refresh()));
        QCOMPARE(recovery.message(), QStringLiteral("يلزم اتصال وجلسة موثّقة وصلاحية كتابة لاسترداد الخزنة."));
        m_fixture->cloud.clearRpcOverride(QStringLiteral("can_write_workspace"));
        // With the override gone the same workflow recovers without being rebuilt, and the earlier
        // refusal text is cleared.
        QVERIFY(run(recovery.refresh()));
        QCOMPARE(recovery.message(), std::nullopt);

        // The workflow was created while the account was connected, so after the disconnect it
        // must refuse and ask to be opened again, with a text different from the one for missing
        // write access.
        run(m_sync->disconnect(true));
        QVERIFY(!run(recovery.refresh()));
        QCOMPARE(recovery.message(), QStringLiteral("تغير الحساب أو مساحة العمل. افتح الاسترداد من جديد."));
    }
};

// Needs the full application with widgets, since several tests show the recovery screen and send
// it keys and clicks.
QTEST_MAIN(TestVaultRecoveryWorkflow)
#include "tst_vault_recovery_workflow.moc"
