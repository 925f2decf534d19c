/*
 * Runs the REST client against a router rig over HTTP and checks both what a call returns and
 * which requests the router recorded. A test that needs a particular reply queues a RestFault
 * before the request it is meant for, drives the client's coroutine to its end with test::run, and
 * sends expected failures through expectRouterFailure. Tests that inject faults or read recorded
 * requests stop at CORVANE_SIMULATED_ONLY or at rig.isReal(); the others can also run against a
 * real router and so must clean up after themselves. The rig holds the state that client, bridge
 * and router share, so the order of faults and calls within a test matters.
 */
#include "core/api/rest_body_reader.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_text.h"
#include "core/errors.h"
#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using corvane::test::RouterTestRig;
using corvane::test::waitFor;
using corvane::testbed::RestFault;

namespace {

// Runs the task to its end and hands back the exception by value, so a test can inspect it after
// the catch block is gone. A task that succeeds ends the whole process through qFatal, because
// QFAIL does a plain return and cannot be used in a function that returns a value. Exceptions of
// another type pass through to the caller.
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

// A body that is no JSON object gives an empty object, so a later lookup yields an undefined value
// and the comparison fails instead of crashing.
QJsonObject bodyOf(const testbed::RestRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. A test that needs a rig builds its own, once per row, so queued faults, stored rows
// and recorded requests do not leak from one run to the next.
class RestRouterOsClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsAndReadsResource()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        auto client = rig.restClient();
        // The client counts as ready with no request made first: the first request the router
        // records further down is already the listing.
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::ready);
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user"), {}, {"name", "disabled"}));
        QVERIFY(!users.isEmpty());
        // Keys come back sorted, so "disabled" stands before "name" although they were asked for
        // the other way round. Comparing the whole list also proves that no unrequested column
        // such as .id slipped in.
        QCOMPARE(users.first().keys(), (QStringList{"disabled", "name"}));
        const QVariantMap resource = test::run(client->testConnection());
        QVERIFY(resource.contains("version"));
        // What follows reads the simulated router's request log and store, which a real router
        // does not offer.
        if (rig.isReal())
            return;
        const auto &received = rig.restRouter().received();
        QCOMPARE(received.first().path, QStringLiteral("/rest/user-manager/user/print"));
        // The third argument of list() travels in the request body as the .proplist array, one
        // entry per wanted column.
        QCOMPARE(bodyOf(received.first()).value(".proplist").toArray().size(), 2);
        // The bridge took its secret header out; the router saw Basic authentication.
        QVERIFY(!received.first().headers.contains("x-cv-bridge-secret"));
        QVERIFY(received.first().headers.value("authorization").startsWith("Basic "));
        QCOMPARE(users.size(), rig.restRouter().store().userCount());
        // Keep-alive: several requests, one connection.
        QCOMPARE(rig.restRouter().connectionCount(), 1);
    }

    void requestShapes()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        // A reference, not a copy: received.last() below means the newest request each time it is
        // read.
        auto &received = rig.restRouter().received();

        const auto active = test::run(client->list(QStringLiteral("/user-manager/session"), {{"active", true}}));
        QCOMPARE(received.last().path, QStringLiteral("/rest/user-manager/session/print"));
        // In a query a boolean is written as true or false. In the body of a create or update it
        // is written as yes or no, as the update below shows.
        QCOMPARE(bodyOf(received.last()).value(".query").toArray().first().toString(), QStringLiteral("active=true"));
        QVERIFY(!active.isEmpty());
        // The path has no leading slash here, yet must lead to the same URL. No session belongs to
        // "nobody", and with a query that empty answer is final; only a plain listing is read
        // again with GET.
        QVERIFY(test::run(client->list(QStringLiteral("user-manager/session"), {{"user", "nobody"}})).isEmpty());
        QCOMPARE(received.last().path, QStringLiteral("/rest/user-manager/session/print"));
        QCOMPARE(received.last().method, QByteArray("POST")); // no GET after an empty answer to a query

        // A create goes to the bare menu path with PUT. The customerName field must be dropped
        // before sending, while the router's reply supplies the .id that the update below needs.
        const QVariantMap created = test::run(client->create(
            QStringLiteral("/user-manager/user"), {{"name", "u 1"}, {"password", "p"}, {"customerName", "x"}}));
        QCOMPARE(received.last().method, QByteArray("PUT"));
        QCOMPARE(received.last().path, QStringLiteral("/rest/user-manager/user"));
        QVERIFY(!bodyOf(received.last()).contains("customerName"));
        const QString id = created.value(".id").toString();
        QVERIFY(id.startsWith('*'));

        const QVariantMap updated =
            test::run(client->update(QStringLiteral("/user-manager/user"), id, {{"disabled", true}}));
        QCOMPARE(received.last().method, QByteArray("PATCH"));
        QCOMPARE(received.last().path, "/rest/user-manager/user/" + id);
        // The value true leaves as the text "yes", but the updated row the client returns carries
        // "true", so callers do not see the spelling used on the wire.
        QCOMPARE(bodyOf(received.last()).value("disabled").toString(), QStringLiteral("yes"));
        QCOMPARE(updated.value("disabled").toString(), QStringLiteral("true"));

        // An item can be addressed by name as well as by .id. This name has a space in it, so it
        // also checks that the path is percent-encoded.
        test::run(client->remove(QStringLiteral("/user-manager/user"), QStringLiteral("u 1")));
        QCOMPARE(received.last().method, QByteArray("DELETE"));
        QCOMPARE(received.last().path, QStringLiteral("/rest/user-manager/user/u 1")); // sent as u%201

        // active was checked above to be non-empty, so first() has a row to take the session id
        // from. A command's result is passed on as a list.
        const QVariant result = test::run(client->command(QStringLiteral("/user-manager/session/close-session"),
                                                          {{".id", active.first().value(".id")}}));
        QCOMPARE(result.typeId(), QMetaType::QVariantList);
    }

    // A query value that lists texts selects the rows holding any one of
    // them, written as the router's "or" of equalities; an empty list
    // selects none.
    void queryOfAnyOfSeveralValues()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        const auto users = test::run(client->list(QStringLiteral("/user-manager/user"), {}, {"name"}));
        // Guards the use of users[2] on the next line.
        QVERIFY(users.size() >= 3);
        // Takes rows 0 and 2 and leaves out row 1, so an answer that ignored the query would not
        // match.
        const QStringList two{users[0].value("name").toString(), users[2].value("name").toString()};
        const auto found = test::run(client->list(QStringLiteral("/user-manager/user"),
                                                  {{"name", QVariant(two + QStringList{"nobody"})}}, {"name"}));
        QStringList names;
        for (const RouterRow &row : found)
            names.append(row.value("name").toString());
        // Also checks the order: matches come in the order of the full listing, and the unknown
        // "nobody" adds no row and causes no error.
        QCOMPARE(names, two);
        // The query is in postfix form: each "#|" joins the two results before it. Here the first
        // two names are joined, then "nobody" is joined to that result, so three values need two
        // operators.
        QCOMPARE(bodyOf(rig.restRouter().received().last()).value(".query").toVariant().toStringList(),
                 (QStringList{"name=" + two[0], "name=" + two[1], "#|", "name=nobody", "#|"}));
        // An empty list must not turn into a query without conditions, since that would return all
        // the users.
        QVERIFY(test::run(client->list(QStringLiteral("/user-manager/user"), {{"name", QVariant(QStringList())}}))
                    .isEmpty());
    }

    // A listing whose body ends before it is whole, or that is no JSON, is an
    // error: never a shorter (or empty) list of users.
    void cutOrUnreadableListingIsAnError_data()
    {
        // The cut kind travels as an int and is cast back to the enum in the test. The codes
        // column lists the acceptable error codes, of which one must match.
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("afterEmptyPrint");
        QTest::addColumn<QStringList>("codes");
        using Cut = RestFault::Cut;
        const QStringList cutCode{QStringLiteral("REST-REPLY-CUT")};
        const QStringList badBody{QStringLiteral("REST-BAD-BODY")};
        QTest::newRow("cut, stated length") << int(Cut::byLength) << QByteArray() << false << cutCode;
        // Qt's HTTP channel decides a chunked body cut before its last chunk
        // by the order in which it sees the last bytes and the close: in one
        // order it reports the cut, in the other a finished reply holding the
        // half body, which is then no JSON. Either way the listing fails.
        QTest::newRow("cut, chunked") << int(Cut::chunked) << QByteArray() << false << (cutCode + badBody);
        // Framed by the connection's end, the half body is all there is, and it is no JSON.
        QTest::newRow("cut, connection close") << int(Cut::byClose) << QByteArray() << false << badBody;
        // The transfer itself is complete here; only the text stops in the middle of the second
        // object. The first, whole object must not be returned as a list of one.
        QTest::newRow("body not JSON") << int(Cut::none) << QByteArray("[{\"name\":\"a\"},{\"na") << false << badBody;
        // The empty print makes the client read the menu again with GET, and that second reply is
        // the one cut. Unlike a GET refused with status 500, which gives an empty list, a cut GET
        // has to surface as an error.
        QTest::newRow("plain read cut after an empty print") << int(Cut::byLength) << QByteArray() << true << cutCode;
    }
    void cutOrUnreadableListingIsAnError()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, body);
        QFETCH(bool, afterEmptyPrint);
        QFETCH(QStringList, codes);
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        // Queued first so that print answers an empty list, which is what sends the client on to
        // GET.
        if (afterEmptyPrint) {
            RestFault empty{"POST", QStringLiteral("/rest/user-manager/user/print"), 200, "[]"};
            rig.restRouter().addFault(empty);
        }
        // The fault has to sit on the request that will carry the listing: GET on the bare menu
        // path after an empty print, otherwise POST on the print path.
        RestFault fault{afterEmptyPrint ? "GET" : "POST",
                        afterEmptyPrint ? QStringLiteral("/rest/user-manager/user")
                                        : QStringLiteral("/rest/user-manager/user/print"),
                        200, body};
        fault.cut = RestFault::Cut(cut);
        rig.restRouter().addFault(fault);

        const RouterOsException error = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QVERIFY2(codes.contains(error.code()), qPrintable(error.code()));
        // The router did send status 200, but the error must not carry it: the failure lies in the
        // transfer or the body, not in an HTTP refusal.
        QVERIFY(!error.statusCode().has_value());
        // The next listing reads the whole menu.
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/user"))).size(),
                 rig.restRouter().store().userCount());
        test::run(client->close());
    }

    // Runs against a real router too: a scratch user, created twice, then removed.
    void duplicateCreateShowsTheRoutersReason()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        auto client = rig.restClient();
        // The time in milliseconds keeps the name apart from users already on a real router,
        // including any left by an earlier run.
        const QString name = QStringLiteral("cv-test-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QVariantMap created =
            test::run(client->create(QStringLiteral("/user-manager/user"), {{"name", name}, {"password", "p"}}));
        const QString id = created.value(".id").toString();
        QVERIFY(!id.isEmpty());
        // The refusals are collected here and judged only after the user has been removed. A
        // failing QCOMPARE returns from the method at once, so checking earlier could leave the
        // scratch user on a real router.
        const RouterOsException duplicate = expectRouterFailure(
            client->create(QStringLiteral("/user-manager/user"), {{"name", name}, {"password", "p"}}));
        // "many" is no number, so the router refuses the value; the id is valid, which keeps this
        // apart from the missing-item case below.
        const RouterOsException badValue =
            expectRouterFailure(client->update(QStringLiteral("/user-manager/user"), id, {{"shared-users", "many"}}));
        test::run(client->remove(QStringLiteral("/user-manager/user"), id));
        // The user is gone now: it is reported as missing, not as a version problem.
        for (const RouterOsException &gone :
             {expectRouterFailure(client->remove(QStringLiteral("/user-manager/user"), id)),
              expectRouterFailure(client->update(QStringLiteral("/user-manager/user"), id, {{"comment", "x"}}))}) {
            QCOMPARE(gone.statusCode(), 404);
            // The code tells a missing item from a missing menu, which is reported as
            // REST-NO-SUCH-PATH. Both the remove and the update must make that distinction.
            QCOMPARE(gone.code(), QStringLiteral("REST-NO-SUCH-ITEM"));
            QCOMPARE(gone.message(),
                     QStringLiteral("العنصر غير موجود على الراوتر؛ ربما حُذف منه. حدّث القائمة ثم أعد المحاولة."));
        }
        // The router's own words are what the operator reads; their wording is the router's.
        QCOMPARE(duplicate.statusCode(), 400);
        QVERIFY(!duplicate.message().isEmpty());
        // The error keeps the decoded body in data(), and reading the message out of it again must
        // give the same text.
        QCOMPARE(RestRouterOsClient::extractMessage(duplicate.data()), duplicate.message());
        if (!rig.isReal())
            QCOMPARE(duplicate.message(), QStringLiteral("failure: user with the same name already exists"));
        // Whatever the router's words for a bad value, they are what the operator reads.
        QCOMPARE(badValue.statusCode(), 400);
        QCOMPARE(badValue.message(), RestBodyReader::detailOf(badValue.data()));
        QVERIFY(!badValue.message().isEmpty());
    }

    // An unknown menu (or a package that is not installed) answers 400 "no such
    // command or directory"; runs against a real router too.
    void unknownMenuIsAPathProblem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withQuery");
        QTest::newRow("unknown menu, query") << "/user-manager/no-such-menu" << true;
        // Without a query, a refused print can send the client on to GET. The outcome must still
        // be the path error and not an empty list.
        QTest::newRow("unknown menu, plain read") << "/user-manager/no-such-menu" << false;
        QTest::newRow("unknown package") << "/no-such-package/user" << false;
    }
    void unknownMenuIsAPathProblem()
    {
        QFETCH(QString, path);
        QFETCH(bool, withQuery);
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        auto client = rig.restClient();
        const RouterOsException error =
            expectRouterFailure(client->list(path, withQuery ? QVariantMap{{"name", "x"}} : QVariantMap()));
        QCOMPARE(error.statusCode(), 400);
        QCOMPARE(error.code(), QStringLiteral("REST-NO-SUCH-PATH"));
        QCOMPARE(error.message(), QStringLiteral("المسار غير متوفر. تحقق من إصدار RouterOS وتثبيت حزمة Corvane."));
        // Only the start is compared, because the text inside the brackets depends on the path
        // that was asked for.
        QVERIFY(RestBodyReader::detailOf(error.data()).startsWith(QStringLiteral("no such command or directory (")));
        // An unknown command below the unknown path is put under the same code, so callers need
        // not tell listings from commands.
        const RouterOsException command =
            expectRouterFailure(client->command(path + QStringLiteral("/no-such-command")));
        QCOMPARE(command.code(), QStringLiteral("REST-NO-SUCH-PATH"));
    }

    // A plain listing is first asked for with POST on the menu's print path. GET on the bare menu
    // path is the second try, used when print is empty, answers 404 or is unknown to the menu.
    void printFallsBackToGet()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        auto &received = rig.restRouter().received();
        // An empty print is read again with GET; a failing GET gives an empty list.
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/profile/print", 200, "[]"});
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
        QCOMPARE(received.last().method, QByteArray("GET"));
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/profile/print", 200, "[]"});
        // The two faults name different methods and paths, so the first meets the print and this
        // one meets the GET that follows it. As print had already given a valid empty list, the
        // 500 is not passed on.
        rig.restRouter().addFault(RestFault{"GET", "/rest/user-manager/profile", 500});
        QVERIFY(test::run(client->list(QStringLiteral("/user-manager/profile"))).isEmpty());
        // 404 on print without a query falls back to GET; with a query it is the error.
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/profile/print", 404, R"({"error":404})"});
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
        // So does a menu that knows no print command.
        rig.restRouter().addFault(RestFault{
            "POST", "/rest/user-manager/profile/print", 400,
            "{\"detail\":\"no such command or directory (print)\",\"error\":400,\"message\":\"Bad Request\"}"});
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
        QCOMPARE(received.last().method, QByteArray("GET"));
    }

    // The rows fix how the operator's text is chosen. Statuses 401, 403 and 404 get fixed texts;
    // other refusals use the router's own words, taken from detail, message, a textual error field
    // or the plain body, depending on what is there.
    void failureCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        QTest::newRow("401") << 401 << QByteArray(R"({"error":401,"message":"Unauthorized"})") << json
                             << "بيانات الدخول غير صحيحة أو صلاحية REST API غير متاحة للحساب.";
        QTest::newRow("403") << 403 << QByteArray(R"({"error":403,"message":"Forbidden"})") << json
                             << "الحساب لا يملك الصلاحية المطلوبة لتنفيذ العملية.";
        // The query matters: a plain listing would answer a 404 on print by trying GET.
        QTest::newRow("404 with query") << 404 << QByteArray(R"({"error":404,"message":"Not Found"})") << json
                                        << "المسار غير متوفر. تحقق من إصدار RouterOS وتثبيت حزمة Corvane.";
        // "Server failure" is not the standard phrase for status 500, so it carries information
        // and is joined with the detail as "Server failure: d".
        QTest::newRow("500 message and detail")
            << 500 << QByteArray(R"({"error":500,"message":"Server failure","detail":"d"})") << json
            << "Server failure: d";
        // "Bad Request" only repeats what status 400 says, so it is dropped and the detail stands
        // alone.
        QTest::newRow("reason phrase and detail")
            << 400
            << QByteArray(
                   R"({"detail":"failure: user with the same name already exists","error":400,"message":"Bad Request"})")
            << json << "failure: user with the same name already exists";
        // The numeric error field is just the status again and must not show up in the text; in
        // the next row the same field holds text and is used.
        QTest::newRow("500 detail and error")
            << 500 << QByteArray(R"({"detail":"no such item","error":500})") << json << "no such item";
        QTest::newRow("500 error only") << 500 << QByteArray(R"({"error":"boom"})") << json << "boom";
        QTest::newRow("500 plain text") << 500 << QByteArray("router exploded") << QByteArray("text/plain")
                                        << "router exploded";
        // The empty expected message marks a case without fixed wording: the test then asks only
        // for some non-empty text.
        QTest::newRow("500 empty body") << 500 << QByteArray() << json << "";
        QTest::newRow("400 bad field") << 400
                                       << QByteArray(
                                              R"({"error":400,"message":"Bad Request","detail":"unknown parameter x"})")
                                       << json << "unknown parameter x";
        // With no detail to prefer, the reason phrase is kept, since otherwise the message would
        // be empty.
        QTest::newRow("reason phrase alone")
            << 400 << QByteArray(R"({"error":400,"message":"Bad Request"})") << json << "Bad Request";
    }
    // Besides the text, this checks the code for statuses 400 and 500: REST-TRAP when the router
    // gave words of its own, and an empty code when the body was empty.
    void failureCodes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, message);
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        // The fault names no path, so it meets the client's POST wherever that goes.
        rig.restRouter().addFault(RestFault{"POST", {}, status, body, contentType});
        auto client = rig.restClient();
        // The query keeps the client from falling back to GET, so the injected status is the one
        // that reaches the caller.
        const RouterOsException error =
            expectRouterFailure(client->list(QStringLiteral("/user-manager/user"), {{"name", "x"}}));
        QCOMPARE(error.statusCode(), status);
        if (message.isEmpty())
            QVERIFY(!error.message().isEmpty()); // the HTTP client's own text
        else
            QCOMPARE(error.message(), message);
        if (contentType == "application/json" && !body.isEmpty())
            QCOMPARE(error.data().typeId(), QMetaType::QVariantMap);
        // A refusal in the router's own words is classified as one.
        if (status == 400 || status == 500)
            QCOMPARE(error.code(), message.isEmpty() ? QString() : QStringLiteral("REST-TRAP"));
    }

    // A listing that streams for longer than both limits together succeeds
    // while its bytes keep coming; one whose bytes stop fails after the transfer limit.
    void slowAnswersRunWhileBytesCome()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        // The wait between two pieces is bounded, not the whole answer: the
        // answer takes twice the bound, each gap a tenth of it, which leaves
        // a loaded machine room to be late.
        auto client = rig.restClient(RestClientTimeouts{1000, 1000});
        testbed::RestFault trickle;
        trickle.method = "POST";
        trickle.trickleMs = 100; // twenty pieces: some 2 s in all
        rig.restRouter().addFault(trickle);
        QList<RouterRow> rows;
        // Caught here so that a failure shows the client's message in the test result.
        try {
            rows = test::run(client->list(QStringLiteral("/user-manager/user")));
        } catch (const RouterOsException &error) {
            QFAIL(qPrintable(QStringLiteral("the slow answer failed: ") + error.message()));
        }
        QCOMPARE(rows.size(), rig.restRouter().store().rows(QStringLiteral("/user-manager/user")).size());
        QVERIFY(!rows.isEmpty());

        // The same slow reply, except that its bytes stop partway. The client must then give up
        // with the timeout text, the same one as for a router that never answers.
        trickle.trickleStalls = true;
        rig.restRouter().addFault(trickle);
        const RouterOsException stalled = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(stalled.message(),
                 QStringLiteral("انتهت مهلة REST عبر خدمة www على المنفذ 80. تأكد من منفذ خدمة www المسجل."));
    }

    // Goes from a reply that never comes, through a closed connection and a refusing bridge, to a
    // port where nobody listens. Only the bridge's refusal is an HTTP answer, so only that error
    // has a status.
    void transportFailures()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient(RestClientTimeouts{200, 200});
        // The flag at the end keeps the reply back, so the client's 200 ms limits run out.
        rig.restRouter().addFault(RestFault{{}, {}, 200, "[]", "application/json", 0, true});
        RouterOsException slow = expectRouterFailure(client->list(QStringLiteral("/user-manager/user")));
        QCOMPARE(slow.message(),
                 QStringLiteral("انتهت مهلة REST عبر خدمة www على المنفذ 80. تأكد من منفذ خدمة www المسجل."));
        QVERIFY(!slow.statusCode());

        // A connection closed without an answer (the HTTP client tries once more on a fresh one).
        rig.restRouter().addFault(RestFault{{}, {}, 200, {}, {}, 0, false, true, -1});
        RouterOsException cut = expectRouterFailure(client->list(QStringLiteral("/user-manager/user"), {{"a", "b"}}));
        QVERIFY(!cut.statusCode());
        // The fault above has to hold for the client's second try as well, so it is cleared by
        // hand before the next step.
        rig.restRouter().clearFaults();

        // The bridge answers in place of the router. Its status, code and text must reach the
        // caller unchanged.
        rig.bridge().setRefusal(
            QStringLiteral("RELAY-502"),
            QStringLiteral("تعذر وصول Relay إلى الراوتر على المنفذ 80. تحقق من النفق وخدمة الراوتر."));
        auto refused = rig.restClient();
        RouterOsException relay = expectRouterFailure(refused->getOne(QStringLiteral("/system/resource")));
        QCOMPARE(relay.statusCode(), 502);
        QCOMPARE(relay.code(), QStringLiteral("RELAY-502"));
        QCOMPARE(relay.message(),
                 QStringLiteral("تعذر وصول Relay إلى الراوتر على المنفذ 80. تحقق من النفق وخدمة الراوتر."));

        quint16 port = 0;
        {
            // Listening without a port number lets the system pick a free one. The end of this
            // block closes the server again, so a connection to that port is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        // The client dials the local port found above, while the 80 given here is the router's
        // service port. The error text must name 80, the number the operator knows.
        RestRouterOsClient unreachable(rig.loopbackProfile().withPort(port), rig.bridge().secret(), 80);
        RouterOsException down =
            expectRouterFailure(unreachable.list(QStringLiteral("/user-manager/user"), {{"a", 1}}));
        QCOMPARE(down.message(),
                 QStringLiteral("تعذر الوصول إلى REST عبر خدمة www على المنفذ 80. تحقق من النفق وخدمة www."));
        QVERIFY(!down.hasCode());
        QVERIFY(down.detailMap().isEmpty());
    }

    // A success body beyond the limit fails the request; of an error body only
    // the start is read, and the texts taken from it are clipped.
    void oversizedRepliesAndErrorBodies()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        // The first number bounds a successful body and the second how much of an error body is
        // read.
        client->setLimits(RestClientLimits{256 * 1024, 64 * 1024});
        QByteArray rows = "[";
        // Each row is 32 bytes, plus a comma from the second row on, so with the brackets the body
        // has 660,001 bytes: about 645 KiB, over the 256 KiB limit but under the 1 MiB limit set
        // later.
        for (int i = 0; i < 20000; ++i)
            rows += (i ? "," : "") + QByteArray(R"({".id":"*1","name":"flood-user"})");
        rows += "]";
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/user/print", 200, rows});
        const RouterOsException tooLarge =
            expectRouterFailure(client->list(QStringLiteral("/user-manager/user"), {{"name", "x"}}));
        QCOMPARE(tooLarge.code(), QStringLiteral("REST-REPLY-TOO-LARGE"));
        QVERIFY(!tooLarge.statusCode());
        // Within the wire limit, but its rows would take more memory than allowed.
        client->setLimits(RestClientLimits{1024 * 1024, 64 * 1024, 1024 * 1024});
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/user/print", 200, rows});
        const RouterOsException tooMuchMemory =
            expectRouterFailure(client->list(QStringLiteral("/user-manager/user"), {{"name", "x"}}));
        QCOMPARE(tooMuchMemory.code(), QStringLiteral("REST-REPLY-TOO-LARGE"));
        // Both limits share one error code, so the details have to say which of them was passed.
        QVERIFY(tooMuchMemory.details().contains("maxDecodedBytes"));
        client->setLimits(RestClientLimits{256 * 1024, 64 * 1024});

        // 20 MiB is 320 times the 64 KiB read from an error body, so the message must come from
        // the start alone.
        const QByteArray huge(20 * 1024 * 1024, 'e');
        for (const QByteArray &type : {QByteArray("text/plain"), QByteArray("application/json")}) {
            // The JSON variant holds 30,000 letters and fits within the 64 KiB, so it can be
            // parsed whole; its detail is then clipped as text. Its message is the standard phrase
            // for 500 and is dropped, which is why the text starts with "dddd".
            const QByteArray body =
                type == "text/plain"
                    ? huge
                    : QByteArray("{\"error\":500,\"message\":\"Internal Server Error\",\"detail\":\"") +
                          QByteArray(30000, 'd') + "\"}";
            rig.restRouter().addFault(RestFault{"POST", {}, 500, body, type});
            const RouterOsException error =
                expectRouterFailure(client->list(QStringLiteral("/user-manager/user"), {{"name", "x"}}));
            QCOMPARE(error.statusCode(), 500);
            QVERIFY2(error.message().size() <= kRouterTextLimit + 40,
                     qPrintable(QString::number(error.message().size())));
            QVERIFY(error.message().startsWith(type == "text/plain" ? QStringLiteral("eeee") : QStringLiteral("dddd")));
            QVERIFY(QJsonDocument::fromVariant(error.data()).toJson().size() < 3 * kRouterTextLimit ||
                    error.data().toString().size() <= kRouterTextLimit + 40);
        }
        // The same client must still work after the aborted and clipped replies.
        QCOMPARE(test::run(client->list(QStringLiteral("/user-manager/profile"))).size(), 8);
    }

    void closeAbortsRequestsInFlight()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        rig.restRouter().addFault(RestFault{{}, {}, 200, "[]", "application/json", 0, true});
        auto client = rig.restClient();
        // A QCoro task starts running when it is called, not when it is awaited, so the request is
        // already under way when the timer fires.
        auto pending = client->list(QStringLiteral("/user-manager/user"));
        // The timer can only fire once the event loop runs, which happens inside
        // expectRouterFailure on the next line. The router never answers this request, so close()
        // is what ends it.
        QTimer::singleShot(100, client.get(), [&client] { client->close(); });
        QVERIFY(!expectRouterFailure(std::move(pending)).statusCode());
        // A closed client stays closed: a new request fails as well, with no HTTP status.
        QVERIFY(!expectRouterFailure(client->getOne(QStringLiteral("/system/resource"))).statusCode());
    }

    void watchDeliversChangesOnceAndInOrder()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = rig.restClient();
        // The first poll is slow: ticks that come meanwhile are skipped, so its
        // (older) rows can never arrive after newer ones.
        rig.restRouter().addFault(RestFault{"POST", "/rest/user-manager/profile/print", 200,
                                            R"([{".id":"*1","name":"old"}])", "application/json", 300});
        // With a tick every 50 ms and a first reply held for 300 ms, several ticks fall due while
        // that poll is still open.
        auto watch = client->watch(QStringLiteral("/user-manager/profile"), 50, {}, {});
        QList<RouterApiLiveEvent> events;
        connect(watch.get(), &RouterWatch::liveEvent, this, [&](const RouterApiLiveEvent &e) { events.append(e); });
        // Nine events are the single old row from the first poll plus the eight profiles from the
        // next one.
        QVERIFY(waitFor([&] { return events.size() >= 9; }));
        QCOMPARE(events.first().row.value("name").toString(), QStringLiteral("old"));
        QVERIFY(events.first().fromPoll);
        QCOMPARE(events.first().path, QStringLiteral("/user-manager/profile"));
        // Unchanged polls deliver nothing.
        const auto polls = [&rig] {
            const auto &received = rig.restRouter().received();
            return std::count_if(received.begin(), received.end(), [](const testbed::RestRequest &r) {
                return r.path == QLatin1String("/rest/user-manager/profile/print");
            });
        };
        // Counts the polls already made and waits for three more, so that "no new events" is
        // judged after real polls and not after a mere pause.
        const auto pollsBefore = polls();
        QVERIFY(waitFor([&] { return polls() >= pollsBefore + 3; }));
        QCOMPARE(events.size(), 9);
        rig.restRouter().store().set(QStringLiteral("/user-manager/profile"), QStringLiteral("5GB"), {{"price", "1"}});
        // One changed price delivers all eight rows again, hence 9 + 8 = 17: the watch sends the
        // whole listing when it differs from the previous one.
        QVERIFY(waitFor([&] { return events.size() >= 17; }));

        // The fault names no path, so the watch's next poll runs into it. The error comes through
        // the failed signal, since a watch has no caller to throw to.
        rig.restRouter().addFault(RestFault{"POST", {}, 500, R"({"message":"busy"})"});
        QList<QString> errors;
        connect(watch.get(), &RouterWatch::failed, this, [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const RouterOsException &error) {
                errors.append(error.message());
            }
        });
        QVERIFY(waitFor([&] { return !errors.isEmpty(); }));
        QCOMPARE(errors.first(), QStringLiteral("busy"));
        // Ends the polling while events and errors still exist. They were declared after the watch
        // and would be destroyed before it, yet its handlers write to them by reference.
        watch.reset();
    }

    // The readers accept a value of the wrong shape without throwing. asList keeps just the maps,
    // so the mixed list of three gives one row, and a lone map becomes a list of one; asMap takes
    // the map out of a list, or gives an empty map if the list is empty.
    void bodyReaders()
    {
        const QVariantList mixed{QVariantMap{{"a", 1}}, 3, QStringLiteral("x")};
        QCOMPARE(RestRouterOsClient::asList(mixed).size(), 1);
        QCOMPARE(RestRouterOsClient::asList(QVariantMap{{"a", 1}}).size(), 1);
        QVERIFY(RestRouterOsClient::asList(QStringLiteral("x")).isEmpty());
        QCOMPARE(RestRouterOsClient::asMap(mixed).value("a").toInt(), 1);
        QVERIFY(RestRouterOsClient::asMap(QVariantList{}).isEmpty());
        // A bare JSON string is decoded and loses its quotes, while text/plain is passed on as it
        // stands.
        QCOMPARE(RestRouterOsClient::decodeBody("\"ok\"", "application/json").toString(), QStringLiteral("ok"));
        QCOMPARE(RestRouterOsClient::decodeBody("plain", "text/plain").toString(), QStringLiteral("plain"));
    }
};

// Sets up a QCoreApplication without a GUI, which the sockets and timers in these tests need for
// their event loop.
QTEST_GUILESS_MAIN(RestRouterOsClientTest)
#include "tst_rest_router_os_client.moc"
