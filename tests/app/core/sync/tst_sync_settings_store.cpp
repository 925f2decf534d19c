/*
 * Checks that sync settings survive a save and load through a secure key-value store, that
 * unusable stored text gives default settings, and that storage errors reach the caller. The store
 * tests each build their own in-memory secure store and wait for results through test::run, so
 * nothing passes between them. The last test stands apart: it checks the revision counter shared
 * by two change signals.
 */
#include "core/data/app_data_events.h"
#include "core/sync/sync_settings_store.h"
#include "platform/secure_key_value_store.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;

class TestSyncSettingsStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unusableContentGivesDefaults_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        // This row and the next are valid JSON but not objects, so parsing without an error is not
        // enough to accept the content.
        QTest::newRow("list") << QStringLiteral("[]");
        QTest::newRow("null") << QStringLiteral("null");
        QTest::newRow("garbage") << QStringLiteral("{not json");
    }
    void unusableContentGivesDefaults()
    {
        QFETCH(QString, stored);
        auto secure = std::make_shared<platform::MemorySecureStore>();
        test::run(secure->write(SyncSettingsStore::storageKey, stored));
        SyncSettingsStore store(secure);
        QCOMPARE(test::run(store.load()), SupabaseSyncSettings{});
    }

    void savesLoadsAndClears()
    {
        auto secure = std::make_shared<platform::MemorySecureStore>();
        SyncSettingsStore store(secure);
        QCOMPARE(test::run(store.load()), SupabaseSyncSettings{});
        const auto settings = SupabaseSyncSettings{}.copyWith({.email = QStringLiteral("a@b.c"),
                                                               .workspaceId = QStringLiteral("ws"),
                                                               .refreshToken = QStringLiteral("t")});
        test::run(store.save(settings));
        // Looks at the raw stored text, because a save and load that agreed on some other format
        // would still pass the comparison below.
        QVERIFY(secure->snapshot().value(SyncSettingsStore::storageKey).startsWith(QLatin1Char('{')));
        QCOMPARE(test::run(store.load()), settings);
        test::run(store.clear());
        QCOMPARE(test::run(store.load()), SupabaseSyncSettings{});
    }

    void storeFailuresReachTheCaller()
    {
        auto secure = std::make_shared<platform::MemorySecureStore>();
        SyncSettingsStore store(secure);
        secure->setFailing(true);
        CORVANE_VERIFY_THROWS(test::run(store.load()), platform::SecureStorageError);
        CORVANE_VERIFY_THROWS(test::run(store.save({})), platform::SecureStorageError);
    }

    void eventsShareOneRevision()
    {
        AppDataEvents events;
        events.notifyDataChanged(); // nobody listens: still counts
        QCOMPARE(events.revision(), qint64(1));
        QSignalSpy local(&events, &AppDataEvents::localChanges);
        QSignalSpy data(&events, &AppDataEvents::changes);
        events.notifyLocalChanged();
        events.notifyDataChanged();
        QCOMPARE(local.size(), 1);
        // Each signal carries the new revision: the unheard notification took 1, this one takes 2
        // and the data change 3.
        QCOMPARE(local.at(0).at(0).toLongLong(), qint64(2));
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.at(0).at(0).toLongLong(), qint64(3));

        QSignalSpy late(&events, &AppDataEvents::localChanges);
        QCOMPARE(late.size(), 0);
        // After dispose() a notification neither emits nor counts, so the revision stays at 3.
        events.dispose();
        events.notifyLocalChanged();
        QCOMPARE(late.size(), 0);
        QCOMPARE(events.revision(), qint64(3));
    }
};

QTEST_GUILESS_MAIN(TestSyncSettingsStore)
#include "tst_sync_settings_store.moc"
