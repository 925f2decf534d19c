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
#include "widgets/ui/form_field.h"
#include "widgets/ui/page_navigator.h"

#include "support/agreeing_prompter.h"
#include "support/app_road.h"
#include "support/router_gateway_driver.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

const QString email = QStringLiteral("road@corvane.test");
const QString password = QStringLiteral("road-secret-1");
constexpr int slow = test::roadTimeout;

using test::child;

void click(QWidget *root, const char *name)
{
    QVERIFY(test::clickButton(root, name));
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

struct Road : test::AppRoad
{
    UsersScreen *usersTab() const { return openTab<UsersScreen>(); }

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
        test::renderScreen(window(), QSize(1280, 720), picture);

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
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), slow);

        // A new account; the cloud keeps it and the gate lets it in.
        AccountAuthScreen *auth = road.auth();
        auth->setPrompter(std::make_shared<test::AgreeingPrompter>());
        click(auth, "createMode");
        child<FormField>(auth, "nameField")->setText(QStringLiteral("مشغل الشبكة"));
        child<FormField>(auth, "emailField")->setText(email);
        child<FormField>(auth, "passwordField")->setText(password);
        child<FormField>(auth, "confirmationField")->setText(password);
        click(auth, "submitButton");
        QTRY_COMPARE_WITH_TIMEOUT(road.app().pageKind(), QStringLiteral("routers"), slow);

        // Out, and in again with the password and the e-mailed code.
        test::run(road.container().read(syncControllerProvider)->disconnect(true));
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), slow);
        auth = road.auth();
        child<FormField>(auth, "emailField")->setText(email);
        child<FormField>(auth, "passwordField")->setText(password);
        child<QCheckBox>(auth, "rememberDevice")->setChecked(true);
        click(auth, "submitButton");
        QTRY_VERIFY_WITH_TIMEOUT(auth->challengeId().has_value(), slow);
        const QString code = road.bed().cloud()->lastCode(email);
        QVERIFY(!code.isEmpty());
        child<FormField>(auth, "codeField")->setText(code);
        click(auth, "verifyButton");
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("gateway"), slow);
        auto sync = road.container().read(syncControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(sync->rememberedLoginAvailable(), slow);
        sync.reset();

        // A v7 router through the relay, then its users.
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        road.checkUsersTab(road.bed().restRouter()->store(), QStringLiteral("main_road_users_v7"));
        if (QTest::currentTestFailed())
            return;

        // Back to the routers, and a v6 one the same way.
        QVERIFY(road.disconnect());
        auto *api = road.bed().apiRouter();
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج v6")));
        road.checkUsersTab(api->store(), QStringLiteral("main_road_users_v6"));
        if (QTest::currentTestFailed())
            return;

        // The remembered device opens the next start at the routers, without
        // the sign-in screen; both routers are there, with their passwords.
        road.restart();
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("gateway"), slow);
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
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("shell"), slow);
        road.checkUsersTab(api->store(), QStringLiteral("main_road_users_restarted"));
    }
};

QTEST_MAIN(MainRoadTest)
#include "tst_main_road.moc"
