/*
 * Runs SupabaseSyncService against a simulated cloud, from the checks on the client key through
 * connect and close to records, realtime notices, devices, backups and assets. connect signs in by
 * password or stored refresh token, settles the workspace and returns settings to keep for the
 * next time; the data calls build on that session. Several tests run two or three services on one
 * cloud to play separate devices or accounts. The lost counter passed to fx.service records how
 * often a session was reported gone, and connect itself adds to it.
 */
#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/sync/supabase_sync_service.h"
#include "platform/host_system.h"
#include "support/manual_time.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace corvane;
using corvane::test::run;

namespace {

// Seven characters, above the minimum of six that sign-up enforces.
const QString password = QStringLiteral("pass123");

// Builds a token of three parts joined by dots, header and payload in unpadded base64url as JWT
// requires. The signature is the plain text sig, so the functions tested with it can go by the
// payload only.
QString fakeJwt(const QJsonObject &payload)
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256"})") + "." + part(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".sig";
}

// Makes a record whose fields follow from i, so that a pulled copy can be compared with the one
// sent. For i = 7 the id is n0007 and the time lies 7007 microseconds after the base.
SyncEntity entity(int i, const QString &device)
{
    SyncEntity e;
    e.entityType = QStringLiteral("note");
    // Padded to four digits, which keeps the ids distinct and in numeric order when sorted as
    // text, up to 9999.
    e.entityId = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
    e.payload = QJsonObject{{"index", i}, {"text", QStringLiteral("ملاحظة %1").arg(i)}};
    // The 7 microseconds are there to be lost: a round trip that kept whole milliseconds only
    // would fail the comparison.
    e.updatedAt = Timestamp::fromMicroseconds(1767225600000000 + i * 1000 + 7);
    // Every tenth record is a deletion, starting with 0, so deleted records have to travel as well
    // as live ones.
    e.deleted = i % 10 == 0;
    e.dirty = true;
    e.deviceId = device;
    return e;
}

} // namespace

class SupabaseSyncServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty expected text marks a key that must be accepted.
    void keysThatMustNotShipAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("secret") << QStringLiteral("sb_secret_abc")
                                << QStringLiteral("لا تستخدم Secret Key داخل التطبيق. استخدم Publishable Key فقط.");
        QTest::newRow("service role") << fakeJwt({{"role", "service_role"}})
                                      << QStringLiteral("تم رفض مفتاح إداري حساس. استخدم Publishable/Anon Key فقط.");
        QTest::newRow("admin") << fakeJwt({{"role", "supabase_admin"}})
                               << QStringLiteral("تم رفض مفتاح إداري حساس. استخدم Publishable/Anon Key فقط.");
        QTest::newRow("anon") << fakeJwt({{"role", "anon"}}) << QString();
        // Three parts, but the middle one does not decode. A key whose role cannot be read is let
        // through, not refused.
        QTest::newRow("not base64") << QStringLiteral("a.%%%.c") << QString();
        QTest::newRow("publishable") << QStringLiteral("sb_publishable_x") << QString();
    }

    void keysThatMustNotShipAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            // Returning without an exception is the whole check; a throw would fail the row.
            validateClientKey(key);
            return;
        }
        QCOMPARE(CORVANE_VERIFY_THROWS(validateClientKey(key), ArgumentError), expected);

        // Refused before the current session is touched.
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), password);
        int lost = 0;
        auto service = fx.service(&lost);
        run(service->connect(fx.settingsFor(QStringLiteral("a@x.io")), password));
        // The first connect has already raised the counter, so it is reset to count only what the
        // refused key causes.
        lost = 0;
        SupabaseSyncSettings bad = fx.settingsFor(QStringLiteral("a@x.io"));
        bad.publishableKey = key;
        // The URL, address and password are all valid, which leaves the key as the only reason to
        // fail. The check has to run before the old session is closed, or a mistyped key would
        // sign the user out.
        CORVANE_VERIFY_THROWS(run(service->connect(bad, password)), ArgumentError);
        QVERIFY(service->isReady());
        QCOMPARE(lost, 0);
    }

    void sessionIdComesFromTheAccessToken()
    {
        // The id is given back in lower case, so it can be compared as plain text.
        QCOMPARE(sessionIdFromAccessToken(fakeJwt({{"session_id", "ABCDEF01-2345-6789-ABCD-EF0123456789"}})),
                 std::optional<QString>(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789")));
        // A claim that is not a UUID and a malformed token both give no id instead of an
        // exception.
        QCOMPARE(sessionIdFromAccessToken(fakeJwt({{"session_id", "not-a-uuid"}})), std::nullopt);
        QCOMPARE(sessionIdFromAccessToken(QStringLiteral("a.b")), std::nullopt);
    }

    // Follows one account from sign-up to later sign-ins. The order matters: created.settings
    // holds a token that works once, second uses it up, and third needs it spent.
    void signUpSignInAndStoredToken()
    {
        test::CloudFixture fx;
        auto service = fx.service();
        SupabaseSyncSettings settings = fx.settingsFor(QStringLiteral("  New@X.io "));
        settings.fullName = QStringLiteral(" Nour ");
        // Too short a password fails before any request.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service->connect(settings, QStringLiteral("12345"), true)), ArgumentError),
                 QStringLiteral("كلمة مرور Supabase يجب ألا تقل عن 6 أحرف."));
        // Proves that the length check is local. Five characters fail here, and the six of the
        // next attempt pass.
        QCOMPARE(fx.cloud.requests().size(), 0);

        const auto created = run(service->connect(settings, QStringLiteral("123456"), true));
        QVERIFY(service->isReady());
        QCOMPARE(service->currentUserName(), std::optional<QString>(QStringLiteral("Nour")));
        QCOMPARE(created.userId, fx.cloud.userId(QStringLiteral("new@x.io")));
        QVERIFY(!created.settings.workspaceId.isEmpty());
        QVERIFY(created.settings.enabled);
        // 36 is the length of a UUID in text form, hyphens included.
        QCOMPARE(service->currentSessionId()->size(), 36);
        QCOMPARE(service->userId(), created.userId);

        // The stored refresh token signs in again (and rotates); the same workspace comes back.
        auto second = fx.service();
        const auto restored = run(second->connect(created.settings));
        QCOMPARE(restored.settings.workspaceId, created.settings.workspaceId);
        // The returned settings carry the rotated token, so callers must store the settings of
        // every connect.
        QVERIFY(restored.settings.refreshToken != created.settings.refreshToken);
        // A spent token no longer opens a session.
        auto third = fx.service();
        // created.settings still holds the token that second exchanged. The failure is a
        // StateError asking for the password, and no half-open session may remain.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(third->connect(created.settings)), StateError),
                 QStringLiteral("انتهت جلسة Supabase. أدخل كلمة المرور للاتصال مجددًا."));
        QVERIFY(!third->isReady());
        // With a password the stored token is not used.
        const auto withPassword = run(third->connect(created.settings, QStringLiteral("123456")));
        QCOMPARE(withPassword.userId, created.userId);
        // With neither token nor password there is nothing to sign in with. That is a missing
        // argument, unlike the spent token above, which was tried and refused.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(third->connect(created.settings.copyWith({.clearRefreshToken = true}))),
                                       ArgumentError),
                 QStringLiteral("أدخل كلمة مرور حساب Supabase."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(third->connect(SupabaseSyncSettings{}, password)), ArgumentError),
                 QStringLiteral("أدخل رابط Supabase والمفتاح والبريد الإلكتروني."));
        const QString wrong = CORVANE_VERIFY_THROWS(
            run(third->connect(fx.settingsFor("new@x.io"), QStringLiteral("nope99"))), CloudException);
        QVERIFY(wrong.contains(QLatin1String("invalid_credentials")));
    }

    // A sign-up can create the account and still give no session. That has its own exception type,
    // so a caller can tell it from a failure, and the service must not keep a client.
    void confirmationRequiredLeavesNothingBound()
    {
        testbed::SimulatedCloud::Options options;
        options.requireEmailConfirmation = true;
        test::CloudFixture fx(options);
        auto service = fx.service();
        const QString text =
            CORVANE_VERIFY_THROWS(run(service->connect(fx.settingsFor(QStringLiteral(" c@x.io ")), password, true)),
                                  SupabaseEmailConfirmationRequired);
        // The address in the message is the trimmed one, although the settings had blanks around
        // it.
        QCOMPARE(text,
                 QStringLiteral("تم إنشاء الحساب. افتح رسالة Supabase في c@x.io، أكد البريد، ثم اختر تسجيل الدخول."));
        QVERIFY(!service->clientOrNull());
        // The account exists now and the password is right, but the server refuses the sign-in
        // until the address is confirmed.
        const QString unconfirmed =
            CORVANE_VERIFY_THROWS(run(service->connect(fx.settingsFor("c@x.io"), password)), CloudException);
        QVERIFY(unconfirmed.toLower().contains(QLatin1String("email not confirmed")));
    }

    // Shapes that the workspace RPC may answer with. An array of one row is read like a single
    // object; a usable answer must contain an object with an id, so a bare string fails even if it
    // looks like one.
    void workspaceAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("works");
        QTest::newRow("one-row table") << QByteArray(R"([{"id":"w-1","name":"Shop"}])") << true;
        QTest::newRow("empty table") << QByteArray("[]") << false;
        QTest::newRow("text") << QByteArray(R"("w-1")") << false;
        QTest::newRow("no id") << QByteArray(R"({"name":"Shop"})") << false;
    }

    void workspaceAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, works);
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), password);
        fx.cloud.setRpcOverride(QStringLiteral("ensure_user_workspace"),
                                [answer](const QJsonObject &) { return testbed::HttpResponse::json(200, answer); });
        auto service = fx.service();
        if (works) {
            QCOMPARE(run(service->connect(fx.settingsFor("a@x.io"), password)).settings.workspaceName,
                     QStringLiteral("Shop"));
            return;
        }
        // The sign-in has succeeded by the time the workspace answer is read, so the failure has
        // to undo it: no client stays behind and the session counts as lost.
        CORVANE_VERIFY_THROWS(run(service->connect(fx.settingsFor("a@x.io"), password)), StateError);
        QVERIFY(!service->clientOrNull());
        QVERIFY(service->authLost());
    }

    void anotherUserOnTheClientEndsReadiness()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), password);
        fx.seedUser(QStringLiteral("b@x.io"), password);
        int lost = 0;
        auto service = fx.service(&lost);
        run(service->connect(fx.settingsFor("a@x.io"), password));
        QCOMPARE(lost, 1); // connect closes the previous (empty) session first
        // Signs in on the service's own client, past connect. The service is bound to the first
        // user, so it must stop being ready although the client holds a valid session.
        run(service->client().signInWithPassword(QStringLiteral("b@x.io"), password));
        QVERIFY(!service->isReady());
        QCOMPARE(lost, 2);
        QCOMPARE(service->currentSessionId(), std::nullopt);
        QCOMPARE(CORVANE_VERIFY_THROWS(service->userId(), StateError), QStringLiteral("جلسة Supabase غير صالحة."));
        service->client().signOutLocally();
        // Counts so far: 1 from connect, 2 from the change of user, 3 from the local sign-out.
        QCOMPARE(lost, 3);
    }

    void closeRevokesOnTheServer()
    {
        test::CloudFixture fx;
        const QString user = fx.seedUser(QStringLiteral("a@x.io"), password);
        auto service = fx.service();
        run(service->close(true)); // without a client: nothing to confirm
        run(service->connect(fx.settingsFor("a@x.io"), password));
        // Checks that there is a session to revoke, so the 0 after close is a real change.
        QCOMPARE(fx.cloud.liveSessionCount(user), 1);
        run(service->close(true));
        QCOMPARE(fx.cloud.liveSessionCount(user), 0);
        QVERIFY(!service->clientOrNull());

        run(service->connect(fx.settingsFor("a@x.io"), password));
        // Makes the logout request fail on the connection, so the server never confirms the
        // revocation.
        fx.cloud.injectFault(QStringLiteral("/auth/v1/logout"), testbed::HttpResponse::Fault::Drop, 3);
        // The exception reports only that the remote sign-out is unconfirmed. Locally the service
        // is closed all the same: client, readiness and settings are gone.
        CORVANE_VERIFY_THROWS(run(service->close(true)), SupabaseRemoteSignOutUnconfirmed);
        QVERIFY(!service->clientOrNull());
        QVERIFY(!service->isReady());
        QCOMPARE(CORVANE_VERIFY_THROWS(service->settings(), StateError), QStringLiteral("إعدادات Supabase غير متاحة."));
    }

    // Two services on one account act as device-a and device-b. The second subscribes before the
    // first pushes, since a notice is sent for changes made while someone listens.
    void recordsTravelBetweenDevices()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), password);
        auto first = fx.service();
        const auto connected = run(first->connect(fx.settingsFor("a@x.io"), password));
        auto second = fx.service();
        run(second->connect(fx.settingsFor("a@x.io"), password));

        int notices = 0;
        run(second->startRealtime(QStringLiteral("device-b"), [&notices] { ++notices; }));
        // The subscription is confirmed asynchronously; pushing before the cloud has it would lose
        // notices and leave the count below short of 1000.
        QTRY_COMPARE(fx.cloud.realtimeSubscriptionCount(), 1);

        QList<SyncEntity> entities;
        for (int i = 0; i < 1000; ++i)
            entities << entity(i, QStringLiteral("device-a"));
        // Drops the requests made while connecting, so the count covers this push only: 1000
        // records in 5 requests, which is 200 a request on average.
        fx.cloud.clearRequestLog();
        run(first->pushRecords(entities));
        QCOMPARE(fx.cloud.countRequests("POST", QStringLiteral("/rest/v1/sync_records")), 5);
        // One notice a record; all of them must be in before the count below is taken.
        QTRY_COMPARE_WITH_TIMEOUT(notices, 1000, 60000);

        const QList<SyncEntity> pulled = run(second->fetchRecords());
        QCOMPARE(pulled.size(), 1000);
        // The pull is compared by id, so the test does not depend on the order in which rows come
        // back.
        QHash<QString, SyncEntity> byId;
        for (const SyncEntity &e : pulled)
            byId.insert(e.entityId, e);
        for (const SyncEntity &sent : entities) {
            SyncEntity expected = sent;
            // dirty marks a change still to be pushed, so it is true on what was sent and false on
            // what was fetched. All other compared fields must match exactly.
            expected.dirty = false;
            QCOMPARE(byId.value(sent.entityId), expected);
        }

        // The device's own changes do not call back.
        const int before = notices;
        // Two records go out but one notice is expected. Record 5000 carries device-b, the id
        // given to startRealtime, and is left out; 5001 carries device-a and is reported.
        run(second->pushRecords({entity(5000, QStringLiteral("device-b"))}));
        run(first->pushRecords({entity(5001, QStringLiteral("device-a"))}));
        QTRY_COMPARE(notices, before + 1);

        run(second->stopRealtime());
        QTRY_COMPARE(fx.cloud.realtimeSubscriptionCount(), 0);
        // The rows lie in the workspace that connect returned, not in one named by the caller.
        QCOMPARE(fx.cloud.rows(QStringLiteral("sync_records")).first()["workspace_id"].toString(),
                 connected.settings.workspaceId);
    }

    // The server cuts an answer at 300 rows without an error, so 1001 records take at least four
    // answers: 300, 300, 300 and 101. A pull that took the first one as complete would lose 701
    // records.
    void pullPagesPastTheRowCap()
    {
        testbed::SimulatedCloud::Options options;
        options.maxRows = 300;
        test::CloudFixture fx(options);
        fx.seedUser(QStringLiteral("a@x.io"), password);
        auto service = fx.service();
        run(service->connect(fx.settingsFor("a@x.io"), password));
        QList<SyncEntity> entities;
        for (int i = 0; i < 1001; ++i)
            entities << entity(i, QStringLiteral("d"));
        // Valid in all other fields, so the cleared id is the only reason for it to be missing
        // from the result.
        SyncEntity nameless = entity(2000, QStringLiteral("d"));
        nameless.entityId.clear();
        entities << nameless;
        run(service->pushRecords(entities));
        QCOMPARE(run(service->fetchRecords()).size(), 1001); // all of them, the one without an id dropped
    }

    // Without a connection the two calls fail with different texts: fetchRecords misses the
    // client, while startRealtime misses the settings.
    void realtimeWithoutWorkspaceOrClient()
    {
        test::CloudFixture fx;
        auto service = fx.service();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service->fetchRecords()), StateError), QStringLiteral("Supabase غير متصل."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service->startRealtime("d", [] {})), StateError),
                 QStringLiteral("إعدادات Supabase غير متاحة."));
        run(service->pushRecords({})); // nothing to push: no request, no failure
        // Stopping when nothing was started must not throw, so callers can do it without asking
        // first.
        run(service->stopRealtime());
    }

    void devicesAndBackups()
    {
        test::CloudFixture fx;
        QString workspace;
        // seedUser fills in workspace, which the settings below name explicitly.
        const QString owner = fx.seedUser(QStringLiteral("a@x.io"), password, &workspace);
        const QString viewer = fx.seedUser(QStringLiteral("v@x.io"), password);
        fx.cloud.addMember(workspace, viewer, QStringLiteral("viewer"));
        // The devices are listed by when they were last seen: the second one
        // registers a second later, never in the same millisecond.
        auto time = std::make_shared<test::ManualTime>(Timestamp::nowUtc());
        auto service = fx.service(nullptr, time);
        SupabaseSyncSettings settings = fx.settingsFor("a@x.io");
        settings.workspaceId = workspace;
        run(service->connect(settings, password));
        run(service->registerDevice(QStringLiteral("dev-1"), QStringLiteral("Office")));
        time->advance(1000);
        run(service->registerDevice(QStringLiteral("dev-2"), QStringLiteral("Laptop")));
        const auto devices = run(service->listDevices());
        QCOMPARE(devices.size(), 2);
        // The list starts with the device seen last, which is why the clock moves between
        // registrations.
        QCOMPARE(devices.first().deviceId, QStringLiteral("dev-2"));
        QCOMPARE(devices.first().name, QStringLiteral("Laptop"));
        // The row names the system this program runs on.
        QCOMPARE(devices.first().platform, platform::hostPlatformId());
        // Holds on a desktop system only, because the platform is that of the machine running the
        // test.
        QCOMPARE(platform::isDesktopPlatform(devices.first().platform), true);

        auto viewing = fx.service();
        SupabaseSyncSettings viewerSettings = fx.settingsFor("v@x.io");
        viewerSettings.workspaceId = workspace;
        // The viewer has an account of its own, but the workspace named in the settings is kept
        // because the account is a member there.
        QCOMPARE(run(viewing->connect(viewerSettings, password)).settings.workspaceId, workspace);
        // A viewer's registration neither throws nor adds a row: the owner still sees two devices.
        run(viewing->registerDevice(QStringLiteral("dev-3"), QStringLiteral("Viewer")));
        QCOMPARE(run(service->listDevices()).size(), 2);
        // What another installation registered beyond the bounds: an id names
        // no device, a name is cut.
        const QString long1MB = QStringLiteral("x").repeated(1024 * 1024);
        time->advance(1000);
        run(service->registerDevice(long1MB, QStringLiteral("Big id")));
        time->advance(1000);
        run(service->registerDevice(QStringLiteral("dev-4"), long1MB));
        const auto bounded = run(service->listDevices());
        // The devices are dev-1, dev-2 and dev-4. The one with the oversized id was registered
        // without an error but is left out of the list, since a shortened id would name a
        // different device.
        QCOMPARE(bounded.size(), 3);
        QCOMPARE(bounded.first().deviceId, QStringLiteral("dev-4"));
        // A name is only shown, so it may be cut: 256 characters and an ellipsis, 257 in all.
        QCOMPARE(bounded.first().name, QStringLiteral("x").repeated(256) + QStringLiteral("…"));

        // The blank after \x04 ends the escape; without it the letters b, a and c of backup would
        // be read as further hex digits.
        const QByteArray archive("PK\x03\x04 backup bytes");
        const auto stored = run(service->uploadBackup(archive, QStringLiteral("ab12"), QStringLiteral("b.cvbackup"),
                                                      QStringLiteral("11111111-1111-1111-1111-111111111111"),
                                                      QStringLiteral("automatic")));
        // The storage path is built from owner, workspace, backup id and file name, so another
        // account or workspace gets another path.
        QCOMPARE(stored.storagePath,
                 owner + "/" + workspace + "/backups/11111111-1111-1111-1111-111111111111/b.cvbackup");
        QCOMPARE(stored.sizeBytes, archive.size());
        QCOMPARE(stored.label, std::optional<QString>(QStringLiteral("automatic")));
        // The same id and name as before: the upload replaces the first backup. The list keeps one
        // entry, with the new checksum and with the old label removed rather than carried over.
        run(service->uploadBackup("second", QStringLiteral("cd34"), QStringLiteral("b.cvbackup"),
                                  QStringLiteral("11111111-1111-1111-1111-111111111111"), std::nullopt));
        auto backups = run(service->listBackups());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(backups.first().checksum, QStringLiteral("cd34"));
        QCOMPARE(backups.first().label, std::nullopt);
        QCOMPARE(run(service->downloadBackup(backups.first())), QByteArray("second"));
        // An archive that does not match its recorded digest or size is no backup.
        const auto sha = [](const QByteArray &bytes) {
            return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        };
        auto recorded = backups.first();
        // A full SHA-256 digest of the stored bytes passes; the digest of other bytes, recorded
        // next, must make the download fail.
        recorded.checksum = sha("second");
        QCOMPARE(run(service->downloadBackup(recorded)), QByteArray("second"));
        recorded.checksum = sha("other");
        const QString mismatch = CORVANE_VERIFY_THROWS(run(service->downloadBackup(recorded)), CloudException);
        QVERIFY2(mismatch.contains(QStringLiteral("بصمته")), qPrintable(mismatch));
        // Clearing the digest leaves the size as the only thing to compare: second has 6 bytes,
        // and 7 are recorded.
        recorded.checksum.clear();
        recorded.sizeBytes = 7;
        CORVANE_VERIFY_THROWS(run(service->downloadBackup(recorded)), CloudException);
        // The workspace's viewer sees the backup list too.
        QCOMPARE(run(viewing->listBackups()).size(), 1);
        // Has to remove both the list entry and the stored object; an object left behind would no
        // longer be reachable through the list.
        run(service->deleteBackup(backups.first()));
        QCOMPARE(run(service->listBackups()).size(), 0);
        QVERIFY(!fx.cloud.hasObject(QStringLiteral("corvane-backups"), stored.storagePath));

        // The caller gives a relative path and gets the full one back, prefixed with owner and
        // workspace. downloadAsset takes that full path.
        const QString asset = run(service->uploadAsset("png", QStringLiteral("image/png"), QStringLiteral("t/1.png")));
        QCOMPARE(asset, owner + "/" + workspace + "/t/1.png");
        QCOMPARE(run(service->downloadAsset(asset)), QByteArray("png"));
    }
};

QTEST_GUILESS_MAIN(SupabaseSyncServiceTest)
#include "tst_supabase_sync_service.moc"
