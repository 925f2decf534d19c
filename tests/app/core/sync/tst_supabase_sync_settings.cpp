/*
 * Checks the plain data types behind cloud sync in memory, with no database or network: settings,
 * status, and the rows for backups and devices. JSON literals go through fromJson, copies through
 * copyWith, and the results are compared with expected fields. Two rules recur. Unusable or
 * missing input falls back to a default instead of failing, and a clear flag beats a new value
 * given in the same copy. Times are fixed literals handed in by the tests, so expiry and fallback
 * dates don't depend on when the suite runs.
 */
#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"
#include "core/sync/sync_status.h"

#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

namespace {
// Malformed text yields an empty object, not an error, so a typo in a literal would quietly test
// the defaults instead.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}
// Dereferences the parse result unchecked, so the text must be a timestamp that parse accepts.
Timestamp at(const char *text)
{
    return *Timestamp::parse(QString::fromLatin1(text));
}
} // namespace

class TestSupabaseSyncSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsAndRoundTrip()
    {
        // An empty object must read the same as a default-constructed value. The defaults in the
        // struct and those in fromJson therefore have to change together.
        const SupabaseSyncSettings defaults = SupabaseSyncSettings::fromJson({});
        QCOMPARE(defaults, SupabaseSyncSettings{});
        QCOMPARE(defaults.workspaceName, QStringLiteral("Corvane"));
        QCOMPARE(defaults.deviceName, QStringLiteral("Device"));
        QVERIFY(defaults.syncPdfHistory && defaults.autoCloudBackup && !defaults.enabled);

        const QJsonObject json = defaults.toJson();
        // Unset optionals are written as null, not left out. QJsonObject::value gives Undefined
        // for an absent key, and isNull is false for that, so the next two checks also prove the
        // keys are there. A newly stored field changes the count of 17.
        QCOMPARE(json.size(), 17);
        QVERIFY(json.value(QLatin1String("refreshToken")).isNull());
        QVERIFY(json.value(QLatin1String("trustedUntil")).isNull());

        // Designated initializers must follow the declaration order of the argument struct, so new
        // fields go in at their declared place.
        SupabaseSyncSettings full = defaults.copyWith({.url = QStringLiteral("https://x"),
                                                       .email = QStringLiteral("a@b.c"),
                                                       .refreshToken = QStringLiteral("r"),
                                                       .trustedDeviceSecret = QStringLiteral("s"),
                                                       .trustedDeviceMethod = QStringLiteral("biometric"),
                                                       .trustedUntil = at("2030-01-01T00:00:00.250Z"),
                                                       .enabled = true,
                                                       .autoBackupEveryHours = 12,
                                                       .smartLoginEnabled = true});
        // The fraction .250 must survive in the text; losing it would also break the round trip
        // below.
        QCOMPARE(full.toJson().value(QLatin1String("trustedUntil")).toString(),
                 QStringLiteral("2030-01-01T00:00:00.250Z"));
        QCOMPARE(SupabaseSyncSettings::fromJson(full.toJson()), full);
    }

    void readsLeniently_data()
    {
        // A row sets only the keys under test, so its other columns show the defaults: 24 hours,
        // PDF history on, sync disabled, interval 5.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("pdfHistory");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("interval");
        // Numeric hours are clamped to 6 to 168: 2 becomes 6, and 500 in the next row becomes 168.
        QTest::newRow("hours below range") << QByteArray(R"({"autoBackupEveryHours": 2})") << 6 << true << false << 5;
        QTest::newRow("hours above range")
            << QByteArray(R"({"autoBackupEveryHours": 500})") << 168 << true << false << 5;
        // Text that isn't a number falls back to the default 24, not to the lower bound 6. Digits
        // in text are accepted, as the next row shows with "48".
        QTest::newRow("hours as letters")
            << QByteArray(R"({"autoBackupEveryHours": "abc"})") << 24 << true << false << 5;
        QTest::newRow("hours as text digits")
            << QByteArray(R"({"autoBackupEveryHours": "48"})") << 48 << true << false << 5;
        QTest::newRow("pdf history false") << QByteArray(R"({"syncPdfHistory": false})") << 24 << false << false << 5;
        // Booleans get no such conversion from text: "false" leaves the default true, and "true"
        // for enabled leaves the default false.
        QTest::newRow("pdf history as text")
            << QByteArray(R"({"syncPdfHistory": "false"})") << 24 << true << false << 5;
        QTest::newRow("enabled as text") << QByteArray(R"({"enabled": "true"})") << 24 << true << false << 5;
        // Zero is a valid interval and is kept as it is, neither raised to a minimum nor replaced
        // by 5.
        QTest::newRow("enabled") << QByteArray(R"({"enabled": true, "syncIntervalMinutes": 0})") << 24 << true << true
                                 << 0;
        // A fraction isn't rounded: 2.5 gives the default 5, not 2 or 3.
        QTest::newRow("interval as fraction")
            << QByteArray(R"({"syncIntervalMinutes": 2.5})") << 24 << true << false << 5;
    }
    void readsLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, hours);
        QFETCH(bool, pdfHistory);
        QFETCH(bool, enabled);
        QFETCH(int, interval);
        const auto settings = SupabaseSyncSettings::fromJson(object(json));
        QCOMPARE(settings.autoBackupEveryHours, hours);
        QCOMPARE(settings.syncPdfHistory, pdfHistory);
        QCOMPARE(settings.enabled, enabled);
        QCOMPARE(settings.syncIntervalMinutes, interval);
    }

    void nullAndEmptyNamesDiffer()
    {
        // Null counts as missing and brings the default name back, while an empty string is a
        // value and stays. An empty refresh token is likewise a set optional holding empty text,
        // not an unset one.
        const auto settings =
            SupabaseSyncSettings::fromJson(object(R"({"workspaceName": null, "deviceName": "", "refreshToken": ""})"));
        QCOMPARE(settings.workspaceName, QStringLiteral("Corvane"));
        QCOMPARE(settings.deviceName, QString());
        QCOMPARE(settings.refreshToken, std::optional<QString>(QString()));
    }

    void clearFlagsWinOverNewValues()
    {
        SupabaseSyncSettings settings;
        settings.refreshToken = QStringLiteral("old");
        settings.trustedDeviceSecret = QStringLiteral("secret");
        // The new token is dropped because the flag wins. The trusted device secret is untouched,
        // so the two groups clear independently.
        const auto noToken = settings.copyWith({.refreshToken = QStringLiteral("new"), .clearRefreshToken = true});
        QVERIFY(!noToken.refreshToken);
        QCOMPARE(noToken.trustedDeviceSecret, settings.trustedDeviceSecret);
        // One flag clears method, secret and expiry together, including the two values passed in
        // this same call, and leaves the refresh token alone.
        const auto untrusted = settings.copyWith({.trustedDeviceMethod = QStringLiteral("biometric"),
                                                  .trustedUntil = at("2030-01-01T00:00:00Z"),
                                                  .clearTrustedDevice = true});
        QVERIFY(!untrusted.trustedDeviceMethod && !untrusted.trustedDeviceSecret && !untrusted.trustedUntil);
        QCOMPARE(untrusted.refreshToken, settings.refreshToken);
    }

    void trustedDeviceCredential_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("method");
        // Offset in microseconds from now, the smallest step on either side of the limit. Trust
        // needs an expiry strictly later than now: 1 passes, 0 and -1 don't.
        QTest::addColumn<qint64>("untilOffset");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("valid biometric") << "s"
                                         << "biometric" << qint64(1) << true;
        QTest::newRow("valid remembered, blanks around") << "s"
                                                         << " remembered " << qint64(1) << true;
        QTest::newRow("expires now") << "s"
                                     << "biometric" << qint64(0) << false;
        QTest::newRow("expired") << "s"
                                 << "biometric" << qint64(-1) << false;
        QTest::newRow("other method") << "s"
                                      << "password" << qint64(1) << false;
        QTest::newRow("blank secret") << "   "
                                      << "biometric" << qint64(1) << false;
    }
    void trustedDeviceCredential()
    {
        QFETCH(QString, secret);
        QFETCH(QString, method);
        QFETCH(qint64, untilOffset);
        QFETCH(bool, trusted);
        const Timestamp now = at("2025-06-01T12:00:00Z");
        SupabaseSyncSettings settings;
        settings.refreshToken = QStringLiteral("token");
        settings.trustedDeviceSecret = secret;
        settings.trustedDeviceMethod = method;
        settings.trustedUntil = now.addMicroseconds(untilOffset);
        QCOMPARE(settings.hasTrustedDeviceCredential(now), trusted);
        // The remembered row is trusted but not biometric, so this expects false for it while the
        // check above expects true.
        QCOMPARE(settings.biometricTrusted(now), trusted && method == QLatin1String("biometric"));
        // Without a refresh token the credential is worthless, even in rows where everything else
        // is valid.
        settings.refreshToken.reset();
        QVERIFY(!settings.hasTrustedDeviceCredential(now));
    }

    void configuredNeedsNonBlankFields()
    {
        // A key of blanks counts as missing for the project check, while the account check passes
        // regardless of it.
        SupabaseSyncSettings settings;
        settings.url = QStringLiteral("https://x");
        settings.publishableKey = QStringLiteral("  ");
        settings.email = QStringLiteral("a@b.c");
        QVERIFY(!settings.isProjectConfigured());
        QVERIFY(settings.isAccountConfigured());
        settings.publishableKey = QStringLiteral("key");
        QVERIFY(settings.isConfigured());
    }

    void statusCopyKeepsLastSyncAndClearsError()
    {
        SyncStatus status{.phase = SyncPhase::complete,
                          .lastSyncAt = at("2025-01-01T00:00:00Z").toLocal(),
                          .pushedChanges = 4,
                          .error = QStringLiteral("old")};
        QVERIFY(!status.busy());
        // Fields not named in the copy carry over, here the last sync time and the 4 pushed
        // changes. The new error loses to clearError.
        const auto next =
            status.copyWith({.phase = SyncPhase::pushing, .error = QStringLiteral("new"), .clearError = true});
        QVERIFY(!next.error);
        QCOMPARE(next.lastSyncAt, status.lastSyncAt);
        QCOMPARE(next.pushedChanges, 4);
        QVERIFY(next.busy());
        QCOMPARE(SyncStatus::disabled(), SyncStatus{});
    }

    void readsCloudRows()
    {
        const Timestamp now = at("2025-01-01T00:00:00Z");
        // The row has no file name and no creation time. The name becomes a fixed default, not the
        // b1.cvbackup of the storage path, and the time becomes the now passed in.
        const auto backup = CloudBackupEntry::fromJson(
            object(R"({"id": "b1", "size_bytes": 1048576, "storage_path": "ws/b1.cvbackup", "label": "automatic"})"),
            now);
        QCOMPARE(backup.fileName, QStringLiteral("backup.cvbackup"));
        QCOMPARE(backup.sizeBytes, qint64(1048576));
        QCOMPARE(backup.createdAt, now);
        // Timestamps compare by instant, so the equality above holds across zones and the
        // conversion to local time needs its own check.
        QVERIFY(!backup.createdAt.isUtc());
        QVERIFY(backup.isAutomatic());
        // A size sent as text is still read as a number, and a null label stays unset.
        const auto textSize = CloudBackupEntry::fromJson(object(R"({"size_bytes": "12", "label": null})"), now);
        QCOMPARE(textSize.sizeBytes, qint64(12));
        QVERIFY(!textSize.label);

        // A device never seen gets the epoch as its time, not the current time, so it can't look
        // recently active.
        const auto device = CloudDeviceEntry::fromJson(object(R"({"device_id": "d", "platform": "windows"})"));
        QCOMPARE(device.name, QStringLiteral("Device"));
        QCOMPARE(device.platform, QStringLiteral("windows"));
        QCOMPARE(device.lastSeenAt.microsecondsSinceEpoch(), qint64(0));
        // 08:30 at +03:00 is 05:30 UTC: the offset is applied before the time is turned to local.
        const auto seen = CloudDeviceEntry::fromJson(object(R"({"last_seen_at": "2024-05-01T08:30:00+03:00"})"));
        QCOMPARE(seen.lastSeenAt, at("2024-05-01T05:30:00Z"));
        QVERIFY(!seen.lastSeenAt.isUtc());
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include has to stay because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSupabaseSyncSettings)
#include "tst_supabase_sync_settings.moc"
