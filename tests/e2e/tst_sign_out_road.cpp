// Signing out through the real window over the in-process testbed.
#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "features/account/ui/account_auth_screen.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/router_hub_controller.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace corvane;

class SignOutRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    // A dark account with two routers, connected to one: the account menu of
    // the router switcher signs out. The window ends on the sign-in page with
    // nothing of the routers or the account left in it, and the page keeps
    // the dark look the account had, now and at the next start. (One road per
    // program: the application reads the testbed's addresses once.)
    void signingOutFromTheRouterSwitcherEndsOnTheSignInPage()
    {
        {
            test::AppRoad road(5);
            QVERIFY(road.signUp(QStringLiteral("dark@corvane.test"), QStringLiteral("dark-secret-1")));
            QTRY_VERIFY_WITH_TIMEOUT(road.hub(), test::roadTimeout);
            // The account's own appearance, once its workspace is active.
            const auto appearance = [&] { return road.container().read(appearanceControllerProvider); };
            QTRY_VERIFY_WITH_TIMEOUT(!appearance()->workspaceId().isEmpty(), test::roadTimeout);
            test::run(appearance()->setThemeMode(AppThemeMode::dark));
            QTRY_VERIFY(road.app().darkTheme());
            QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("Old Tower")));
            QVERIFY(road.disconnect());
            QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("1-Day Tower")));

            // The shell's router selector opens the switcher over the shell.
            QWidget *selector = test::child(road.shell(), "routerSelector");
            QVERIFY(selector);
            QTest::mouseClick(selector, Qt::LeftButton);
            PageNavigator *navigator = road.app().navigator();
            QTRY_VERIFY(qobject_cast<RouterHubServerOverlay *>(navigator->top()));
            auto *account = test::child<QToolButton>(navigator->top(), "accountMenuButton");
            QVERIFY(account && account->menu());
            QAction *signOut = nullptr;
            for (QAction *action : account->menu()->actions()) {
                if (action->text() == QStringLiteral("تسجيل الخروج"))
                    signOut = action;
            }
            QVERIFY(signOut);
            signOut->trigger();

            QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), test::roadTimeout);
            navigator = road.app().navigator();
            QTRY_COMPARE(navigator->count(), 1);
            QVERIFY(road.auth());
            QCOMPARE(navigator->top(), static_cast<QWidget *>(road.auth()));
            QVERIFY(!road.controller()->client());
            // A full sign-out: the account's settings are gone from this device,
            // and the sign-in page does not offer the address back.
            QTRY_VERIFY(road.container().read(syncControllerProvider)->settings().email.isEmpty());
            QTRY_VERIFY(test::child<FormField>(road.auth(), "emailField")->text().isEmpty());
            QTRY_VERIFY(road.window().findChildren<RouterHubScreen *>().isEmpty());
            // No router, host or user is left on the screen.
            for (const QLabel *label : road.window().findChildren<QLabel *>()) {
                if (!label->isVisible())
                    continue;
                for (const QString &left : {QStringLiteral("Tower"), QStringLiteral("tower.example.net")})
                    QVERIFY2(!label->text().contains(left), qPrintable(label->text()));
            }
            for (const QAbstractButton *button : road.window().findChildren<QAbstractButton *>()) {
                if (button->isVisible())
                    QVERIFY(button->text() != QStringLiteral("تسجيل الخروج"));
            }

            QWidget *signIn = navigator->home();
            QVERIFY(appearance()->workspaceId().isEmpty());
            QTRY_VERIFY(road.app().darkTheme());
            QVERIFY(AppTheme::current().dark());
            QVERIFY(signIn->palette().color(QPalette::Window).lightness() < 100);
            QVERIFY(signIn->palette().color(QPalette::WindowText).lightness() > 155);
            test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("sign_out_road_dark_wide"));

            road.restart();
            QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), test::roadTimeout);
            QVERIFY(road.app().darkTheme());
        }
        test::useTheme(false);
    }
};

QTEST_MAIN(SignOutRoadTest)
#include "tst_sign_out_road.moc"
