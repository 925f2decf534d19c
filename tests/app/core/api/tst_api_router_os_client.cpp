#include "core/api/api_router_os_client.h"
#include "core/api/routeros_api_codec.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QSignalSpy>

using namespace corvane;
using corvane::test::RouterTestRig;
using corvane::test::waitFor;
using corvane::testbed::ApiFault;

namespace {

RouterApiTimeouts shortTimeouts()
{
    RouterApiTimeouts t;
    t.commandMs = 400;
    t.sessionListMs = 400;
    t.loginMs = 400;
    t.cancelMs = 300;
    t.listenCancelMs = 300;
    t.listenRetryUnitMs = 50;
    return t;
}

template<typename T>
RouterOsException expectRouterFailure(QCoro::Task<T> &&task)
{
    try {
        test::run(std::move(task));
    } catch (const RouterOsException &error) {
        return error;
    }
    qFatal("expected a RouterOsException");
}

int countEntries(const QString &code)
{
    const auto entries = AppDiagnostics::instance().entries();
    return int(std::count_if(entries.begin(), entries.end(), [&](const DiagnosticEntry &e) { return e.code == code; }));
}

} // namespace

class ApiRouterOsClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<RouterApiConnectionSnapshot>(); }

    void listsUsersInV7Terms()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        auto client = rig.apiClient();
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user")));
        QVERIFY(!users.isEmpty());
        for (const RouterRow &user : users) {
            QCOMPARE(user.value("name"), user.value("username"));
            if (user.contains("actual-profile"))
                QCOMPARE(user.value("profile"), user.value("actual-profile"));
        }
        QCOMPARE(states.first().first().value<RouterApiConnectionSnapshot>().state,
                 RouterApiConnectionState::connecting);
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::ready);
        const QVariantMap resource = test::run(client->testConnection());
        QVERIFY(resource.contains("version") && resource.contains("board-name"));
        QVERIFY(!resource.contains("cpu")); // only the asked properties
        if (rig.isReal())
            return;
        QCOMPARE(users.size(), rig.apiRouter().store().userCount());
        // Sessions gain their v7 names beside the v6 ones.
        const auto sessions =
            test::run(client->list(QStringLiteral("/user-manager/session"), {{QStringLiteral("active"), true}}));
        QVERIFY(!sessions.isEmpty());
        QCOMPARE(sessions.first().value("user-address"), sessions.first().value("user-ip"));
        QVERIFY(sessions.first().contains("from-time") && sessions.first().contains("started"));
        QCOMPARE(rig.apiRouter().received().last(), (QStringList{"/tool/user-manager/session/print", "?active=yes"}));
    }

    // A listing of many rows, gathered in chunks and renamed on a worker,
    // comes whole, in the router's order, each row under its v7 names too.
    void longListingComesWholeInOrder()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto &store = rig.apiRouter().store();
        store.seed(25000);
        auto client = rig.apiClient();
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user")));
        const auto &stored = store.rows(QStringLiteral("/tool/user-manager/user"));
        QCOMPARE(users.size(), stored.size());
        for (qsizetype i = 0; i < users.size(); ++i) {
            const RouterRow &user = users.at(i);
            QCOMPARE(user.text(QStringLiteral(".id")), stored.at(i).value(QStringLiteral(".id")));
            QCOMPARE(user.text(QStringLiteral("name")), stored.at(i).value(QStringLiteral("username")));
            QCOMPARE(user.value("profile"), user.value("actual-profile"));
        }
        // A short one after it on the same connection is its own.
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
    }

    // Runs against a real router too: a scratch user created, created again,
    // changed, found by its v7 name and removed.
    void scratchUserRoundTrip()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        auto client = rig.apiClient();
        const QString path = QStringLiteral("/user-manager/user");
        const QString name = QStringLiteral("cv-test-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QVariantMap created = test::run(client->create(path, {{"name", name}, {"password", "p"}}));
        const QString id = created.value("ret").toString();
        QVERIFY(id.startsWith('*'));
        const RouterOsException duplicate =
            expectRouterFailure(client->create(path, {{"name", name}, {"password", "p"}}));
        test::run(client->update(path, id, {{"comment", "cv"}}));
        const auto found = test::run(client->list(path, {{"name", name}}, {"name", "comment"}));
        test::run(client->remove(path, id));
        const auto gone = test::run(client->list(path, {{"name", name}}));
        const RouterOsException missing = expectRouterFailure(client->remove(path, id));

        QCOMPARE(duplicate.code(), QStringLiteral("API-TRAP"));
        QVERIFY2(!duplicate.message().contains(QLatin1String("failure: failure:")), qPrintable(duplicate.message()));
        if (!rig.isReal())
            QCOMPARE(duplicate.message(), QStringLiteral("[API-TRAP] failure: user with the same name already exists"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().value("name").toString(), name);
        QCOMPARE(found.first().value("comment").toString(), QStringLiteral("cv"));
        QVERIFY(gone.isEmpty());
        QCOMPARE(missing.code(), QStringLiteral("API-TRAP"));
        QVERIFY(missing.message().size() > QStringLiteral("[API-TRAP] ").size());
    }

    // Queries and property lists go out in a v6 router's names; runs against a real router too.
    void queriesAndPropertyListsInV7Names()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        auto client = rig.apiClient();
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user"), {}, {"name"}));
        if (users.isEmpty())
            QSKIP("needs a user on the router");
        const QString name = users.first().value("name").toString();
        QVERIFY(!name.isEmpty());
        const auto found =
            test::run(client->list(QStringLiteral("/user-manager/user"), {{"name", name}}, {"name", "disabled"}));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().value("name").toString(), name);
        QVERIFY(found.first().contains("disabled"));
        // The dashboard's listings.
        const auto profiles =
            test::run(client->list(QStringLiteral("/user-manager/profile"), {}, {".id", "name", "starts-when"}));
        for (const RouterRow &profile : profiles)
            QVERIFY(profile.contains("starts-when"));
        const auto routers =
            test::run(client->list(QStringLiteral("/user-manager/router"), {}, {".id", "name", "address", "disabled"}));
        for (const RouterRow &router : routers)
            QVERIFY(router.contains("address"));
        if (rig.isReal())
            return;
        QVERIFY(!profiles.isEmpty() && !routers.isEmpty());
        const auto &received = rig.apiRouter().received();
        QCOMPARE(received.at(received.size() - 3),
                 (QStringList{"/tool/user-manager/user/print", "=.proplist=username,disabled", "?username=" + name}));
        QCOMPARE(received.last(),
                 (QStringList{"/tool/user-manager/router/print", "=.proplist=.id,name,ip-address,disabled"}));
        const auto firstAuth =
            test::run(client->list(QStringLiteral("/user-manager/profile"), {{"starts-when", "first-auth"}}));
        QCOMPARE(received.last(), (QStringList{"/tool/user-manager/profile/print", "?starts-at=logon"}));
        QCOMPARE(firstAuth.size(), 3);
    }

    // A query value that lists texts selects the rows holding any one of
    // them, written as the router's "or" of equalities; an empty list
    // selects none.
    void queryOfAnyOfSeveralValues()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.apiClient();
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user"), {}, {"name"}));
        QVERIFY(users.size() >= 3);
        const QStringList two{users[0].value("name").toString(), users[2].value("name").toString()};
        const auto found = test::run(client->list(QStringLiteral("/user-manager/user"),
                                                  {{"name", QVariant(two + QStringList{"nobody"})}}, {"name"}));
        QStringList names;
        for (const RouterRow &row : found)
            names.append(row.value("name").toString());
        QCOMPARE(names, two);
        QCOMPARE(rig.apiRouter().received().last().mid(2),
                 (QStringList{"?username=" + two[0], "?username=" + two[1], "?#|", "?username=nobody", "?#|"}));
        QVERIFY(test::run(client->list(QStringLiteral("/user-manager/user"), {{"name", QVariant(QStringList())}}))
                    .isEmpty());
    }

    // The reason of a "!fatal" is the bare word after it; runs against a real router too.
    void fatalGivesItsReason()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        auto client = rig.apiClient();
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        try {
            test::run(client->engine()->execute({QStringLiteral("/quit")}, 5000));
            QFAIL("/quit did not fail");
        } catch (const RouterApiFailure &failure) {
            QCOMPARE(failure.code(), QStringLiteral("API-FATAL"));
            QCOMPARE(failure.failureMessage(), QStringLiteral("session terminated on request"));
        }
        QVERIFY(waitFor([&] { return client->connectionState().state == RouterApiConnectionState::disconnected; }));
        QCOMPARE(client->connectionState().message, QStringLiteral("session terminated on request"));
        QVERIFY(!test::run(client->testConnection()).isEmpty()); // a new connection
    }

    // An unknown menu traps; runs against a real router too.
    void unknownMenuTraps()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        auto client = rig.apiClient();
        const RouterOsException unknown =
            expectRouterFailure(client->list(QStringLiteral("/user-manager/no-such-menu")));
        QCOMPARE(unknown.code(), QStringLiteral("API-TRAP"));
        QVERIFY(unknown.message().startsWith(QStringLiteral("[API-TRAP] no such command")));
        QVERIFY(!test::run(client->testConnection()).isEmpty());
    }

    // A reply beyond its limits fails clearly and ends the connection; the next operation opens another.
    void oversizedReplyIsRefused_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<qint64>("maxDecoded");
        const qint64 big = qint64(512) * 1024 * 1024;
        QTest::newRow("rows") << big << 3000 << big;
        QTest::newRow("bytes") << qint64(200 * 1024) << 2'000'000 << big;
        // Rows take more memory decoded than on the wire: that is bounded too.
        QTest::newRow("decoded size") << big << 2'000'000 << qint64(400 * 1024);
    }
    void oversizedReplyIsRefused()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(int, maxRows);
        QFETCH(qint64, maxDecoded);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Flood, "/tool/user-manager/user/print", 0, {}});
        auto client = rig.apiClient();
        client->engine()->setLimits(RouterApiLimits{maxBytes, maxRows, maxDecoded});
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(error.code(), QStringLiteral("API-REPLY-TOO-LARGE"));
        QVERIFY(error.message().startsWith(QStringLiteral("[API-REPLY-TOO-LARGE] تجاوز رد RouterOS")));
        const QVariantMap details = error.detailMap();
        QVERIFY(details.value("rows").toLongLong() <= maxRows);
        QVERIFY(details.value("bytes").toLongLong() <= maxBytes + 1024);
        QVERIFY(details.value("decodedBytes").toLongLong() <= maxDecoded + 4096);
        // With the usual limits the next listing is whole, on a new connection.
        client->engine()->setLimits(RouterApiLimits{});
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/user"))).size(),
                 rig.apiRouter().store().userCount());
        QCOMPARE(rig.apiRouter().connectionCount(), 2);
    }

    // The old-encoding texts of a reply are kept only once the reply is
    // whole: one refused at its memory cap leaves none behind.
    void refusedReplyKeepsNoOldEncodingTexts()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        using testbed::RouterMenuStore;
        auto &store = rig.apiRouter().store();
        store.seed(0);
        for (int i = 0; i < 600; ++i)
            store.insertRow(QStringLiteral("/tool/user-manager/user"),
                            {{"customer", "admin"},
                             {"username", QStringLiteral("u%1").arg(i)},
                             {"comment", RouterMenuStore::textFromBytes(QByteArray("\xC8\xD8\xC7\xDE\xC9 ") +
                                                                        QByteArray::number(i))}});
        auto client = rig.apiClient();
        client->engine()->setLimits(
            RouterApiLimits{.maxReplyBytes = 1LL << 30, .maxReplyRows = 1 << 20, .maxDecodedBytes = 64 * 1024});
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(error.code(), QStringLiteral("API-REPLY-TOO-LARGE"));
        QVERIFY(error.detailMap().value("rows").toInt() > 0);
        QCOMPARE(client->engine()->legacyTexts().characters(), 0);
        client->engine()->setLimits(RouterApiLimits{});
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/user"))).size(), 600);
        QVERIFY(client->engine()->legacyTexts().characters() > 600 * 8);
    }

    // A connection that answers neither a command nor its /cancel is closed,
    // and the next operation opens a new one instead of timing out again.
    void unansweredCancelDropsTheConnection()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Hang, "/tool/user-manager/profile/print", 0, {}});
        auto client = rig.apiClient(shortTimeouts());
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        const RouterOsException timedOut = expectRouterFailure(client->list(QStringLiteral("/user-manager/profile")));
        QCOMPARE(timedOut.code(), QStringLiteral("API-TIMEOUT"));
        QVERIFY(waitFor([&] { return client->connectionState().code == QLatin1String("API-UNRESPONSIVE"); }));
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::disconnected);
        QCOMPARE(rig.apiRouter().received().last().first(), QStringLiteral("/cancel"));
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
        QCOMPARE(rig.apiRouter().connectionCount(), 2);
    }

    void writesInV6Form()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.apiClient();
        auto &received = rig.apiRouter().received();
        const QVariantMap created = test::run(client->create(
            QStringLiteral("/user-manager/user"),
            {{"name", "u1"}, {"comment", "c"}, {"group", "g"}, {"disabled", false}, {"password", "p1"}}));
        QCOMPARE(received.last(), (QStringList{"/tool/user-manager/user/add", "=comment=c", "=disabled=no",
                                               "=password=p1", "=username=u1", "=customer=admin"}));
        const QString id = created.value("ret").toString();
        QVERIFY(id.startsWith('*'));

        test::run(client->update(QStringLiteral("/user-manager/user"), id, {{"disabled", true}}));
        QCOMPARE(received.last(), (QStringList{"/tool/user-manager/user/set", "=.id=" + id, "=disabled=yes"}));
        const auto rows = test::run(
            client->list(QStringLiteral("/user-manager/user"), {{"username", "u1"}}, {"username", "disabled"}));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("disabled").toString(), QStringLiteral("true"));

        test::run(client->command(QStringLiteral("/user-manager/user-profile/activate-user-profile"),
                                  {{"user", "u1"}, {"profile", "1-Day"}}));
        QCOMPARE(received.last(), (QStringList{"/tool/user-manager/user/create-and-activate-profile", "=profile=1-Day",
                                               "=customer=admin", "=numbers=u1"}));

        test::run(
            client->create(QStringLiteral("/user-manager/profile"), {{"name", "P"}, {"starts-when", "first-auth"}}));
        QCOMPARE(received.last(),
                 (QStringList{"/tool/user-manager/profile/add", "=name=P", "=starts-at=logon", "=owner=admin"}));
        test::run(client->update(QStringLiteral("/user-manager/router"), "hotspot-gw",
                                 {{"address", "10.0.0.9"}, {"protocol", "radius"}, {"coa-port", 3799}}));
        QCOMPARE(received.last(),
                 (QStringList{"/tool/user-manager/router/set", "=.id=hotspot-gw", "=ip-address=10.0.0.9"}));

        test::run(client->remove(QStringLiteral("/user-manager/user"), id));
        QVERIFY(test::run(client->list(QStringLiteral("/user-manager/user"), {{"username", "u1"}})).isEmpty());
        // The empty print ended by "!empty" and "!done" leaves no stray reply behind.
        QCOMPARE(countEntries(QStringLiteral("API-UNTAGGED-REPLY")), 0);
        QCOMPARE(rig.apiRouter().connectionCount(), 1);
    }

    // A router with two customers: an edit leaves a user with the customer it
    // belongs to; an add names the profile's customer, and a router that has
    // no customer of that name refuses the add but still takes edits.
    void v6EditKeepsTheUsersCustomer()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        const QString users = QStringLiteral("/tool/user-manager/user");
        auto &store = rig.apiRouter().store();
        store.insertRow(QStringLiteral("/tool/user-manager/customer"), {{"login", "shop2"}, {"permissions", "owner"}});
        const QString id = store.insertRow(
            users, {{"customer", "shop2"}, {"username", "s2-card"}, {"password", "p"}, {"disabled", "false"}});
        auto client = rig.apiClient();

        test::run(client->update(QStringLiteral("/user-manager/user"), id, {{"comment", "sold"}}));
        QCOMPARE(store.find(users, id)->value("customer"), QStringLiteral("shop2"));
        QCOMPARE(store.find(users, id)->value("comment"), QStringLiteral("sold"));
        test::run(client->update(QStringLiteral("/user-manager/profile"), QStringLiteral("1-Day"), {{"price", "5"}}));
        QCOMPARE(rig.apiRouter().received().last(),
                 (QStringList{"/tool/user-manager/profile/set", "=.id=1-Day", "=price=5"}));

        const QString created =
            test::run(client->create(QStringLiteral("/user-manager/user"), {{"name", "a-card"}, {"password", "p"}}))
                .value("ret")
                .toString();
        QCOMPARE(store.find(users, created)->value("customer"), QStringLiteral("admin"));

        const ConnectionProfile other = rig.loopbackProfile().withLegacyCustomer(QStringLiteral("owner-elsewhere"));
        ApiRouterOsClient elsewhere(other, rig.bridge().secret(), rig.routerPort());
        test::run(elsewhere.update(QStringLiteral("/user-manager/user"), id, {{"comment", "again"}}));
        QCOMPARE(store.find(users, id)->value("customer"), QStringLiteral("shop2"));
        const RouterOsException refused = expectRouterFailure(
            elsewhere.create(QStringLiteral("/user-manager/user"), {{"name", "b-card"}, {"password", "p"}}));
        QCOMPARE(refused.code(), QStringLiteral("API-TRAP"));
        QVERIFY(refused.message().contains(QLatin1String("customer")));
        test::run(elsewhere.close());
        test::run(client->close());
    }

    // Text that is no UTF-8 (Windows-1256, as older Windows tools on Arabic
    // systems wrote it) reads as Arabic in a listing and when one user is
    // shown, and an edit of another field writes it back byte for byte; the
    // same Arabic text held as UTF-8 by another user stays UTF-8.
    void windows1256TextIsReadAndKept()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        using testbed::RouterMenuStore;
        const QString users = QStringLiteral("/tool/user-manager/user");
        const QString path = QStringLiteral("/user-manager/user");
        const QString card = QStringLiteral("\u0628\u0637\u0627\u0642\u0629"); // "card"
        const QByteArray cardIn1256("\xC8\xD8\xC7\xDE\xC9");
        auto &store = rig.apiRouter().store();
        const QString oldId = store.insertRow(users, {{"customer", "admin"},
                                                      {"username", RouterMenuStore::textFromBytes(cardIn1256 + "-7")},
                                                      {"password", "p"},
                                                      {"comment", RouterMenuStore::textFromBytes(cardIn1256)}});
        const QString newId = store.insertRow(
            users, {{"customer", "admin"}, {"username", card + "-8"}, {"password", "p"}, {"comment", card}});
        const auto bytesOf = [&](const QString &id, const char *field) {
            return RouterMenuStore::bytesFromText(store.find(users, id)->value(QLatin1String(field)));
        };
        // A fresh client finds a user by a name the router holds in
        // Windows-1256, and its edit of another field leaves the texts as
        // they are stored.
        {
            auto fresh = rig.apiClient();
            const auto found = test::run(fresh->list(path, {{"name", card + "-7"}}));
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().value(".id").toString(), oldId);
        }
        {
            auto fresh = rig.apiClient();
            test::run(fresh->update(path, oldId, {{"name", card + "-7"}, {"comment", card}, {"password", "fresh"}}));
            QCOMPARE(store.find(users, oldId)->value("password"), QStringLiteral("fresh"));
            QCOMPARE(bytesOf(oldId, "comment"), cardIn1256);
            QCOMPARE(bytesOf(oldId, "username"), cardIn1256 + "-7");
        }
        auto client = rig.apiClient();

        QHash<QString, QVariantMap> listed;
        for (const RouterRow &row : test::run(client->list(path)))
            listed.insert(row.value(".id").toString(), row.toMap());
        QCOMPARE(listed.value(oldId).value("comment").toString(), card);
        QCOMPARE(listed.value(oldId).value("name").toString(), card + "-7");
        QCOMPARE(listed.value(newId).value("comment").toString(), card);
        for (const QString &name : {card + "-7", card + "-8"}) {
            const auto shown = test::run(client->list(path, {{"name", name}}));
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().value("comment").toString(), card);
        }

        // The edit form sends the fields it shows; only the password changed.
        for (const QString &id : {oldId, newId}) {
            const QVariantMap row = listed.value(id);
            test::run(client->update(
                path, id, {{"name", row.value("name")}, {"comment", row.value("comment")}, {"password", "new"}}));
            QCOMPARE(store.find(users, id)->value("password"), QStringLiteral("new"));
        }
        QCOMPARE(bytesOf(oldId, "comment"), cardIn1256);
        QCOMPARE(bytesOf(oldId, "username"), cardIn1256 + "-7");
        QCOMPARE(bytesOf(newId, "comment"), card.toUtf8());
        QCOMPARE(bytesOf(newId, "username"), (card + "-8").toUtf8());
        // A comment the operator changes is written as UTF-8.
        test::run(client->update(path, oldId, {{"comment", card + " 2"}}));
        QCOMPARE(bytesOf(oldId, "comment"), (card + " 2").toUtf8());
        test::run(client->close());
    }

    // A note of any length the router holds in Windows-1256 stays so when
    // another field is edited, by a fresh client and by one that listed it.
    void longWindows1256TextIsKeptByAnEditOfAnotherField()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        using testbed::RouterMenuStore;
        const QString users = QStringLiteral("/tool/user-manager/user");
        const QString path = QStringLiteral("/user-manager/user");
        QByteArray noteIn1256;
        while (noteIn1256.size() < 300)
            noteIn1256 += QByteArray("\xC8\xD8\xC7\xDE\xC9 "); // "card "
        noteIn1256.truncate(300);
        const QString note = routerapi::decodeRouterText(noteIn1256);
        QCOMPARE(note.size(), 300);
        auto &store = rig.apiRouter().store();
        const QString id = store.insertRow(users, {{"customer", "admin"},
                                                   {"username", "long-note"},
                                                   {"password", "p"},
                                                   {"comment", RouterMenuStore::textFromBytes(noteIn1256)}});
        const auto commentBytes = [&] {
            return RouterMenuStore::bytesFromText(store.find(users, id)->value(QStringLiteral("comment")));
        };
        {
            auto fresh = rig.apiClient();
            test::run(fresh->update(path, id, {{"name", "long-note"}, {"comment", note}, {"password", "fresh"}}));
            QCOMPARE(store.find(users, id)->value("password"), QStringLiteral("fresh"));
            QCOMPARE(commentBytes(), noteIn1256);
            test::run(fresh->close());
        }
        auto client = rig.apiClient();
        const auto listed = test::run(client->list(path, {{"name", "long-note"}}));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().value("comment").toString(), note);
        test::run(client->update(path, id, {{"comment", note}, {"password", "new"}}));
        QCOMPARE(store.find(users, id)->value("password"), QStringLiteral("new"));
        QCOMPARE(commentBytes(), noteIn1256);
        // A changed note (one character at its end) is written as UTF-8.
        const QString changed = note.left(299) + QChar(0x0628);
        test::run(client->update(path, id, {{"comment", changed}}));
        QCOMPARE(commentBytes(), changed.toUtf8());
        test::run(client->close());
    }

    void challengeLogin()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().setChallengeLogin(true);
        auto client = rig.apiClient();
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        QVERIFY(rig.apiRouter().received().at(1).at(2).startsWith(QStringLiteral("=response=00")));
    }

    // Runs against a real router too (with a password it refuses). A router
    // that still asks for the challenge login refuses at its second step.
    void wrongPasswordReportsAuthStates_data()
    {
        QTest::addColumn<bool>("challenge");
        QTest::newRow("plain login") << false;
        QTest::newRow("challenge login") << true;
    }
    void wrongPasswordReportsAuthStates()
    {
        QFETCH(bool, challenge);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        if (challenge) {
            CORVANE_SIMULATED_ONLY(rig);
            rig.apiRouter().setChallengeLogin(true);
        }
        const ConnectionProfile profile = rig.loopbackProfile();
        auto client = std::make_unique<ApiRouterOsClient>(
            profile.withCredentials(profile.username(), profile.password() + QStringLiteral("-wrong")),
            rig.bridge().secret(), rig.routerPort());
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(error.code(), QStringLiteral("API-AUTH"));
        // The router's own text is shown (each RouterOS version words it its own way).
        const QString prefix = QStringLiteral("[API-AUTH] ");
        QVERIFY(error.message().startsWith(prefix));
        const QString routerText = error.message().mid(prefix.size());
        QVERIFY(!routerText.trimmed().isEmpty());
        QVERIFY(routerText != QStringLiteral("فشل تسجيل الدخول عبر RouterOS API."));
        if (!rig.isReal())
            QVERIFY(routerText.startsWith(QStringLiteral("invalid user name or password")));
        QList<RouterApiConnectionState> seen;
        for (const auto &args : states)
            seen.append(args.first().value<RouterApiConnectionSnapshot>().state);
        QCOMPARE(seen, (QList<RouterApiConnectionState>{
                           RouterApiConnectionState::connecting, RouterApiConnectionState::authenticating,
                           RouterApiConnectionState::authenticationFailed, RouterApiConnectionState::disconnected}));
        QCOMPARE(states.at(2).first().value<RouterApiConnectionSnapshot>().message, routerText);
        QCOMPARE(states.last().first().value<RouterApiConnectionSnapshot>().code, QStringLiteral("API-AUTH"));
    }

    void failureCodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString print = QStringLiteral("/tool/user-manager/user/print");
        QTest::newRow("delay past the time-out") << int(ApiFault::Kind::Delay) << print << "API-TIMEOUT"
                                                 << "[API-TIMEOUT] انتهت مهلة أمر RouterOS API على قناة command.";
        QTest::newRow("silence") << int(ApiFault::Kind::Silence) << print << "API-TIMEOUT"
                                 << "[API-TIMEOUT] انتهت مهلة أمر RouterOS API على قناة command.";
        QTest::newRow("fatal") << int(ApiFault::Kind::Fatal) << print << "API-FATAL"
                               << "[API-FATAL] session closed";
        QTest::newRow("closed mid-reply") << int(ApiFault::Kind::CloseMidReply) << print << "API-DISCONNECTED"
                                          << "[API-DISCONNECTED] انقطع اتصال RouterOS API على قناة command.";
        QTest::newRow("bad length byte") << int(ApiFault::Kind::BadLengthByte) << print << "API-DISCONNECTED"
                                         << "[API-DISCONNECTED] انقطع اتصال RouterOS API على قناة command.";
        QTest::newRow("trap") << int(ApiFault::Kind::Trap) << print << "API-TRAP"
                              << "[API-TRAP] no such item";
        QTest::newRow("login silence") << int(ApiFault::Kind::Silence) << "/login"
                                       << "API-AUTH-TIMEOUT"
                                       << "[API-AUTH-TIMEOUT] انتهت مهلة تسجيل الدخول إلى RouterOS API.";
    }
    void failureCodes()
    {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(QString, code);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind(kind), command, 1500,
                                          kind == int(ApiFault::Kind::Fatal) ? "session closed" : "no such item"});
        // Only the step a row is about may time out: the others get all the
        // time a loaded machine needs, so a slow login never reads as the fault.
        RouterApiTimeouts timeouts = shortTimeouts();
        const bool timesOut = code.endsWith(QLatin1String("TIMEOUT"));
        const bool atLogin = command == QLatin1String("/login");
        if (!timesOut || !atLogin)
            timeouts.loginMs = 30000;
        if (!timesOut || atLogin)
            timeouts.commandMs = timeouts.sessionListMs = 30000;
        auto client = rig.apiClient(timeouts);
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(error.code(), code);
        QTEST(error.message(), "message");
        QVERIFY(!error.statusCode());
        QCOMPARE(error.details().value("service").toString(), QStringLiteral("api"));
        QCOMPARE(error.details().value("port").toInt(), 8728);
        if (kind == int(ApiFault::Kind::BadLengthByte))
            QCOMPARE(error.detailMap().value("code").toString(), QStringLiteral("API-FRAME"));
        // The client recovers on the next request (opening again when the connection was dropped).
        QVERIFY(!test::run(client->list(QStringLiteral("/user-manager/profile"))).isEmpty());
    }

    // The answer of a timed-out command that still comes is dropped without
    // a diagnostics entry per sentence: its end is noted once.
    void timedOutCommandIsCancelledAndLateRepliesDropped()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Delay, "/tool/user-manager/profile/print", 1000, {}});
        // Only the command may time out: the login gets all the time a loaded machine needs.
        RouterApiTimeouts timeouts = shortTimeouts();
        timeouts.loginMs = 60000;
        auto client = rig.apiClient(timeouts);
        const int untagged = countEntries(QStringLiteral("API-UNTAGGED-REPLY"));
        const int dropped = countEntries(QStringLiteral("API-LATE-REPLY-DROPPED"));
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/profile")));
        QCOMPARE(error.code(), QStringLiteral("API-TIMEOUT"));
        QCOMPARE(error.detailMap().value("code").toString(), QStringLiteral("API-TIMEOUT"));
        QVERIFY(waitFor([&] { return rig.apiRouter().received().last().first() == QLatin1String("/cancel"); }));
        QVERIFY(waitFor([&] { return countEntries(QStringLiteral("API-LATE-REPLY-DROPPED")) == dropped + 1; }));
        // Same connection, still usable.
        QVERIFY(!test::run(client->list(QStringLiteral("/user-manager/limitation"))).isEmpty());
        QCOMPARE(rig.apiRouter().connectionCount(), 1);
        QCOMPARE(countEntries(QStringLiteral("API-UNTAGGED-REPLY")), untagged);
    }

    // A listing that times out while the router still streams its rows: the
    // rows that come after are dropped quietly, however many.
    void lateRowsOfATimedOutListingAreDroppedQuietly()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Flood, "/tool/user-manager/user/print", 0, {}});
        RouterApiTimeouts timeouts = shortTimeouts();
        timeouts.commandMs = 300;
        timeouts.loginMs = 60000;
        timeouts.cancelMs = 60000;
        auto client = rig.apiClient(timeouts);
        client->engine()->setLimits(
            RouterApiLimits{.maxReplyBytes = 1LL << 40, .maxReplyRows = 1 << 30, .maxDecodedBytes = 1LL << 40});
        const int untagged = countEntries(QStringLiteral("API-UNTAGGED-REPLY"));
        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(error.code(), QStringLiteral("API-TIMEOUT"));
        RouterApiChannel *channel = client->engine()->commandChannel();
        QVERIFY(waitFor([&] { return channel->droppedLateRows() >= 5000; }));
        QCOMPARE(countEntries(QStringLiteral("API-UNTAGGED-REPLY")), untagged);
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::ready);
    }

    // Replies that belong to no request (two are pending, none is named) are
    // counted into one entry per window.
    void unmatchedRepliesAreCountedPerWindow()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Silence, "/tool/user-manager/user/print", 0, {}});
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Untagged, "/tool/user-manager/profile/print", 0, {}});
        RouterApiTimeouts timeouts = shortTimeouts();
        timeouts.untaggedWindowMs = 150;
        timeouts.loginMs = 60000;
        auto client = rig.apiClient(timeouts);
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        const int before = countEntries(QStringLiteral("API-UNTAGGED-REPLY"));
        auto silent = client->list(QStringLiteral("/user-manager/user"));
        QCOMPARE(expectRouterFailure(client->list(QStringLiteral("/user-manager/profile"))).code(),
                 QStringLiteral("API-TIMEOUT"));
        QCOMPARE(expectRouterFailure(std::move(silent)).code(), QStringLiteral("API-TIMEOUT"));
        QVERIFY(waitFor([&] { return countEntries(QStringLiteral("API-UNTAGGED-REPLY")) > before; }));
        const auto entries = AppDiagnostics::instance().entries();
        const auto last = std::find_if(entries.rbegin(), entries.rend(), [](const DiagnosticEntry &e) {
            return e.code == QLatin1String("API-UNTAGGED-REPLY");
        });
        QCOMPARE(countEntries(QStringLiteral("API-UNTAGGED-REPLY")), before + 1);
        // The eight profiles and the closing "!done".
        QCOMPARE(last->data.value("count").toInt(), 9);
        QCOMPARE(last->data.value("replyType").toString(), QStringLiteral("!re"));
    }

    void untaggedReplyWithOneRequestCompletesIt()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Untagged, "/tool/user-manager/profile/print", 0, {}});
        auto client = rig.apiClient(shortTimeouts());
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
    }

    void relayRefusalAndUnreachableBridge()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        rig.bridge().setRefusal(QStringLiteral("RELAY-403"),
                                QStringLiteral("رفض Relay الوصول إلى الراوتر على المنفذ 8728."));
        auto client = rig.apiClient(shortTimeouts());
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        RouterOsException refused = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(refused.code(), QStringLiteral("API-FATAL"));
        QCOMPARE(refused.detailMap().value("code").toString(), QStringLiteral("RELAY-403"));
        QCOMPARE(states.last().first().value<RouterApiConnectionSnapshot>().code, QStringLiteral("API-FATAL"));

        // Nothing listens on the port any more.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        ApiRouterOsClient unreachable(rig.loopbackProfile().withPort(port), rig.bridge().secret(), 8728);
        RouterOsException down = expectRouterFailure(unreachable.list(QStringLiteral("/user-manager/user")));
        QCOMPARE(down.code(), QStringLiteral("API-CONNECT"));
        QCOMPARE(down.message(),
                 QStringLiteral("تعذر الوصول إلى RouterOS API عبر Relay على المنفذ 8728. تحقق من النفق وخدمة api."));
    }

    void closeFailsPendingAndLaterRequests()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(ApiFault{ApiFault::Kind::Silence, "/tool/user-manager/user/print", 0, {}});
        auto client = rig.apiClient();
        QSignalSpy closed(client.get(), &RouterOsClient::connectionStatesClosed);
        QVERIFY(!test::run(client->list(QStringLiteral("/user-manager/profile"))).isEmpty());
        auto pending = client->list(QStringLiteral("/user-manager/user"));
        QTimer::singleShot(50, client.get(), [&client] { client->close(); });
        const RouterOsException error = expectRouterFailure(std::move(pending));
        QCOMPARE(error.code(), QStringLiteral("API-CLOSED"));
        QCOMPARE(closed.count(), 1);
        QVERIFY(expectRouterFailure(client->list(QStringLiteral("/user-manager/profile"))).hasCode());
    }

    void reconnectsAfterDrop()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.apiClient();
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        rig.apiRouter().dropConnections();
        QVERIFY(waitFor([&] { return client->connectionState().state == RouterApiConnectionState::disconnected; }));
        QCOMPARE(client->connectionState().code, QStringLiteral("API-DISCONNECTED"));
        QVERIFY(!test::run(client->testConnection()).isEmpty());
        bool sawReconnecting = false;
        for (const auto &args : states)
            sawReconnecting |=
                args.first().value<RouterApiConnectionSnapshot>().state == RouterApiConnectionState::reconnecting;
        QVERIFY(sawReconnecting);
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::ready);
    }

    void watchPushesChangesAndCancelsCleanly()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.apiClient(shortTimeouts());
        auto watch = client->watch(QStringLiteral("/user-manager/user"), 10000, {}, {});
        QList<RouterApiLiveEvent> events;
        connect(watch.get(), &RouterWatch::liveEvent, this, [&](const RouterApiLiveEvent &e) { events.append(e); });
        QVERIFY(waitFor([&] {
            return std::any_of(rig.apiRouter().received().begin(), rig.apiRouter().received().end(),
                               [](const QStringList &w) { return w.first().endsWith(QLatin1String("/listen")); });
        }));
        QString id;
        rig.apiRouter().store().add(QStringLiteral("/tool/user-manager/user"),
                                    {{"username", "pushed"}, {"customer", "admin"}}, &id);
        QVERIFY(waitFor([&] { return !events.isEmpty(); }));
        QCOMPARE(events.first().path, QStringLiteral("/tool/user-manager/user"));
        QCOMPARE(events.first().row.value("username").toString(), QStringLiteral("pushed"));
        QVERIFY(!events.first().fromPoll);

        const int before = countEntries(QStringLiteral("API-LATE-REPLY-DROPPED"));
        watch.reset();
        QVERIFY(waitFor([&] { return rig.apiRouter().received().last().first() == QLatin1String("/cancel"); }));
        // The router's "!trap interrupted" and "!done" for the cancelled tag are dropped, not fatal.
        QVERIFY(waitFor([&] { return countEntries(QStringLiteral("API-LATE-REPLY-DROPPED")) == before + 1; }));
        QVERIFY(!test::run(client->list(QStringLiteral("/user-manager/profile"))).isEmpty());
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::ready);
    }

    void watchFallsBackToPolling()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        rig.apiRouter().addFault(
            ApiFault{ApiFault::Kind::Trap, "/tool/user-manager/profile/listen", 0, "no such command", -1});
        auto client = rig.apiClient(shortTimeouts());
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        auto watch = client->watch(QStringLiteral("/user-manager/profile"), 100, {"name", "price"}, {});
        QList<RouterApiLiveEvent> events;
        connect(watch.get(), &RouterWatch::liveEvent, this, [&](const RouterApiLiveEvent &e) { events.append(e); });
        QVERIFY(waitFor([&] { return events.size() >= 8; }));
        QVERIFY(events.first().fromPoll);
        QCOMPARE(events.first().row.keys(), (QStringList{"name", "price"}));
        bool degraded = false;
        for (const auto &args : states) {
            const auto s = args.first().value<RouterApiConnectionSnapshot>();
            degraded |= s.state == RouterApiConnectionState::degraded && s.code == QLatin1String("API-LISTEN-FALLBACK");
        }
        QVERIFY(degraded);
        // Unchanged polls deliver nothing more; a change delivers the whole menu again.
        const auto polls = [&rig] {
            const auto &received = rig.apiRouter().received();
            return std::count_if(received.begin(), received.end(), [](const QStringList &w) {
                return w.first() == QLatin1String("/tool/user-manager/profile/print") ||
                       w.first() == QLatin1String("/tool/user-manager/profile/getall");
            });
        };
        const auto pollsBefore = polls();
        QVERIFY(waitFor([&] { return polls() >= pollsBefore + 3; }));
        QCOMPARE(events.size(), 8);
        rig.apiRouter().store().set(QStringLiteral("/tool/user-manager/profile"), QStringLiteral("1-Day"),
                                    {{"price", "2600"}});
        QVERIFY(waitFor([&] { return events.size() >= 16; }));
        // Listens were retried in between (pauses of 2, 4, ... units).
        const auto listens = std::count_if(rig.apiRouter().received().begin(), rig.apiRouter().received().end(),
                                           [](const QStringList &w) { return w.first().endsWith("/listen"); });
        QVERIFY(listens >= 2);
    }

    void forProfileChecksLoopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("valid");
        const QString good(64, QLatin1Char('a'));
        QTest::newRow("good") << "127.0.0.1" << false << good << true;
        QTest::newRow("localhost") << "localhost" << false << good << false;
        QTest::newRow("tls") << "127.0.0.1" << true << good << false;
        QTest::newRow("upper-case secret") << "127.0.0.1" << false << QString(64, QLatin1Char('A')) << false;
        QTest::newRow("short secret") << "127.0.0.1" << false << QString(63, QLatin1Char('a')) << false;
    }
    void forProfileChecksLoopback()
    {
        QFETCH(QString, host);
        QFETCH(bool, tls);
        QFETCH(QString, secret);
        QFETCH(bool, valid);
        for (auto transport : {RouterOsTransport::api, RouterOsTransport::rest}) {
            const ConnectionProfile p(host, 4000, "u", "p", QStringLiteral("r"), RouterOsGeneration::v6, transport,
                                      tls);
            if (valid) {
                auto client = RouterOsClient::forProfile(p, secret, 8728);
                QCOMPARE(bool(qobject_cast<ApiRouterOsClient *>(client.get())), transport == RouterOsTransport::api);
            } else {
                QCOMPARE(CORVANE_VERIFY_THROWS(RouterOsClient::forProfile(p, secret, 8728), ArgumentError),
                         QStringLiteral("Invalid loopback relay authorization"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(ApiRouterOsClientTest)
#include "tst_api_router_os_client.moc"
