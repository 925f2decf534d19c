// The main road through the real application window: the testbed runs
// in-process, the application reads where its peers are from the environment
// exactly as `./run.sh` gives it, and nothing inside the container is replaced.
// Sign up, sign in with the e-mailed code, add and pair a v7 and a v6 router,
// connect each through the relay and read its users on the users tab.
#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/sync_controller.h"
#include "features/account/ui/account_auth_screen.h"
#include "core/presentation/widgets/ui/form_field.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "main/ui/corvane_app.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/testbed.h"
#include "widgets/ui/page_navigator.h"

#include "support/agreeing_prompter.h"
#include "support/router_gateway_driver.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

const QString email = QStringLiteral("road@corvane.test");
const QString password = QStringLiteral("road-secret-1");
constexpr int slow = 20000;

template<typename T = QWidget>
T *child(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

void click(QWidget *root, const char *name)
{
    auto *button = child<QPushButton>(root, name);
    QVERIFY2(button, name);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

// A v6 router names its users "username", a v7 one "name".
QString nameKey(const testbed::RouterMenuStore &store)
{
    return store.isV6() ? QStringLiteral("username") : QStringLiteral("name");
}

QStringList names(const testbed::RouterMenuStore &store, const QList<Row> &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out.append(row.value(nameKey(store)));
    return out;
}

QStringList shownNames(const UsersScreen &screen)
{
    QStringList out;
    for (int i = 0; i < screen.model().rowCount(); ++i)
        out.append(screen.model().index(i).data(UsersListModel::NameRole).toString());
    return out;
}

// The application as the host builds it, over fake plug-ins and pointed at
// the testbed through the environment.
struct Road
{
    testbed::Testbed bed{testbed::Testbed::Options{QStringLiteral("127.0.0.1"), 0, {}, 60}};
    test::FakePlatform platform;
    std::unique_ptr<QWidget> window;
    CorvaneApp *app = nullptr;

    Road()
    {
        if (!bed.start())
            qFatal("testbed: %s", qPrintable(bed.errorString()));
        for (const QString &line : bed.environment()) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            qputenv(line.left(eq).toLatin1().constData(), line.mid(eq + 1).toUtf8());
        }
        open();
    }
    ~Road() { close(); }

    // The next start of the application over the same files and stores.
    void restart()
    {
        close();
        open();
    }
    void close()
    {
        window.reset();
        app = nullptr;
        QTest::qWait(100);
    }
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        app = new CorvaneApp(platform.registry, nullptr, window.get());
        layout->addWidget(app);
        window->resize(1280, 720);
        window->show();
    }

    ProviderContainer &container() const { return app->container(); }
    std::shared_ptr<AppController> controller() const { return container().read(appControllerProvider); }
    AccountAuthScreen *auth() const { return qobject_cast<AccountAuthScreen *>(app->navigator()->home()); }
    RouterHubScreen *hub() const { return test::gatewayHub(*app); }
    HomeShell *shell() const { return qobject_cast<HomeShell *>(app->navigator()->home()); }

    void fillEditor(const QString &name, RouterOsGeneration generation, const QString &user, const QString &secret)
    {
        RouterEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<RouterEditorScreen *>(app->navigator()->top())));
        test::fillRouterEditor(*editor, name, generation, user, secret);
        QTest::mouseClick(child<QPushButton>(editor, "primaryButton"), Qt::LeftButton);
        ModalSheet *script = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((script = test::openDialog(QStringLiteral("pairingScriptDialog"))), slow);
        script->reject();
    }

    // Adds, pairs and connects a router; the shell opens on it.
    void addAndConnect(const QString &name, RouterOsGeneration generation, const QString &user, const QString &secret)
    {
        QTRY_VERIFY_WITH_TIMEOUT(hub(), slow);
        const int pipesBefore = bed.relay()->pipesEstablished();
        QCoro::Task<void> adding = hub()->controller()->openEditorTask(std::nullopt);
        fillEditor(name, generation, user, secret);
        QTRY_COMPARE_WITH_TIMEOUT(app->homeKind(), QStringLiteral("shell"), slow);
        test::run(std::move(adding));
        QCOMPARE(controller()->profile()->generation(), generation);
        // The client reached the router through the relay's TLS pipe.
        QVERIFY(bed.relay()->pipesEstablished() > pipesBefore);
    }

    // Opens the cards tab from its pill in the header.
    UsersScreen *usersTab() const
    {
        HomeShell *home = shell();
        if (!home)
            return nullptr;
        for (int i = 0; i < 6; ++i) {
            auto *users = qobject_cast<UsersScreen *>(home->tabScreen(i));
            if (!users)
                continue;
            if (home->selectedIndex() != i)
                QTest::mouseClick(child(home, qPrintable(QStringLiteral("pill%1").arg(i))), Qt::LeftButton);
            return users->isVisible() ? users : nullptr;
        }
        return nullptr;
    }

    // The users tab lists exactly the router's users; search and filters narrow.
    void checkUsersTab(const testbed::RouterMenuStore &store, const QString &picture)
    {
        UsersScreen *users = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((users = usersTab()), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!users->state().loading(), slow);
        QVERIFY2(!users->state().errorText(), qPrintable(users->state().errorText().value_or(QString())));
        const QList<Row> rows = store.rows(store.userMenu());
        QCOMPARE(rows.size(), 60);
        QCOMPARE(shownNames(*users), names(store, rows));
        test::renderScreen(*window, QSize(1280, 720), picture);

        const QString one = rows.at(17).value(nameKey(store));
        auto *search = child<QLineEdit>(users, "usersSearch");
        QVERIFY(search);
        QTest::keyClicks(search, one);
        QTRY_VERIFY(shownNames(*users).contains(one));
        for (const QString &shown : shownNames(*users))
            QVERIFY2(shown.contains(one, Qt::CaseInsensitive), qPrintable(shown));
        search->clear();
        QTRY_COMPARE(shownNames(*users).size(), rows.size());

        QStringList disabled;
        for (const Row &row : rows)
            if (row.value(QStringLiteral("disabled")) == QLatin1String("true"))
                disabled.append(row.value(nameKey(store)));
        QVERIFY(!disabled.isEmpty());
        users->chip(int(CardFilter::disabled))->click();
        QTRY_COMPARE(shownNames(*users), disabled);
        users->chip(int(CardFilter::all))->click();
        QTRY_COMPARE(shownNames(*users).size(), rows.size());
    }
};

} // namespace

class MainRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void signUpSignInPairAndListUsers()
    {
        Road road;
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("auth"), slow);

        // A new account; the cloud keeps it and the gate lets it in.
        AccountAuthScreen *auth = road.auth();
        auth->setPrompter(std::make_shared<test::AgreeingPrompter>());
        click(auth, "createMode");
        child<FormField>(auth, "nameField")->setText(QStringLiteral("مشغل الشبكة"));
        child<FormField>(auth, "emailField")->setText(email);
        child<FormField>(auth, "passwordField")->setText(password);
        child<FormField>(auth, "confirmationField")->setText(password);
        click(auth, "submitButton");
        QTRY_COMPARE_WITH_TIMEOUT(road.app->pageKind(), QStringLiteral("routers"), slow);

        // Out, and in again with the password and the e-mailed code.
        test::run(road.container().read(syncControllerProvider)->disconnect(true));
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("auth"), slow);
        auth = road.auth();
        child<FormField>(auth, "emailField")->setText(email);
        child<FormField>(auth, "passwordField")->setText(password);
        child<QCheckBox>(auth, "rememberDevice")->setChecked(true);
        click(auth, "submitButton");
        QTRY_VERIFY_WITH_TIMEOUT(auth->challengeId().has_value(), slow);
        const QString code = road.bed.cloud()->lastCode(email);
        QVERIFY(!code.isEmpty());
        child<FormField>(auth, "codeField")->setText(code);
        click(auth, "verifyButton");
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("gateway"), slow);
        auto sync = road.container().read(syncControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(sync->rememberedLoginAvailable(), slow);
        sync.reset();

        // A v7 router through the relay, then its users.
        auto *rest = road.bed.restRouter();
        road.addAndConnect(QStringLiteral("برج v7"), RouterOsGeneration::v7, rest->username(), rest->password());
        road.checkUsersTab(rest->store(), QStringLiteral("main_road_users_v7"));

        // Back to the routers, and a v6 one the same way.
        test::run(road.controller()->disconnect());
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("gateway"), slow);
        auto *api = road.bed.apiRouter();
        road.addAndConnect(QStringLiteral("برج v6"), RouterOsGeneration::v6, api->username(), api->password());
        road.checkUsersTab(api->store(), QStringLiteral("main_road_users_v6"));

        // The remembered device opens the next start at the routers, without
        // the sign-in screen; both routers are there, with their passwords.
        road.restart();
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("gateway"), slow);
        QCOMPARE(road.container().read(syncControllerProvider)->currentUserEmail(), email);
        auto registry = road.container().read(routerRegistryProvider);
        QTRY_COMPARE_WITH_TIMEOUT(registry->routers().size(), 2, slow);
        std::optional<ManagedRouter> v6;
        for (const ManagedRouter &router : registry->routers())
            if (router.name() == QStringLiteral("برج v6"))
                v6 = router;
        QVERIFY(v6);
        QTRY_VERIFY_WITH_TIMEOUT(road.hub(), slow);
        test::run(road.hub()->controller()->connectTask(*v6));
        QTRY_COMPARE_WITH_TIMEOUT(road.app->homeKind(), QStringLiteral("shell"), slow);
        road.checkUsersTab(api->store(), QStringLiteral("main_road_users_restarted"));
    }
};

QTEST_MAIN(MainRoadTest)
#include "tst_main_road.moc"
