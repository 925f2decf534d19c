/*
 * Checks the router's user manager settings in two stages: first the plain conversion from a
 * router row to the parameters of a save, then the settings screens working against a test router.
 * The usual path of a screen test is to connect a RouterAppFixture, show the screen, let
 * waitLoaded() sit out the first read, type or click, and compare the fixture's store with the
 * fields. Reads and saves run asynchronously, so loading() and saving() have to drop before a
 * result is compared. The later tests cover a page destroyed during a request, a screen without a
 * connection, and the rendered layouts.
 */
#include "widgets/ui/loading_view.h"
#include "features/router_settings/router_settings_forms.h"
#include "features/router_settings/ui/advanced_settings_screen.h"
#include "features/router_settings/ui/database_settings_screen.h"
#include "features/router_settings/ui/user_manager_settings_screen.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"

#include <QJsonDocument>
#include <QPushButton>

#include <memory>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Waits up to ten seconds for the page's read to end, then demands that it ended without an error.
// The error text comes second because it says nothing final while the read still runs. A page that
// is expected to fail can't use this helper.
void waitLoaded(RouterSettingsPage &page)
{
    QTRY_VERIFY_WITH_TIMEOUT(!page.loading(), 10000);
    QVERIFY2(page.errorText().isEmpty(), qPrintable(page.errorText()));
}

} // namespace

// Each test that shows a screen builds its own RouterAppFixture, while the conversion tests need
// no router at all and work on literal rows.
class RouterSettingsScreensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void serviceParams_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QVariantMap>("params");
        // An empty row falls back to ports 1812 and 1813 and switches both flags off. The
        // certificate keys are left out altogether instead of being sent empty.
        QTest::newRow("no row") << QVariantMap()
                                << QVariantMap{{"enabled", "no"},
                                               {"use-profiles", "no"},
                                               {"authentication-port", "1812"},
                                               {"accounting-port", "1813"}};
        // Flags ignore case and also take "1" as on, and texts are trimmed. A port that is present
        // but empty stays empty, since the default is for a missing key only. A certificate of
        // blanks trims to nothing and is dropped, so "radsec-certificate" is absent from the
        // result.
        QTest::newRow("flags and certificates")
            << QVariantMap{{"enabled", "TRUE"},     {"use-profiles", "1"},    {"authentication-port", " 1812 "},
                           {"accounting-port", ""}, {"certificate", " eap "}, {"radsec-certificate", "  "}}
            << QVariantMap{{"enabled", "yes"},
                           {"use-profiles", "yes"},
                           {"authentication-port", "1812"},
                           {"accounting-port", ""},
                           {"certificate", "eap"}};
        // Any text outside the accepted ones counts as off: "on" gives "no", just like the boolean
        // false.
        QTest::newRow("other texts are off") << QVariantMap{{"enabled", "on"}, {"use-profiles", false}}
                                             << QVariantMap{{"enabled", "no"},
                                                            {"use-profiles", "no"},
                                                            {"authentication-port", "1812"},
                                                            {"accounting-port", "1813"}};
    }
    void serviceParams()
    {
        QFETCH(QVariantMap, row);
        QTEST(ServiceSettings::fromRow(row).params(), "params");
    }

    void advancedNeverReadsSecrets()
    {
        // The row carries all kinds of secrets next to plain fields, so a secret copied by
        // fromRow() would turn up in the parameters below.
        const QVariantMap row{{"paypal-allow", "yes"},     {"paypal-password", "stored"},
                              {"paypal-signature", "sig"}, {"paypal-currency", " EUR "},
                              {"paypal-user", "m"},        {"web-private-password", "x"}};
        const AdvancedSettings s = AdvancedSettings::fromRow(row);
        // With three empty arguments the result has no secret key at all, so a save can't
        // overwrite a stored secret with an empty one. The plain user name of the private page is
        // different: it is sent even when empty.
        QCOMPARE(s.params({}, {}, {}), (QVariantMap{{"paypal-allow", "yes"},
                                                    {"paypal-use-sandbox", "no"},
                                                    {"paypal-currency", "EUR"},
                                                    {"paypal-user", "m"},
                                                    {"web-private-username", ""}}));
        // Typed secrets pass through untrimmed, because a blank may belong to a password, whereas
        // " EUR " above lost its blanks. The third argument is empty, so its key stays out.
        const QVariantMap typed = s.params(" p w ", "sig ", {});
        QCOMPARE(typed.value("paypal-password").toString(), " p w ");
        QCOMPARE(typed.value("paypal-signature").toString(), "sig ");
        QVERIFY(!typed.contains("web-private-password"));
        QCOMPARE(AdvancedSettings::fromRow({}).currency, "USD");
        const DatabaseSettings db = DatabaseSettings::fromRow({});
        QCOMPARE(db.size, "-");
        QCOMPARE(db.freeSpace, "-");
        DatabaseSettings typedPath;
        // The path is kept as typed in the struct and trimmed only when params() builds the save.
        typedPath.path = QStringLiteral(" disk1/um ");
        QCOMPARE(typedPath.params(), (QVariantMap{{"db-path", "disk1/um"}}));
    }

    // The service settings changed on the screen and read back from the router.
    void serviceSettingsChangedAndReadBack()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UserManagerSettingsScreen screen(f.app.container);
        screen.resize(1280, 720);
        screen.show();
        waitLoaded(screen);
        QVERIFY(screen.enabledRow()->isChecked());
        QCOMPARE(screen.authenticationPort()->text(), "1812");
        QCOMPARE(screen.certificate()->text(), "none");
        // The click below aims at the centre of the row, so the layout must first have given the
        // row a real width.
        QTRY_VERIFY(screen.enabledRow()->width() > 100);
        QTest::mouseClick(screen.enabledRow(), Qt::LeftButton, {},
                          screen.enabledRow()->rect().center()); // a tap on the row flips it
        QVERIFY(!screen.enabledRow()->isChecked());
        screen.accountingPort()->setText(" 2813 ");
        screen.radsecCertificate()->setText(" radsec-cert ");
        screen.saveButton()->click();
        // While the save runs, a ring spins in the save button.
        auto *ring = screen.saveButton()->findChild<ButtonBusyRing *>();
        // Nothing waits between click() and this check, so the ring has to be busy by the time
        // click() returns.
        QVERIFY(ring && ring->busy());
        // A successful save is followed by a reload. Waiting for saving() alone could compare the
        // fields before the router's values are back in them.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.saving() && !screen.loading(), 10000);
        QVERIFY(!ring->busy());
        const Row stored = f.store().rows("/user-manager").first();
        // The form sends "no" for a switched-off flag, while the store holds it as "false". The
        // expected text is therefore the router's form, not the one sent.
        QCOMPARE(stored.value("enabled"), "false");
        QCOMPARE(stored.value("accounting-port"), "2813");
        QCOMPARE(stored.value("radsec-certificate"), "radsec-cert");
        // The reload shows what the router now holds.
        QCOMPARE(screen.accountingPort()->text(), "2813");
        // The switch has gone from on to off and back through the router: "false" in the stored
        // row is read as off again.
        QVERIFY(!screen.enabledRow()->isChecked());

        // A port the router refuses: the failure shows and the typed values stay.
        screen.authenticationPort()->setText("port");
        screen.saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.saving(), 10000);
        QCOMPARE(screen.authenticationPort()->text(), "port");
        QCOMPARE(f.store().rows("/user-manager").first().value("authentication-port"), "1812");
        // A failed save must leave the button usable, so that the user can correct the port and
        // try again.
        QVERIFY(screen.saveButton()->isEnabled());
    }

    void advancedSecretsAreWriteOnly()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        AdvancedSettingsScreen screen(f.app.container);
        screen.resize(900, 720);
        screen.show();
        waitLoaded(screen);
        QCOMPARE(screen.paypalUser()->text(), "merchant-api");
        QVERIFY(screen.sandboxRow()->isChecked());
        // The router does hold a PayPal password, as the stored row below shows, yet the fields
        // start empty: a secret is never filled into the form.
        for (FormField *secret : {screen.paypalPassword(), screen.paypalSignature(), screen.privatePassword()})
            QCOMPARE(secret->text(), QString());
        // Both texts have blanks around them to show the difference in one save: the signature is
        // stored as typed, the currency as "EUR".
        screen.paypalSignature()->setText(" new-sig ");
        screen.currency()->setText(" EUR ");
        screen.saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.saving(), 10000);
        const Row stored = f.store().rows("/user-manager/advanced").first();
        QCOMPARE(stored.value("paypal-signature"), " new-sig ");
        // The password field was left empty, so its key was not sent and the stored value survived
        // the save.
        QCOMPARE(stored.value("paypal-password"), "stored-paypal-password");
        QCOMPARE(stored.value("paypal-currency"), "EUR");
        // The secret is wiped from its field once saved. The currency still shows its typed
        // blanks, so the form has not been refilled from the router at this point, unlike on the
        // service screen.
        QCOMPARE(screen.paypalSignature()->text(), QString());
        QCOMPARE(screen.currency()->text(), " EUR ");
        // Nothing the diagnostics recorded holds a secret.
        for (const auto &entry : f.app.diagnostics->entries()) {
            // Turning the whole entry into JSON text lets one search cover all its fields, nested
            // ones included.
            const QString all = QString::fromUtf8(QJsonDocument(entry.toJson()).toJson());
            QVERIFY2(!all.contains("new-sig") && !all.contains("stored-paypal"), qPrintable(all));
        }
    }

    void databasePathSavedAndReadBack()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        DatabaseSettingsScreen screen(f.app.container);
        screen.resize(480, 800);
        screen.show();
        waitLoaded(screen);
        QCOMPARE(screen.sizeText(), "1.2 MB");
        QCOMPARE(screen.freeSpaceText(), "11.4 MB");
        screen.path()->setText(" disk1/user-manager ");
        screen.saveButton()->click();
        // Waits for the reload as well, because the trimmed path expected in the field below comes
        // from the router, not from what was typed.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.saving() && !screen.loading(), 10000);
        QCOMPARE(f.store().rows("/user-manager/database").first().value("db-path"), "disk1/user-manager");
        QCOMPARE(screen.path()->text(), "disk1/user-manager");
    }

    // The page closing while the router answers its read and its save: the
    // answers touch nothing of the page that went.
    void pageGoingWhileTheRouterAnswers()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // Clears the requests made while connecting, so that a count of one below can only mean
        // the page's own read.
        f.rig.restRouter().clearReceived();
        auto reading = std::make_unique<DatabaseSettingsScreen>(f.app.container);
        QTRY_COMPARE(f.rig.restRouter().received().size(), 1);
        // The router has received the read, and the page is destroyed without waiting for
        // loading() to drop.
        reading.reset();
        auto saving = std::make_unique<DatabaseSettingsScreen>(f.app.container);
        waitLoaded(*saving);
        saving->path()->setText("disk2/user-manager");
        saving->saveButton()->click();
        // Waits on the store instead of saving(), so the page can go as soon as the router has
        // applied the write, whether or not the page has handled the answer.
        QTRY_COMPARE(f.store().rows("/user-manager/database").first().value("db-path"), "disk2/user-manager");
        saving.reset();
        // A page opened again reads after both answers came back.
        DatabaseSettingsScreen again(f.app.container);
        waitLoaded(again);
        QCOMPARE(again.path()->text(), "disk2/user-manager");
    }

    void withoutConnectionShowsTheError()
    {
        // The fixture is deliberately not connected. The read ends with the message that there is
        // no active connection, which is why waitLoaded() is not used here.
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        UserManagerSettingsScreen screen(f.app.container);
        screen.show();
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.errorText(), "لا يوجد اتصال نشط.");
    }

    void renders()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // Renders each of the three screens four times: light and dark, each at 1280 and at 480
        // pixels wide. Theme and width go into the suffix, for example "dark_480", so no picture
        // overwrites another.
        for (bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                const QString suffix = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(size.width());
                UserManagerSettingsScreen service(f.app.container);
                service.resize(size);
                service.show();
                waitLoaded(service);
                test::renderScreen(service, size, "settings_service_" + suffix);
                AdvancedSettingsScreen advanced(f.app.container);
                advanced.resize(size);
                advanced.show();
                waitLoaded(advanced);
                test::renderScreen(advanced, size, "settings_advanced_" + suffix);
                DatabaseSettingsScreen database(f.app.container);
                database.resize(size);
                database.show();
                waitLoaded(database);
                test::renderScreen(database, size, "settings_database_" + suffix);
                // The size card comes first (the right in a wide Arabic row, on top when narrow);
                // the figures read from the left edge of their cards.
                const auto figure = [&](const QString &text) -> AppLabel * {
                    // Finds a figure by its exact text and returns the first match, or null if no
                    // label shows it.
                    for (AppLabel *label : database.findChildren<AppLabel *>()) {
                        if (label->text() == text)
                            return label;
                    }
                    return nullptr;
                };
                AppLabel *dbSize = figure(database.sizeText());
                AppLabel *dbFree = figure(database.freeSpaceText());
                // If both figures had the same text, the search would return one label twice and
                // the position checks would compare it with itself.
                QVERIFY(dbSize && dbFree && dbSize != dbFree);
                // The labels sit in different cards, so their corners are mapped to the screen's
                // coordinates before they are compared.
                const QPoint sizeAt = dbSize->mapTo(&database, QPoint());
                const QPoint freeAt = dbFree->mapTo(&database, QPoint());
                if (size.width() >= 1280)
                    QVERIFY(sizeAt.x() > freeAt.x());
                else
                    QVERIFY(sizeAt.y() < freeAt.y());
                QVERIFY(dbSize->alignment() & Qt::AlignLeft);
            }
        }
        // Puts back the light theme that initTestCase() chose for the whole class.
        test::useTheme(false);
    }
};

QTEST_MAIN(RouterSettingsScreensTest)
#include "tst_router_settings_screens.moc"
