/*
 * Checks how UserManagerCatalog::loadProfiles obtains a router's profiles and what it does when
 * the router gives none. The path is a listing first, then on v7 a print command if the listing
 * fails or is empty, then the cached copy with a warning, and with no copy the router's first
 * failure. Scripted clients pin down those choices one by one; the later tests repeat them with
 * the real API and REST clients against a router rig. A successful load fills the cache that the
 * following steps of the same test rely on, so their order matters.
 */
#include "core/router/user_manager_catalog.h"

#include "core/api/routeros_client.h"
#include "core/data/local_metadata_store.h"
#include "core/errors.h"
#include "platform/preferences_store.h"
#include "support/manual_time.h"
#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace corvane;
using corvane::test::RouterTestRig;
using corvane::test::run;
using corvane::testbed::ApiFault;
using corvane::testbed::RestFault;

namespace {

// An empty price leaves the key out altogether instead of storing an empty string.
QVariantMap row(const QString &name, const QString &price = {})
{
    QVariantMap map{{"name", name}};
    if (!price.isEmpty())
        map.insert("price", price);
    return map;
}

QStringList names(const QList<QVariantMap> &profiles)
{
    QStringList result;
    for (const auto &profile : profiles)
        result.append(profile.value("name").toString());
    return result;
}

// A client whose `list` and `command` replies (or failures) are set by the test.
class ScriptedClient : public RouterOsClient
{
public:
    explicit ScriptedClient(ConnectionProfile profile)
        : m_profile(std::move(profile))
    {}
    // Unset means the call fails. A set but empty list is a successful answer without profiles,
    // and the catalogue reports the two cases differently.
    std::optional<QList<QVariantMap>> listReply;
    std::optional<QVariant> commandReply;
    // The two texts differ so that a test can tell which of the two failures reached the caller.
    QString listFailure = QStringLiteral("list failed");
    QString commandFailure = QStringLiteral("print failed");
    // Listings and commands share this log in call order, and a call is entered before it fails,
    // so failed attempts count too.
    QStringList calls;

    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override { return {}; }
    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap, QStringList) override
    {
        calls.append(path);
        if (!listReply)
            throw RouterOsException(listFailure, QVariantMap{{"code", "API-TRAP"}});
        co_return RouterRow::fromMaps(*listReply);
    }
    // The remaining operations give fixed empty answers and leave no trace in calls.
    QCoro::Task<QVariantMap> getOne(QString) override { co_return {}; }
    QCoro::Task<QVariantMap> create(QString, QVariantMap) override { co_return {}; }
    QCoro::Task<QVariantMap> update(QString, QString, QVariantMap) override { co_return {}; }
    QCoro::Task<void> remove(QString, QString) override { co_return; }
    QCoro::Task<QVariant> command(QString path, QVariantMap params) override
    {
        // The property list is logged with the path, so a test can check which fields the
        // catalogue asked for.
        calls.append(path + " " + params.value(".proplist").toString());
        if (!commandReply)
            throw RouterOsException(commandFailure, QVariantMap{{"code", "API-TRAP"}});
        co_return *commandReply;
    }
    std::unique_ptr<RouterWatch> watch(QString, int, QStringList, QVariantMap) override { return nullptr; }
    QCoro::Task<QVariantMap> testConnection() override { co_return {}; }
    QCoro::Task<void> close() override { co_return; }

private:
    ConnectionProfile m_profile;
};

// The scripted client opens no connection with this. The generation decides whether the print
// command is tried, and the transport helps to separate cached copies.
ConnectionProfile profileOf(RouterOsGeneration generation)
{
    const bool v6 = generation == RouterOsGeneration::v6;
    return ConnectionProfile("10.0.0.1", v6 ? 8728 : 80, "admin", "pw", std::nullopt, generation,
                             v6 ? RouterOsTransport::api : RouterOsTransport::rest, false, false, {}, "admin", true);
}

// A catalogue over the metadata store of a fresh fake platform.
struct CatalogFixture
{
    // Declared before the catalogue, whose store is built from this platform's preferences. A
    // second fixture has its own platform and so starts with an empty cache.
    test::FakePlatform platform;
    UserManagerCatalog catalog{std::make_shared<LocalMetadataStore>(platform.get<platform::PreferencesStore>(), nullptr,
                                                                    QStringLiteral("ws-1"),
                                                                    std::make_shared<test::ManualTime>())};
};

// Empties a menu of a simulated router.
void clearMenu(testbed::RouterMenuStore &store, const QString &path)
{
    // Ids are gathered first so that no row is removed while the rows are being walked.
    QStringList ids;
    for (const auto &row : store.rows(path))
        ids.append(row.value(".id"));
    // On failure QVERIFY returns from this helper alone; the calling test carries on with the
    // failure recorded.
    for (const QString &id : ids)
        QVERIFY(!store.remove(path, id));
}

// Replaces the router's profiles by " Gold", "Gold" and "gold", in that order.
void storeGoldProfiles(testbed::RouterMenuStore &store, const QString &path, const QString &startsField,
                       const QString &startsValue)
{
    // After normalising, the first two rows share the name "Gold" and the later one must win, with
    // price 2. It is also the one row with the start field, so that field shows which row
    // survived. "gold" differs in case and stays a profile of its own.
    clearMenu(store, path);
    // add() reports the new row's id through this pointer; the ids are not used afterwards.
    QString id;
    QVERIFY(!store.add(path, {{"name", " Gold"}, {"price", "1"}}, &id));
    QVERIFY(!store.add(path, {{"name", "Gold"}, {"price", "2"}, {startsField, startsValue}}, &id));
    QVERIFY(!store.add(path, {{"name", "gold"}, {"price", "3"}}, &id));
}

const QString noProfilesWarning = QStringLiteral("لم يعرض الراوتر باقات حاليًا؛ تم استخدام آخر نسخة محلية.");
// A prefix: the compacted reason is appended to it, giving for example this text followed by
// "router busy".
const QString staleWarning = QStringLiteral("تعذر تحديث الباقات من الراوتر؛ تم استخدام النسخة المحلية. السبب: ");

} // namespace

class TestUserManagerCatalog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalisesProfiles()
    {
        // Six rows become three. " Gold" is trimmed and then replaced by the later "Gold" with
        // price 2; the blank name and the row without a name are dropped; "gold" is kept because
        // names are compared with case.
        const auto profiles = UserManagerCatalog::normaliseProfiles(
            {row(" Gold", "1"), row("Gold", "2"), row("gold"), row("   "), QVariantMap{{"price", "9"}}, row("Basic")});
        QCOMPARE(names(profiles), (QStringList{"Basic", "Gold", "gold"}));
        QCOMPARE(profiles.at(1).value("price").toString(), QStringLiteral("2"));
        // A name that arrives as a number is turned into text, so readers can count on a string.
        QCOMPARE(UserManagerCatalog::normaliseProfiles({QVariantMap{{"name", 42}}}).at(0).value("name"),
                 QVariant(QStringLiteral("42")));
    }

    // Runs of whitespace become one space and the ends are trimmed; text that is blank afterwards
    // gets a fixed phrase. The limit is 180 characters including the dots: 200 become 177 plus
    // "...", while exactly 180 pass unchanged.
    void compactsFailures()
    {
        QCOMPARE(UserManagerCatalog::compactFailure(" a \n\t b  "), QStringLiteral("a b"));
        QCOMPARE(UserManagerCatalog::compactFailure(" \n "), QStringLiteral("سبب غير محدد"));
        const QString long200(200, QLatin1Char('x'));
        QCOMPARE(UserManagerCatalog::compactFailure(long200), QString(177, QLatin1Char('x')) + "...");
        QCOMPARE(UserManagerCatalog::compactFailure(QString(180, QLatin1Char('y'))), QString(180, QLatin1Char('y')));
    }

    void fallsBackOnTheLocalCopy()
    {
        CatalogFixture f;
        auto &catalog = f.catalog;
        const auto v7 = profileOf(RouterOsGeneration::v7);

        // Nothing anywhere, the router failing: its first failure.
        ScriptedClient failing(v7);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(catalog.loadProfiles(failing, v7)), RouterOsException),
                 QStringLiteral("list failed"));
        // Both the listing and the print command were tried before giving up, yet the error passed
        // on is that of the listing.
        QCOMPARE(failing.calls.size(), 2);

        // v7: `list` fails, `print` answers with one map: taken and cached.
        ScriptedClient printing(v7);
        // A bare map stands for a single profile, where several would come as a list. Its padded
        // name also shows that print replies are normalised.
        printing.commandReply = QVariant(row(" Gold "));
        auto result = run(catalog.loadProfiles(printing, v7));
        QCOMPARE(names(result.profiles), QStringList{"Gold"});
        QCOMPARE(result.warning, std::nullopt);
        QCOMPARE(
            printing.calls.last(),
            QStringLiteral("/user-manager/profile/print .id,name,name-for-users,validity,price,starts-when,comment"));

        // The router fails again: the cached copy with the compacted reason.
        failing.listFailure = QStringLiteral("timed\nout");
        result = run(catalog.loadProfiles(failing, v7));
        QCOMPARE(names(result.profiles), QStringList{"Gold"});
        QCOMPARE(result.warning, std::optional<QString>(QStringLiteral(
                                     "تعذر تحديث الباقات من الراوتر؛ تم استخدام النسخة المحلية. السبب: timed out")));

        // v7: an empty list and a reply that is no map: the copy, "no profiles" notice.
        ScriptedClient empty(v7);
        empty.listReply = QList<QVariantMap>{};
        // A reply of the wrong shape counts as no profiles, not as a failure, which is why the
        // milder notice is expected instead of the one with a reason.
        empty.commandReply = QVariant(QStringLiteral("odd"));
        result = run(catalog.loadProfiles(empty, v7));
        QCOMPARE(names(result.profiles), QStringList{"Gold"});
        QCOMPARE(result.warning,
                 std::optional<QString>(QStringLiteral("لم يعرض الراوتر باقات حاليًا؛ تم استخدام آخر نسخة محلية.")));
    }

    void v6AnswersWithoutPrint()
    {
        CatalogFixture f;
        auto &catalog = f.catalog;
        const auto v6 = profileOf(RouterOsGeneration::v6);
        ScriptedClient client(v6);
        // Given out of order to show that the result is sorted. This load also fills the copy used
        // by the next step.
        client.listReply = QList<QVariantMap>{row("b"), row("A")};
        QCOMPARE(names(run(catalog.loadProfiles(client, v6)).profiles), (QStringList{"A", "b"}));

        client.listReply = QList<QVariantMap>{};
        const auto result = run(catalog.loadProfiles(client, v6));
        QCOMPARE(names(result.profiles), (QStringList{"A", "b"}));
        QVERIFY(result.warning);
        // One listing per load and no print command, even when the second listing came back empty.
        QCOMPARE(client.calls, (QStringList{"/user-manager/profile", "/user-manager/profile"}));

        // Another connection (other transport) has its own copy.
        const auto other = v6.withTransport(RouterOsTransport::rest);
        // The client still answers with an empty list, and there is no copy for this transport:
        // the result is an empty list, not an exception.
        QVERIFY(run(catalog.loadProfiles(client, other)).profiles.isEmpty());
    }

    // Runs against a real router too: the catalogue holds the router's own
    // profiles, in v7 terms, whichever client reads them.
    void profilesOfTheRouter_data()
    {
        QTest::addColumn<bool>("api");
        QTest::newRow("v6 through the API client") << true;
        QTest::newRow("v7 through the REST client") << false;
    }
    void profilesOfTheRouter()
    {
        QFETCH(bool, api);
        RouterTestRig rig(api ? RouterTestRig::Kind::Api : RouterTestRig::Kind::Rest);
        CatalogFixture f;
        std::unique_ptr<RouterOsClient> client;
        if (api)
            client = rig.apiClient();
        else
            client = rig.restClient();
        // Read directly from the client to learn what the router holds, since a real router's
        // profiles can't be known beforehand.
        const auto onRouter = run(client->list(QStringLiteral("/user-manager/profile")));
        if (onRouter.isEmpty())
            QSKIP("needs profiles on the router");
        QStringList routerNames;
        // Trimmed because the catalogue trims its names; a padded name on the router would
        // otherwise look unknown.
        for (const auto &profile : onRouter)
            routerNames.append(profile.value("name").toString().trimmed());
        const auto result = run(f.catalog.loadProfiles(*client, rig.loopbackProfile()));
        // No warning means that the profiles came from the router and not from a local copy.
        QCOMPARE(result.warning, std::nullopt);
        QVERIFY(!result.profiles.isEmpty());
        for (const auto &profile : result.profiles) {
            QVERIFY2(routerNames.contains(profile.value("name").toString()),
                     qPrintable(profile.value("name").toString()));
            QVERIFY(profile.contains("starts-when") || !onRouter.first().contains(api ? "starts-at" : "starts-when"));
        }
        run(client->close());
    }

    // The real API client on the simulated v6 router: profiles in v7 terms,
    // normalised; an empty or failing router falls back on the local copy and
    // never gets the v7 print command.
    void v6RouterThroughTheApiClient()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        // The steps below empty the router's profile menu and plant faults, so they are confined
        // to the simulated router.
        CORVANE_SIMULATED_ONLY(rig);
        CatalogFixture f;
        auto client = rig.apiClient();
        const auto profile = rig.loopbackProfile();
        auto &router = rig.apiRouter();
        // The v6 router keeps its profiles under /tool, while the catalogue asks for
        // /user-manager/profile on both generations; the API client bridges the two.
        const QString menu = QStringLiteral("/tool/user-manager/profile");
        storeGoldProfiles(router.store(), menu, "starts-at", "logon");

        auto result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.profiles.at(0).value("price").toString(), QStringLiteral("2"));
        // Stored as starts-at=logon on the v6 router, read back in v7 terms as
        // starts-when=first-auth.
        QCOMPARE(result.profiles.at(0).value("starts-when").toString(), QStringLiteral("first-auth"));
        QCOMPARE(result.warning, std::nullopt);

        clearMenu(router.store(), menu);
        // Forgets the requests of the first load, so the check below sees those of the second load
        // alone.
        router.clearReceived();
        result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.profiles.at(0).value("price").toString(), QStringLiteral("2"));
        QCOMPARE(result.warning, std::optional<QString>(noProfilesWarning));
        // On the API a listing is itself a /print sentence. A single one without a property list
        // shows that no v7 print command followed it.
        QCOMPARE(router.received(), (QList<QStringList>{{menu + "/print"}}));

        router.addFault(ApiFault{ApiFault::Kind::Trap, menu + "/print", 0, "no such\n  command"});
        result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        // The reason carries the error code in brackets, and the line break and spaces of the
        // router's message are reduced to one space.
        QCOMPARE(result.warning, std::optional<QString>(staleWarning + "[API-TRAP] no such command"));

        // Another device (an empty local copy) gets the router's failure.
        CatalogFixture other;
        // Planted again for this load; the fault above was meant for the previous one.
        router.addFault(ApiFault{ApiFault::Kind::Trap, menu + "/print", 0, "no such command"});
        // Caught by hand because the error's code is checked here, not its message.
        try {
            run(other.catalog.loadProfiles(*client, profile));
            QFAIL("expected the router's failure");
        } catch (const RouterOsException &error) {
            QCOMPARE(error.code(), QStringLiteral("API-TRAP"));
        }
        run(client->close());
    }

    // The real REST client on the simulated v7 router: a plain listing, the
    // print command when the listing fails or is empty, then the local copy.
    void v7RouterThroughTheRestClient()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(rig);
        CatalogFixture f;
        auto client = rig.restClient();
        const auto profile = rig.loopbackProfile();
        auto &router = rig.restRouter();
        const QString menu = QStringLiteral("/user-manager/profile");
        const QString print = QStringLiteral("/rest/user-manager/profile/print");
        storeGoldProfiles(router.store(), menu, "starts-when", "first-auth");

        // The listing answers: no print command.
        auto result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.profiles.at(0).value("price").toString(), QStringLiteral("2"));
        QCOMPARE(result.warning, std::nullopt);
        // A listing with rows settles the load in one request.
        QCOMPARE(router.received().size(), 1);

        // The listing fails: the print command's rows, with its property list.
        router.clearReceived();
        // The client's listing and the print command are both a POST to this path. The fault takes
        // the listing, and the print command that follows gets through.
        router.addFault(RestFault{"POST", print, 500, R"({"message":"busy"})"});
        // This property is not in the print command's property list. Its absence from the result
        // shows that the rows came from that command and not from a full listing.
        router.store().set(menu, "gold", {{"override-shared-users", "on"}});
        result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.profiles.at(0).value("starts-when").toString(), QStringLiteral("first-auth"));
        QVERIFY(!result.profiles.at(1).contains("override-shared-users"));
        QCOMPARE(result.warning, std::nullopt);
        QCOMPARE(router.received().size(), 2);
        // The properties asked for travel in the JSON body of the POST, so the last request's body
        // is parsed.
        QCOMPARE(QJsonDocument::fromJson(router.received().last().body).object().value(".proplist").toString(),
                 QStringLiteral(".id,name,name-for-users,validity,price,starts-when,comment"));

        // No profiles on the router: listing, GET and print all empty.
        clearMenu(router.store(), menu);
        router.clearReceived();
        result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.warning, std::optional<QString>(noProfilesWarning));
        QStringList requests;
        for (const auto &request : router.received())
            requests.append(QString::fromLatin1(request.method) + " " + request.path);
        // An empty listing makes the REST client ask again by GET; the catalogue's print command
        // comes third. After a failed listing, as in the step before, there was no GET and two
        // requests were enough.
        QCOMPARE(requests, (QStringList{"POST " + print, "GET /rest" + menu, "POST " + print}));

        // Both calls fail: the first failure, compacted, beside the local copy.
        router.addFault(
            RestFault{"POST", print, 500, R"({"message":"router\n   busy"})", "application/json", 0, false, false, 2});
        result = run(f.catalog.loadProfiles(*client, profile));
        QCOMPARE(names(result.profiles), (QStringList{"Gold", "gold"}));
        QCOMPARE(result.warning, std::optional<QString>(staleWarning + "router busy"));

        // Another device (an empty local copy) gets the router's failure.
        CatalogFixture other;
        router.addFault(
            RestFault{"POST", print, 500, R"({"message":"router busy"})", "application/json", 0, false, false, 2});
        // With no copy to fall back on there is no warning either: the failure itself reaches the
        // caller.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(other.catalog.loadProfiles(*client, profile)), RouterOsException),
                 QStringLiteral("router busy"));
        run(client->close());
    }
};

QTEST_GUILESS_MAIN(TestUserManagerCatalog)
#include "tst_user_manager_catalog.moc"
