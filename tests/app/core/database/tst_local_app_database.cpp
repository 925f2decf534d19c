/*
 * Tests LocalAppDatabase against real SQLite files, judging it by what ends up stored. Most tests
 * open a Fixture's database in its own temporary folder, write through it, then read back either
 * through the same object or through an Inspector, a raw second connection that bypasses the
 * class. The fixture's databases take their time from one hand-moved clock, so expected stamps can
 * be written exactly, down to the microsecond. ReadHook wraps that clock to slip a write into the
 * middle of a merge. Slots ending in _data supply rows, and the slot of the same name runs once
 * per row.
 */
#include "core/clock.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/json_text.h"
#include "platform/app_directories.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <utility>

using namespace corvane;

namespace {

// The parse result is dereferenced unchecked, so the text must be a readable time. Callers pass
// literals.
Timestamp at(const char *text)
{
    return *Timestamp::parse(QString::fromLatin1(text));
}

// Text that is not a JSON object gives an empty object without an error, so a typo in a literal
// would turn the case into one with an empty payload.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A database file in a temporary folder with a clock the test moves.
struct Fixture
{
    // Declared first so that it is destroyed last: the database pointer is let go before the
    // folder and its files are removed.
    QTemporaryDir dir;
    // Shared with the databases opened below. It stands at 10:00:00 until a test advances it, and
    // the literal times in the tests are chosen around that moment.
    std::shared_ptr<test::ManualTime> clock = std::make_shared<test::ManualTime>(at("2025-03-01T10:00:00Z"));
    std::shared_ptr<LocalAppDatabase> db;
    QString path() const { return dir.filePath(QStringLiteral("corvane.sqlite3")); }
    // The new database is opened before the old pointer is replaced, so a test that needs the file
    // released first must call close() or reset db beforehand. The reference returned lasts only
    // as long as db holds that object, and a later open() or reset ends it.
    LocalAppDatabase &open()
    {
        db = LocalAppDatabase::openNow(path(), clock);
        return *db;
    }
};

// A second connection on the same file, to look at what was stored.
class Inspector
{
public:
    // Qt keeps connections by name and replaces one added under a name in use, so a running number
    // gives each inspector its own. SQLite creates the file if it does not exist yet, which the
    // tests that build an old or foreign layout rely on.
    explicit Inspector(const QString &path)
        : m_name(QStringLiteral("inspector-%1").arg(++s_count))
    {
        // The handle is local to the constructor. Qt wants no handle left on a connection when it
        // is removed, so the other methods look the connection up by name instead of keeping it.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~Inspector() { QSqlDatabase::removeDatabase(m_name); }
    // Returns the first column of each row. A statement that fails is logged and gives an empty
    // list, the same result as no rows, so a warning in the output matters when an empty list is
    // expected.
    QVariantList column(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(sql);
        for (const QVariant &bind : binds)
            query.addBindValue(bind);
        if (!query.exec())
            qWarning() << query.lastError().text();
        QVariantList values;
        while (query.next())
            values.append(query.value(0));
        return values;
    }
    // No rows give an invalid QVariant, which toInt() reads as 0. COUNT(*) returns a row even for
    // an empty table.
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const
    {
        const auto values = column(sql, binds);
        return values.isEmpty() ? QVariant() : values.first();
    }
    // Reports success only as the return value and logs nothing, so the calls whose success
    // matters are wrapped in QVERIFY.
    bool exec(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        return query.exec(sql);
    }

private:
    // Counts up for the whole run and is not reset, so names do not repeat across tests or data
    // rows.
    static inline int s_count = 0;
    QString m_name;
};

// The test's time, and once `then` is set, that runs the next time the code
// under test reads the clock (between what it read and what it writes).
class ReadHook : public Clock
{
public:
    explicit ReadHook(std::shared_ptr<test::ManualTime> time)
        : m_time(std::move(time))
    {}
    // The hook is moved out before it is called. It therefore runs once, and a hook that reads
    // this same clock finds `then` empty instead of calling itself again.
    Timestamp now() const override
    {
        if (const auto hook = std::exchange(then, {}))
            hook();
        return m_time->now();
    }
    // Mutable because now() is const and has to clear it.
    mutable std::function<void()> then;

private:
    std::shared_ptr<test::ManualTime> m_time;
};

} // namespace

// Each private slot is one test, run by Qt Test in the order declared. A test makes its own
// Fixture, so no rows pass from one to the next; what does outlive a test is what it adds to
// SyncKeyRegistry.
class TestLocalAppDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Opens once through the application directories and again by file path. The device id must be
    // equal both times, which shows that the second opening found the first one's data instead of
    // setting the file up anew.
    void openCreatesTheLayoutOnce()
    {
        test::FakePlatform platform;
        auto directories = platform.get<platform::AppDirectories>();
        auto db = test::run(LocalAppDatabase::open(*directories, std::make_shared<SystemClock>()));
        QCOMPARE(db->path(), QDir(directories->applicationSupportDir()).filePath("database/corvane.sqlite3"));
        QCOMPARE(db->currentNamespace(), QStringLiteral("local"));
        const QString device = db->deviceId();
        // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and
        // the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(device)
                    .hasMatch());
        const QString path = db->path();
        // Closed before the second opening, so the id compared below has to come from the file.
        db->close();
        db = test::run(LocalAppDatabase::openFile(path, std::make_shared<SystemClock>()));
        QCOMPARE(db->deviceId(), device);
        // Written as a literal, so a new layout version has to be entered here too, next to the
        // table and index lists it may change.
        QCOMPARE(db->getMeta("schema_version"), std::optional<QString>("2"));

        Inspector inspect(path);
        // The exact list, so a table left over or forgotten fails. sqlite_sequence is SQLite's
        // own: it appears once a table uses AUTOINCREMENT.
        QCOMPARE(inspect.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                 (QVariantList{"app_meta", "audit_events", "backup_history", "pending_writes", "restore_undo",
                               "sqlite_sequence", "sync_entities"}));
        // The name filter leaves out the indexes SQLite makes by itself for primary keys, which
        // start with sqlite_autoindex.
        QCOMPARE(inspect.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                "ORDER BY name"),
                 (QVariantList{"idx_audit_events_namespace_created", "idx_backup_history_namespace_created",
                               "idx_sync_entities_namespace_dirty"}));
        // The write-ahead mode is stored in the file, so a separate connection sees it as well.
        QCOMPARE(inspect.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    }

    // Builds by hand the layout without a namespace column, opens it and expects the rows under
    // the namespace "legacy" with their payload, time, flags and device unchanged.
    void migratesTheLayoutBeforeNamespaces()
    {
        Fixture f;
        {
            // In a block of its own, so this connection is gone before the database opens the file
            // and rebuilds its tables.
            Inspector old(f.path());
            QVERIFY(old.exec("CREATE TABLE sync_entities (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, "
                             "payload TEXT, updated_at TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, "
                             "dirty INTEGER NOT NULL DEFAULT 1, device_id TEXT, "
                             "PRIMARY KEY (entity_type, entity_id))"));
            QVERIFY(old.exec("CREATE INDEX idx_sync_entities_dirty ON sync_entities(dirty)"));
            // The two rows are opposites: this one is clean, live and complete; the next is dirty
            // and deleted, with NULL for payload and device. Together they show that both flags
            // are carried over and that NULL is read without an error.
            QVERIFY(old.exec("INSERT INTO sync_entities VALUES ('router_profile', 'r1', '{\"host\":\"h\"}', "
                             "'2024-05-01T10:00:00.000Z', 0, 0, 'dev-a')"));
            QVERIFY(old.exec("INSERT INTO sync_entities VALUES ('preference', 'p1', NULL, "
                             "'2024-05-02T10:00:00.000Z', 1, 1, NULL)"));
            QVERIFY(old.exec("CREATE TABLE audit_events (id TEXT PRIMARY KEY, action TEXT NOT NULL, entity_type "
                             "TEXT NOT NULL, entity_id TEXT NOT NULL, details TEXT NOT NULL, created_at TEXT NOT "
                             "NULL, device_id TEXT NOT NULL)"));
            QVERIFY(old.exec("INSERT INTO audit_events VALUES ('e1', 'backup_created', 'backup', 'b', '{}', "
                             "'2024-05-01T10:00:00.000Z', 'dev-a')"));
        }
        auto &db = f.open();
        Inspector inspect(f.path());
        // Neither the table's interim name nor the old index may remain once the migration is
        // done.
        QCOMPARE(inspect.column("SELECT name FROM sqlite_master WHERE name IN "
                                "('sync_entities_legacy', 'idx_sync_entities_dirty')"),
                 QVariantList());
        QCOMPARE(inspect.column("SELECT DISTINCT namespace FROM sync_entities"), QVariantList{"legacy"});
        QCOMPARE(inspect.scalar("SELECT namespace FROM audit_events"), QVariant("legacy"));

        // Entity reads go by the current namespace, so the migrated rows are out of reach until
        // "legacy" is chosen.
        db.setNamespace("legacy");
        const auto router = db.getEntity("router_profile", "r1");
        QVERIFY(router);
        QCOMPARE(router->payload, object(R"({"host":"h"})"));
        QCOMPARE(router->updatedAt, at("2024-05-01T10:00:00Z"));
        QCOMPARE(router->deviceId, QStringLiteral("dev-a"));
        QVERIFY(!router->dirty && !router->deleted);
        const auto preference = db.getEntity("preference", "p1");
        // The NULL payload comes back as an empty object.
        QVERIFY(preference && preference->deleted && preference->dirty && preference->payload.isEmpty());
        QCOMPARE(db.loadAuditEvents().size(), 1);

        db.close();
        f.open(); // a second open finds nothing left to do
        // Still two rows: opening again has neither copied nor dropped them.
        QCOMPARE(inspect.scalar("SELECT COUNT(*) FROM sync_entities").toInt(), 2);
    }

    // One file that is no database and two databases whose sync_entities table is not ours. The
    // first foreign table has a namespace column and so resembles the current layout; the second
    // has none and resembles the old one. Both have exactly two columns, which the check at the
    // end counts.
    void refusesDamagedOrForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QString>("foreignSql");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QString();
        QTest::newRow("foreign sync table")
            << QByteArray() << "CREATE TABLE sync_entities (namespace TEXT, something TEXT)";
        QTest::newRow("foreign old table") << QByteArray() << "CREATE TABLE sync_entities (name TEXT, value TEXT)";
    }
    // Opening must throw with a message and leave the content alone, so that a file which belongs
    // to something else is not lost.
    void refusesDamagedOrForeignFiles()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QString, foreignSql);
        Fixture f;
        if (!garbage.isEmpty()) {
            QFile file(f.path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        } else {
            // The temporary inspector ends with this statement, so its connection is closed before
            // the file's bytes are read.
            Inspector(f.path()).exec(foreignSql);
        }
        QFile before(f.path());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        const QString message = CORVANE_VERIFY_THROWS(f.open(), DatabaseError);
        QVERIFY(!message.isEmpty());
        // The file of garbage must be the same byte for byte. For a foreign database only the
        // table's two columns are checked, since a migration that ran partway would have renamed
        // or replaced that table.
        if (!garbage.isEmpty()) {
            QVERIFY(before.open(QIODevice::ReadOnly));
            QCOMPARE(before.readAll(), bytes);
        } else {
            QCOMPARE(Inspector(f.path()).column("SELECT name FROM pragma_table_info('sync_entities')").size(), 2);
        }
    }

    // A file one layout version ahead must be refused before anything is written to it.
    void newerLayoutIsRefusedAndLeftAlone()
    {
        Fixture f;
        auto &db = f.open();
        test::run(db.captureEntity("note", "1", object(R"({"x": 1})")));
        db.setMeta("schema_version", QString::number(LocalAppDatabase::schemaVersion + 1));
        // Releases the file before its bytes are taken for comparison. `db` refers to that object
        // and must not be used after this.
        f.db.reset();
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();

        const QString message = CORVANE_VERIFY_THROWS(f.open(), DatabaseError);
        // The Arabic text looked for means "a newer version", so the user is told the cause and
        // not just that opening failed.
        QVERIFY2(message.contains(QStringLiteral("إصدار أحدث")), qPrintable(message));
        // The bytes are compared before the inspector opens the file, so that what that connection
        // may do to the file cannot blur the result.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(Inspector(f.path()).scalar("SELECT value FROM app_meta WHERE key = 'schema_version'").toString(),
                 QString::number(LocalAppDatabase::schemaVersion + 1));
    }

    // Damage inside the rows may be noticed at opening or at the first read. Both are accepted; a
    // list that silently lacks rows is not.
    void damagedPagesFailReadsClearly()
    {
        Fixture f;
        auto &db = f.open();
        QList<LocalAppDatabase::Capture> captures;
        // 3000 payloads of 300 characters come to 900,000 characters, about 220 blocks of 4096
        // bytes, so the middle of the file falls among these rows. The number is padded to five
        // digits (n00000 to n02999), which makes text order equal number order.
        for (int i = 0; i < 3000; ++i)
            captures.append({"note", QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')),
                             QJsonObject{{"text", QString(300, QLatin1Char('a' + i % 26))}}});
        QCOMPARE(db.captureEntities(captures), 3000);
        db.addAuditEvent("created", "n1", "note");
        // When its last connection closes, SQLite moves the write-ahead log into the main file, so
        // the rows are in the file that is damaged next.
        f.db.reset();

        // 16 KiB in the middle of the rows overwritten, as a failing disk would.
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Integer division rounds the middle down to a multiple of 4096. A file of 1,000,000 bytes
        // gives 500,000, then 122 whole blocks, so offset 499,712. The 16 KiB written there cover
        // four whole blocks.
        const qint64 offset = file.size() / 2 / 4096 * 4096;
        QVERIFY(file.seek(offset));
        QCOMPARE(file.write(QByteArray(16 * 1024, char(0xA5))), qint64(16 * 1024));
        file.close();

        std::shared_ptr<LocalAppDatabase> damaged;
        try {
            damaged = LocalAppDatabase::openNow(f.path(), f.clock);
        } catch (const DatabaseError &) {
            return; // refused at once: as good
        }
        const QString listed = CORVANE_VERIFY_THROWS(damaged->allEntities(), DatabaseError);
        // The Arabic word looked for means "damaged".
        QVERIFY2(listed.contains(QStringLiteral("تالف")), qPrintable(listed));
        CORVANE_VERIFY_THROWS(damaged->entitiesByType("note"), DatabaseError);
        // No export, so no backup, is built from part of the rows.
        CORVANE_VERIFY_THROWS(damaged->exportJson(), DatabaseError);
    }

    void fileIsPrivate()
    {
#ifndef Q_OS_UNIX
        // QSKIP leaves the test function, so nothing below runs on such a system.
        QSKIP("file modes are a Unix matter");
#endif
        Fixture f;
        auto &db = f.open();
        // The write makes the -wal file exist. It holds the same data as the main file, so its
        // permissions are checked too, while the database is still open.
        test::run(db.captureEntity("note", "1", object(R"({"x": 1})")));
        for (const QString &path : {f.path(), f.path() + QStringLiteral("-wal")}) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            const auto permissions = QFileInfo(path).permissions();
            QVERIFY(permissions & QFileDevice::ReadOwner);
            // Masks out the read and write bits of group and others and expects none of them set.
            // The owner's bits are left out of the comparison.
            QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther),
                     QFileDevice::Permissions());
        }
    }

    // The name is trimmed before it is used, so "  ws-1 " and "ws-1" reach the same rows and the
    // same workspace values.
    void namespaceIsTrimmed()
    {
        Fixture f;
        auto &db = f.open();
        db.setNamespace("  ws-1 ");
        QCOMPARE(db.currentNamespace(), QStringLiteral("ws-1"));
        db.setWorkspaceMeta("last_sync_at", "x");
        // Workspace values live in the common meta table under "workspace::", the namespace, "::"
        // and the key. The purge test relies on the same form.
        QCOMPARE(db.getMeta("workspace::ws-1::last_sync_at"), std::optional<QString>("x"));
        // Nothing is left after trimming, so the name falls back to "local", where the value
        // stored under ws-1 is not seen.
        db.setNamespace("   ");
        QCOMPARE(db.currentNamespace(), QStringLiteral("local"));
        QVERIFY(!db.getWorkspaceMeta("last_sync_at"));
    }

    // Caches read again only what changed: a write moves its own type's
    // version and names its row; anything the database did not account for
    // (another connection, an import, another namespace) moves every type and
    // names nothing.
    void typeVersionsFollowEveryWriter()
    {
        Fixture f;
        auto &db = f.open();
        // The "point" type is the control: it must stay put while a card is written and move once
        // an outside write makes every type doubtful.
        const quint64 cards0 = db.entityTypeVersion("card");
        const quint64 points0 = db.entityTypeVersion("point");
        // Asking again without a write in between gives the same number. If reading moved it, a
        // cache would reload each time.
        QCOMPARE(db.entityTypeVersion("card"), cards0);

        test::run(db.captureEntity("card", "c1", object(R"({"id": "c1"})")));
        db.markClean(db.dirtyEntities());
        const quint64 cards1 = db.entityTypeVersion("card");
        QVERIFY(cards1 != cards0);
        QCOMPARE(db.entityTypeVersion("point"), points0);
        // The card was captured and then marked clean, yet its id is listed once.
        QCOMPARE(db.entityIdsWrittenSince("card", cards0), std::optional<QStringList>(QStringList{"c1"}));
        // An empty list means that nothing was written since. The nullopt further down means that
        // it cannot be said what was written, so a caller must then read the whole type again.
        QCOMPARE(db.entityIdsWrittenSince("card", cards1), std::optional<QStringList>(QStringList()));

        Inspector other(f.path());
        // Goes past the class on a raw connection. The database can notice that the file changed
        // but not which rows did, so the "point" version moves as well, although there is no
        // point.
        QVERIFY(other.exec("UPDATE sync_entities SET payload = '{\"id\": \"c1\", \"x\": 1}'"));
        const quint64 cards2 = db.entityTypeVersion("card");
        QVERIFY(cards2 != cards1);
        QVERIFY(db.entityTypeVersion("point") != points0);
        QCOMPARE(db.entityIdsWrittenSince("card", cards1), std::nullopt);

        // The import puts back what was just exported, and the version moves all the same.
        db.importJsonNow(db.exportJson(), true);
        const quint64 cards3 = db.entityTypeVersion("card");
        QVERIFY(cards3 != cards2);
        QCOMPARE(db.entityIdsWrittenSince("card", cards2), std::nullopt);

        db.setNamespace("ws-2");
        QVERIFY(db.entityTypeVersion("card") != cards3);

        // A second database never hands out a number the first one did.
        Fixture g;
        // Numbers go on rising from one database object to the next, so a cache that outlives its
        // database cannot take a new one's version for the one it remembers.
        QVERIFY(g.open().entityTypeVersion("card") > db.entityTypeVersion("card"));
    }

    // Capturing content equal to what is stored must write nothing. Otherwise each save without an
    // edit would get a new time, be pushed, and win over real edits made elsewhere.
    void captureWritesOnlyChanges()
    {
        Fixture f;
        auto &db = f.open();
        test::run(db.captureEntity("preference", "p", object(R"({"b": 1, "a": [1, 2]})")));
        const auto first = db.getEntity("preference", "p");
        QVERIFY(first && first->dirty);
        QCOMPARE(first->deviceId, db.deviceId());
        QCOMPARE(first->updatedAt, f.clock->now());
        db.markClean({*first});

        f.clock->advance(5000);
        // The same members in another order. JSON objects compare by content, so this is no
        // change, and the five seconds added above would show up in the time if the row were
        // written.
        test::run(db.captureEntity("preference", "p", object(R"({"a": [1, 2], "b": 1})")));
        SyncEntity clean = *first;
        clean.dirty = false;
        QCOMPARE(*db.getEntity("preference", "p"), clean); // untouched: no new time, still clean

        // Equal content, but now marked deleted: that is a change, so the row gets a new time and
        // is dirty. The payload is kept in the tombstone.
        test::run(db.captureEntity("preference", "p", object(R"({"a": [1, 2], "b": 1})"), std::nullopt, true));
        const auto tombstone = db.getEntity("preference", "p");
        QVERIFY(tombstone->deleted && tombstone->dirty);
        QCOMPARE(tombstone->updatedAt, f.clock->now());
        QCOMPARE(tombstone->payload, first->payload);
        // With false, deleted rows are left out. allEntities() still returns the tombstone, which
        // has to reach the other devices.
        QVERIFY(db.entitiesByType("preference", false).isEmpty());
        QCOMPARE(db.allEntities().size(), 1);
    }

    // The offset is what the second write asks for, relative to the first, and the expected offset
    // is what it gets. A time not after the last one becomes the last one plus a millisecond:
    // asking for 60 seconds before 10:00:00.250 gives 10:00:00.251. A later time is taken as it
    // is, even by a microsecond.
    void clientClockOnlyMovesForward_data()
    {
        QTest::addColumn<qint64>("offsetMicros");
        QTest::addColumn<qint64>("expectedOffsetMicros");
        QTest::newRow("same time") << qint64(0) << qint64(1000);
        QTest::newRow("clock went back") << qint64(-60000000) << qint64(1000);
        QTest::newRow("one microsecond later") << qint64(1) << qint64(1);
        QTest::newRow("later") << qint64(2000000) << qint64(2000000);
    }
    void clientClockOnlyMovesForward()
    {
        QFETCH(qint64, offsetMicros);
        QFETCH(qint64, expectedOffsetMicros);
        Fixture f;
        auto &db = f.open();
        const Timestamp first = at("2025-03-01T10:00:00.250Z");
        test::run(db.captureEntity("t", "a", {}, first));
        // Another record than the first, so the clock being tested belongs to the namespace and
        // not to the single row.
        test::run(db.captureEntity("t", "b", {}, first.addMicroseconds(offsetMicros)));
        QCOMPARE(db.getEntity("t", "b")->updatedAt, first.addMicroseconds(expectedOffsetMicros));
        // Another namespace has its own clock.
        db.setNamespace("ws");
        test::run(db.captureEntity("t", "a", {}, first));
        QCOMPARE(db.getEntity("t", "a")->updatedAt, first);
    }

    void batchCaptureStoresTheClockOnce()
    {
        Fixture f;
        auto &db = f.open();
        const Timestamp t = f.clock->now();
        // The second "a" repeats stored content, so it is not written and uses up no time. That
        // leaves three rows: a at t, b a millisecond later, and c at t plus 2 ms although it asks
        // for t itself.
        QCOMPARE(db.captureEntities({{"t", "a", {}}, {"t", "b", {}}, {"t", "a", {}}, {"t", "c", {}, t, true}}), 3);
        QCOMPARE(db.getEntity("t", "c")->updatedAt, t.addMilliseconds(2));
        // Only the time of the batch's last written row has to be in the file, since the next
        // write goes on from there.
        QCOMPARE(db.getWorkspaceMeta("last_client_timestamp"),
                 std::optional<QString>(t.addMilliseconds(2).toIso8601()));
        // A second instance on the file goes on from the stored clock.
        db.close();
        auto &again = f.open();
        test::run(again.captureEntity("t", "d", {}, t));
        // The new object asks for t once more and gets t plus 3 ms, one after the stored t plus 2
        // ms. Had it started its clock anew, it would hand out a time already used.
        QCOMPARE(again.getEntity("t", "d")->updatedAt, t.addMilliseconds(3));
    }

    // The later time wins, to the microsecond. At equal times the greater device id wins, so two
    // devices that compare the same pair of versions choose the same one. Equal time and equal id
    // is the same version and is not taken again.
    void mergeFollowsTheRule_data()
    {
        QTest::addColumn<qint64>("remoteOffsetMicros");
        QTest::addColumn<QString>("remoteDevice");
        QTest::addColumn<QString>("localDevice");
        QTest::addColumn<bool>("taken");
        QTest::newRow("equal time, greater remote id") << qint64(0) << "b-remote"
                                                       << "a-local" << true;
        QTest::newRow("equal time, smaller remote id") << qint64(0) << "a-remote"
                                                       << "b-local" << false;
        QTest::newRow("equal time, equal ids") << qint64(0) << "same"
                                               << "same" << false;
        QTest::newRow("remote one microsecond later") << qint64(1) << "a"
                                                      << "b" << true;
        QTest::newRow("remote older") << qint64(-1) << "z"
                                      << "a" << false;
    }
    void mergeFollowsTheRule()
    {
        QFETCH(qint64, remoteOffsetMicros);
        QFETCH(QString, remoteDevice);
        QFETCH(QString, localDevice);
        QFETCH(bool, taken);
        Fixture f;
        auto &db = f.open();
        // Six decimals, so that one microsecond more or less is a real difference and would be
        // lost if times were cut to milliseconds.
        const Timestamp localTime = at("2025-03-01T09:00:00.123456Z");
        const SyncEntity local{"vip_customer", "c1", object(R"({"v": "local"})"), localTime, false, false, localDevice};
        QVERIFY(test::run(db.mergeRemote(local)));
        // Sent as deleted and dirty. The deletion must be stored when this version wins, but the
        // dirty flag must not: a version taken as it came needs no push.
        const SyncEntity remote{"vip_customer",
                                "c1",
                                object(R"({"v": "remote"})"),
                                localTime.addMicroseconds(remoteOffsetMicros),
                                true,
                                true,
                                remoteDevice};
        QCOMPARE(test::run(db.mergeRemote(remote)), taken);
        const auto stored = db.getEntity("vip_customer", "c1");
        // Worked through: the remote one older by a microsecond loses, so the local row stays and
        // turns dirty. With equal time and equal ids nothing is taken and the row stays clean, for
        // both sides already hold the same version.
        SyncEntity expected = taken ? remote : local;
        // A row that wins over another version goes to the cloud again: the
        // cloud keeps the last push it got, which may be the older one.
        expected.dirty = !taken && (localDevice != remoteDevice || remoteOffsetMicros != 0);
        QCOMPARE(*stored, expected);
    }

    // What arrives is untrusted. A version whose items cannot be read never
    // replaces one that can; a time from the future is brought back to now,
    // never becomes this device's clock, and the version becomes this
    // device's to push. Both are recorded.
    void untrustedRemoteVersions()
    {
        Fixture f;
        auto &db = f.open();
        const QString notes = QStringLiteral("cv_local_user_metadata_v4_ws_r1");
        const auto payload = [](const QString &text) {
            return QJsonObject{{QStringLiteral("valueType"), QStringLiteral("string")},
                               {QStringLiteral("value"), text}};
        };
        test::run(
            db.captureEntity("preference", notes, payload(QStringLiteral("{\"card-1\":{\"localNote\":\"kept\"}}"))));
        db.markClean({*db.getEntity("preference", notes)});
        // Ten seconds after the row here, so by time alone the broken version would win.
        const Timestamp later = f.clock->now().addSeconds(10);
        // The first text stops inside a string. The second is balanced but nested 3000 deep, more
        // than Qt's JSON parser accepts, so it is well formed and still cannot be read.
        for (const QString &broken : {QStringLiteral("{\"card-1\":{\"localNote\":\"cut"),
                                      QStringLiteral("[").repeated(3000) + QStringLiteral("]").repeated(3000)}) {
            QVERIFY(!test::run(db.mergeRemote({"preference", notes, payload(broken), later, false, false, "other"})));
            const auto stored = db.getEntity("preference", notes);
            QVERIFY(stored->payload.value("value").toString().contains("kept"));
            // The kept row turns dirty, so the readable version is pushed over the broken one in
            // the cloud.
            QVERIFY(stored->dirty);
        }

        const auto far = *Timestamp::parse("9999-12-31T23:59:59Z");
        QVERIFY(test::run(db.mergeRemote({"t", "x", object(R"({"v": 1})"), far, false, false, "other"})));
        const auto clamped = db.getEntity("t", "x");
        // The far time was pulled back to about now. Stored as it came, it would win over each
        // later edit of this record.
        QVERIFY(clamped->updatedAt < f.clock->now().addSeconds(1));
        QVERIFY(clamped->dirty);
        QCOMPARE(clamped->deviceId, db.deviceId());
        // A local edit made after the merge stays near the present too, so the far time has not
        // entered the clock of this namespace either.
        test::run(db.captureEntity("t", "y", object(R"({"v": 2})")));
        QVERIFY(db.getEntity("t", "y")->updatedAt < f.clock->now().addSeconds(1));

        int refused = 0;
        for (const QJsonObject &event : db.loadAuditEvents())
            if (event.value("action").toString() == LocalAppDatabase::remoteRefusedAction)
                ++refused;
        // Two unreadable versions and one time brought back to now make three events, under the
        // same action.
        QCOMPARE(refused, 3);
    }

    // Registers preferences whose key starts with "bounded_list_" as lists whose entries are
    // matched by "id", so the limits on single entries apply to them. It runs for each data row
    // and in other tests too, so the same owner is added repeatedly.
    static void registerBoundedList()
    {
        SyncMergeRule rule;
        rule.collections.insert(QStringLiteral("value"),
                                {SyncMergeRule::Collection::Kind::list, QStringLiteral("id"), true});
        SyncedPreferences bounded;
        bounded.owner = QStringLiteral("bounded");
        bounded.mergedPreferences = {{QStringLiteral("bounded_list_"), rule}};
        SyncKeyRegistry::add(bounded);
    }

    // What the cloud sends is bounded: a version with an id (of the record,
    // its device, an entry, an item or a device its clock names), an entry's
    // field or a record (with its clock) beyond the bounds is refused, the
    // row here stays as it was (not pushed back: the device holding the
    // version would send it again), and the refusal is recorded once however
    // often the version comes.
    void oversizedVersionsAreRefusedOnce_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("refused");
        // Builds a preference whose value is the text of a list with one entry. A clock is added
        // as a member beside the value and left out when empty.
        const auto list = [](const QJsonObject &entry, const QJsonObject &clock = {}) {
            QJsonObject payload{{QStringLiteral("valueType"), QStringLiteral("string")},
                                {QStringLiteral("value"),
                                 QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact))}};
            if (!clock.isEmpty())
                payload.insert(SyncMerge::clockKey, clock);
            return payload;
        };
        const QString listKey = QStringLiteral("bounded_list_ws");
        const QString text = QStringLiteral("x");
        const QString other = QStringLiteral("other");
        // Built once and used in several rows. QString shares its data between copies, so the rows
        // do not each hold another ten megabytes.
        const QString tenMegabytes = text.repeated(10 * 1024 * 1024);
        const QString time = QStringLiteral("2025-03-01T10:00:05.000Z");
        const QJsonObject one{{QStringLiteral("id"), QStringLiteral("1")}};
        // The limit is tried from both sides: 256 characters pass, 257 do not. Several of the
        // pairs below follow the same pattern.
        QTest::newRow("a record's id over 256 characters")
            << "t" << text.repeated(257) << other << object(R"({"v": 2})") << true;
        QTest::newRow("a record's id of 256 characters")
            << "t" << text.repeated(256) << other << object(R"({"v": 2})") << false;
        QTest::newRow("a row's device id of 10 MB") << "t"
                                                    << "a" << tenMegabytes << object(R"({"v": 2})") << true;
        QTest::newRow("a row's device id of 256 characters")
            << "t"
            << "a" << text.repeated(256) << object(R"({"v": 2})") << false;
        QTest::newRow("a record over 4 MB")
            << "t"
            << "big" << other << QJsonObject{{QStringLiteral("v"), text.repeated(4 * 1024 * 1024 + 1)}} << true;
        // This key matches no list rule, so the value is not an entry's field and the 64 KB limit
        // does not apply. One megabyte fits within the 4 MB of a record.
        QTest::newRow("a preference's own value of 1 MB")
            << "preference"
            << "some_setting_ws" << other
            << QJsonObject{{QStringLiteral("valueType"), QStringLiteral("string")},
                           {QStringLiteral("value"), text.repeated(1024 * 1024)}}
            << false;
        // 65537 characters is one more than 64 KB (65536).
        QTest::newRow("an entry's field over 64 KB")
            << "preference" << listKey << other
            << list({{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("note"), text.repeated(65537)}})
            << true;
        QTest::newRow("an entry's field of 60 KB")
            << "preference" << listKey << other
            << list({{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("note"), text.repeated(60000)}})
            << false;
        QTest::newRow("an entry's id over 256 characters")
            << "preference" << listKey << other << list({{QStringLiteral("id"), text.repeated(257)}}) << true;
        QJsonObject wide{{QStringLiteral("id"), QStringLiteral("1")}};
        // Each field is within its own limit, but 70 fields of 60,000 characters make 4,200,000,
        // just over 4 MB (4,194,304). Only the size of the entry as a whole can refuse it.
        for (int i = 0; i < 70; ++i)
            wide.insert(QStringLiteral("f%1").arg(i), text.repeated(60000));
        QTest::newRow("an entry over 4 MB") << "preference" << listKey << other << list(wide) << true;
        // A tombstone: the key is the collection's name, a slash and the entry's id, the value a
        // stamp of time and device. The helper after it builds the stamps of living entries in the
        // same form.
        const auto removed = [&](const QString &key, const QJsonArray &stamp) {
            return QJsonObject{{QStringLiteral("removed"), QJsonObject{{key, stamp}}}};
        };
        const auto items = [&](const QString &key, const QJsonArray &stamp) {
            return QJsonObject{{QStringLiteral("items"), QJsonObject{{key, stamp}}}};
        };
        QTest::newRow("a tombstone's key of 10 MB")
            << "preference" << listKey << other
            << list(one, removed(QStringLiteral("value/") + tenMegabytes, QJsonArray{time, other})) << true;
        // With "value/" in front the key is 262 characters long and still passes, so the limit of
        // 256 is on the id and not on the key.
        QTest::newRow("a tombstone's key of 256 characters")
            << "preference" << listKey << other
            << list(one, removed(QStringLiteral("value/") + text.repeated(256), QJsonArray{time, other})) << false;
        QTest::newRow("a stamp's device of 10 MB")
            << "preference" << listKey << other
            << list(one, items(QStringLiteral("value/1"), QJsonArray{time, tenMegabytes})) << true;
        QTest::newRow("a stamp's device of 256 characters")
            << "preference" << listKey << other
            << list(one, items(QStringLiteral("value/1"), QJsonArray{time, text.repeated(256)})) << false;
        // The stamps of single fields sit one level deeper, under the entry and then the field's
        // name. A device id there is held to the same limit.
        QTest::newRow("a member's clock naming a device of 10 MB")
            << "preference" << listKey << other
            << list(one,
                    QJsonObject{{QStringLiteral("fields"),
                                 QJsonObject{{QStringLiteral("value/1"),
                                              QJsonObject{{QStringLiteral("note"), QJsonArray{time, tenMegabytes}}}}}}})
            << true;
        // An entry's clock counts with the entry, a tombstone's as a field.
        QJsonArray longStamp;
        // 60,000 texts of 70 characters give 4,200,000, again just over 4 MB, this time in the
        // clock and not in the content.
        for (int i = 0; i < 60000; ++i)
            longStamp.append(text.repeated(70));
        QTest::newRow("an entry with its clock over 4 MB")
            << "preference" << listKey << other << list(one, items(QStringLiteral("value/1"), longStamp)) << true;
        // 3000 copies of a 24-character time are 72,000 characters before quotes and commas. That
        // is over 64 KB but far below 4 MB, so it is the limit of a field that counts for a
        // tombstone.
        QTest::newRow("a tombstone over 64 KB")
            << "preference" << listKey << other
            << list(one, removed(QStringLiteral("value/2"), QJsonArray::fromStringList(QStringList(3000, time))))
            << true;
        // The type "t" has no list, so this clock counts with the record itself.
        QTest::newRow("a record's own clock over 4 MB")
            << "t"
            << "clocked" << other
            << QJsonObject{{QStringLiteral("v"), 2}, {SyncMerge::clockKey, items(QStringLiteral("v"), longStamp)}}
            << true;
    }
    void oversizedVersionsAreRefusedOnce()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, device);
        QFETCH(QJsonObject, payload);
        QFETCH(bool, refused);
        registerBoundedList();

        Fixture f;
        auto &db = f.open();
        // Holds entry 2, which the arriving versions lack, so whether the row was left alone can
        // be told from its payload.
        const QJsonObject local{{QStringLiteral("valueType"), QStringLiteral("string")},
                                {QStringLiteral("value"), QStringLiteral("[{\"id\":\"2\"}]")}};
        test::run(db.captureEntity(type, id, local));
        db.markClean({*db.getEntity(type, id)});
        // Ten seconds newer than the row here, so a version within the limits is taken and only a
        // limit can hold one back.
        const SyncEntity remote{type, id, payload, f.clock->now().addSeconds(10), false, false, device};
        QCOMPARE(test::run(db.mergeRemote(remote)), !refused);
        // (As the next sync brings it again.)
        QVERIFY(!test::run(db.mergeRemote(remote)));

        const auto stored = db.getEntity(type, id);
        // Compared without the clock, which a merge may add to the payload. Refused means exactly
        // the content from before, and taken means another one.
        QCOMPARE(SyncMerge::withoutClock(stored->payload) == local, refused);
        if (refused) {
            QVERIFY(!stored->dirty);
            QVERIFY(stored->deviceId.size() <= SyncMerge::maxIdLength);
        }
        int refusals = 0;
        for (const QJsonObject &event : db.loadAuditEvents())
            if (event.value("action").toString() == LocalAppDatabase::remoteRefusedAction) {
                // The version was merged twice, so a count of one shows that the repetition was
                // recognised. The id in the event is under 100 characters even where the record's
                // own id has 257, so a huge id cannot swell the log.
                ++refusals;
                QVERIFY(event.value("entityId").toString().size() < 100);
            }
        QCOMPARE(refusals, refused ? 1 : 0);
        // A refused version is passed over, unread, when it comes again
        // (here after a restart): the pull leaves it out.
        db.close();
        auto &again = f.open();
        // The new object knows the refused version from the file. For a version that was taken,
        // the list comes back with it still inside.
        QCOMPARE(again.withoutRefusedVersions({remote}).isEmpty(), refused);
    }

    // A version refused once is known by its stamp and the sizes of its
    // members: when it comes again its payload is not read at all, so that
    // the same content under the same stamp costs nothing (it is not even
    // found to be readable now).
    void aRefusedVersionIsReadOnce()
    {
        registerBoundedList();
        Fixture f;
        auto &db = f.open();
        const QString key = QStringLiteral("bounded_list_ws");
        const auto listText = [](const QJsonArray &entries) {
            return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
        };
        const QString tooLong = listText({QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                      {QStringLiteral("note"), QStringLiteral("x").repeated(70000)}}});
        const QJsonObject payload{{QStringLiteral("valueType"), QStringLiteral("string")},
                                  {QStringLiteral("value"), tooLong}};
        const SyncEntity remote{QStringLiteral("preference"), key, payload, f.clock->now().addSeconds(10), false, false,
                                QStringLiteral("other")};
        QVERIFY(!test::run(db.mergeRemote(remote)));
        // There was no row before, and the refusal does not leave one behind.
        QVERIFY(!db.getEntity(QStringLiteral("preference"), key));
        // The same stamp and sizes, a content within the bounds: not read.
        QString fitting = listText({QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                                {QStringLiteral("note"), QStringLiteral("x").repeated(35000)}},
                                    QJsonObject{{QStringLiteral("id"), QStringLiteral("2")},
                                                {QStringLiteral("note"), QStringLiteral("x").repeated(34000)}}});
        // Cuts off the closing quote, brace and bracket so that the second note can be made
        // longer. The refused text has 70,022 characters and this one 69,043. After the cut 69,040
        // remain, 979 more x and the three closing characters bring it to 70,022, and the second
        // note is then 34,979 long, within its limit.
        fitting.chop(3);
        fitting += QStringLiteral("x").repeated(tooLong.size() - fitting.size() - 3) + QStringLiteral("\"}]");
        QCOMPARE(fitting.size(), tooLong.size());
        SyncEntity same = remote;
        same.payload.insert(QStringLiteral("value"), fitting);
        // Refused without a look at the payload, which would pass now. This is the price of
        // recognising a version by its stamp and sizes.
        QVERIFY(!test::run(db.mergeRemote(same)));
        QVERIFY(!db.getEntity(QStringLiteral("preference"), key));
        // Another version of the record is read.
        SyncEntity later = same;
        // One second later is another stamp, so the payload is read and taken. That also proves
        // the padded text was valid all along.
        later.updatedAt = later.updatedAt.addSeconds(1);
        QVERIFY(test::run(db.mergeRemote(later)));
        QCOMPARE(db.getEntity(QStringLiteral("preference"), key)->payload.value("value").toString().size(),
                 tooLong.size());
    }

    // Tombstones beyond their bound are let go, and the audit log says so
    // (a device that still holds such an entry may bring it back).
    void boundedTombstonesAreRecorded()
    {
        registerBoundedList();
        Fixture f;
        auto &db = f.open();
        const QString key = QStringLiteral("bounded_list_ws");
        const auto payload = [](const QString &value) {
            return QJsonObject{{QStringLiteral("valueType"), QStringLiteral("string")},
                               {QStringLiteral("value"), value}};
        };
        test::run(db.captureEntity("preference", key, payload(QStringLiteral("[{\"id\":\"1\"}]"))));
        db.markClean({*db.getEntity("preference", key)});
        // Another device's version: entry 2 added, and tombstones for 1100 entries nobody here held.
        QJsonObject removed;
        // The times spread over five seconds, so each is shared by 220 tombstones, and the cut has
        // to come out at the exact number although many are equally old.
        for (int i = 0; i < 1100; ++i)
            removed.insert(
                QStringLiteral("value/ghost%1").arg(i),
                QJsonArray{f.clock->now().addSeconds(-(i % 5)).toUtc().toIso8601(), QStringLiteral("other")});
        QJsonObject remotePayload = payload(QStringLiteral("[{\"id\":\"2\"}]"));
        remotePayload.insert(SyncMerge::clockKey, QJsonObject{{QStringLiteral("removed"), removed}});
        QVERIFY(test::run(
            db.mergeRemote({"preference", key, remotePayload, f.clock->now().addSeconds(10), false, false, "other"})));
        const auto held = db.getEntity("preference", key);
        // Exactly the permitted number stays, not merely at most that many.
        QCOMPARE(held->payload.value(SyncMerge::clockKey).toObject().value("removed").toObject().size(),
                 int(SyncMerge::keptTombstones));
        QList<QJsonObject> dropped;
        for (const QJsonObject &event : db.loadAuditEvents())
            if (event.value("action").toString() == QLatin1String("sync_tombstones_dropped"))
                dropped.append(event);
        QCOMPARE(dropped.size(), 1);
        const QJsonObject details = dropped.first().value("details").toObject();
        // One event covers the whole loss: those dropped and those kept add up to the 1100 that
        // came.
        QCOMPARE(details.value("dropped").toInt(), 1100 - int(SyncMerge::keptTombstones));
    }

    // A clock that once ran ahead (a stamp taken before far-future times were
    // refused) is not followed by later edits.
    void aClockThatRanAheadIsNotFollowed()
    {
        Fixture f;
        {
            auto &db = f.open();
            test::run(db.captureEntity("t", "a", object(R"({"v": 1})")));
            db.close();
        }
        {
            Inspector inspector(f.path());
            // Puts the stored clock into the year 9999 from outside. The database was closed
            // first, so the next opening reads this value.
            inspector.column(QStringLiteral("UPDATE app_meta SET value = '9999-12-31T23:59:59.000Z' "
                                            "WHERE key LIKE '%last_client_timestamp'"));
        }
        auto &again = f.open();
        test::run(again.captureEntity("t", "b", object(R"({"v": 2})")));
        // Exactly now. The usual rule, the last time plus a millisecond, would have stamped the
        // edit in the year 9999 and carried the error on.
        QCOMPARE(again.getEntity("t", "b")->updatedAt, f.clock->now());
    }

    void aConflictIsRecordedOnce()
    {
        Fixture f;
        auto &db = f.open();
        SyncConflict conflict;
        conflict.entityType = QStringLiteral("preference");
        conflict.entityId = QStringLiteral("vip_customers_v2_ws");
        conflict.item = QStringLiteral("Ali");
        conflict.fields = {QStringLiteral("comment")};
        conflict.keptValue = QStringLiteral("comment: b");
        conflict.replacedValue = QStringLiteral("comment: a");
        conflict.keptAt = at("2025-03-01T09:00:00Z");
        conflict.replacedAt = at("2025-03-01T08:00:00Z");
        conflict.keptBy = QStringLiteral("b");
        conflict.replacedBy = QStringLiteral("a");
        QVERIFY(db.addConflictEvent(conflict, {}));
        // The same conflict again returns false and adds no event: devices may meet it at each
        // sync, and the log would fill with copies.
        QVERIFY(!db.addConflictEvent(conflict, {}));
        // A new time for the kept value makes it another conflict, although the record, item,
        // fields and values are the same.
        conflict.keptAt = conflict.keptAt.addSeconds(1);
        QVERIFY(db.addConflictEvent(conflict, {}));
        QCOMPARE(db.loadAuditEvents().size(), 2);
    }

    // A version the merge planned where this file had no row, while the
    // window's connection writes the record's first version here: it meets
    // that version as any other (entry by entry, field by field or whole,
    // as the record merges, and what an entry lost is recorded), never
    // written over it.
    void aFirstWriteWhileTheMergeRunsIsMergedWith_data()
    {
        // `here` is the version written while the merge runs, and it is the later one. `replaced`
        // lists, in order, a piece of text that each recorded conflict's lost value must contain.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("remote");
        QTest::addColumn<QJsonObject>("here");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<QStringList>("replaced");
        // Entry 1 is in both versions, so the later name stays and "One" is recorded as lost.
        // Entries 2 and 3 each exist on one side only, and both are kept.
        QTest::newRow("entry by entry")
            << QStringLiteral("first_list") << object(R"({"value": [{"id": "1", "name": "One"}, {"id": "2"}]})")
            << object(R"({"value": [{"id": "1", "name": "One here"}, {"id": "3"}]})")
            << object(R"({"value": [{"id": "1", "name": "One here"}, {"id": "2"}, {"id": "3"}]})")
            << QStringList{QStringLiteral("One")};
        // The two versions are joined by field: host comes from the other computer, port from
        // here, and the later name wins. No conflict is expected for the name.
        QTest::newRow("field by field") << QStringLiteral("router_profile")
                                        << object(R"({"name": "Remote", "host": "10.0.0.1"})")
                                        << object(R"({"name": "Here", "port": 8729})")
                                        << object(R"({"name": "Here", "host": "10.0.0.1", "port": 8729})")
                                        << QStringList{};
        // A type without a merge rule is replaced as a whole, so the later version stands alone
        // and the other one's host is not carried over.
        QTest::newRow("whole record") << QStringLiteral("voucher_sale")
                                      << object(R"({"name": "Remote", "host": "10.0.0.1"})")
                                      << object(R"({"name": "Here", "port": 8729})")
                                      << object(R"({"name": "Here", "port": 8729})") << QStringList{};
    }
    void aFirstWriteWhileTheMergeRunsIsMergedWith()
    {
        QFETCH(QString, type);
        QFETCH(QJsonObject, remote);
        QFETCH(QJsonObject, here);
        QFETCH(QJsonObject, expected);
        QFETCH(QStringList, replaced);
        SyncMergeRule list;
        list.collections.insert(QStringLiteral("value"), {SyncMergeRule::Collection::Kind::list});
        SyncedPreferences lists;
        lists.owner = QStringLiteral("first_list");
        lists.mergedTypes = {{QStringLiteral("first_list"), list}};
        SyncKeyRegistry::add(lists);

        Fixture f;
        // Two database objects on one file, as in the program: the window's uses the plain clock,
        // the worker's the clock with the hook.
        auto &window = f.open();
        const auto hook = std::make_shared<ReadHook>(f.clock);
        const auto worker = LocalAppDatabase::openNow(f.path(), hook);
        // Made on the other computer an hour before the one written here.
        const Timestamp madeAt = at("2025-03-01T09:00:00Z");
        const QString other = QStringLiteral("ffff-other");
        // Where a rule exists the payload gets the item and field stamps that the other computer
        // would have sent. Without them the merge could not tell which side wrote an entry later.
        if (const auto rule = SyncKeyRegistry::mergeRuleFor(type, QStringLiteral("r1")))
            remote = SyncMerge::stamp(*rule, remote, std::nullopt, madeAt, other);
        bool written = false;
        // Set only after the worker was opened, since a clock reading during opening would use the
        // hook up too early.
        hook->then = [&] { written = window.captureEntityNow(type, QStringLiteral("r1"), here); };
        QList<SyncConflict> conflicts;
        worker->mergeRemoteBeside({{type, QStringLiteral("r1"), remote, madeAt, false, false, other}}, &conflicts);
        // Proves that the hook ran and the window really wrote. Otherwise the checks below would
        // say nothing about the race.
        QVERIFY(written);
        const auto row = window.getEntity(type, QStringLiteral("r1"));
        QVERIFY(row && !row->deleted);
        QCOMPARE(SyncMerge::withoutClock(row->payload), expected);
        QVERIFY(row->dirty); // this computer's version: it goes to the others
        QStringList lost;
        for (const SyncConflict &conflict : std::as_const(conflicts))
            lost.append(conflict.replacedValue);
        QCOMPARE(lost.size(), replaced.size());
        for (qsizetype i = 0; i < lost.size(); ++i)
            QVERIFY2(lost.at(i).contains(replaced.at(i)), qPrintable(lost.at(i)));
    }

    void remoteReplacesAnOlderDirtyRowAndMovesTheClock()
    {
        Fixture f;
        auto &db = f.open();
        test::run(db.captureEntity("t", "a", object(R"({"v": 1})")));
        const Timestamp remoteTime = f.clock->now().addSeconds(30);
        // The row here is dirty but 30 seconds older, so it loses: an unpushed edit does not
        // protect a row from a newer version. The dirty flag sent along is dropped, and nothing is
        // left to push.
        QVERIFY(test::run(db.mergeRemote({"t", "a", object(R"({"v": 2})"), remoteTime, false, true, "other"})));
        const auto stored = db.getEntity("t", "a");
        QVERIFY(!stored->dirty);
        QCOMPARE(stored->payload, object(R"({"v": 2})"));
        QCOMPARE(db.pendingCount(), 0);
        // The next local write comes after the merged time.
        test::run(db.captureEntity("t", "a", object(R"({"v": 3})")));
        // The clock still says 10:00:00, but the merged version is from 10:00:30, so the edit gets
        // 10:00:30.001. With the plain time it would be older than the version it was based on and
        // lose on the other devices.
        QCOMPARE(db.getEntity("t", "a")->updatedAt, remoteTime.addMilliseconds(1));
    }

    void unreadableStoredValuesReadAsDefaults()
    {
        Fixture f;
        auto &db = f.open();
        // The payload is valid JSON but a list and not an object, and the time is no time at all.
        // Both read as empty defaults, and the row itself is still found.
        Inspector(f.path()).exec("INSERT INTO sync_entities VALUES ('local', 't', 'bad', '[1]', 'not a time', 0, 1, "
                                 "'dev')");
        const auto bad = db.getEntity("t", "bad");
        QVERIFY(bad);
        QCOMPARE(bad->updatedAt, Timestamp());
        QVERIFY(bad->payload.isEmpty());
        // The default time counts as older than the year 2000, so a readable version can replace
        // the damaged row.
        QVERIFY(test::run(db.mergeRemote({"t", "bad", {}, at("2000-01-01T00:00:00Z"), false, false, "a"})));
    }

    void markCleanSkipsRowsChangedSinceTheyWereRead()
    {
        Fixture f;
        auto &db = f.open();
        test::run(db.captureEntity("t", "a", object(R"({"v": 1})")));
        test::run(db.captureEntity("t", "b", object(R"({"v": 1})")));
        // The list a sync would push, read before the next edit. It comes in the order of writing
        // here, a before b.
        const QList<SyncEntity> dirty = db.dirtyEntities();
        QCOMPARE(dirty.size(), 2);
        QCOMPARE(dirty.first().entityId, QStringLiteral("a"));
        test::run(db.captureEntity("t", "a", object(R"({"v": 2})")));
        // "a" was edited after the list was read, so what was pushed is not what is stored now. It
        // must stay dirty or the second edit would never be sent; only b is cleared.
        db.markClean(dirty);
        QCOMPARE(db.dirtyEntities().size(), 1);
        QCOMPARE(db.dirtyEntities().first().entityId, QStringLiteral("a"));
    }

    void pendingCountLeavesOutRoutersOfOtherWorkspaces()
    {
        Fixture f;
        auto &db = f.open();
        db.setNamespace("ws-1");
        // A second apart: three changes of the operator.
        test::run(db.captureEntity("router_profile", "mine", object(R"({"workspaceId": "ws-1"})")));
        f.clock->advance(1000);
        test::run(db.captureEntity("router_profile", "unowned", object(R"({"host": "h"})")));
        f.clock->advance(1000);
        // The only one left out: a router profile naming another workspace. One that names none
        // counts, and so does the preference below with the same foreign id, since the check is
        // for routers.
        test::run(db.captureEntity("router_profile", "theirs", object(R"({"workspaceId": "ws-2"})")));
        f.clock->advance(1000);
        test::run(db.captureEntity("preference", "p", object(R"({"workspaceId": "ws-2"})")));
        QCOMPARE(db.dirtyEntities().size(), 4);
        // Four rows are dirty, but three are this workspace's to push.
        QCOMPARE(db.pendingCount(), 3);
    }

    // One change of the operator that writes several rows at once counts
    // once; rows written a moment apart are changes of their own, and what is
    // pushed is no longer counted.
    void pendingCountCountsChangesNotRows()
    {
        Fixture f;
        auto &db = f.open();
        db.setNamespace("ws-1");
        QCOMPARE(db.pendingCount(), 0);
        // A note saved: the customer list and the card's notes.
        db.captureEntities({{"preference", "list", object(R"({"value": "[1]"})")},
                            {"preference", "notes", object(R"({"value": "{}"})")}});
        QCOMPARE(db.pendingCount(), 1);
        // Exactly the limit later is still the same change; one millisecond more, as in the next
        // step, starts a new one. The gap is measured from the previous write and not from the
        // first, for the later write lies more than twice the limit after the start.
        f.clock->advance(LocalAppDatabase::oneChangeMs);
        test::run(db.captureEntity("t", "x", object(R"({"v": 1})")));
        QCOMPARE(db.pendingCount(), 1);
        f.clock->advance(LocalAppDatabase::oneChangeMs + 1);
        test::run(db.captureEntity("t", "y", object(R"({"v": 1})")));
        QCOMPARE(db.pendingCount(), 2);
        db.markClean(db.dirtyEntities());
        QCOMPARE(db.pendingCount(), 0);

        // The count is kept between calls: it still follows another
        // connection's writes, an import, and a write rolled back.
        f.clock->advance(1000);
        test::run(db.captureEntity("t", "z", object(R"({"v": 1})")));
        QCOMPARE(db.pendingCount(), 1);
        {
            // A second database object with its own connection. `db` is not told of this write and
            // has to notice by itself that its kept count is out of date.
            const auto other = LocalAppDatabase::openNow(f.path(), f.clock);
            other->setNamespace("ws-1");
            f.clock->advance(1000);
            test::run(other->captureEntity("t", "w", object(R"({"v": 1})")));
        }
        QCOMPARE(db.pendingCount(), 2);
        f.clock->advance(1000);
        db.importJsonNow(object(R"({"entities": [{"entityType": "t", "entityId": "v", "payload": {}}]})"), false);
        QCOMPARE(db.pendingCount(), 3);
        f.clock->advance(1000);
        // The row "u" is written and then undone by the exception, so a count raised at the time
        // of writing must come back to 3.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.transaction([&] {
            db.captureEntityNow("t", "u", object(R"({"v": 1})"));
            throw std::runtime_error("cut");
        }));
        QCOMPARE(db.pendingCount(), 3);
        db.markClean(db.dirtyEntities());
        QCOMPARE(db.pendingCount(), 0);
    }

    // A list's own changes count from the last sync on, to the microsecond;
    // a row with none since counts as written. A new last sync is counted
    // as a connection reading every row counts it.
    void pendingCountFollowsTheLastSync()
    {
        Fixture f;
        auto &db = f.open();
        db.setNamespace("ws-1");
        const QString self = db.deviceId();
        const auto stamp = [](const char *time, const QString &device) {
            return QJsonArray{QString::fromLatin1(time), device};
        };
        // Three of these are this device's own: a at 9:00, b at 9:30 and the removal of d a
        // quarter of a millisecond after 9:50. The entry c was stamped by another device and is
        // not counted.
        const QJsonObject clock{
            {QStringLiteral("items"), QJsonObject{{QStringLiteral("a"), stamp("2025-03-01T09:00:00.000Z", self)},
                                                  {QStringLiteral("b"), stamp("2025-03-01T09:30:00.000Z", self)},
                                                  {QStringLiteral("c"), stamp("2025-03-01T09:40:00.000Z", "other")}}},
            {QStringLiteral("removed"),
             QJsonObject{{QStringLiteral("d"), stamp("2025-03-01T09:50:00.000250Z", self)}}}};
        db.captureEntityNow("t", "list", QJsonObject{{QStringLiteral("v"), 1}, {SyncMerge::clockKey, clock}});
        db.captureEntityNow("t", "plain", object(R"({"v": 1})"));
        // Before any sync: a, b and d from the list, plus the plain row.
        QCOMPARE(db.pendingCount(), 4);
        struct Step
        {
            const char *lastSync;
            int count;
        };
        // From 9:15 on there are b, d and the plain row: 3. At exactly the time of d it still
        // counts: 2. A quarter of a millisecond later the list has no change of its own left, so
        // it counts as written, in one go with the plain row: 1. Going back to 8:00 brings all 4
        // back, so the kept count must not just shrink.
        for (const Step step : {Step{"2025-03-01T09:15:00.000Z", 3}, Step{"2025-03-01T09:50:00.000250Z", 2},
                                Step{"2025-03-01T09:50:00.000500Z", 1}, Step{"2025-03-01T08:00:00.000Z", 4}}) {
            db.setWorkspaceMeta("last_sync_at", QString::fromLatin1(step.lastSync));
            QCOMPARE(db.pendingCount(), step.count);
            // A new object has no kept count and works it out from the rows. It must agree with
            // the one that adjusted its count.
            const auto fresh = LocalAppDatabase::openNow(f.path(), f.clock);
            fresh->setNamespace("ws-1");
            QCOMPARE(fresh->pendingCount(), step.count);
        }
        // Another row written a moment later is a change of its own.
        db.setWorkspaceMeta("last_sync_at", "2025-03-01T09:55:00.000Z");
        QCOMPARE(db.pendingCount(), 1);
        f.clock->advance(1000);
        test::run(db.captureEntity("t", "other", object(R"({"v": 1})")));
        QCOMPARE(db.pendingCount(), 2);
        db.markClean(db.dirtyEntities());
        QCOMPARE(db.pendingCount(), 0);
    }

    // A restore's rows go in a short piece at a time; one cut short midway
    // (the program ended) is taken back whole at the next opening, and one
    // that was done is kept. A row the program wrote again meanwhile keeps
    // that write.
    void aRestoreCutShortIsTakenBackAtTheNextOpening()
    {
        Fixture f;
        {
            auto &db = f.open();
            db.setNamespace("ws-1");
            db.captureEntityNow("t", "kept", object(R"({"v": "before"})"));
            db.captureEntityNow("t", "edited", object(R"({"v": "before"})"));
        }
        const auto before = f.db->allEntities();
        QList<LocalAppDatabase::StoredRow> rows;
        // Rows that exist already, which the restore overwrites and must be able to put back. The
        // 20,000 after them are new and must disappear again; there are that many so that the
        // writing takes several pieces.
        for (const QString id : {"kept", "edited"})
            rows.append({"t", id, R"({"v":"restored"})", "2025-03-01T11:00:00.000Z", false, true, "dev"});
        for (int i = 0; i < 20000; ++i)
            rows.append({"t", QStringLiteral("new-%1").arg(i), "{}", "2025-03-01T11:00:00.000Z", false, true, "dev"});
        const auto cutShort = [&] {
            // The exception thrown from the callback stands in for the program ending in the
            // middle of a restore.
            f.db->writeRestorePieces("r1", rows, [] { throw std::runtime_error("the program ends"); });
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cutShort());
        // The pieces before the last one were written and kept.
        QVERIFY(f.db->getEntity("t", "new-0"));
        {
            // The program writes one of the restored rows again, on its own connection.
            const auto program = LocalAppDatabase::openNow(f.path(), f.clock);
            program->setNamespace("ws-1");
            f.clock->advance(1000);
            // Now the row holds neither the restored value nor the one before it. Taking the
            // restore back must leave it, or an edit made after the restore began would be lost.
            program->captureEntityNow("t", "edited", object(R"({"v": "edited meanwhile"})"));
        }
        // The restore is taken back by the opening that follows, so the old object has to go
        // first.
        f.db.reset();
        auto &reopened = f.open();
        reopened.setNamespace("ws-1");
        QCOMPARE(reopened.getEntity("t", "kept")->payload, object(R"({"v": "before"})"));
        QCOMPARE(reopened.getEntity("t", "edited")->payload, object(R"({"v": "edited meanwhile"})"));
        QVERIFY(!reopened.getEntity("t", "new-0"));
        // Two rows, as before: not one of the 20,000 remains, not only new-0.
        QCOMPARE(reopened.allEntities().size(), before.size());
        // What was kept for taking the restore back is gone too, so a later opening cannot apply
        // it a second time.
        QCOMPARE(Inspector(f.path()).scalar("SELECT COUNT(*) FROM restore_undo").toInt(), 0);

        // Done: kept through an opening even when what it replaced was not let go yet.
        reopened.writeRestorePieces("r2", rows.mid(0, 1), {});
        // This restore ran to its end, so the opening that follows must keep its result and merely
        // clear what it had replaced.
        f.db.reset();
        auto &again = f.open();
        again.setNamespace("ws-1");
        QCOMPARE(again.getEntity("t", "kept")->payload, object(R"({"v":"restored"})"));
        QCOMPARE(Inspector(f.path()).scalar("SELECT COUNT(*) FROM restore_undo").toInt(), 0);
    }

    void deviceIdIsMadeWhenEmpty()
    {
        Fixture f;
        auto &db = f.open();
        db.setMeta("device_id", "");
        const QString made = db.deviceId();
        // A UUID without braces: 32 digits and four hyphens. The next line checks that it is
        // stored at once, or the device would get a new id at each call.
        QCOMPARE(made.size(), 36);
        QCOMPARE(db.getMeta("device_id"), std::optional<QString>(made));
    }

    void auditEventsNewestFirstAndBounded()
    {
        Fixture f;
        auto &db = f.open();
        // One transaction for all 1500 events, which spares a commit for each. The clock moves a
        // second per event, so the times differ.
        db.transaction([&] {
            for (int i = 0; i < 1500; ++i) {
                f.clock->advance(1000);
                db.addAuditEvent("sync_complete", QString::number(i), "sync", QJsonObject{{"n", i}});
            }
        });
        // Spoils the details of the newest event. It must still be listed, with empty details, and
        // not break the whole log.
        Inspector(f.path()).exec("UPDATE audit_events SET details = 'oops' WHERE entity_id = '1499'");
        const auto events = db.loadAuditEvents();
        QCOMPARE(events.size(), 1000);
        QCOMPARE(events.first().value("entityId").toString(), QStringLiteral("1499"));
        QVERIFY(events.first().value("details").toObject().isEmpty());
        // The limit of 1000 keeps the newest: events 1499 down to 500.
        QCOMPARE(events.last().value("entityId").toString(), QStringLiteral("500"));
        QCOMPARE(events.at(1).value("details").toObject(), (QJsonObject{{"n", 1498}}));
        QCOMPARE(events.at(1).value("createdAt").toString(), f.clock->now().addMilliseconds(-1000).toIso8601());
        db.setNamespace("ws");
        QVERIFY(db.loadAuditEvents().isEmpty());
    }

    void auditEventsOfOneInstantKeepTheirWrittenOrder()
    {
        // Events written within one tick of the clock come back newest first
        // all the same: the order of writing decides.
        Fixture f;
        auto &db = f.open();
        db.transaction([&] {
            for (int i = 0; i < 200; ++i)
                db.addAuditEvent("sync_complete", QString::number(i), "sync", {});
        });
        f.clock->advance(1);
        db.addAuditEvent("sales_point_updated", "last", "sales_point", {});
        const auto events = db.loadAuditEvents();
        QCOMPARE(events.size(), 201);
        QCOMPARE(events.first().value("entityId").toString(), QStringLiteral("last"));
        // Place 0 holds the event written a millisecond later. After it the 200 of equal time run
        // backwards: place 1 is number 199 and place 200 is number 0.
        for (int i = 1; i < events.size(); ++i)
            QCOMPARE(events.at(i).value("entityId").toString(), QString::number(200 - i));
    }

    void exportsTheNamespace()
    {
        Fixture f;
        auto &db = f.open();
        // Written out of order on purpose, as b2, a9 and b1. The export sorts by type and then id,
        // and it contains the deleted a9 so that a restore knows of the deletion.
        test::run(db.captureEntity("b", "2", object(R"({"x": 1})")));
        test::run(db.captureEntity("a", "9", {}, std::nullopt, true));
        test::run(db.captureEntity("b", "1", {}));
        db.addAuditEvent("backup_created", "f", "backup");
        db.addBackupHistory("abc", "local", "f.cvbackup", "/tmp/f.cvbackup", "id-1", 42);
        const QJsonObject exported = db.exportJson();
        QCOMPARE(exported.value("schemaVersion").toInt(), 2);
        QCOMPARE(exported.value("workspaceId").toString(), QStringLiteral("local"));
        QCOMPARE(exported.value("deviceId").toString(), db.deviceId());
        const QJsonArray entities = exported.value("entities").toArray();
        QStringList order;
        for (const QJsonValue &entity : entities)
            order << entity["entityType"].toString() + entity["entityId"].toString();
        QCOMPARE(order, (QStringList{"a9", "b1", "b2"}));
        QVERIFY(entities.at(0)["deleted"].toBool());
        QCOMPARE(exported.value("auditEvents").toArray().size(), 1);
    }

    void replaceImportTombstonesWhatTheExportLacks()
    {
        Fixture f;
        auto &db = f.open();
        for (const char *id : {"A", "B", "C"})
            test::run(db.captureEntity("t", id, QJsonObject{{"id", id}}));
        // Four kinds of entry: A complete but from 2020, B without a payload or time, one without
        // an id, and a bare number. The last two cannot be used and are passed over without
        // failing the import.
        const QJsonObject exported{
            {"entities",
             QJsonArray{SyncEntity{"t", "A", QJsonObject{{"id", "A"}}, at("2020-01-01T00:00:00Z"), false, false, "old"}
                            .toBackupJson(),
                        QJsonObject{{"entityType", "t"}, {"entityId", "B"}}, QJsonObject{{"entityType", "t"}}, 7}}};
        db.markClean(db.dirtyEntities());
        f.clock->advance(60000);
        const Timestamp stamp = f.clock->now();
        test::run(db.importJson(exported, true));
        const auto a = db.getEntity("t", "A");
        const auto b = db.getEntity("t", "B");
        const auto c = db.getEntity("t", "C");
        QVERIFY(!a->deleted && a->dirty);
        QCOMPARE(a->updatedAt, stamp); // a fresh time, not the exported one
        QCOMPARE(a->deviceId, db.deviceId());
        // One time for every row the import writes: never ahead of the clock.
        QVERIFY(!b->deleted && b->payload.isEmpty());
        QCOMPARE(b->updatedAt, stamp);
        QVERIFY(c->deleted && c->dirty);
        // C was not in the export, so it is marked deleted and not removed: the other devices have
        // to learn of it. Its payload is kept.
        QCOMPARE(c->payload, (QJsonObject{{"id", "C"}}));
        QCOMPARE(c->updatedAt, stamp);
        // A, B and the tombstone of C. The unusable entries have made no rows.
        QCOMPARE(db.allEntities().size(), 3);
    }

    void mergeImportTakesOnlyNewerEntities()
    {
        Fixture f;
        auto &db = f.open();
        const Timestamp localTime = f.clock->now();
        // Each asks for the same time, so the clock moves them apart by a millisecond each. That
        // is why the rows below take the stored time of a record and not localTime.
        for (const char *id : {"same", "older", "newer-same-payload", "newer"})
            test::run(db.captureEntity("t", id, QJsonObject{{"v", 1}}, localTime));
        db.markClean(db.dirtyEntities());
        const auto stored = [&](const char *id) { return *db.getEntity("t", id); };
        const auto row = [&](const char *id, Timestamp time, int value) {
            return SyncEntity{"t", id, QJsonObject{{"v", value}}, time, false, false, "other"}.toBackupJson();
        };
        const auto sameBefore = stored("same");
        f.clock->advance(1000);
        const Timestamp stamp = f.clock->now();
        // "same" has an equal time and is not taken, though its value differs. "older" is a
        // microsecond later than the row here and is. "newer-same-payload" is later, but its
        // content is equal, so nothing is written. "newer" is taken, but with the import's own
        // time instead of one a minute ahead. "new" has no row here and is added.
        test::run(db.importJson(
            QJsonObject{{"entities", QJsonArray{row("same", sameBefore.updatedAt, 2),
                                                row("older", stored("older").updatedAt.addMicroseconds(1), 2),
                                                row("newer-same-payload", stamp.addSeconds(60), 1),
                                                row("newer", stamp.addSeconds(60), 2), row("new", localTime, 2)}}},
            false));
        QCOMPARE(stored("same"), sameBefore);
        QCOMPARE(stored("older").payload, (QJsonObject{{"v", 2}}));
        QCOMPARE(stored("older").updatedAt, stamp);
        QVERIFY(!stored("newer-same-payload").dirty);
        QCOMPARE(stored("newer").updatedAt, stamp);
        QVERIFY(stored("new").dirty);
        // The three that were written: older, newer and new.
        QCOMPARE(db.dirtyEntities().size(), 3);
    }

    // Unlike a capture, an import that replaces writes rows of equal content too. They get a new
    // time and are pushed, so the restored state also wins over newer versions on other devices.
    void replaceImportOfUnchangedPayloadStillWrites()
    {
        Fixture f;
        auto &db = f.open();
        test::run(db.captureEntity("t", "A", QJsonObject{{"v", 1}}));
        db.markClean(db.dirtyEntities());
        const QJsonObject exported = db.exportJson();
        f.clock->advance(1000);
        test::run(db.importJson(exported, true));
        QVERIFY(db.getEntity("t", "A")->dirty);
        QCOMPARE(db.getEntity("t", "A")->updatedAt, f.clock->now());
    }

    void unusableImportsLeaveTheNamespaceAsItWas()
    {
        Fixture f;
        auto &db = f.open();
        for (const char *id : {"A", "B"})
            test::run(db.captureEntity("t", id, QJsonObject{{"id", id}}));
        const auto before = db.allEntities();

        // Without a list of entities, a replacing import would take each row here as missing from
        // the export and mark it deleted. It is refused before anything is written.
        CORVANE_VERIFY_THROWS(test::run(db.importJson(QJsonObject{{"schemaVersion", 2}}, true)), ArgumentError);
        CORVANE_VERIFY_THROWS(test::run(db.importJson(QJsonObject{{"entities", "A,B"}}, true)), ArgumentError);
        CORVANE_VERIFY_THROWS(LocalAppDatabase::parseExport("{\"entities\": ["), ArgumentError);
        CORVANE_VERIFY_THROWS(LocalAppDatabase::parseExport("[1, 2]"), ArgumentError);
        QCOMPARE(db.allEntities(), before);

        // A failure midway (here a trigger refuses one row) rolls the whole import back.
        QVERIFY(Inspector(f.path()).exec("CREATE TRIGGER refuse BEFORE INSERT ON sync_entities "
                                         "WHEN NEW.entity_id = 'poison' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // C comes before the row the trigger refuses, so something was already written when the
        // failure comes. Both ways of importing are tried.
        const QJsonObject poisoned{{"entities", QJsonArray{QJsonObject{{"entityType", "t"}, {"entityId", "C"}},
                                                           QJsonObject{{"entityType", "t"}, {"entityId", "poison"}}}}};
        CORVANE_VERIFY_THROWS(test::run(db.importJson(poisoned, true)), DatabaseError);
        QCOMPARE(db.allEntities(), before);
        CORVANE_VERIFY_THROWS(test::run(db.importJson(poisoned, false)), DatabaseError);
        QCOMPARE(db.allEntities(), before);
        // The connection is still usable afterwards, and its clock is the stored one.
        const Timestamp last = *Timestamp::parse(*db.getWorkspaceMeta("last_client_timestamp"));
        // The stored clock was rolled back along with the rows: it equals the time of B, the last
        // one captured.
        QCOMPARE(last, before.last().updatedAt);
        // Asks for a time long past, so the result shows the clock the object holds in memory. It
        // must have gone back as well, or the stamp would follow one from the failed import.
        test::run(db.captureEntity("t", "D", {}, at("2000-01-01T00:00:00Z")));
        QCOMPARE(db.getEntity("t", "D")->updatedAt, last.addMilliseconds(1));
        QCOMPARE(db.allEntities().size(), 3);
    }

    void adoptionInLocalOrWithoutOldRowsDoesNothing()
    {
        Fixture f;
        auto &db = f.open();
        db.addAuditEvent("a", "x", "y");
        test::run(db.captureEntity("t", "a", {}));
        // In "local" there is nothing to take over: the rows are already in the current namespace.
        QCOMPARE(db.adoptLocalNamespaces(), 0);
        QCOMPARE(db.allEntities().size(), 1);

        Fixture g;
        auto &empty = g.open();
        empty.addAuditEvent("a", "x", "y");
        empty.setNamespace("ws");
        QCOMPARE(empty.adoptLocalNamespaces(), 0);
        // The old namespace has no records, only an audit event, so nothing moves and the event
        // stays where it was written.
        QCOMPARE(Inspector(g.path()).scalar("SELECT namespace FROM audit_events"), QVariant("local"));
    }

    void adoptionMovesOldRowsIntoTheWorkspace()
    {
        Fixture f;
        auto &db = f.open();
        const Timestamp t = at("2025-01-01T00:00:00Z");
        // Stores a record with a chosen namespace, time and device. It goes in as a remote version
        // because a capture would set this device's id. It leaves the namespace switched, so
        // callers choose theirs again afterwards.
        const auto put = [&](const char *ns, const char *type, const char *id, const QByteArray &payload,
                             Timestamp time, const char *device) {
            db.setNamespace(ns);
            QVERIFY(db.mergeRemoteNow({type, id, object(payload), time, false, false, device}));
        };
        put("local", "router_profile", "r-local", R"({"workspaceId": "local", "host": "h"})", t, "d");
        put("local", "router_profile", "r-other", R"({"workspaceId": "ws-2"})", t, "d");
        put("legacy", "router_profile", "r-none", R"({"host": "h"})", t, "d");
        // "both" is a second later in legacy, so legacy wins. "tie" has equal times, and the
        // greater device id, b over a, decides for legacy too. "loses" is five seconds newer in
        // the workspace, which keeps its own version.
        put("legacy", "pref", "both", R"({"from": "legacy"})", t.addSeconds(1), "d");
        put("local", "pref", "both", R"({"from": "local"})", t, "d");
        put("legacy", "pref", "tie", R"({"from": "legacy"})", t, "b");
        put("local", "pref", "tie", R"({"from": "local"})", t, "a");
        put("local", "pref", "loses", R"({"from": "local"})", t, "d");
        put("ws-1", "pref", "loses", R"({"from": "workspace"})", t.addSeconds(5), "d");
        db.setNamespace("local");
        db.addAuditEvent("a", "x", "y");
        db.addBackupHistory("", "local", "f", "/f", "h1", 1);

        db.setNamespace("ws-1");
        // Eight old rows hold six records, for "both" and "tie" exist in both old namespaces.
        // "loses" is among the six even though the workspace's version stays.
        QCOMPARE(db.adoptLocalNamespaces(), 6);
        const auto payload = [&](const char *type, const char *id) { return db.getEntity(type, id)->payload; };
        // A router that names "local" or no workspace at all now belongs to ws-1. One that names
        // another workspace keeps that name, so it is not claimed by mistake.
        QCOMPARE(payload("router_profile", "r-local").value("workspaceId").toString(), QStringLiteral("ws-1"));
        QCOMPARE(payload("router_profile", "r-none").value("workspaceId").toString(), QStringLiteral("ws-1"));
        QCOMPARE(payload("router_profile", "r-other").value("workspaceId").toString(), QStringLiteral("ws-2"));
        QCOMPARE(payload("pref", "both").value("from").toString(), QStringLiteral("legacy"));
        QCOMPARE(payload("pref", "tie").value("from").toString(), QStringLiteral("legacy"));
        QCOMPARE(payload("pref", "loses").value("from").toString(), QStringLiteral("workspace"));
        const auto adopted = db.getEntity("pref", "both");
        QVERIFY(adopted->dirty);
        // The adopted row is to be pushed but keeps its own time. A new one would let an old
        // record win over later edits on other devices.
        QCOMPARE(adopted->updatedAt, t.addSeconds(1));
        QCOMPARE(db.loadAuditEvents().size(), 1);

        Inspector inspect(f.path());
        // Nothing stays behind, not even the rows that lost, so a second adoption has nothing left
        // to do.
        QCOMPARE(inspect.scalar("SELECT COUNT(*) FROM sync_entities WHERE namespace IN ('local', 'legacy')").toInt(),
                 0);
        QCOMPARE(inspect.scalar("SELECT namespace FROM backup_history"), QVariant("ws-1"));
    }

    void purgeIsAllOrNothing()
    {
        Fixture f;
        auto &db = f.open();
        const QString one = QStringLiteral("11111111-1111-4111-8111-111111111111");
        const QString two = QStringLiteral("22222222-2222-4222-8222-22222222222A");
        // Fills the tables and the workspace values for both workspaces, so the test can show that
        // one is emptied and the other left whole.
        for (const QString &ws : {one, two}) {
            db.setNamespace(ws);
            test::run(db.captureEntity("t", "a", {}));
            db.addAuditEvent("a", "x", "y");
            db.addBackupHistory("", "local", "f", "/f", ws, 1);
            db.setWorkspaceMeta("last_sync_at", "x");
        }
        // The good id comes first in the list. Both rows are still there afterwards, so the ids
        // are checked before the first deletion and not one by one.
        const QString message = CORVANE_VERIFY_THROWS(db.purgeDeletedWorkspaces({one, "x' OR 1=1 --"}), ArgumentError);
        QCOMPARE(message, QStringLiteral("Invalid workspace id"));
        Inspector inspect(f.path());
        // Counted on another connection, so it shows what is in the file.
        QCOMPARE(inspect.scalar("SELECT COUNT(*) FROM sync_entities").toInt(), 2);
        // An id with a line break after it is not an id: refused, not taken for one that matches nothing.
        for (const QString &bent : {one + "\n", one + "\r\n", "\n" + one})
            QCOMPARE(CORVANE_VERIFY_THROWS(db.purgeDeletedWorkspaces({bent}), ArgumentError),
                     QStringLiteral("Invalid workspace id"));

        db.purgeDeletedWorkspaces({one});
        // The remaining workspace must be the only one in each table, so this fails both if rows
        // of the purged one are left and if the other one's were deleted too.
        for (const char *table : {"sync_entities", "pending_writes", "audit_events", "backup_history"})
            QCOMPARE(inspect.column(QStringLiteral("SELECT DISTINCT namespace FROM %1").arg(table)), QVariantList{two});
        // Meta values have no namespace column, just a key that contains it, so they need deleting
        // by key. The stored clock came from the capture, not from this test directly.
        QVERIFY(!db.getMeta("workspace::" + one + "::last_sync_at"));
        QVERIFY(!db.getMeta("workspace::" + one + "::last_client_timestamp"));
        QVERIFY(db.getMeta("workspace::" + two + "::last_sync_at"));
    }

    // A record of several megabytes (a long customer list) is stored as text,
    // read back whole by every reader, and written again over itself.
    void aLargeRecordIsStoredAsTextAndReadWhole()
    {
        Fixture f;
        auto &db = f.open();
        const auto payload = [](const QString &note) {
            QString list;
            // Appends entries until the text has at least three million characters. The Arabic
            // letters take two bytes each in UTF-8, so the stored record is larger still, and
            // lengths in characters and in bytes differ.
            for (int i = 0; list.size() < 3 * 1024 * 1024; ++i)
                list += QStringLiteral("{\"customerName\":\"عميل %1\",\"comment\":\"%2\"},").arg(i).arg(note);
            return QJsonObject{{"valueType", "string"}, {"value", list}};
        };
        // The second round writes over the first with another text. The count of two shows that
        // the rows were replaced and not added.
        for (const QString &note : {QStringLiteral("أول"), QStringLiteral("ثانٍ")}) {
            test::run(db.captureEntity("preference", "big", payload(note)));
            test::run(db.captureEntity("preference", "small", QJsonObject{{"value", note}}));
            QCOMPARE(db.getEntity("preference", "big")->payload.value("value"), payload(note).value("value"));
            QCOMPARE(db.entitiesByType("preference", false).size(), 2);
            QCOMPARE(db.dirtyEntities().size(), 2);
            QCOMPARE(db.allEntities().first().payload.value("value"), payload(note).value("value"));
            QCOMPARE(db.getEntity("preference", "small")->payload.value("value"), QJsonValue(note));
            QVERIFY(db.pendingCount() > 0);
        }
        Inspector inspect(f.path());
        // Had the large payload been bound as bytes, SQLite would have stored a blob, and text
        // comparisons and searches on it would behave differently.
        QCOMPARE(inspect.column("SELECT typeof(payload) FROM sync_entities WHERE entity_type = 'preference'"),
                 (QVariantList{"text", "text"}));
        QVERIFY(inspect.scalar("SELECT payload FROM sync_entities WHERE entity_id = 'big'").toString().contains("ثانٍ"));
    }

    void hostileTextsAreStoredAsText()
    {
        Fixture f;
        auto &db = f.open();
        // In a statement put together from strings, the quote would end the text and the rest
        // would run as SQL. It is used as namespace, type, id, member name, value and device, so
        // each of these has to be bound as a value.
        const QString hostile = QStringLiteral("x'); DROP TABLE sync_entities; --");
        db.setNamespace(hostile);
        test::run(db.captureEntity(hostile, hostile, QJsonObject{{hostile, hostile}}));
        QVERIFY(test::run(db.mergeRemote({hostile, "2", {}, f.clock->now().addSeconds(60), false, false, hostile})));
        // Both rows are found, so the table still exists and the text was matched exactly as it
        // was written.
        QCOMPARE(db.allEntities().size(), 2);
        QCOMPARE(db.getEntity(hostile, "2")->deviceId, hostile);
    }
};

// Runs the tests without a graphical interface. The include after it is needed because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalAppDatabase)
#include "tst_local_app_database.moc"
