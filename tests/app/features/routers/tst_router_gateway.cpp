// The router gateway end to end: the root gate, the hub, the editor and the
// pairing overlay over the real registry, app controller and cloud services,
// against the simulated cloud, relay and v6/v7 routers.
#include "core/presentation/display_text.h"
#include "core/api/router_relay_config.h"
#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/providers/sync_state_source.h"
#include "core/router/router_control_service.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/supabase_sync_service.h"
#include "features/account/account_media_controller.h"
#include "features/account/account_providers.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_gateway_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "features/routers/ui/router_screens.h"
#include "main/app_composition.h"
#include "main/ui/corvane_app.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/testbed.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/status_badge.h"

#include "support/router_gateway_driver.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace corvane;

namespace {

using test::openDialog;

// The signed-in application over the testbed.
struct Gateway
{
    // Members are destroyed in reverse order, so the platform, whose registry is lent to the
    // container below, goes last.
    test::FakePlatform platform;
    // Declared ahead of the container and the application, so the simulated servers outlive the
    // clients that talk to them.
    testbed::Testbed bed{testbed::Testbed::Options{QStringLiteral("127.0.0.1"), 0, {}, 12}};
    ProviderContainer container;
    // The connected state is set by hand; signing in to the cloud does not change it in this
    // fixture.
    std::shared_ptr<ManualSyncState> sync = std::make_shared<ManualSyncState>();
    std::shared_ptr<SupabaseSyncService> cloud;
    std::unique_ptr<CorvaneApp> app;

    // The order matters: the servers start first because their ports are needed, the overrides
    // come before the first read of a provider, and the window is built last so that it opens on a
    // signed-in application.
    Gateway()
    {
        // QVERIFY would merely return from the constructor and let the test go on with a
        // half-built fixture, so a failed start ends the process.
        if (!bed.start())
            qFatal("testbed: %s", qPrintable(bed.errorString()));
        composeFeatures(container);
        // The registry is a member of the platform object, so the shared pointer gets a deleter
        // that does nothing; a normal one would delete memory it does not own.
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &platform.registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue<SyncStateSource>(syncStateProvider, sync);
        auto endpoint = std::make_shared<RouterRelayEndpoint>();
        endpoint->host = QStringLiteral("127.0.0.1");
        // The port is known only once the relay is running.
        endpoint->port = bed.relay()->port();
        // The relay's own certificate bundle is trusted here, so the TLS connection can be
        // verified instead of having verification switched off.
        endpoint->tls = RouterRelayConfig::tlsConfigurationTrusting(bed.relay()->caBundlePath());
        container.overrideWithValue(routerRelayEndpointProvider, endpoint);
        // Read after the overrides, so the service is created with the test's replacements in
        // place.
        cloud = container.read(supabaseSyncServiceProvider);
        SupabaseSyncSettings settings;
        settings.url = bed.cloud()->url() + QStringLiteral("/");
        settings.publishableKey = bed.cloud()->publishableKey();
        settings.email = QString::fromLatin1(testbed::Testbed::demoEmail);
        const auto result = test::run(cloud->connect(settings, QString::fromLatin1(testbed::Testbed::demoPassword)));
        // Takes the workspace from the sign-in result, so that the application and the simulated
        // cloud agree on it.
        sync->setConnected(true, result.settings.workspaceId, result.settings.workspaceName);
        app = std::make_unique<CorvaneApp>(container);
        app->resize(1280, 720);
        app->show();
    }
    // The window goes first, because its pages still use providers from the container.
    ~Gateway()
    {
        app.reset();
        container.dispose();
    }

    // The root applies the appearance controller's theme.
    void setDark(bool dark)
    {
        test::run(container.read(appearanceControllerProvider)
                      ->setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light));
        // The theme reaches the window through the controller, so the change is waited for. A
        // failure returns from this helper, not from the calling test.
        QTRY_COMPARE(app->darkTheme(), dark);
    }

    std::shared_ptr<AppController> controller() { return container.read(appControllerProvider); }
    std::shared_ptr<RouterRegistryController> registry() { return container.read(routerRegistryProvider); }
    // The overlay exists only while the gateway is the home page. With the shell shown the cast
    // fails and the result is null.
    RouterHubServerOverlay *overlay() const
    {
        auto *gateway = qobject_cast<RouterGatewayScreen *>(app->navigator()->home());
        return gateway ? gateway->overlay() : nullptr;
    }
    RouterHubScreen *hub() const { return test::gatewayHub(*app); }
    QString workspaceId() const { return sync->workspaceId(); }

    // Fills the editor that the hub pushed and saves it.
    void fillEditor(const QString &name, RouterOsGeneration generation, const QString &user, const QString &password,
                    bool connect)
    {
        // Expects an editor task to be running already, and waits until its page is on top of the
        // navigator.
        RouterEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<RouterEditorScreen *>(app->navigator()->top())));
        test::fillRouterEditor(*editor, name, generation, user, password);
        // The filling helper has to end on the last step, as the two save buttons used next are
        // pressed from there.
        QCOMPARE(editor->model()->currentStep(), 3);
        // The primary button on the last step saves and connects, while the other one just stores
        // the router.
        auto *button = editor->findChild<QPushButton *>(connect ? QStringLiteral("primaryButton")
                                                                : QStringLiteral("saveOnlyButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Closes the first pairing script the overlay shows, after checking it.
    void closeScript(const QString &routerName)
    {
        // The title is checked against the display form of the name, not the raw text, since that
        // is what the dialog shows. The callers wait for the add task only after this has
        // dismissed the dialog.
        ModalSheet *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("pairingScriptDialog"))));
        QCOMPARE(dialog->title(), QStringLiteral("سكربت ربط ") + displayText(routerName));
        QVERIFY(!dialog->findChild<QPlainTextEdit *>(QStringLiteral("pairingScriptText"))->toPlainText().isEmpty());
        dialog->reject();
    }

    // Returns a copy of the first router with this name, so it does not follow later changes and
    // has to be read again after an edit. With no match it returns a default router, whose empty
    // id tells the caller that nothing was found.
    ManagedRouter stored(const QString &name)
    {
        for (const ManagedRouter &router : registry()->routers())
            if (router.name() == name)
                return router;
        return {};
    }
};

} // namespace

class TestRouterGateway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // One long scenario on a single fixture: the v7 router added first is still there when the v6
    // one is deleted, and the final count relies on that.
    void addPairConnectV7AndV6ThenDelete()
    {
        Gateway g;
        // The gate settles on its page after the window is shown, so the home kind is polled.
        QTRY_COMPARE(g.app->homeKind(), QStringLiteral("gateway"));
        QVERIFY(g.hub());
        test::renderScreen(*g.app, QSize(1280, 720), QStringLiteral("gateway_empty_wide_light"));
        auto *rest = g.bed.restRouter();
        auto *api = g.bed.apiRouter();

        // A new v7 router, "save and connect": stored, paired (the first script is
        // shown), then connected through the relay; the gate swaps in the shell.
        QCoro::Task<void> adding = g.hub()->controller()->openEditorTask(std::nullopt);
        // The editor task is left running while the test plays the operator; waiting for it first
        // would block, as it needs these inputs.
        g.fillEditor(QStringLiteral("برج v7"), RouterOsGeneration::v7, rest->username(), rest->password(), true);
        g.closeScript(QStringLiteral("برج v7"));
        // Pairing and connecting go through the cloud, the relay and the router, so this gets 15
        // seconds instead of the default wait.
        QTRY_COMPARE_WITH_TIMEOUT(g.app->homeKind(), QStringLiteral("shell"), 15000);
        // Runs the remainder of the add task to its end, so that nothing of it is still pending in
        // the steps that follow.
        test::run(std::move(adding));
        const ManagedRouter v7 = g.stored(QStringLiteral("برج v7"));
        QVERIFY(v7.lastConnectedAt().has_value());
        QCOMPARE(g.controller()->activeRouterId(), v7.id());
        QCOMPARE(test::run(g.registry()->passwordFor(v7.id())), rest->password());
        // A real request through the open connection. A non-empty list shows that data passes, not
        // merely that the state says connected.
        const auto list = test::run(g.controller()->client()->list(QStringLiteral("/user-manager/user")));
        QVERIFY(!list.isEmpty());

        // Back to the gateway; the cloud reports the paired router online.
        test::run(g.controller()->disconnect());
        QTRY_COMPARE(g.app->homeKind(), QStringLiteral("gateway"));
        // The hub and its badge are looked up again on each try, with null checks, because the
        // page may still be building when the polling starts.
        QTRY_VERIFY(g.hub() && g.hub()->findChild<StatusBadge *>(QStringLiteral("cloudState")) &&
                    g.hub()->findChild<StatusBadge *>(QStringLiteral("cloudState"))->label() ==
                        QStringLiteral("Online"));

        // A v6 router saved only, then opened from its card with a wrong
        // password: refused, asked again, and only the right one is kept.
        QCoro::Task<void> addingV6 = g.hub()->controller()->openEditorTask(std::nullopt);
        // Saving without connecting does not try the password, so a wrong one is stored as typed.
        g.fillEditor(QStringLiteral("برج v6"), RouterOsGeneration::v6, api->username(), QStringLiteral("wrong"), false);
        g.closeScript(QStringLiteral("برج v6"));
        test::run(std::move(addingV6));
        const ManagedRouter v6 = g.stored(QStringLiteral("برج v6"));
        QCOMPARE(test::run(g.registry()->passwordFor(v6.id())), QStringLiteral("wrong"));
        test::renderScreen(*g.app, QSize(1280, 720), QStringLiteral("gateway_two_routers_wide_light"));
        g.setDark(true);
        test::renderScreen(*g.app, QSize(420, 860), QStringLiteral("gateway_two_routers_narrow_dark"));

        // Works on the copy read above. The task is held in a variable because it stops halfway to
        // ask for a password.
        QCoro::Task<void> connecting = g.hub()->controller()->connectTask(v6);
        ModalSheet *ask = nullptr;
        // The question comes after the router has refused the login, so the wait includes a full
        // connection attempt.
        QTRY_VERIFY_WITH_TIMEOUT((ask = openDialog(QStringLiteral("routerPasswordDialog"))), 15000);
        QTest::keyClicks(ask->findChild<QLineEdit *>(), api->password());
        // Return submits the dialog, and the waiting connect task goes on with the new password.
        QTest::keyClick(ask->findChild<QLineEdit *>(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(g.app->homeKind(), QStringLiteral("shell"), 15000);
        test::run(std::move(connecting));
        // The stored password was "wrong" until now; it is replaced after the login has worked.
        QCOMPARE(test::run(g.registry()->passwordFor(v6.id())), api->password());
        QCOMPARE(g.controller()->profile()->generation(), RouterOsGeneration::v6);

        // Deleting the connected router from the switcher closes the
        // connection; the gate shows the gateway again.
        QPointer<RouterHubServerOverlay> switcher = makeRouterSwitcher(g.container);
        // The switcher is pushed over the shell, so the deletion is started from a page while the
        // connection is still open.
        g.app->navigator()->push(switcher);
        // Reads the router again rather than using the earlier copy, which dates from before the
        // connection.
        QCoro::Task<void> deleting = switcher->hub()->controller()->deleteTask(g.stored(QStringLiteral("برج v6")));
        ModalSheet *confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog(QStringLiteral("deleteRouterDialog"))));
        confirm->accept();
        test::run(std::move(deleting));
        QTRY_COMPARE(g.app->homeKind(), QStringLiteral("gateway"));
        // The v7 router is the one left.
        QCOMPARE(g.registry()->routers().size(), 1);
        // The password is gone together with the router: the lookup gives no value, which differs
        // from an empty password.
        QVERIFY(!test::run(g.registry()->passwordFor(v6.id())));
    }

    // The failures are run one after another on the same fixture. Later parts rely on the routers
    // left by earlier ones, and closing the cloud session has to stay last because it ends pairing
    // for the rest of the test.
    void failuresShowTheirTexts()
    {
        Gateway g;
        g.setDark(true);
        QTRY_COMPARE(g.app->homeKind(), QStringLiteral("gateway"));
        auto *rest = g.bed.restRouter();
        QCoro::Task<void> adding = g.hub()->controller()->openEditorTask(std::nullopt);
        // Saved without connecting, so the first connection attempt is the one that fails below.
        g.fillEditor(QStringLiteral("الفرع"), RouterOsGeneration::v7, rest->username(), rest->password(), false);
        g.closeScript(QStringLiteral("الفرع"));
        test::run(std::move(adding));
        ManagedRouter router = g.stored(QStringLiteral("الفرع"));

        // The relay no longer reaches the router: a lasting notice with the
        // connection's own message, and the password stays as it was.
        g.bed.relay()->removeRoutes(router.id());
        // Can be waited for directly, because a route that is missing is not a refused password
        // and no dialog has to be answered.
        test::run(g.hub()->controller()->connectTask(router));
        QTRY_VERIFY(g.hub()->failureNotice()->isVisible());
        // The notice must repeat the controller's own error. The next line rules out that both are
        // simply empty.
        QCOMPARE(g.hub()->lastNotice(), *g.controller()->lastError());
        QVERIFY(!g.hub()->lastNotice().isEmpty());
        test::renderScreen(*g.app, QSize(1280, 720), QStringLiteral("gateway_connection_failed_wide_dark"));

        // A changed generation is refused by the cloud metadata check; nothing is saved.
        QCoro::Task<void> editing = g.hub()->controller()->openEditorTask(router);
        RouterEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<RouterEditorScreen *>(g.app->navigator()->top())));
        editor->model()->setGeneration(RouterOsGeneration::v6);
        // On a saved router a new generation clears the way for no mode by itself, so one has to
        // be set or the form would stop the save before the cloud rule is reached.
        editor->model()->setMode(RouterOsConnectionMode::api);
        editor->model()->goToStep(3);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveOnlyButton")), Qt::LeftButton);
        test::run(std::move(editing));
        QCOMPARE(g.hub()->lastNotice(),
                 QStringLiteral("تعذر تحديث بيانات الراوتر: لا يمكن تغيير جيل الراوتر المرتبط؛ أضف راوترًا جديدًا "
                                "لهذا الجيل."));
        // Read from the registry again: the refused edit must have left the stored generation
        // alone.
        QCOMPARE(g.stored(QStringLiteral("الفرع")).generation(), RouterOsGeneration::v7);

        // A rename is told to the cloud before it is stored.
        editing = g.hub()->controller()->openEditorTask(router);
        // The second edit opens its own page, so the pointer is looked up anew before it is used.
        QTRY_VERIFY((editor = qobject_cast<RouterEditorScreen *>(g.app->navigator()->top())) &&
                    editor->model()->editing());
        editor->model()->setText(RouterEditorModel::Field::name, QStringLiteral("الفرع الجديد"));
        editor->model()->goToStep(3);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveOnlyButton")), Qt::LeftButton);
        test::run(std::move(editing));
        // A rename keeps the id, so the router is found under its new name with the old identity.
        QCOMPARE(g.stored(QStringLiteral("الفرع الجديد")).id(), router.id());
        // The count covers the whole test up to here, the refused edit included. A total of 1
        // means that the two edits caused one such call between them.
        QCOMPARE(
            g.bed.cloud()->countRequests("POST", QStringLiteral("/rest/v1/rpc/update_router_registration_metadata")),
            1);

        // A saved router without a script: the overlay asks first; cancelling ends quietly.
        router = g.stored(QStringLiteral("الفرع الجديد"));
        // Built by hand and put straight into the registry, because adding it through the editor
        // would start pairing and produce a script.
        ManagedRouter::NewRouter fields;
        fields.name = QStringLiteral("بلا سكربت");
        fields.host = QStringLiteral("10.1.1.1");
        fields.port = 80;
        fields.username = QStringLiteral("cv-app");
        fields.generation = RouterOsGeneration::v7;
        fields.transport = RouterOsTransport::rest;
        const ManagedRouter unscripted = ManagedRouter::create(fields, Timestamp::nowUtc());
        test::run(g.registry()->upsert(unscripted, QStringLiteral("pw")));
        // Remembered so that "quietly" can be tested as no change, whatever notice was shown
        // before.
        const QString noticeBefore = g.overlay()->lastNotice();
        QCoro::Task<void> asking = g.overlay()->controller()->openScript(g.stored(QStringLiteral("بلا سكربت")));
        ModalSheet *first = nullptr;
        QTRY_VERIFY((first = openDialog(QStringLiteral("firstPairingSetupDialog"))));
        test::renderScreen(*g.app, QSize(1280, 720), QStringLiteral("pairing_first_setup_dark"));
        // Rejecting the question ends the request; the task then finishes without a script or a
        // new notice.
        first->reject();
        test::run(std::move(asking));
        QCOMPARE(g.overlay()->lastNotice(), noticeBefore);
        // The busy flag must be cleared on this path too, or later requests could find the
        // controller still occupied.
        QVERIFY(!g.overlay()->controller()->requesting());

        // The router is edited while the request waits: the reply is dropped.
        router = g.stored(QStringLiteral("الفرع الجديد"));
        // Starts the request and leaves it pending, which makes room for the edit on the next
        // line.
        QCoro::Task<void> request = g.overlay()->controller()->openScript(router);
        // Not a single value differs; a new modification time is passed in, and storing that is
        // enough for the router to count as changed.
        test::run(g.registry()->upsert(router.copyWith(ManagedRouter::Changes{}, Timestamp::nowUtc()), std::nullopt));
        test::run(std::move(request));
        QCOMPARE(g.overlay()->lastNotice(), QStringLiteral("تعذر عرض سكربت الربط: تغير الراوتر؛ أعد فتح سكربت الربط."));
        // The reply may have been valid, but it belongs to the earlier state of the router, so no
        // script is shown.
        QVERIFY(!openDialog(QStringLiteral("pairingScriptDialog")));
        test::run(g.cloud->close());

        // Signed out: a new router is kept but its script cannot be made.
        QCoro::Task<void> addingOffline = g.hub()->controller()->openEditorTask(std::nullopt);
        g.fillEditor(QStringLiteral("دون حساب"), RouterOsGeneration::v6, QStringLiteral("admin"), QStringLiteral("x"),
                     false);
        // There is no closeScript call here: without a session no script dialog opens, and the
        // task ends by itself.
        test::run(std::move(addingOffline));
        QCOMPARE(g.overlay()->lastNotice(),
                 QStringLiteral("تعذر عرض سكربت الربط: يجب تسجيل الدخول إلى الحساب قبل ربط الراوتر."));
        // stored() gives an empty id for an unknown name, so a filled one proves that the router
        // was kept despite the failed pairing.
        QVERIFY(!g.stored(QStringLiteral("دون حساب")).id().isEmpty());
    }

    // The account button shows the picture the operator chose on this device,
    // as the account page does, and the initial while there is none.
    void hubAccountButtonShowsTheAccountPicture()
    {
        Gateway g;
        QTRY_COMPARE(g.app->homeKind(), QStringLiteral("gateway"));
        // Renders the button's icon at 42 by 42 and samples one pixel, halfway across and somewhat
        // below the middle. While the hub or the button is absent it returns an invalid colour,
        // which lets the callers poll it.
        const auto centreOfAccountButton = [](RouterHubScreen *hub) {
            auto *button = hub ? hub->findChild<QToolButton *>(QStringLiteral("accountMenuButton")) : nullptr;
            return button ? button->icon().pixmap(QSize(42, 42)).toImage().pixelColor(21, 30) : QColor();
        };
        const QColor picture(QStringLiteral("#12b886"));
        // Waits for a real icon first; an invalid colour would also differ from the picture and
        // make the next check meaningless.
        QTRY_VERIFY(centreOfAccountButton(g.hub()).isValid());
        QVERIFY(centreOfAccountButton(g.hub()) != picture);

        // A single opaque colour, so scaling or cropping the picture does not change what the
        // sampled pixel shows.
        QImage avatar(64, 64, QImage::Format_RGB32);
        avatar.fill(picture);
        QByteArray png;
        QBuffer buffer(&png);
        // PNG is lossless, so the exact colour survives and can be compared for equality later.
        QVERIFY(avatar.save(&buffer, "PNG"));
        test::run(g.container.read(accountMediaControllerProvider)->saveAvatar(png));
        // The hub already on screen has to pick up the new picture without being reopened.
        QTRY_COMPARE(centreOfAccountButton(g.hub()), picture);
        test::renderScreen(*g.app, QSize(1280, 720), QStringLiteral("gateway_account_picture_wide_light"));
        g.setDark(true);
        test::renderScreen(*g.app, QSize(480, 800), QStringLiteral("gateway_account_picture_narrow_dark"));
        // The picture must still be there after the change of theme and window size.
        QTRY_COMPARE(centreOfAccountButton(g.hub()), picture);

        // A hub opened afterwards (the switcher) shows it from the start.
        QPointer<RouterHubServerOverlay> switcher = makeRouterSwitcher(g.container);
        g.app->navigator()->push(switcher);
        // This hub was created after the picture was saved, so it depends on reading the current
        // state, not on hearing about a change.
        QTRY_COMPARE(centreOfAccountButton(switcher->hub()), picture);
    }

    void scriptDialogShowsTheCreationTime()
    {
        // In the application's form: no seconds, no fraction, one left-to-right run.
        const Timestamp micros =
            Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9))).addMicroseconds(120456);
        // 14:05:09.120456 becomes 14:05, with the seconds cut off. U+2066 and U+2069 open and
        // close a left-to-right isolate, which keeps date and time in order inside right-to-left
        // text.
        QCOMPARE(RouterHubServerOverlay::createdAtText(micros), QStringLiteral("\u20662025-03-01 14:05\u2069"));
    }
};

// Creates the QApplication that the windows need and runs the test slots in order of declaration.
QTEST_MAIN(TestRouterGateway)
#include "tst_router_gateway.moc"
