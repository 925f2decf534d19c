// Backups between two installations signed into one workspace of the
// simulated cloud, over real sockets: a copy saved by one device and restored
// on the other, in merge and in replace mode, and the copies the restore must
// refuse or ask about first.
#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_entity.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/models/connection_profile.h"
#include "core/presentation/display_text.h"
#include "core/storage/secure_connection_store.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace corvane;
using corvane::test::run;

namespace {

// Both installations sign in with this one account, which is what puts them in the same workspace.
const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("correct horse battery");

// Builds a confirmation callback that gives a fixed answer and counts the questions about
// unverified cloud copies. Questions for another reason get the same answer but aren't counted.
// The counter is held by pointer and must outlive the callback.
BackupRestoreConfirmation answer(bool yes, int *asked)
{
    return [yes, asked](BackupRestorePreview preview) -> QCoro::Task<bool> {
        if (preview.reason == BackupRestorePreview::Reason::unverifiedCloudCopy)
            ++*asked;
        co_return yes;
    };
}

} // namespace

// Device A is the source of the backups and device B the target in the restore tests. Both are
// rebuilt for every test and every data row, while the temporary directory is shared by the whole
// run.
class TestSyncBackups : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the installations, so it's destroyed after them; cleanup() keeps the same
    // order.
    std::unique_ptr<test::CloudFixture> m_fixture;
    // One manual time shared by both installations, next to the system clock that each is given.
    std::shared_ptr<test::ManualTime> m_time;
    std::unique_ptr<test::SyncInstallation> m_a;
    std::unique_ptr<test::SyncInstallation> m_b;
    // Filled in by seedUser during init(). Preference keys, file paths and record payloads are
    // built from it, so it must be set before they are used.
    QString m_workspace;

    QStringList m_messages; // status messages of device B, in order

    // The key holds the workspace and not the device, so A's value and B's value meet under one
    // key and a restore can overwrite B's.
    QString theme() const { return QStringLiteral("appearance_theme_v6_") + m_workspace; }

    // Device A's data, saved to the cloud; the entry as device B lists it.
    CloudBackupEntry backupOnA()
    {
        m_a->database->captureEntityNow(
            QStringLiteral("router_profile"), QStringLiteral("r1"),
            {{QStringLiteral("name"), QStringLiteral("Tower")}, {QStringLiteral("workspaceId"), m_workspace}});
        m_a->preferences->setString(theme(), QStringLiteral("dark"));
        // One template and one PDF, so the file count of a restore tells whether the PDF archive
        // was included: 2 with it, 1 without.
        m_a->writeFile(QStringLiteral("voucher_templates/%1/bg.png").arg(m_workspace), "template");
        m_a->writeFile(QStringLiteral("voucher_pdfs/%1/2026-03/batch.pdf").arg(m_workspace), "%PDF");
        run(m_a->controller->createCloudBackup(true));
        // The entry is taken from B's own listing, so its checksum and storage path have travelled
        // through the cloud and aren't borrowed from A's memory.
        run(m_b->controller->loadCloudData());
        // QVERIFY returns without a value and can't be used in this function. A count other than
        // one gives an empty entry instead, which callers catch through its empty fields.
        if (m_b->controller->cloudBackups().size() != 1)
            return {};
        return m_b->controller->cloudBackups().first();
    }

private Q_SLOTS:
    void initTestCase() { registerFeatures(); }

    void init()
    {
        m_fixture = std::make_unique<test::CloudFixture>();
        m_fixture->seedUser(email, password, &m_workspace);
        m_time = std::make_shared<test::ManualTime>();
        // The directory outlives a single test, so the serial gives every run of init() new roots,
        // such as /1/a and /1/b, then /2/a and /2/b. Without it, a test would start on the data of
        // the one before.
        static int serial = 0;
        const QString root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_a = std::make_unique<test::SyncInstallation>(root + QStringLiteral("/a"), *m_fixture, email,
                                                       std::make_shared<SystemClock>(), m_time);
        m_b = std::make_unique<test::SyncInstallation>(root + QStringLiteral("/b"), *m_fixture, email,
                                                       std::make_shared<SystemClock>(), m_time);
        m_a->signIn(*m_fixture, password, m_workspace);
        // A's first sync must be over before B signs in, so the two don't overlap and B starts
        // from a settled cloud.
        QTRY_VERIFY_WITH_TIMEOUT(!m_a->controller->syncRunning(), 20000);
        m_b->signIn(*m_fixture, password, m_workspace);
        QTRY_VERIFY_WITH_TIMEOUT(!m_b->controller->syncRunning(), 20000);
        // B's own router and its light theme are the opposing data: a merge has to keep the
        // router, and a restore has to overwrite the theme with A's dark one.
        m_b->database->captureEntityNow(
            QStringLiteral("router_profile"), QStringLiteral("r9"),
            {{QStringLiteral("name"), QStringLiteral("B's own")}, {QStringLiteral("workspaceId"), m_workspace}});
        m_b->preferences->setString(theme(), QStringLiteral("light"));
        // Recording starts only after both sign-ins have settled, so the list holds just what the
        // test body causes.
        m_messages.clear();
        connect(m_b->controller.get(), &SyncController::changed, this, [this] {
            const auto message = m_b->controller->status().message.value_or(QString());
            // The signal can fire repeatedly with an unchanged message, so only a change from the
            // last one is stored.
            if (m_messages.isEmpty() || m_messages.last() != message)
                m_messages.append(message);
        });
    }

    void cleanup()
    {
        // Destroying an installation in the middle of a sync would pull its objects from under
        // running work, so both are waited for first. The null check covers an installation that
        // init() didn't get to build.
        for (auto *installation : {m_a.get(), m_b.get()})
            if (installation)
                QTRY_VERIFY_WITH_TIMEOUT(!installation->controller->syncRunning(), 20000);
        m_a.reset();
        m_b.reset();
        m_fixture.reset();
    }

    void mergeThenReplaceOnAnotherDevice()
    {
        const CloudBackupEntry entry = backupOnA();
        QVERIFY(!entry.checksum.isEmpty());
        int asked = 0;
        std::optional<BackupRestoreResult> merged;
        try {
            merged = run(m_b->controller->restoreCloudBackup(entry, false, answer(true, &asked)));
        } catch (const CorvaneError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QVERIFY(merged);
        // The listed checksum verifies the copy, so no question is put even though the callback
        // stands ready to say yes.
        QCOMPARE(asked, 0);
        QCOMPARE(merged->files, 2);
        QCOMPARE(m_b->router(QStringLiteral("r1"))->payload.value(QStringLiteral("name")), QJsonValue("Tower"));
        // Merging adds the backup's records and leaves those the backup doesn't know, so r9 must
        // still be live.
        QVERIFY(!m_b->router(QStringLiteral("r9"))->deleted);
        QCOMPARE(m_b->preferences->getString(theme()), QStringLiteral("dark"));
        QCOMPARE(m_b->file(QStringLiteral("voucher_templates/%1/bg.png").arg(m_workspace)), QByteArray("template"));
        QCOMPARE(m_b->file(QStringLiteral("voucher_pdfs/%1/2026-03/batch.pdf").arg(m_workspace)), QByteArray("%PDF"));
        // A sync may already have replaced the current message, so the whole recorded list is
        // searched, not just the last entry.
        QVERIFY(m_messages.contains(QStringLiteral("تمت استعادة النسخة السحابية.")));
        // The restore starts a sync of its own. It has to end before the next edit, or the two
        // would mix.
        QTRY_VERIFY_WITH_TIMEOUT(!m_b->controller->syncRunning(), 20000);

        // Replace: B's records become the backup's; its own router goes,
        // as a deletion the next sync carries to the other devices.
        m_b->database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r10"),
                                        {{QStringLiteral("name"), QStringLiteral("Later")}});
        std::optional<BackupRestoreResult> replaced;
        try {
            replaced = run(m_b->controller->restoreCloudBackup(entry, true, answer(true, &asked)));
        } catch (const CorvaneError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QVERIFY(replaced);
        // The record is still found but flagged as deleted. It was made after the backup, so
        // replace mode has to drop it where a merge would have kept it.
        QVERIFY(m_b->router(QStringLiteral("r10"))->deleted);
        QCOMPARE(m_b->router(QStringLiteral("r1"))->payload.value(QStringLiteral("name")), QJsonValue("Tower"));
        QCOMPARE(m_b->preferences->getString(theme()), QStringLiteral("dark"));
        // Newest first; the sync the restore starts may already have logged after it.
        const auto audit = m_b->database->loadAuditEvents();
        // With the newest event first, the first match belongs to the second restore. That's why
        // replace must read true although a merge ran earlier in this test.
        const auto restored = std::find_if(audit.cbegin(), audit.cend(), [](const auto &event) {
            return event.value(QStringLiteral("action")).toString() == QLatin1String("backup_restored");
        });
        QVERIFY(restored != audit.cend());
        QCOMPARE(restored->value(QStringLiteral("details")).toObject().value(QStringLiteral("replace")),
                 QJsonValue(true));
    }

    // Two devices backing up in the same second give the same file name; each
    // archive keeps its own object.
    void backupsOfTheSameSecondKeepTheirOwnArchive()
    {
        // Goes past the controller to the services, so the test can dictate one file name for both
        // uploads and vary the identifier and the content.
        auto &a = m_a->controller->service();
        auto &b = m_b->controller->service();
        const auto first = run(a.uploadBackup("first", QString(), QStringLiteral("Corvane_Backup_same.cvbackup"),
                                              QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), std::nullopt));
        const auto second = run(b.uploadBackup("second", QString(), QStringLiteral("Corvane_Backup_same.cvbackup"),
                                               QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002"), std::nullopt));
        QVERIFY(first.storagePath != second.storagePath);
        // Differing paths alone wouldn't prove that both archives survived, so the stored bytes
        // are read back too. An overwrite would show "second" for both.
        QCOMPARE(m_fixture->cloud.object(QStringLiteral("corvane-backups"), first.storagePath), QByteArray("first"));
        QCOMPARE(m_fixture->cloud.object(QStringLiteral("corvane-backups"), second.storagePath), QByteArray("second"));
    }

    void aChangedCloudCopyIsRefused()
    {
        const CloudBackupEntry entry = backupOnA();
        QByteArray bytes = m_fixture->cloud.object(QStringLiteral("corvane-backups"), entry.storagePath);
        QVERIFY(!bytes.isEmpty());
        // XOR with a non-zero value is certain to change the byte, and the length stays the same,
        // so a size comparison couldn't notice the damage. The cast is needed because the XOR
        // yields an int.
        bytes[bytes.size() / 2] = static_cast<char>(bytes.at(bytes.size() / 2) ^ 0x5a);
        m_fixture->cloud.tamperObject(QStringLiteral("corvane-backups"), entry.storagePath, bytes);
        const auto before = m_b->database->allEntities();
        int asked = 0;
        try {
            // Replace mode with a ready yes is the harshest case: a wrong checksum isn't open to
            // confirmation, and the refusal must come before any record of B is deleted.
            run(m_b->controller->restoreCloudBackup(entry, true, answer(true, &asked)));
            QFAIL("a changed copy was restored");
        } catch (const CorvaneError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("فشل التحقق من سلامة النسخة السحابية. أعد تنزيلها أو استخدم نسخة أخرى."));
        }
        // Records and the theme preference are compared separately, since a restore writes both.
        QCOMPARE(m_b->database->allEntities(), before);
        QCOMPARE(m_b->preferences->getString(theme()), QStringLiteral("light"));
    }

    void aCopyWithoutChecksumIsRestoredOnlyAfterAYes()
    {
        CloudBackupEntry entry = backupOnA();
        // Only the local entry loses its checksum. The stored archive is intact, so the missing
        // checksum is the single reason to ask.
        entry.checksum.clear();
        const auto before = m_b->database->allEntities();
        int asked = 0;
        // A no ends in an empty result, not an exception, and leaves the records as they were.
        QVERIFY(!run(m_b->controller->restoreCloudBackup(entry, false, answer(false, &asked))));
        QCOMPARE(asked, 1);
        QCOMPARE(m_b->database->allEntities(), before);
        // With no callback there's nobody to ask, so the restore throws instead of going ahead
        // unverified.
        QVERIFY_THROWS_EXCEPTION(StateError, run(m_b->controller->restoreCloudBackup(entry, false)));
        QVERIFY(run(m_b->controller->restoreCloudBackup(entry, false, answer(true, &asked))));
        // The counter runs through the whole test: one question for the no, none for the call
        // without a callback, one for the yes.
        QCOMPARE(asked, 2);
        QVERIFY(m_b->router(QStringLiteral("r1")));
    }

    void aLocalFileSavedAndRestored()
    {
        // Called for the data it puts on A; the cloud entry it returns isn't used here.
        backupOnA();
        auto package = run(m_a->controller->createLocalBackup(false));
        const QString path = run(m_a->controller->saveLocalBackup(package, QString()));
        QVERIFY(path.startsWith(m_a->documents(QStringLiteral("backups/"))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // B gets only the raw bytes of the file and no callback, so a local backup must restore
        // without a confirmation.
        const auto result = run(m_b->controller->restoreLocalBackup(file.readAll(), false));
        QVERIFY(result);
        QCOMPARE(result->files, 1); // without the PDF archive
        QVERIFY(m_b->router(QStringLiteral("r1")));
        QVERIFY(m_messages.contains(QStringLiteral("تمت استعادة النسخة الاحتياطية.")));
    }

    void aFailedSettingsSaveKeepsTheStoredSettings()
    {
        const auto stored = m_a->controller->settings();
        auto next = stored;
        // 168 is the upper end of the range that reading settings allows, so clamping can't alter
        // it. Flipping the other field guarantees a difference from the stored settings, whatever
        // their hours were.
        next.autoBackupEveryHours = 168;
        next.autoCloudBackup = !stored.autoCloudBackup;
        m_a->secureStore->setFailing(true);
        QVERIFY_THROWS_EXCEPTION(std::exception, run(m_a->controller->updateSettings(next)));
        m_a->secureStore->setFailing(false);
        // The new values may take effect only once they're written. Had they been applied first,
        // the controller would now report settings that were never saved. The same update then
        // succeeds, so the failure leaves nothing blocked.
        QCOMPARE(m_a->controller->settings(), stored);
        run(m_a->controller->updateSettings(next));
        QCOMPARE(m_a->controller->settings().autoBackupEveryHours, 168);
    }

    // The other device is named by the name the marker carries, else by the
    // device list, else as another device: never by its id.
    void aReplaceElsewhereNamesTheDevice_data()
    {
        QTest::addColumn<QString>("carried");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("said");
        // The list also knows this device as PC-2, so this row proves that the marker's name comes
        // first. The expected texts end in a blank, which stops PC-2 from matching a longer name
        // such as PC-20.
        QTest::newRow("named in the marker") << "مكتب صنعاء"
                                             << "PC-2"
                                             << "استبدل الجهاز مكتب صنعاء ";
        // An empty name in the marker counts as no name and passes the choice on to the list.
        QTest::newRow("named by the list") << ""
                                           << "PC-2"
                                           << "استبدل الجهاز PC-2 ";
        QTest::newRow("unknown") << ""
                                 << ""
                                 << "استبدل جهاز آخر ";
    }
    void aReplaceElsewhereNamesTheDevice()
    {
        QFETCH(QString, carried);
        QFETCH(QString, listed);
        QFETCH(QString, said);
        const QString other = QStringLiteral("5f1d2c3b-0000-4000-8000-00000000abcd");
        SyncEntity marker;
        marker.entityType = SyncBackups::restoreMarkerType;
        marker.entityId = SyncBackups::restoreMarkerId;
        marker.payload = {{"deviceId", other},
                          {"deviceName", carried},
                          {"restoredAt", "2026-01-02T10:00:00Z"},
                          {"backupCreatedAt", "2026-01-01T08:00:00Z"}};
        const auto since = Timestamp::parse(QStringLiteral("2026-01-02T09:00:00Z"));
        // Stands in for the device list: it knows only the other device and gives an empty name
        // for the rest.
        const auto nameOf = [&](const QString &id) { return id == other ? listed : QString(); };
        const auto notice = SyncBackups::remoteRestoreNotice(marker, QStringLiteral("self"), since, nameOf);
        QVERIFY(notice);
        // Direction marks are taken out before comparing, as they're invisible and would break the
        // match on the start of the sentence.
        QVERIFY2(withoutDirectionMarks(*notice).startsWith(said), qPrintable(*notice));
        // Even the first six characters of the id must not show, which also rules out a shortened
        // id as a fallback name.
        QVERIFY(!notice->contains(other.left(6)));
        // This device's own replace, or one it had already synced past, says nothing.
        QVERIFY(!SyncBackups::remoteRestoreNotice(marker, other, since, nameOf));
        // The marker's restore is at 10:00. Seen from 09:00 it's news and gives a notice; seen
        // from 11:00 it's already past and gives none.
        QVERIFY(!SyncBackups::remoteRestoreNotice(marker, QStringLiteral("self"),
                                                  Timestamp::parse(QStringLiteral("2026-01-02T11:00:00Z")), nameOf));
    }

    void signingOutForgetsTheLastRouterConnection()
    {
        // Opened on A's own secure storage, so it sees the same entries that the controller clears
        // on sign-out.
        SecureConnectionStore store(m_a->secureStore);
        run(store.save(ConnectionProfile(QStringLiteral("10.0.0.1"), 8728, QStringLiteral("admin"),
                                         QStringLiteral("router-secret"), std::nullopt, RouterOsGeneration::v6,
                                         RouterOsTransport::api, false, false, {}, QStringLiteral("admin"), true)));
        QVERIFY(run(store.load()));
        run(m_a->controller->disconnect(false));
        QVERIFY(run(store.load())); // a lock keeps it
        run(m_a->controller->disconnect(true));
        QVERIFY(!run(store.load()));
        // An empty load() would also result if only the lookup entry were gone. Scanning the
        // stored values proves that the password itself isn't left under another key.
        for (const auto &value : run(m_a->secureStore->readAll()))
            QVERIFY(!value.contains(QStringLiteral("router-secret")));
    }
};

// The core application supplies the event loop that the sockets and the timed waits depend on,
// without needing a display.
QTEST_GUILESS_MAIN(TestSyncBackups)
#include "tst_sync_backups.moc"
