/*
 * Drives CloudClient through sign-in, tables, functions, storage and realtime channels, mostly
 * against a simulated cloud and partly against small socket servers built in the tests. A typical
 * test seeds a user with a workspace, takes a client from the fixture and signs in first, since
 * access to rows and objects is decided by the session. Calls are blocked on through run, and
 * failures arrive as CloudException with a code and a message. Realtime events come later through
 * the event loop, so they are awaited with the QTRY macros. Tests of waits and heartbeats swap the
 * timers for ManualTime: they wait for an effect, advance the time by hand, then wait for the next
 * effect.
 */
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include "core/clock.h"
#include "core/corrected_clock.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <optional>

using namespace corvane;
using corvane::test::run;

namespace {

// A realtime server on loopback that counts its connections and heartbeats
// and answers every join; a heartbeat draws what `onHeartbeat` gives (none:
// silence).
struct BeatingServer
{
    QWebSocketServer server{QStringLiteral("beats"), QWebSocketServer::NonSecureMode};
    // Counts every accepted connection, so a value of 2 means that the client dropped the first
    // one and opened another.
    int connections = 0;
    int heartbeats = 0;
    // Must be set before the first heartbeat arrives, as calling an empty std::function throws.
    std::function<std::optional<QJsonObject>(const QJsonObject &)> onHeartbeat;

    // Connects the handler, then listens on a port picked by the system; url() is therefore
    // meaningful only after this returned true. The handler keeps a pointer to this object, which
    // has to stay in place while the server runs.
    bool listen()
    {
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            QWebSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            ++connections;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString event = message["event"].toString();
                std::optional<QJsonObject> answer;
                // Joins are answered at once and heartbeats as the test decides. Any other event
                // leaves the answer empty, and nothing is sent.
                if (event == QLatin1String("phx_join")) {
                    answer = reply(message);
                } else if (event == QLatin1String("heartbeat")) {
                    ++heartbeats;
                    answer = onHeartbeat(message);
                }
                if (answer)
                    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(*answer).toJson(QJsonDocument::Compact)));
            });
        });
        return server.listen(QHostAddress::LocalHost);
    }
    // An http address although only WebSockets are served: the client works out its realtime
    // address from the base address.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    // A client's options whose heartbeats are ticked by hand, with `beats`.
    static CloudClient::Options beatenByHand(int heartbeatMs, std::shared_ptr<test::ManualTime> beats)
    {
        // Only the heartbeats run on the timers handed in. Reconnecting keeps the ordinary timers,
        // so a dropped connection comes back after about 50 ms of real time without the test
        // advancing anything.
        CloudClient::Options options;
        options.reconnectDelaysMs = {50};
        options.heartbeatMs = heartbeatMs;
        options.heartbeatTimers = std::move(beats);
        return options;
    }
    // Echoes ref and join_ref so that the client can match the answer to the message it sent. The
    // same form serves for joins and heartbeats.
    static QJsonObject reply(const QJsonObject &message)
    {
        return {{"topic", message["topic"]},
                {"event", "phx_reply"},
                {"payload", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}},
                {"ref", message["ref"]},
                {"join_ref", message["join_ref"]}};
    }
};

} // namespace

class CloudClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signUpSignInAndRotation()
    {
        test::CloudFixture fx;
        QVERIFY(fx.started);
        auto client = fx.client();
        // The address is signed up in mixed case and comes back in lower case; the later sign-ins
        // use the lower-case form.
        const auto signedUp = run(client->signUp(QStringLiteral("Nour@Example.com"), QStringLiteral("secret1"),
                                                 QJsonObject{{"display_name", "Nour"}}));
        QVERIFY(signedUp.session);
        QCOMPARE(signedUp.user->email, QStringLiteral("nour@example.com"));
        QCOMPARE(signedUp.user->userMetadata.value("display_name").toString(), QStringLiteral("Nour"));

        auto other = fx.client();
        const auto signedIn =
            run(other->signInWithPassword(QStringLiteral("nour@example.com"), QStringLiteral("secret1")));
        QVERIFY(signedIn.session);
        // This token is spent once by the third client and then offered again by the fourth, to
        // see what a second use does.
        const QString first = signedIn.session->refreshToken;

        // Each use of a refresh token gives a new one; the spent token is refused and ends the session.
        auto third = fx.client();
        const auto restored = run(third->restoreSession(first));
        QVERIFY(restored.session->refreshToken != first);
        auto fourth = fx.client();
        const QString reuse = CORVANE_VERIFY_THROWS(run(fourth->restoreSession(first)), CloudException);
        QVERIFY2(reuse.contains(QLatin1String("refresh_token_already_used")), qPrintable(reuse));
        // The token from the rotation had not been used, yet it is refused as well: offering the
        // spent one again ended the whole session, and the newest token went with it.
        const QString after =
            CORVANE_VERIFY_THROWS(run(fourth->restoreSession(restored.session->refreshToken)), CloudException);
        QVERIFY2(after.contains(QLatin1String("Invalid Refresh Token")), qPrintable(after));

        const QString wrong = CORVANE_VERIFY_THROWS(
            run(fx.client()->signInWithPassword(QStringLiteral("nour@example.com"), QStringLiteral("nope12"))),
            CloudException);
        QVERIFY2(wrong.contains(QLatin1String("invalid_credentials")), qPrintable(wrong));
    }

    void emailCodes()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        auto client = fx.client();
        // Unknown addresses get no account.
        CORVANE_VERIFY_THROWS(run(client->sendEmailOtp(QStringLiteral("who@x.io"), false)), CloudException);
        // The first request succeeds and the one right after it meets the sending limit, so the
        // code read below belongs to the first.
        run(client->sendEmailOtp(QStringLiteral("a@x.io"), false));
        const QString limited =
            CORVANE_VERIFY_THROWS(run(client->sendEmailOtp(QStringLiteral("a@x.io"), false)), CloudException);
        QVERIFY2(limited.contains(QLatin1String("over_email_send_rate_limit")), qPrintable(limited));
        const QString code = fx.cloud.lastCode(QStringLiteral("a@x.io"));
        QCOMPARE(code.size(), 6);
        // Picks a wrong code that cannot happen to be the right one: if the code is 000000, then
        // 111111 is tried. The right code still works afterwards, so one wrong attempt does not
        // spend it.
        const QString bad = CORVANE_VERIFY_THROWS(
            run(client->verifyEmailOtp(QStringLiteral("a@x.io"), code == "000000" ? "111111" : "000000")),
            CloudException);
        QVERIFY2(bad.contains(QLatin1String("otp_expired")), qPrintable(bad));
        const auto verified = run(client->verifyEmailOtp(QStringLiteral("a@x.io"), code));
        QVERIFY(verified.session);
        // A code is good once.
        CORVANE_VERIFY_THROWS(run(fx.client()->verifyEmailOtp(QStringLiteral("a@x.io"), code)), CloudException);
        // After the wait, a new code may be asked for; an old one expires.
        fx.cloud.advanceClock(61);
        run(client->sendEmailOtp(QStringLiteral("a@x.io"), false));
        const QString late = fx.cloud.lastCode(QStringLiteral("a@x.io"));
        // Ten minutes and a second after the new code was sent, which is past its lifetime.
        fx.cloud.advanceClock(601);
        CORVANE_VERIFY_THROWS(run(client->verifyEmailOtp(QStringLiteral("a@x.io"), late)), CloudException);
    }

    void tablesAreRowChecked()
    {
        test::CloudFixture fx;
        QString mine;
        QString theirs;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &mine);
        fx.seedUser(QStringLiteral("b@x.io"), QStringLiteral("pass123"), &theirs);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        // The time carries microseconds, so that a loss of precision on the way to the table and
        // back would show.
        const QJsonObject row{{"workspace_id", mine},
                              {"entity_type", "note"},
                              {"entity_id", "n1"},
                              {"payload", QJsonObject{{"text", "hello"}}},
                              {"client_updated_at", "2026-01-02T03:04:05.123456Z"},
                              {"deleted", false},
                              {"device_id", "d1"}};
        // These three columns name the record. A row that matches on all of them is updated, not
        // added a second time.
        run(client->upsert(
            QStringLiteral("sync_records"), QJsonArray{row},
            {QStringLiteral("workspace_id"), QStringLiteral("entity_type"), QStringLiteral("entity_id")}));
        const CloudPage page =
            run(client->select(QStringLiteral("sync_records"),
                               CloudQuery().select("entity_id,client_updated_at").eq("workspace_id", mine)));
        QCOMPARE(page.rows.size(), 1);
        // The moment is the same, but the text is not: the Z that was sent comes back as +00:00.
        // Compare such values as times, not as strings.
        QCOMPARE(page.rows[0]["client_updated_at"].toString(), QStringLiteral("2026-01-02T03:04:05.123456+00:00"));

        // Another member's workspace: invisible and not writable.
        QJsonObject foreign = row;
        // The row is unchanged apart from its workspace, so the refusal, PostgreSQL's code for
        // insufficient privilege, can only come from the check on who owns it.
        foreign["workspace_id"] = theirs;
        const QString denied = CORVANE_VERIFY_THROWS(
            run(client->upsert(QStringLiteral("sync_records"), QJsonArray{foreign}, {})), CloudException);
        QVERIFY2(denied.contains(QLatin1String("42501")), qPrintable(denied));
        auto other = fx.client();
        run(other->signInWithPassword(QStringLiteral("b@x.io"), QStringLiteral("pass123")));
        // Reading and writing fail differently: rows of another workspace are left out of the
        // answer without an error, while writing one is refused.
        QCOMPARE(run(other->select(QStringLiteral("sync_records"), CloudQuery())).rows.size(), 0);

        // A column that does not exist gives an error with PostgreSQL's code for it, not rows with
        // the column missing.
        const QString badColumn = CORVANE_VERIFY_THROWS(
            run(client->select(QStringLiteral("sync_records"), CloudQuery().select("nope"))), CloudException);
        QVERIFY2(badColumn.contains(QLatin1String("42703")), qPrintable(badColumn));
        // No matching row is an ordinary outcome here and gives an empty result, not an exception.
        QVERIFY(!run(client->selectMaybeSingle(QStringLiteral("devices"), CloudQuery().eq("device_id", "x"))));
    }

    void answersAreCappedAndPaged()
    {
        testbed::SimulatedCloud::Options options;
        // A low cap makes 250 rows enough to need more than one page.
        options.maxRows = 100;
        test::CloudFixture fx(options);
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        QJsonArray rows;
        // The number is padded to three digits so that sorting as text equals sorting by number:
        // d009, d010, d100. The rows run from d000 to d249.
        for (int i = 0; i < 250; ++i)
            rows.append(QJsonObject{{"workspace_id", workspace},
                                    {"device_id", QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'))}});
        run(client->upsert(QStringLiteral("devices"), rows,
                           {QStringLiteral("workspace_id"), QStringLiteral("device_id")}));
        CloudQuery query;
        query.countExact = true;
        const CloudPage capped = run(client->select(QStringLiteral("devices"), query));
        // The answer stops at the cap of 100 without an error. Only the total, asked for with
        // countExact, tells that 250 rows exist.
        QCOMPARE(capped.rows.size(), 100);
        QCOMPARE(capped.total, 250);
        // The range takes both ends, so 200 to 399 asks for 200 rows and gets the 50 that are
        // left, d200 to d249. Without a fixed order, an offset would not name the same rows from
        // one page to the next.
        query.orderBy(QStringLiteral("device_id")).range(200, 399);
        const CloudPage last = run(client->select(QStringLiteral("devices"), query));
        QCOMPARE(last.rows.size(), 50);
        QCOMPARE(last.rows[0]["device_id"].toString(), QStringLiteral("d200"));
    }

    void rpcAndStorage()
    {
        test::CloudFixture fx;
        QString workspace;
        const QString user = fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        // The function returns a bare value and not an object, so the answer is compared as a
        // QJsonValue.
        QCOMPARE(run(client->rpc(QStringLiteral("can_write_workspace"), {{"target_workspace", workspace}})),
                 QJsonValue(true));
        const QString missing =
            CORVANE_VERIFY_THROWS(run(client->rpc(QStringLiteral("no_such_function"))), CloudException);
        // This is PostgREST's code for a function it cannot find.
        QVERIFY2(missing.contains(QLatin1String("PGRST202")), qPrintable(missing));

        // The path begins with the user's id and then the workspace's. Access is tied to that
        // owner, as the second user's attempts further down show.
        const QString path = user + "/" + workspace + "/backups/one.cvbackup";
        CloudUploadOptions options;
        options.contentType = QStringLiteral("application/zip");
        run(client->upload(QStringLiteral("corvane-backups"), path, QByteArray("PK\x03\x04 data"), options));
        const QString duplicate = CORVANE_VERIFY_THROWS(
            run(client->upload(QStringLiteral("corvane-backups"), path, QByteArray("x"), options)), CloudException);
        QVERIFY2(duplicate.contains(QLatin1String("already exists")), qPrintable(duplicate));
        // Without upsert, an object already at the path is an error and stays as it was; with it,
        // the content is replaced, which the download then confirms.
        options.upsert = true;
        run(client->upload(QStringLiteral("corvane-backups"), path, QByteArray("PK\x03\x04 new"), options));
        QCOMPARE(run(client->download(QStringLiteral("corvane-backups"), path)), QByteArray("PK\x03\x04 new"));
        const QJsonArray listed =
            run(client->list(QStringLiteral("corvane-backups"), user + "/" + workspace + "/backups"));
        QCOMPARE(listed.size(), 1);
        // Listing a folder gives names relative to it, not the full path.
        QCOMPARE(listed[0]["name"].toString(), QStringLiteral("one.cvbackup"));

        // Another user can neither read nor write there.
        fx.seedUser(QStringLiteral("b@x.io"), QStringLiteral("pass123"));
        auto other = fx.client();
        run(other->signInWithPassword(QStringLiteral("b@x.io"), QStringLiteral("pass123")));
        CORVANE_VERIFY_THROWS(run(other->download(QStringLiteral("corvane-backups"), path)), CloudException);
        // The options still have upsert set, so this refusal comes from the access check and not
        // from the object being there already.
        CORVANE_VERIFY_THROWS(run(other->upload(QStringLiteral("corvane-backups"), path, "x", options)),
                              CloudException);

        // Takes a list of paths. The check after it looks into the cloud itself, so a client that
        // merely forgot the object would not pass.
        run(client->remove(QStringLiteral("corvane-backups"), {path}));
        QVERIFY(!fx.cloud.hasObject(QStringLiteral("corvane-backups"), path));
        const QString gone =
            CORVANE_VERIFY_THROWS(run(client->download(QStringLiteral("corvane-backups"), path)), CloudException);
        QVERIFY2(gone.contains(QLatin1String("Object not found")), qPrintable(gone));
    }

    void expiredAccessTokenIsRefreshedOnce()
    {
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString before = client->currentSession()->refreshToken;
        // Created after the sign-in, so that event is not counted and a single refresh gives
        // exactly one.
        QSignalSpy events(client.get(), &CloudClient::authStateChanged);
        // Two hours take the access token past its lifetime. The next call still succeeds, since
        // the client renews the session on its own before the caller sees a result.
        fx.cloud.advanceClock(2 * 3600);
        QCOMPARE(run(client->rpc(QStringLiteral("can_write_workspace"), {{"target_workspace", workspace}})),
                 QJsonValue(true));
        // Renewing also rotates the refresh token. Anyone who stores the token has to take the new
        // one, as the old one is spent.
        QVERIFY(client->currentSession()->refreshToken != before);
        QCOMPARE(events.count(), 1);
        QCOMPARE(events[0][0].value<CloudAuthEvent>(), CloudAuthEvent::TokenRefreshed);

        // A session ended on the server: the refresh fails and the session is gone here too.
        run(client->revokeSession(client->currentSession()->accessToken));
        CORVANE_VERIFY_THROWS(
            run(client->rpc(QStringLiteral("can_write_workspace"), {{"target_workspace", workspace}})), CloudException);
        // A refresh that the cloud refuses clears the local session and reports SignedOut, so the
        // client does not go on with tokens that can no longer work.
        QVERIFY(!client->currentSession());
        QCOMPARE(events.last()[0].value<CloudAuthEvent>(), CloudAuthEvent::SignedOut);
    }

    // This computer's clock two hours ahead of the cloud's (or behind): the
    // session's lifetime counts from when it arrived, so five requests use
    // the one session, and its refresh token is not rotated.
    void aSessionLastsItsLifetimeWhateverThisClockSays_data()
    {
        QTest::addColumn<qint64>("aheadSeconds");
        QTest::newRow("2 h ahead") << qint64(2 * 3600);
        QTest::newRow("2 h behind") << qint64(-2 * 3600);
    }
    void aSessionLastsItsLifetimeWhateverThisClockSays()
    {
        QFETCH(qint64, aheadSeconds);
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        // The cloud's clock is moved the other way, because the computer's cannot be: 2 h ahead
        // here means the cloud is set back 7200 seconds. It has to happen before the sign-in, as
        // the session's times are set then.
        fx.cloud.advanceClock(-aheadSeconds);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString token = client->currentSession()->refreshToken;
        // The sign-in itself posts to this path, so its request is counted first and subtracted. A
        // difference of zero means that no refresh was sent during the five calls.
        const int refreshesBefore = fx.cloud.countRequests("POST", QStringLiteral("/auth/v1/token"));
        QSignalSpy events(client.get(), &CloudClient::authStateChanged);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(run(client->rpc(QStringLiteral("can_write_workspace"), {{"target_workspace", workspace}})),
                     QJsonValue(true));
        QCOMPARE(fx.cloud.countRequests("POST", QStringLiteral("/auth/v1/token")) - refreshesBefore, 0);
        QCOMPARE(events.count(), 0);
        QCOMPARE(client->currentSession()->refreshToken, token);
    }

    void faultsBecomeCloudErrors_data()
    {
        // A status of 0 means that the fault column applies. The last row has no fault and a
        // status of 500, which is a proper answer that reports an error.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dropped") << int(testbed::HttpResponse::Fault::Drop) << 0
                                 << QStringLiteral("تعذر الوصول إلى Supabase");
        QTest::newRow("garbage") << int(testbed::HttpResponse::Fault::Garbage) << 0
                                 << QStringLiteral("رد غير صالح من Supabase");
        QTest::newRow("server error") << int(testbed::HttpResponse::Fault::None) << 500
                                      << QStringLiteral("status: 500");
    }

    void faultsBecomeCloudErrors()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QString, expected);
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        // Both a table request and a sign-in are made to fail, as both must turn the failure into
        // the same kind of exception. The faults are set after the first sign-in, which would fail
        // otherwise.
        for (const QString &path : {QStringLiteral("/rest/v1/sync_records"), QStringLiteral("/auth/v1/token")}) {
            if (status)
                fx.cloud.injectStatus(path, status);
            else
                fx.cloud.injectFault(path, testbed::HttpResponse::Fault(fault), 3); // the network stack may retry once
        }
        const QString select =
            CORVANE_VERIFY_THROWS(run(client->select(QStringLiteral("sync_records"), CloudQuery())), CloudException);
        QVERIFY2(select.contains(expected), qPrintable(select));
        const QString signIn = CORVANE_VERIFY_THROWS(
            run(fx.client()->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123"))), CloudException);
        QVERIFY2(signIn.contains(expected), qPrintable(signIn));
        // Three faults were queued per path, and a call may use fewer. What is left has to go, or
        // the next request would fail too.
        fx.cloud.clearFaults();
        // The client keeps working afterwards.
        QCOMPARE(run(client->select(QStringLiteral("sync_records"), CloudQuery())).rows.size(), 0);
    }

    void cutOrStalledDownloadsFail_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("code");
        QTest::newRow("cut, length declared")
            << int(testbed::HttpResponse::Fault::Truncate) << QStringLiteral("network_error");
        QTest::newRow("cut, chunked") << int(testbed::HttpResponse::Fault::TruncateChunked)
                                      << QStringLiteral("network_error");
        QTest::newRow("stalled") << int(testbed::HttpResponse::Fault::Stall) << QStringLiteral("request_timeout");
    }

    void cutOrStalledDownloadsFail()
    {
        QFETCH(int, fault);
        QFETCH(QString, code);
        test::CloudFixture fx;
        QString workspace;
        const QString user = fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        CloudClient::Options options = test::CloudFixture::clientOptions();
        // Only the stalled answer waits for the deadline; a cut must be told
        // apart from a timeout however slow a loaded machine reads it.
        const bool stall = testbed::HttpResponse::Fault(fault) == testbed::HttpResponse::Fault::Stall;
        options.requestTimeoutMs = stall ? 300 : 20000;
        auto client = fx.client(options);
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString path = user + "/" + workspace + "/files/one.bin";
        const QByteArray bytes(1000, 'z');
        // Uploaded before any fault is set, so a short download cannot be explained by a short
        // upload.
        run(client->upload(QStringLiteral("corvane-files"), path, bytes, {}));

        // Whether a cut reaches the client with the connection's close or after
        // it is a matter of timing: every one of many cuts must fail.
        const int rounds = stall ? 1 : 25;
        for (int round = 0; round < rounds; ++round) {
            // The network stack may try an idempotent request once more.
            fx.cloud.injectFault(QStringLiteral("/object/authenticated/"), testbed::HttpResponse::Fault(fault), 2);
            try {
                // Returning any bytes here is the failure, even a partial array: a cut download
                // must throw, because the caller could not tell it from a whole one.
                const QByteArray got = run(client->download(QStringLiteral("corvane-files"), path));
                QFAIL(qPrintable(
                    QStringLiteral("a download of %1 bytes passed for whole (round %2)").arg(got.size()).arg(round)));
            } catch (const CloudException &error) {
                // The injected cut can also land on the length check that
                // follows a chunked answer; a connection left with the cut's
                // bytes then ends by the deadline. Either way nothing passes.
                const bool cutEndedByDeadline = !stall && error.code() == QStringLiteral("request_timeout");
                if (!cutEndedByDeadline)
                    QCOMPARE(error.code(), code);
            }
            // Two faults were queued in case of a retry. Without one, the second would stay behind
            // and strike in the next round or in the final download.
            fx.cloud.clearFaults();
        }
        // The same client and path give all 1000 bytes once the faults are gone, so a cut leaves
        // no lasting damage to the client.
        QCOMPARE(run(client->download(QStringLiteral("corvane-files"), path)), bytes);
    }

    void downloadsMatchWhatWasRecorded()
    {
        test::CloudFixture fx;
        QString workspace;
        const QString user = fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString path = user + "/" + workspace + "/backups/one.cvbackup";
        const QByteArray bytes(1000, 'z');
        run(client->upload(QStringLiteral("corvane-backups"), path, bytes, {}));
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // Both the size and the SHA-256 are checked. The digest is given in upper case on purpose,
        // as the comparison must not depend on the case of the hex digits.
        QCOMPARE(run(client->download(QStringLiteral("corvane-backups"), path, {1000, digest.toUpper()})), bytes);
        // Returns an empty string when the download succeeds, so a check that fails to catch the
        // mismatch shows up as a wrong code.
        const auto codeOf = [&](CloudDownloadCheck check) {
            try {
                run(client->download(QStringLiteral("corvane-backups"), path, check));
            } catch (const CloudException &error) {
                return error.code();
            }
            return QString();
        };
        // One byte more than the object has: 1001 expected, 1000 received.
        QCOMPARE(codeOf({1001, {}}), QStringLiteral("incomplete_download"));
        // A size of -1 leaves the length unchecked, so the digest alone decides. Its 64 digits are
        // the right length for SHA-256 but do not match the bytes.
        QCOMPARE(codeOf({-1, QString(64, QLatin1Char('0'))}), QStringLiteral("checksum_mismatch"));
    }

    void slowPeersMeetTheDeadline()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        CloudClient::Options options = test::CloudFixture::clientOptions();
        // Two separate limits: the first bounds a silence between bytes, the second the whole
        // request. The deadline is the shorter one here so that it must be the one to strike.
        options.requestTimeoutMs = 2000;
        options.requestDeadlineMs = 500;
        auto client = fx.client(options);
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString rpc = QStringLiteral("account_deletion_preview");
        // The quotes make the body a JSON string of 102 bytes. At one byte every 100 ms it would
        // take about ten seconds, far beyond the 500 ms allowed, while each gap stays well under
        // 2000 ms.
        fx.cloud.setRpcOverride(rpc, [](const QJsonObject &) {
            return testbed::HttpResponse::json(200, '"' + QByteArray(100, 's') + '"');
        });
        // One byte every 100 ms never trips the inactivity timeout; the deadline ends it.
        fx.cloud.injectFault(QStringLiteral("/rpc/") + rpc, testbed::HttpResponse::Fault::Trickle);
        // The fault strikes one request. The override stays in place, so the call after this block
        // gets the same answer at full speed.
        try {
            run(client->rpc(rpc));
            QFAIL("a request past its deadline passed");
        } catch (const CloudException &error) {
            QCOMPARE(error.code(), QStringLiteral("request_timeout"));
        }
        // The next request is not held up.
        QCOMPARE(run(client->rpc(rpc)).toString(), QString(100, QLatin1Char('s')));
    }

    // A long answer's Date tells the time its headers left the cloud: read
    // once the whole answer is in, it would run behind by the answer's
    // length, and three such answers would set the clock back by it.
    void aLongAnswerTellsTheTimeItsHeadersCame()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        // The cloud tells the real time, the same that the client's own clock shows, so the right
        // correction is none at all.
        fx.cloud.setToldTime([] { return QDateTime::currentDateTimeUtc(); });
        auto client = fx.client();
        auto clock = std::make_shared<CorrectedClock>(std::make_shared<SystemClock>());
        // Set before the sign-in, so that the answers from then on feed this clock.
        client->setClock(clock);
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        const QString rpc = QStringLiteral("account_deletion_preview");
        // The body is 42 bytes with its quotes, about 4.2 seconds at one byte every 100 ms.
        // Compared with the time at the end of the answer, its Date would look some four seconds
        // old.
        fx.cloud.setRpcOverride(
            rpc, [](const QJsonObject &) { return testbed::HttpResponse::json(200, '"' + QByteArray(40, 's') + '"'); });
        // Each answer takes four seconds or more, a byte every 100 ms.
        fx.cloud.injectFault(QStringLiteral("/rpc/") + rpc, testbed::HttpResponse::Fault::Trickle,
                             CorrectedClock::agreeingAnswers);
        // Runs as many slow answers as the clock needs in agreement before it moves, so a
        // consistent error would have taken effect by the end.
        for (int i = 0; i < CorrectedClock::agreeingAnswers; ++i)
            QCOMPARE(run(client->rpc(rpc)).toString(), QString(40, QLatin1Char('s')));
        QCOMPARE(clock->correctionMs(), qint64(0));
        QVERIFY(!clock->unsettled());
    }

    void answersHaveASizeBound()
    {
        test::CloudFixture fx;
        QString workspace;
        const QString user = fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        CloudClient::Options options = test::CloudFixture::clientOptions();
        // Ordinary answers and downloads have separate bounds, 1 MiB and 1000 bytes here; the
        // cases below exceed each in turn.
        options.maxAnswerBytes = 1024 * 1024;
        options.maxDownloadBytes = 1000;
        auto client = fx.client(options);
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        // Takes any callable, so calls with different result types can share it. An empty string
        // means that nothing was thrown.
        const auto codeOf = [](auto &&call) {
            try {
                call();
            } catch (const CloudException &error) {
                return error.code();
            }
            return QString();
        };
        const QString rpc = QStringLiteral("account_deletion_preview");
        fx.cloud.setRpcOverride(rpc, [](const QJsonObject &) {
            return testbed::HttpResponse::json(200, '"' + QByteArray(2 * 1024 * 1024, 'b') + '"');
        });
        // The body is just over 2 MiB, twice what is allowed for an ordinary answer.
        QCOMPARE(codeOf([&] { run(client->rpc(rpc)); }), QStringLiteral("response_too_large"));

        const QString path = user + "/" + workspace + "/files/one.bin";
        run(client->upload(QStringLiteral("corvane-files"), path, QByteArray(2000, 'z'), {}));
        // Larger than its expected size, or than the bound for an object of unknown size.
        QCOMPARE(codeOf([&] {
                     // The object has 2000 bytes and the caller expects 1500, so it is refused by
                     // the expected size.
                     run(client->download(QStringLiteral("corvane-files"), path, {1500, {}}));
                 }),
                 QStringLiteral("response_too_large"));
        // With no expected size, the general bound of 1000 bytes applies.
        QCOMPARE(codeOf([&] { run(client->download(QStringLiteral("corvane-files"), path)); }),
                 QStringLiteral("response_too_large"));
        // An expected size takes the place of the general bound: 2000 bytes pass here although
        // maxDownloadBytes is 1000.
        QCOMPARE(run(client->download(QStringLiteral("corvane-files"), path, {2000, {}})).size(), 2000);
    }

    void hugeErrorTextsAreCut()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        auto client = fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        fx.cloud.setRpcOverride(QStringLiteral("account_deletion_preview"), [](const QJsonObject &) {
            // About four million characters of message and 100,000 of code, where a real error has
            // a line or two. Without a cut, both would travel on into whatever shows or logs the
            // exception.
            const QJsonObject body{{"message", QString(4 * 1024 * 1024, QLatin1Char('m'))},
                                   {"code", QString(100000, QLatin1Char('c'))}};
            return testbed::HttpResponse::json(400, QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        try {
            run(client->rpc(QStringLiteral("account_deletion_preview")));
            QFAIL("the call should fail");
        } catch (const CloudException &error) {
            QVERIFY2(error.message().size() < 1000, qPrintable(QString::number(error.message().size())));
            // The start of the text is kept, so the message is shortened and not replaced by
            // another one.
            QVERIFY(error.message().startsWith(QStringLiteral("mmmm")));
            QVERIFY(error.code().size() < 100);
        }
    }

    // Work under way when the client goes fails as disposed, and never
    // touches the gone client: a sign-in waiting on the network, and a push
    // whose body is being written on a worker.
    void disposingFailsPendingWork()
    {
        // Runs the event loop until the outcome is there, then rethrows the stored error to check
        // its type and text. An exception of another type is not caught here and would leave the
        // test.
        const auto failsAsDisposed = [](auto &out) {
            test::detail::spin(out);
            QVERIFY(out.error);
            try {
                std::rethrow_exception(out.error);
            } catch (const CloudException &error) {
                QVERIFY(error.message().contains(QStringLiteral("أُغلق")));
            }
        };
        test::CloudFixture fx;
        {
            auto client = fx.client();
            // Declared before the task that writes into it, so it is destroyed after the task.
            test::detail::Outcome<CloudAuthResult> out;
            auto task =
                test::detail::capture(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("x")), &out);
            // The event loop has not run since the call was started, so no answer can have been
            // taken yet and the work is still pending.
            client.reset();
            failsAsDisposed(out);
        }
        {
            auto client = fx.client();
            // Enough rows that writing the body takes a while, so the client goes while that is
            // still under way.
            QJsonArray rows;
            for (int i = 0; i < 20000; ++i)
                rows.append(QJsonObject{{"entity_id", QString::number(i)}, {"payload", QJsonObject{{"n", i}}}});
            test::detail::Outcome<QJsonArray> out;
            auto task = test::detail::capture(client->upsert(QStringLiteral("sync_entities"), rows, {}), &out);
            client.reset();
            failsAsDisposed(out);
        }
    }

    void closedChannelsRejoinAfterTheBackOff()
    {
        // A hostile realtime server: it closes every channel as soon as it is joined.
        QWebSocketServer server(QStringLiteral("closer"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Times are in real milliseconds since the clock was started; only the gaps between them
        // matter.
        QList<qint64> joins;
        QElapsedTimer clock;
        clock.start();
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket *socket = server.nextPendingConnection();
            socket->setParent(&server);
            connect(socket, &QWebSocket::textMessageReceived, socket, [&, socket](const QString &text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message["event"].toString() != QLatin1String("phx_join"))
                    return;
                // The join is noted before it is answered, so the list size below is 1 for the
                // first. Odd joins draw phx_close and even ones phx_error, and both must lead to a
                // wait before the next join.
                joins.append(clock.elapsed());
                const QString event = joins.size() % 2 ? QStringLiteral("phx_close") : QStringLiteral("phx_error");
                socket->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{"topic", message["topic"]},
                                                                                    {"event", event},
                                                                                    {"payload", QJsonObject()},
                                                                                    {"ref", message["ref"]},
                                                                                    {"join_ref", message["join_ref"]}})
                                                              .toJson(QJsonDocument::Compact)));
            });
        });
        CloudClient::Options options;
        options.reconnectDelaysMs = {100, 200};
        CloudClient client(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("key"),
                           options);
        CloudRealtimeChannel *channel = client.channel(QStringLiteral("closing"));
        channel->subscribe();
        // Four joins give three gaps. Only lower limits are checked on them, since a slow machine
        // can stretch a wait but not shorten it.
        QTRY_VERIFY(joins.size() >= 4);
        // After the first, each join waits its back-off: 100 ms, then 200 ms each.
        QVERIFY2(joins[1] - joins[0] >= 100, qPrintable(QString::number(joins[1] - joins[0])));
        QVERIFY2(joins[3] - joins[1] >= 400, qPrintable(QString::number(joins[3] - joins[1])));
        client.dispose();
    }

    void reconnectWaits_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QList<int>>("quick");
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<int>("wait");
        // Attempts count from 0, and the list gives the waits for the first three as they stand.
        // From attempt 3 on, the last one is doubled each time: 2000, 4000, 8000, 16000.
        const QList<int> quick{250, 500, 1000};
        QTest::newRow("first quick") << 0 << quick << 30000 << 0.9 << 250;
        // The quick waits ignore the jitter; even 0.0 leaves the 1000 as it is.
        QTest::newRow("last quick, never moved") << 2 << quick << 30000 << 0.0 << 1000;
        QTest::newRow("first doubled") << 3 << quick << 30000 << 0.5 << 2000;
        // The jitter runs from 0 to 1 and scales a doubled wait by 0.8 to 1.2, with 0.5 leaving it
        // alone. So 2000 becomes 1600 at the least and 2400 at the most.
        QTest::newRow("first doubled, least") << 3 << quick << 30000 << 0.0 << 1600;
        QTest::newRow("first doubled, most") << 3 << quick << 30000 << 1.0 << 2400;
        QTest::newRow("fourth doubled") << 6 << quick << 30000 << 0.5 << 16000;
        // Doubling would give 32000 here, so the limit of 30000 takes over.
        QTest::newRow("reaches the most") << 7 << quick << 30000 << 0.5 << 30000;
        // The jitter still applies at the limit: 0.25 gives a factor of 0.9, and 30000 becomes
        // 27000.
        QTest::newRow("stays there, moved") << 40 << quick << 30000 << 0.25 << 27000;
        // The jitter comes after the limit, so a wait may exceed it: 30000 times 1.2 is 36000. An
        // attempt this high also shows that the doubling has to stop before it overflows.
        QTest::newRow("ever after") << 1000000 << quick << 30000 << 1.0 << 36000;
        // When the limit is no higher than the last quick wait, that wait is repeated as it is,
        // without jitter.
        QTest::newRow("most below the last quick: repeated") << 9 << QList<int>{50, 100, 200} << 200 << 1.0 << 200;
    }

    void reconnectWaits()
    {
        QFETCH(int, attempt);
        QFETCH(QList<int>, quick);
        QFETCH(int, maxMs);
        QFETCH(double, jitter);
        QFETCH(int, wait);
        QCOMPARE(realtimeReconnectDelayMs(attempt, quick, maxMs, jitter), wait);
    }

    void aLongOutageCostsATryEveryHalfMinute()
    {
        // The realtime service is away for ten minutes: its address takes each
        // connection and drops it at once. The waits run in simulated time.
        QTcpServer outage;
        QVERIFY(outage.listen(QHostAddress::LocalHost));
        const auto time = std::make_shared<test::ManualTime>();
        const Timestamp start = time->now();
        QList<qint64> tries; // simulated ms since the start
        connect(&outage, &QTcpServer::newConnection, this, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. Every connection counts as one try, stamped with the simulated time.
            while (QTcpSocket *socket = outage.nextPendingConnection()) {
                tries << time->now().millisecondsSinceEpoch() - start.millisecondsSinceEpoch();
                socket->abort();
                socket->deleteLater();
            }
        });
        CloudClient::Options options;
        // The delays are left at their defaults, so the figures checked below are those a client
        // has without any settings.
        options.timers = time;
        CloudClient client(QStringLiteral("http://127.0.0.1:%1").arg(outage.serverPort()), QStringLiteral("key"),
                           options);
        CloudRealtimeChannel *channel = client.channel(QStringLiteral("outage"));
        channel->subscribe();
        constexpr qint64 outageMs = 10 * 60 * 1000;
        for (;;) {
            // The try failed once its next wait is set.
            QTRY_VERIFY(time->msUntilNextTimer().has_value());
            // Jumps by exactly the wait that is pending, so each pass through the loop brings one
            // try. The loop ends when the next try would fall after the ten minutes.
            const qint64 wait = *time->msUntilNextTimer();
            if (time->now().addMilliseconds(wait) > start.addMilliseconds(outageMs))
                break;
            const auto before = tries.size();
            time->advance(wait);
            // The time is simulated but the connection is real, so its arrival has to be awaited
            // before the next pass.
            QTRY_COMPARE(tries.size(), before + 1);
            // Stops the loop early if the waits fail to grow; without this, very short waits would
            // keep it turning for a long time.
            QVERIFY2(tries.size() <= 40, qPrintable(QString::number(tries.last())));
        }
        // Back within seconds after a short loss...
        QCOMPARE(tries.mid(0, 4), (QList<qint64>{0, 250, 750, 1750}));
        // ...and about one try every half minute in a long one.
        QVERIFY2(tries.size() >= 20 && tries.size() <= 32, qPrintable(QString::number(tries.size())));
        // At the limit of 30000 ms the jitter allows 24000 to 36000. The first eight tries take
        // about half a minute, and the rest of the ten minutes then holds some 16 to 24 more.
        const qint64 lastWait = tries.last() - tries[tries.size() - 2];
        QVERIFY2(lastWait >= 24000 && lastWait <= 36000, qPrintable(QString::number(lastWait)));
        // After the whole outage the channel is still trying; it does not give up on its own.
        QCOMPARE(channel->state(), CloudRealtimeChannel::State::Joining);
        client.dispose();
    }

    void anAnswerOrANetworkChangeReconnectsAtOnce()
    {
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        const auto time = std::make_shared<test::ManualTime>();
        CloudClient::Options options = test::CloudFixture::clientOptions();
        options.reconnectDelaysMs = {250, 500, 1000};
        options.reconnectMaxDelayMs = 30000;
        // The reconnect waits pass only when the test advances this clock, so a pending wait
        // cannot run out unnoticed.
        options.timers = time;
        auto client = fx.client(options);
        run(client->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        CloudRealtimeChannel *channel = client->channel(QStringLiteral("corvane-sync:") + workspace);
        channel->subscribe();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        // The cloud goes away long enough for the waits to grow; then it is back.
        const auto outage = [&] {
            fx.cloud.stop();
            // Waits until the loss has been noticed, so the timers read below belong to the
            // reconnecting.
            QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joining);
            // Eight failed tries use up 250, 500 and 1000 ms and the doubled waits up to the
            // limit. The ninth wait is then 30000 ms with its jitter, 24000 at the least, which is
            // checked before the cloud is started again.
            for (int attempt = 0; attempt < 8; ++attempt) {
                QTRY_VERIFY(time->msUntilNextTimer().has_value());
                time->advance(*time->msUntilNextTimer());
            }
            QTRY_VERIFY(time->msUntilNextTimer().has_value());
            QVERIFY2(*time->msUntilNextTimer() >= 24000, qPrintable(QString::number(*time->msUntilNextTimer())));
            QVERIFY(fx.cloud.start());
        };

        // The test's time stands still from here: only the answer brings the channel back.
        outage();
        // A failed check inside the lambda returns from the lambda alone, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        // A table request that gets an answer proves the cloud can be reached. The channel joins
        // at once although at least 24 seconds of its wait remain.
        run(client->select(QStringLiteral("sync_records"), CloudQuery().eq(QStringLiteral("workspace_id"), workspace)));
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        outage();
        if (QTest::currentTestFailed())
            return;
        // The same from a second outage, this time with no request: being told of a network change
        // is enough to try again.
        client->networkChanged();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);
        client->dispose();
    }

    void aBusyConnectionIsNotTakenForDead()
    {
        // A server whose heartbeat replies never come: while other frames arrive
        // the connection is alive; once it falls silent it is dropped and opened again.
        // The heartbeats are ticked by hand, each once the frame it drew has been
        // taken, so that a slow machine's stalls cannot stand in for a silent peer.
        BeatingServer server;
        bool talking = true;
        // Something else than the heartbeat's reply: a change on the client's channel.
        server.onHeartbeat = [&](const QJsonObject &) -> std::optional<QJsonObject> {
            if (!talking)
                return std::nullopt;
            // The frame carries no ref, so it cannot pass for the reply to a heartbeat. The topic
            // is the channel's name behind the realtime prefix, which is what brings it to the spy
            // below.
            return QJsonObject{{"topic", "realtime:busy"},
                               {"event", "postgres_changes"},
                               {"payload", QJsonObject{{"data", QJsonObject{{"type", "UPDATE"}}}}}};
        };
        QVERIFY(server.listen());
        const auto beats = std::make_shared<test::ManualTime>();
        // The 50 ms is only the step by which the test advances the heartbeat timers.
        const CloudClient::Options options = BeatingServer::beatenByHand(50, beats);
        CloudClient client(server.url(), QStringLiteral("key"), options);
        CloudRealtimeChannel *channel = client.channel(QStringLiteral("busy"));
        QSignalSpy changes(channel, &CloudRealtimeChannel::postgresChange);
        channel->subscribe();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);
        for (int beat = 1; beat <= 6; ++beat) {
            beats->advance(options.heartbeatMs);
            // The next beat must not come before this beat's frame has been taken, or the client
            // would rightly see a silent server.
            QTRY_COMPARE(changes.count(), beat);
        }
        // Six heartbeats went out and none got its reply, yet there is still one connection: the
        // changes that arrived were enough.
        QCOMPARE(server.heartbeats, 6);
        QCOMPARE(server.connections, 1);
        QCOMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        talking = false;
        beats->advance(options.heartbeatMs);
        QTRY_COMPARE(server.heartbeats, 7);
        // A single unanswered heartbeat does not drop the connection; the judgement falls at the
        // beat after it.
        QCOMPARE(server.connections, 1);
        // The next beat finds the last one unanswered and nothing heard since.
        beats->advance(options.heartbeatMs);
        // The new connection comes after the ordinary 50 ms delay, and the join is answered even
        // while heartbeats are not, so the channel recovers.
        QTRY_COMPARE(server.connections, 2);
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);
        client.dispose();
    }

    void aLateBeatReadsWhatCameBeforeJudging()
    {
        // The program was held up past a beat: the heartbeat's reply waits
        // unread behind the next beat. The connection is judged once what came
        // has been read; a server that is silent is still found dead.
        BeatingServer server;
        // Switched off later in the test, so the same server first replies and then falls silent.
        bool answering = true;
        server.onHeartbeat = [&](const QJsonObject &message) -> std::optional<QJsonObject> {
            if (!answering)
                return std::nullopt;
            return BeatingServer::reply(message);
        };
        QVERIFY(server.listen());
        const auto beats = std::make_shared<test::ManualTime>();
        const CloudClient::Options options = BeatingServer::beatenByHand(1000, beats);
        CloudClient client(server.url(), QStringLiteral("key"), options);
        CloudRealtimeChannel *channel = client.channel(QStringLiteral("late"));
        channel->subscribe();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        // Two beats with no event taken between them.
        beats->advance(options.heartbeatMs);
        // No event is handled between these two calls, so the second beat comes while the first
        // heartbeat has not even been answered.
        beats->advance(options.heartbeatMs);
        QTRY_COMPARE(server.heartbeats, 1);
        // Something that must not happen cannot be awaited, so real time is given instead: 600 ms
        // is ample for a wrongly dropped connection to reopen after its 50 ms delay and be
        // counted.
        QTest::qWait(600);
        QCOMPARE(server.connections, 1);
        QCOMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        answering = false;
        beats->advance(options.heartbeatMs);
        // Makes sure the heartbeat has reached the server, which ignores it, before the next beat
        // judges the connection.
        QTRY_COMPARE(server.heartbeats, 2);
        beats->advance(options.heartbeatMs);
        QTRY_COMPARE(server.connections, 2);
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);
        client.dispose();
    }

    void realtimeAnnouncesChangesAndReconnects()
    {
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto listener = fx.client();
        run(listener->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        auto writer = fx.client();
        run(writer->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));

        // Two clients of the same user are signed in: this one listens and the other writes, so a
        // change seen here has travelled through the cloud.
        CloudRealtimeChannel *channel = listener->channel(QStringLiteral("corvane-sync:") + workspace);
        // Registered before subscribe, since the wanted changes are part of the join. The filter
        // limits them to this workspace.
        channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("sync_records"),
                                   QStringLiteral("workspace_id=eq.") + workspace);
        QSignalSpy changes(channel, &CloudRealtimeChannel::postgresChange);
        channel->subscribe();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        // Always writes with the same key columns, so a new id inserts a row and an id used before
        // updates it. The test relies on this to get an INSERT first and an UPDATE later.
        const auto write = [&](const QString &id) {
            run(writer->upsert(
                QStringLiteral("sync_records"),
                QJsonArray{QJsonObject{{"workspace_id", workspace},
                                       {"entity_type", "note"},
                                       {"entity_id", id},
                                       {"payload", QJsonObject()},
                                       {"client_updated_at", "2026-01-01T00:00:00.000Z"},
                                       {"device_id", "writer"}}},
                {QStringLiteral("workspace_id"), QStringLiteral("entity_type"), QStringLiteral("entity_id")}));
        };
        write(QStringLiteral("n1"));
        QTRY_COMPARE(changes.count(), 1);
        const QJsonObject change = changes[0][0].toJsonObject();
        QCOMPARE(change["eventType"].toString(), QStringLiteral("INSERT"));
        QCOMPARE(change["new"]["device_id"].toString(), QStringLiteral("writer"));

        fx.cloud.dropRealtimeConnections();
        // Waits for the loss to be noticed first. Checking for Joined straight away could pass on
        // the old state, before the drop had reached the client.
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joining);
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);
        // Written only once the channel has joined again, so the change falls within the new
        // subscription. The count of 2 also shows that the first change was not delivered a second
        // time.
        write(QStringLiteral("n1"));
        QTRY_COMPARE(changes.count(), 2);
        QCOMPARE(changes[1][0].toJsonObject()["eventType"].toString(), QStringLiteral("UPDATE"));

        run(listener->removeChannel(channel));
        // Looks at the cloud's own count, so the subscription must be gone there and not just on
        // the client.
        QTRY_COMPARE(fx.cloud.realtimeSubscriptionCount(), 0);
    }

    // A change that carries a long record is read beside the window; the
    // changes after it still come after it, each once.
    void realtimeLongChangesKeepTheirOrder()
    {
        test::CloudFixture fx;
        QString workspace;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"), &workspace);
        auto listener = fx.client();
        run(listener->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));
        auto writer = fx.client();
        run(writer->signInWithPassword(QStringLiteral("a@x.io"), QStringLiteral("pass123")));

        CloudRealtimeChannel *channel = listener->channel(QStringLiteral("corvane-sync:") + workspace);
        channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("sync_records"),
                                   QStringLiteral("workspace_id=eq.") + workspace);
        QSignalSpy changes(channel, &CloudRealtimeChannel::postgresChange);
        channel->subscribe();
        QTRY_COMPARE(channel->state(), CloudRealtimeChannel::State::Joined);

        // 307,200 characters, which makes the change long enough to be read away from the main
        // thread.
        const QString note(300 * 1024, QLatin1Char('x'));
        // Long and short take turns, so each short change has a slow one ahead of it that it could
        // overtake if the order were not kept.
        const QStringList ids{QStringLiteral("long-1"), QStringLiteral("short-1"), QStringLiteral("long-2"),
                              QStringLiteral("short-2")};
        QJsonArray rows;
        for (const QString &id : ids)
            rows.append(
                QJsonObject{{"workspace_id", workspace},
                            {"entity_type", "note"},
                            {"entity_id", id},
                            {"payload", QJsonObject{{"note", id.startsWith(QLatin1String("long")) ? note : id}}},
                            {"client_updated_at", "2026-01-01T00:00:00.000Z"},
                            {"device_id", "writer"}});
        // Each row goes in its own request and is awaited, so the changes arise in the order of
        // the ids. One upsert for the four would leave that order to the server.
        for (const auto &row : std::as_const(rows))
            run(writer->upsert(
                QStringLiteral("sync_records"), QJsonArray{row},
                {QStringLiteral("workspace_id"), QStringLiteral("entity_type"), QStringLiteral("entity_id")}));
        // The wait is for all four changes at once; the loop below then compares their order with
        // the ids.
        QTRY_COMPARE(changes.count(), ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QJsonObject record = changes[i][0].toJsonObject()["new"].toObject();
            QCOMPARE(record["entity_id"].toString(), ids[i]);
            // Even positions hold the long note of 307,200 characters and odd ones a short text
            // equal to the id. The size shows that each payload arrived whole and with its own
            // record.
            QCOMPARE(record["payload"]["note"].toString().size(), i % 2 == 0 ? note.size() : ids[i].size());
        }
        run(listener->removeChannel(channel));
    }
};

QTEST_GUILESS_MAIN(CloudClientTest)
#include "tst_cloud_client.moc"
