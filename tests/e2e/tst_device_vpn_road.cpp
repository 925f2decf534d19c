// Device VPN access through the real window and the relay: a new account
// with two managed VPN devices opens the router VPN settings from the More
// tab, reviews and applies the changes on a v7 and a v6 router, and withdraws
// them again; the simulated routers, gateway and cloud are checked after each
// step, and the gateway's bad answers and another administrator's edit each
// end in their own message with nothing overwritten.
#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/ui/router_vpn_settings_screen.h"
#include "features/settings/ui/more_screen.h"
#include "main/ui/corvane_app.h"
#include "testbed/cloud/simulated_cloud.h"
#include "testbed/routeros/router_network_menus.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/vpn_gateway/simulated_vpn_gateway.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace corvane;
using Row = testbed::RouterMenuStore::Row;

namespace {

// Limit for the waits that pass through the window, the relay or a simulated device. A QTRY macro
// called without it falls back to Qt Test's five seconds.
constexpr int slow = test::roadTimeout;
// Written with /32 because the router's allowed-address and service lists hold it that way, while
// the cloud is given the bare address further down. Change the two spellings together.
const QString deviceOne = QStringLiteral("10.248.0.7/32");
const QString deviceTwo = QStringLiteral("10.248.1.20/32");

QString field(const testbed::RouterMenuStore &store, const QString &path, const QString &name, const QString &key)
{
    for (const Row &row : store.rows(path))
        if (row.value(QStringLiteral("name")) == name)
            return row.value(key);
    return QStringLiteral("<none>");
}

// Keeps the order of the rows in the store, which the callers compare as well: routes are expected
// first device first, filter rules last device first. Rows without the prefix are skipped, so an
// empty list means no managed device entry is left, not that the menu is empty.
QStringList deviceComments(const testbed::RouterMenuStore &store, const QString &path)
{
    QStringList out;
    for (const Row &row : store.rows(path))
        if (row.value(QStringLiteral("comment")).startsWith(QLatin1String("CV-VPN-MANAGED-DEVICE-")))
            out << row.value(QStringLiteral("comment"));
    return out;
}

// Starts from the gateway's good answer and lets the caller alter it in place, so a case differs
// from a valid reply only in what its lambda touches and the expected message can be tied to that
// one change.
QByteArray answerWith(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject answer = QJsonDocument::fromJson(testbed::SimulatedVpnGateway::defaultAnswer()).object();
    change(answer);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Adds the steps of this screen to the shared app road. The helpers report failure through null,
// false or an empty string instead of asserting, so the calling test must check what they return.
struct Road : test::AppRoad
{
    Road()
        : test::AppRoad(20)
    {}

    // Returns the screen opened by this call, or null if the tab, the tile or the new screen did
    // not appear in time.
    RouterVpnSettingsScreen *openVpnScreen()
    {
        // Remembers the screens that already exist, since findChildren would also return one
        // opened earlier and the caller would then drive the wrong one.
        const QList<RouterVpnSettingsScreen *> before = window().findChildren<RouterVpnSettingsScreen *>();
        auto *more = openTab<MoreScreen>();
        // The tile shows once the router's information is known.
        if (!more || !QTest::qWaitFor([more] { return more->openTile(QStringLiteral("إعدادات VPN للراوتر")); }, slow))
            return nullptr;
        // Stays null when the wait below runs out, which is why the result of that wait can be
        // dropped.
        RouterVpnSettingsScreen *screen = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (RouterVpnSettingsScreen *each : window().findChildren<RouterVpnSettingsScreen *>())
                    if (!before.contains(each))
                        screen = each;
                return screen != nullptr;
            },
            slow);
        return screen;
    }

    // Flips the switch and waits for the review sheet; false when none came.
    bool askForChange(RouterVpnSettingsScreen *screen)
    {
        // The same click starts both directions: allowing when the switch is off, withdrawing when
        // it is on. True means only that the review is open; the test still has to press
        // vpnChangesApply to confirm it.
        auto *toggle = test::child<AppSwitch>(screen, "deviceVpnSwitch");
        if (!toggle || !toggle->isEnabled())
            return false;
        toggle->click();
        return QTest::qWaitFor([&] { return ModalSheet::openOver(screen) != nullptr; }, slow);
    }

    // Gives an empty string when there is no sheet or no label. A check that some text is absent
    // would pass on that, so check first for text that must be present.
    QString sheetLines(RouterVpnSettingsScreen *screen) const
    {
        ModalSheet *sheet = ModalSheet::openOver(screen);
        auto *lines = sheet ? test::child<AppLabel>(sheet, "vpnChangeLines") : nullptr;
        return lines ? lines->text() : QString();
    }

    // Folds "no error" into an empty string, so comparing with QString() asserts that the last
    // action left no message.
    static QString errorOf(RouterVpnSettingsScreen *screen)
    {
        const auto &error = screen->controller().error();
        return error ? *error : QString();
    }

    // Says that no work is running, not that it succeeded, so pair it with errorOf. It can also
    // hold before a click has had any effect; waits that need proof of new work add a second
    // condition.
    static bool settled(RouterVpnSettingsScreen *screen)
    {
        return !screen->controller().loading() && !screen->controller().busy();
    }
};

} // namespace

class DeviceVpnRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    // One continuous story: the devices, the edited web service and the account carry over from
    // step to step, so moving or removing a block changes what later checks must expect.
    void allowAndWithdrawOnV7AndV6()
    {
        Road road;
        QTRY_COMPARE_WITH_TIMEOUT(road.app().homeKind(), QStringLiteral("auth"), slow);
        QVERIFY(road.signUp(QStringLiteral("vpn@corvane.test"), QStringLiteral("vpn-secret-1")));
        const QStringList workspaces =
            road.bed().cloud()->workspacesOf(road.bed().cloud()->userId(QStringLiteral("vpn@corvane.test")));
        // The lookups below use the first workspace, so there must be exactly one for the devices
        // and the selection checks to concern the same one.
        QCOMPARE(workspaces.size(), 1);
        const QString workspace = workspaces.first();

        // ---- v7
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        // Read while the v7 router is the active one; the cloud checks after allowing and after
        // withdrawing look the selection up by this id.
        const QString v7Id = road.controller()->activeRouterId().value_or(QString());
        testbed::RouterMenuStore &v7 = road.bed().restRouter()->store();
        testbed::SimulatedVpnGateway *gateway = road.bed().vpnGateway();
        RouterVpnSettingsScreen *screen = road.openVpnScreen();
        QVERIFY(screen);
        // The starting state is checked only after loading ends: no message and the switch off, so
        // that later changes can be put down to the clicks.
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QString());
        QVERIFY(!screen->controller().selected());
        auto appearance = road.container().read(appearanceControllerProvider);
        for (const bool dark : {false, true}) {
            test::run(appearance->setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light));
            test::renderScreen(road.window(), QSize(1280, 720),
                               QStringLiteral("router_vpn_settings_%1_wide").arg(dark ? "dark" : "light"));
            test::renderScreen(road.window(), QSize(480, 800),
                               QStringLiteral("router_vpn_settings_%1_narrow").arg(dark ? "dark" : "light"));
        }
        // Back to light, so the later renders do not depend on which theme the loop ended with.
        test::run(appearance->setThemeMode(AppThemeMode::light));

        // No managed device in the workspace yet: said before the gateway or the router is asked.
        const int gatewayAsked = gateway->requestCount();
        screen->findChild<AppSwitch *>(QStringLiteral("deviceVpnSwitch"))->click();
        // Waiting for the message too keeps the wait from ending on the idle state before the
        // click.
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen) && !Road::errorOf(screen).isEmpty(), slow);
        QCOMPARE(Road::errorOf(screen),
                 QStringLiteral("جهّز جهاز VPN من زر تشغيل VPN في قائمة الراوترات أولًا، ثم أعد التفعيل."));
        QCOMPARE(gateway->requestCount(), gatewayAsked);
        QVERIFY(!ModalSheet::openOver(screen));
        // Added while the screen stays open: the next click has to pick the devices up without the
        // screen being reopened.
        road.bed().cloud()->addVpnDevice(workspace, QStringLiteral("laptop"), QStringLiteral("10.248.0.7"));
        road.bed().cloud()->addVpnDevice(workspace, QStringLiteral("phone"), QStringLiteral("10.248.1.20"));

        // The gateway's bad answers: each its message, nothing written.
        const qsizetype routesBefore = v7.rows(QStringLiteral("/ip/route")).size();
        const QString incomplete = QStringLiteral("VPN management gateway returned incomplete data.");
        const QString invalid = QStringLiteral("VPN management gateway returned invalid data.");
        const QString noKey = QStringLiteral("Verified router gateway public key required.");
        // Each entry holds a label for the failure output, the HTTP status, the body and the
        // expected message. The two port numbers sit just outside the valid range of 1 to 65535.
        const QList<std::tuple<const char *, int, QByteArray, QString>> bad{
            {"port zero", 200, answerWith([](QJsonObject &a) { a["port"] = 0; }), incomplete},
            {"port too large", 200, answerWith([](QJsonObject &a) { a["port"] = 65536; }), incomplete},
            {"port as words", 200, answerWith([](QJsonObject &a) { a["port"] = "https"; }), incomplete},
            {"no port", 200, answerWith([](QJsonObject &a) { a.remove("port"); }), incomplete},
            {"no pools", 200, answerWith([](QJsonObject &a) {
                 // The list is not empty, but neither an empty string nor a null counts as a pool.
                 // The single router_pool is removed too, so that it cannot fill the gap.
                 a["router_pools"] = QJsonArray{"", QJsonValue()};
                 a.remove("router_pool");
             }),
             incomplete},
            {"no endpoint", 200, answerWith([](QJsonObject &a) { a["endpoint"] = "  "; }), incomplete},
            {"an array", 200, QByteArray("[1,2]"), invalid},
            {"not JSON", 200, QByteArray("<html>gateway</html>"), invalid},
            {"no router key", 200, answerWith([](QJsonObject &a) { a.remove("router_public_key"); }), noKey},
            {"router key as number", 200, answerWith([](QJsonObject &a) { a["router_public_key"] = 7; }), noKey},
            {"router key url-safe", 200, answerWith([](QJsonObject &a) {
                 // The "-" belongs to the URL-safe base64 alphabet; the standard one has "+" in
                 // that place. The length and padding are otherwise those of a 32-byte key.
                 a["router_public_key"] = "ZSnHvIQu7XNOMUQSTlAovlSII-fp4akLiyzhVAc34xA=";
             }),
             noKey},
            {"router key double pad", 200, answerWith([](QJsonObject &a) {
                 // Standard alphabet and still 44 characters, but two padding signs leave 42 × 6 =
                 // 252 bits, which is 31 whole bytes, one short of a WireGuard key.
                 a["router_public_key"] = "ZSnHvIQu7XNOMUQSTlAovlSII+fp4akLiyzhVAc34x==";
             }),
             noKey},
            {"server error", 503, QByteArray(R"({"error":"down"})"),
             QStringLiteral("VPN management gateway answered HTTP 503.")},
        };
        for (const auto &[name, status, body, message] : bad) {
            gateway->setAnswer(status, body);
            // Neighbouring cases expect the same message, so the text alone could be left over
            // from the previous round. A risen request count proves that this answer was fetched.
            const int requests = gateway->requestCount();
            screen->findChild<AppSwitch *>(QStringLiteral("deviceVpnSwitch"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(gateway->requestCount() > requests && Road::settled(screen), slow);
            // The message names the case, since a failure inside the loop would otherwise not show
            // which entry caused it.
            QVERIFY2(Road::errorOf(screen) == message,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), Road::errorOf(screen))));
            QVERIFY(!ModalSheet::openOver(screen));
            QVERIFY(!screen->controller().selected());
        }
        // Compared once after all the cases, so a route written by any of them and left behind
        // would show here.
        QCOMPARE(v7.rows(QStringLiteral("/ip/route")).size(), routesBefore);

        // A port given as text is accepted; the review lists every change.
        gateway->setAnswer(200, answerWith([](QJsonObject &a) { a["port"] = " 443 "; }));
        // From here the review is open and nothing has been applied, which leaves room for the
        // edit made below.
        QVERIFY(road.askForChange(screen));
        const QString lines = road.sheetLines(screen);
        QVERIFY2(lines.contains(deviceOne) && lines.contains(deviceTwo) && lines.contains(QStringLiteral("www")),
                 qPrintable(lines));
        QVERIFY2(!lines.contains(QStringLiteral("ssl")), qPrintable(lines)); // www-ssl, api-ssl: disabled, left alone
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("router_vpn_settings_review_wide"));
        test::renderScreen(road.window(), QSize(480, 800), QStringLiteral("router_vpn_settings_review_narrow"));
        // Another administrator edits the web service meanwhile: it is not overwritten.
        const QString edited = QStringLiteral("192.168.88.0/24,192.168.89.0/24");
        // Changes the row after the review was built from its old value. The later expectations
        // for www start from this edited list, not from the original one.
        QVERIFY(v7.setRowFields(QStringLiteral("/ip/service"), QStringLiteral("www"), {{"address", edited}}));
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QStringLiteral("Router service changed during VPN preparation: www"));
        QCOMPARE(field(v7, QStringLiteral("/ip/service"), QStringLiteral("www"), QStringLiteral("address")), edited);
        QVERIFY(!screen->controller().selected());
        // The refusal must leave both sides off: the switch on the screen and the choice stored in
        // the cloud.
        QVERIFY(!road.bed().cloud()->deviceVpnSelected(workspace, v7Id));

        // Again, reviewed afresh; WinBox opened by choice, the API not.
        gateway->resetAnswer();
        QVERIFY(road.askForChange(screen));
        // Boxes are looked up by service name. One for api shows that it is offered though left
        // unticked; none for www-ssl shows that a disabled service is not offered.
        auto *winbox = road.window().findChild<QCheckBox *>(QStringLiteral("vpnOptionalService_winbox"));
        QVERIFY(winbox);
        QVERIFY(road.window().findChild<QCheckBox *>(QStringLiteral("vpnOptionalService_api")));
        QVERIFY(!road.window().findChild<QCheckBox *>(QStringLiteral("vpnOptionalService_www-ssl")));
        // Must come before the apply click, which confirms the review with the boxes as they
        // stand.
        winbox->setChecked(true);
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QString());
        QVERIFY(screen->controller().selected());
        QVERIFY(road.bed().cloud()->deviceVpnSelected(workspace, v7Id));
        const QString one = QStringLiteral("CV-VPN-MANAGED-DEVICE-10.248.0.7");
        const QString two = QStringLiteral("CV-VPN-MANAGED-DEVICE-10.248.1.20");
        // Routes keep the order of the devices, unlike the filter rules below.
        QCOMPARE(deviceComments(v7, QStringLiteral("/ip/route")), (QStringList{one, two}));
        // Each new rule went to the very top: the last device added stands first.
        QCOMPARE(deviceComments(v7, QStringLiteral("/ip/firewall/filter")), (QStringList{two, one}));
        // Looks at the first row of the whole menu, which deviceComments cannot do because it
        // skips other rows. This proves that the new rule stands ahead of the rules that were
        // already there.
        QCOMPARE(v7.rows(QStringLiteral("/ip/firewall/filter")).first().value(QStringLiteral("in-interface")),
                 QStringLiteral("cv-vpn"));
        QCOMPARE(v7.rows(QStringLiteral("/interface/wireguard/peers")).first().value(QStringLiteral("allowed-address")),
                 QStringLiteral("10.9.0.1/32,") + deviceOne + QLatin1Char(',') + deviceTwo);
        // Holds the store by reference and reads it at each call, so the same helper shows the new
        // values after the withdrawal.
        const auto service = [&v7](const char *name) {
            return field(v7, QStringLiteral("/ip/service"), QString::fromLatin1(name), QStringLiteral("address"));
        };
        QCOMPARE(service("www"), edited + QLatin1Char(',') + deviceOne + QLatin1Char(',') + deviceTwo);
        QCOMPARE(service("winbox"), QStringLiteral("192.168.88.0/24,") + deviceOne + QLatin1Char(',') + deviceTwo);
        // Offered but not ticked, so its list is unchanged.
        QCOMPARE(service("api"), QStringLiteral("192.168.88.0/24"));
        QCOMPARE(service("api-ssl"), QStringLiteral("192.168.88.0/24"));
        // In RouterOS an empty address list admits every address. Adding the devices here would
        // restrict the service to them, so it has to stay empty.
        QCOMPARE(service("ssh"), QString());
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("router_vpn_settings_allowed_wide"));

        // Withdrawal takes back exactly what was added.
        QVERIFY(road.askForChange(screen));
        const QString removals = road.sheetLines(screen);
        QVERIFY2(removals.contains(deviceOne) && removals.contains(QStringLiteral("winbox")), qPrintable(removals));
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QString());
        // Lists what could not be taken back; empty means that the withdrawal was complete. The v6
        // part below shows the other outcome.
        QVERIFY(screen->controller().remaining().isEmpty());
        QVERIFY(!screen->controller().selected());
        QVERIFY(!road.bed().cloud()->deviceVpnSelected(workspace, v7Id));
        QCOMPARE(deviceComments(v7, QStringLiteral("/ip/route")), QStringList());
        QCOMPARE(deviceComments(v7, QStringLiteral("/ip/firewall/filter")), QStringList());
        QCOMPARE(v7.rows(QStringLiteral("/interface/wireguard/peers")).first().value(QStringLiteral("allowed-address")),
                 QStringLiteral("10.9.0.1/32"));
        // Only the device addresses are cut out. The list returns to the other administrator's
        // edit, not to the value from before it.
        QCOMPARE(service("www"), edited);
        QCOMPARE(service("winbox"), QStringLiteral("192.168.88.0/24"));

        // ---- v6: no gateway request; a removal the router refuses is named.
        QPointer<RouterVpnSettingsScreen> closing(screen);
        QVERIFY(PageNavigator::of(screen)->pop());
        QTRY_VERIFY(!closing);
        QVERIFY(road.disconnect());
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج v6")));
        testbed::SimulatedApiRouter *api = road.bed().apiRouter();
        testbed::RouterMenuStore &v6 = api->store();
        screen = road.openVpnScreen();
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QString());
        // Taken after the screen has loaded, so only requests made by allowing the devices would
        // raise it.
        const int gatewayRequests = gateway->requestCount();
        QVERIFY(road.askForChange(screen));
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), QString());
        QVERIFY(screen->controller().selected());
        QCOMPARE(gateway->requestCount(), gatewayRequests);
        QCOMPARE(deviceComments(v6, QStringLiteral("/ip/route")), (QStringList{one, two}));
        QCOMPARE(deviceComments(v6, QStringLiteral("/ip/firewall/filter")), (QStringList{two, one}));
        // With no box ticked, api receives the devices here, whereas on v7 it was www and api
        // stayed optional. WinBox keeps its list because its box was left alone.
        QCOMPARE(field(v6, QStringLiteral("/ip/service"), QStringLiteral("api"), QStringLiteral("address")),
                 QStringLiteral("192.168.88.0/24,") + deviceOne + QLatin1Char(',') + deviceTwo);
        QCOMPARE(field(v6, QStringLiteral("/ip/service"), QStringLiteral("winbox"), QStringLiteral("address")),
                 QStringLiteral("192.168.88.0/24"));

        api->addFault({testbed::ApiFault::Kind::Trap, QStringLiteral("/ip/route/remove"), 0,
                       QStringLiteral("failure: route is in use"), 1});
        QVERIFY(road.askForChange(screen));
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        // The switch goes off even though something was left behind; the leftover is reported
        // through remaining and the error.
        QVERIFY(!screen->controller().selected());
        const QStringList remaining = screen->controller().remaining();
        // Checked before first() is used, which is not allowed on an empty list.
        QCOMPARE(remaining.size(), 1);
        // An entry names the kind and the address, then the reason. Only the part up to the colon
        // is fixed here.
        QVERIFY2(remaining.first().startsWith(QStringLiteral("route 10.248.0.7/32: ")), qPrintable(remaining.first()));
        QVERIFY(Road::errorOf(screen).contains(QStringLiteral("بقي على الراوتر")));
        QCOMPARE(deviceComments(v6, QStringLiteral("/ip/route")), QStringList{one});
        // One refused removal does not stop the rest: the filter rules are gone and the api list
        // is back to its original value.
        QCOMPARE(deviceComments(v6, QStringLiteral("/ip/firewall/filter")), QStringList());
        QCOMPARE(field(v6, QStringLiteral("/ip/service"), QStringLiteral("api"), QStringLiteral("address")),
                 QStringLiteral("192.168.88.0/24"));
        test::renderScreen(road.window(), QSize(1280, 720), QStringLiteral("router_vpn_settings_remaining_wide"));
        test::renderScreen(road.window(), QSize(480, 800), QStringLiteral("router_vpn_settings_remaining_narrow"));

        // The router connection closes while the operator reviews: the
        // confirmed changes are not written to anything.
        QVERIFY(road.askForChange(screen));
        // Counted while the review is open, so any rule written after confirming would show as a
        // difference.
        const qsizetype rulesBefore = v6.rows(QStringLiteral("/ip/firewall/filter")).size();
        QPointer<RouterVpnSettingsScreen> open(screen);
        // Closes the connection through the controller while the review is up. The guarded pointer
        // then confirms that the screen survived, so the apply click below still has a target.
        test::run(road.controller()->disconnect());
        QVERIFY(open);
        QVERIFY(test::clickButton(&road.window(), "vpnChangesApply"));
        QTRY_VERIFY_WITH_TIMEOUT(Road::settled(screen), slow);
        QCOMPARE(Road::errorOf(screen), RouterVpnSettingsController::changedWhilePreparing);
        // The simulated router's store can still be read after the connection has closed, which
        // lets the test check the router itself and not just the message.
        QCOMPARE(v6.rows(QStringLiteral("/ip/firewall/filter")).size(), rulesBefore);
        QVERIFY(!screen->controller().selected());
        // With no connection the switch is disabled as well, so another change cannot be started
        // from this screen.
        QVERIFY(!screen->controller().switchEnabled());
    }
};

// Creates the application object and runs the private slots. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(DeviceVpnRoadTest)
#include "tst_device_vpn_road.moc"
