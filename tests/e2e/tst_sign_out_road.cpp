// Signing out through the real window over the in-process testbed: the
// sign-in page that follows keeps the look the account had.
#include "core/theme/app_theme.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/router_hub_controller.h"
#include "features/routers/ui/router_hub_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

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

    // The account was dark: after a sign-out from the hub the sign-in page
    // stays dark, and so does it at the next start.
    void theSignInPageKeepsTheDarkLookAfterASignOut()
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

            road.hub()->controller()->signOut();
            QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), test::roadTimeout);
            QWidget *signIn = road.app().navigator()->home();
            QVERIFY(appearance()->workspaceId().isEmpty());
            QVERIFY(road.app().darkTheme());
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
