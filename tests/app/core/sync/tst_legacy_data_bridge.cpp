/*
 * Checks how LegacyDataBridge moves data between a device's preferences store, its sync database
 * and the cloud. In the usual round trip, capture turns device A's preferences into entities,
 * transfer() merges those entities into device B's database in place of a network pull, and apply
 * writes them out to B's preferences and template folder. Both devices share one manual clock and
 * one fake cloud, which are rebuilt with the devices before every test. The features' preference
 * keys are registered once, before the first test, and have to be, because which keys travel
 * depends on that registration. Some tests skip the round trip and merge handmade remote entities
 * into B, or save over a chosen base version.
 */
#include "core/clock.h"
#include "core/data/sync_key_registry.h"
#include "core/data/sync_merge.h"
#include "core/database/local_app_database.h"
#include "core/image_content.h"
#include "core/json_text.h"
#include "core/sync/legacy_data_bridge.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "support/fake_sync_cloud.h"
#include "support/hostile_images.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// One device: its preferences, documents folder and database.
struct Device
{
    // Members are initialised in the order they are declared, so preferences and directories have
    // to stay declared above bridge, which is built from them.
    explicit Device(const QString &root, std::shared_ptr<test::ManualTime> time)
        : preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
        , directories(std::make_shared<platform::RootedAppDirectories>(root))
        , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), time))
        , bridge(preferences, directories)
    {}
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::RootedAppDirectories> directories;
    std::shared_ptr<LocalAppDatabase> database;
    LegacyDataBridge bridge;

    // The last folder has to match the namespace that init() gives both databases, since the tests
    // expect images to be read and written there.
    QString templateFolder() const { return directories->documentsDir() + QStringLiteral("/voucher_templates/ws-1"); }
};

// Compact output matters because some tests compare the stored text as it is, such as "[]" for an
// empty list.
QString json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A missing preference or text that is not a JSON array gives an empty array, so a caller checking
// the size sees 0 and fails there instead of reading a bad document.
QJsonArray list(const std::optional<QString> &text)
{
    return QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array();
}

// Creates the parent folders and replaces an existing file, which the tests use to change or cut
// an image in place. The file is closed when the function returns, so the bridge can read the
// bytes straight away. Returning the path lets a call be used directly as a template's filePath.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A small PNG image (the bridge writes only images it can read) whose bytes
// differ with `tag`, kept as a text chunk.
QByteArray png(const QByteArray &tag)
{
    // The tests rely on equal tags giving equal bytes: one of them builds png("1") a second time
    // to work out the digest it expects.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    image.setText(QStringLiteral("tag"), QString::fromLatin1(tag));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs the private slots below as tests, calling init() before and cleanup() after each
// one, or each data row. What a test leaves in its devices or cloud does not reach the next one,
// but keys added to SyncKeyRegistry do.
class TestLegacyDataBridge : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both databases hold this clock, so advancing it moves time for A and B together.
    std::shared_ptr<test::ManualTime> m_time;
    // Holds the stored objects by key. Tests write to it directly to plant an asset or to cut one
    // short behind the cloud's back.
    std::shared_ptr<test::FakeCloudServer> m_server;
    // Used for A's uploads as well as B's downloads, so its lists of uploaded and downloaded
    // assets cover both devices.
    std::unique_ptr<test::FakeSyncCloud> m_cloud;
    std::unique_ptr<Device> m_a;
    std::unique_ptr<Device> m_b;

    // Moves every entity of A into B as a pull would.
    // A VIP customer list preference holding the customers `ids`.
    static QJsonObject customers(const QStringList &ids)
    {
        // The list is stored as JSON text inside the payload, not as a nested array:
        // customers({"1"}) has the value [{"customerName":"1","id":"1"}]. Reading it back
        // therefore takes list() on the value's string.
        QJsonArray out;
        for (const QString &id : ids)
            out.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("customerName"), id}});
        return QJsonObject{{QStringLiteral("valueType"), QStringLiteral("string")},
                           {QStringLiteral("value"), json(out)}};
    }

    // Copies entities one way, from A to B. Passing true brings the tombstones along; without them
    // a removal on A would not reach B.
    void transfer()
    {
        // The loop works on copies, so clearing dirty leaves A's own rows as they were. B receives
        // them clean, as data that came from elsewhere and is not waiting to be pushed.
        for (auto entity : m_a->database->allEntities(true)) {
            entity.dirty = false;
            m_b->database->mergeRemoteNow(entity);
        }
    }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    // Builds a new pair of devices, a new server and a connected cloud, so a test can pass
    // m_cloud.get() without any setup of its own.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_time = std::make_shared<test::ManualTime>();
        // The temporary folder lasts as long as the test object, so a running number keeps the
        // tests apart: the first uses /1/a and /1/b, the second /2/a and /2/b.
        static int serial = 0;
        const auto root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_a = std::make_unique<Device>(root + QStringLiteral("/a"), m_time);
        m_b = std::make_unique<Device>(root + QStringLiteral("/b"), m_time);
        // Both devices are in the same workspace, the one named in the preference keys and in
        // templateFolder().
        m_a->database->setNamespace(QStringLiteral("ws-1"));
        m_b->database->setNamespace(QStringLiteral("ws-1"));
        m_server = std::make_shared<test::FakeCloudServer>();
        m_cloud = std::make_unique<test::FakeSyncCloud>(m_server);
        SupabaseSyncSettings settings;
        settings.refreshToken = QStringLiteral("t");
        run(m_cloud->connect(settings, std::nullopt, false));
    }

    // Drops the cloud and both devices, so that init() opens its new databases with none of the
    // old ones held here.
    void cleanup()
    {
        m_cloud.reset();
        m_a.reset();
        m_b.reset();
    }

    // Sends one value of each preference type through capture, transfer and apply, then a removal.
    // The payload names the type next to the value, which is how B gets a bool, an int or a string
    // list back instead of plain text.
    void preferencesTravelByKind()
    {
        auto &prefs = *m_a->preferences;
        prefs.setBool(QStringLiteral("appearance_compact_v6_ws-1"), true);
        prefs.setInt(QStringLiteral("appearance_radius_v6_ws-1"), 12);
        prefs.setDouble(QStringLiteral("appearance_scale_v1"), 1.25);
        prefs.setStringList(QStringLiteral("voucher_printed_users_v4_ws-1_r1"),
                            {QStringLiteral("u1"), QStringLiteral("u2")});
        prefs.setString(QStringLiteral("cv_local_user_metadata_v4_ws-1_r1"), QStringLiteral("{\"a\":1}"));
        // Never captured.
        prefs.setString(QStringLiteral("voucher_custom_templates_v4_ws-1"), QStringLiteral("[]"));
        // Two of these three keys do not travel at all. The template list does, but as one
        // voucher_template entity per record, so it has no preference entity either.
        prefs.setString(QStringLiteral("cv_profiles_cache_v4_ws-1_r1"), QStringLiteral("[]"));
        prefs.setBool(QStringLiteral("cv_monitor_enabled_v1_ws-1_r1"), true);

        // A null cloud is enough here, because no template image has to be uploaded.
        run(m_a->bridge.capture(nullptr, *m_a->database));
        const auto entity =
            m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("appearance_compact_v6_ws-1"));
        QVERIFY(entity);
        QVERIFY(entity->dirty);
        // The canonical form sorts its keys, so "value" comes before "valueType" in whatever order
        // they were put in.
        QCOMPARE(canonicalJson(entity->payload), QStringLiteral("{\"value\":true,\"valueType\":\"bool\"}"));
        // Eight keys were set and five of them are captured as preferences.
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("preference")).size(), 5);
        QVERIFY(
            !m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("cv_profiles_cache_v4_ws-1_r1")));

        // Nothing changed: nothing written.
        m_a->database->markClean(m_a->database->dirtyEntities());
        // With the rows marked clean and the clock moved on, a dirty row after the next capture
        // could only come from that capture. Passing time alone must not count as a change, or
        // every pass would push everything again.
        m_time->advance(1000);
        run(m_a->bridge.capture(nullptr, *m_a->database));
        QCOMPARE(m_a->database->dirtyEntities().size(), 0);

        transfer();
        run(m_b->bridge.apply(nullptr, *m_b->database));
        // A reference to B's live store, so the checks after the second apply see the removal
        // without fetching it again.
        const auto &other = *m_b->preferences;
        QCOMPARE(other.getBool(QStringLiteral("appearance_compact_v6_ws-1")), std::optional<bool>(true));
        QCOMPARE(other.getInt(QStringLiteral("appearance_radius_v6_ws-1")), std::optional<qint64>(12));
        QCOMPARE(other.getDouble(QStringLiteral("appearance_scale_v1")), std::optional<double>(1.25));
        QCOMPARE(other.getStringList(QStringLiteral("voucher_printed_users_v4_ws-1_r1")),
                 std::optional<QStringList>({QStringLiteral("u1"), QStringLiteral("u2")}));
        QCOMPARE(other.getString(QStringLiteral("cv_local_user_metadata_v4_ws-1_r1")),
                 std::optional<QString>(QStringLiteral("{\"a\":1}")));

        // A removed preference becomes a tombstone, and the tombstone removes it there.
        prefs.remove(QStringLiteral("appearance_radius_v6_ws-1"));
        // Gives the tombstone a later time than the value B has already merged.
        m_time->advance(1000);
        run(m_a->bridge.capture(nullptr, *m_a->database));
        // The row is still found after the removal and only its deleted flag has changed. That
        // remaining row is what transfer() carries to B.
        QVERIFY(m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("appearance_radius_v6_ws-1"))
                    ->deleted);
        transfer();
        run(m_b->bridge.apply(nullptr, *m_b->database));
        QVERIFY(!other.contains(QStringLiteral("appearance_radius_v6_ws-1")));
    }

    // The merge accepts all three records, as the loop checks, so it is apply that has to keep the
    // unwanted keys out of the preferences.
    void applyWritesOnlyCapturedKeys()
    {
        // A record naming another kind of key (or the first-generation list)
        // is not written into the preferences.
        for (const auto &key :
             {QStringLiteral("cv_monitor_enabled_v1_ws-1_r1"), QStringLiteral("corvane_supabase_sync_v1"),
              QStringLiteral("voucher_custom_templates_v4_ws-1")}) {
            SyncEntity remote;
            remote.entityType = QStringLiteral("preference");
            remote.entityId = key;
            remote.payload = {{QStringLiteral("valueType"), QStringLiteral("string")},
                              {QStringLiteral("value"), QStringLiteral("x")}};
            remote.updatedAt = m_time->now();
            remote.deviceId = QStringLiteral("other");
            QVERIFY(m_b->database->mergeRemoteNow(remote));
        }
        run(m_b->bridge.apply(nullptr, *m_b->database));
        QVERIFY(!m_b->preferences->contains(QStringLiteral("cv_monitor_enabled_v1_ws-1_r1")));
        QVERIFY(!m_b->preferences->contains(QStringLiteral("corvane_supabase_sync_v1")));
        // This key is written, but from the voucher_template entities and not from the record's
        // "x". B has no such entities, so the list comes out empty.
        QCOMPARE(m_b->preferences->getString(QStringLiteral("voucher_custom_templates_v4_ws-1")),
                 std::optional<QString>(QStringLiteral("[]")));
    }

    void printLogsV3LoseFilePaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("captured");
        QTest::newRow("list") << QStringLiteral("[{\"filePath\":\"C:/x.pdf\",\"n\":1},7]")
                              << QStringLiteral("[{\"n\":1},7]");
        QTest::newRow("not json") << QStringLiteral("not json") << QStringLiteral("not json");
    }
    // Only the v3 key is rewritten on capture. In the first row the object loses filePath and
    // keeps n, while the bare 7 is not an object and passes through. Text that is not JSON is
    // captured unchanged, and the v4 key keeps the same stored text in both rows, paths included.
    void printLogsV3LoseFilePaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, captured);
        m_a->preferences->setString(QStringLiteral("voucher_print_logs_v3"), stored);
        m_a->preferences->setString(QStringLiteral("voucher_print_logs_v4_ws-1_r1"), stored);
        run(m_a->bridge.capture(nullptr, *m_a->database));
        const auto v3 = m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("voucher_print_logs_v3"));
        QCOMPARE(v3->payload.value(QStringLiteral("value")).toString(), captured);
        const auto v4 =
            m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("voucher_print_logs_v4_ws-1_r1"));
        QCOMPARE(v4->payload.value(QStringLiteral("value")).toString(), stored);
    }

    void firstGenerationVip()
    {
        auto &prefs = *m_a->preferences;
        // Only the first item becomes an entity, and its number id 7 turns into the entity id "7".
        // The object without an id and the bare 3 are skipped, which is why one customer is
        // expected.
        prefs.setString(QStringLiteral("vip_customers_v1"),
                        json({QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("A")}},
                              QJsonObject{{QStringLiteral("name"), QStringLiteral("no id")}}, 3}));
        prefs.setString(QStringLiteral("vip_message_pre_expiry"), QStringLiteral("soon"));
        run(m_a->bridge.capture(nullptr, *m_a->database));
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("vip_customer"), false).size(), 1);
        QVERIFY(m_a->database->getEntity(QStringLiteral("vip_customer"), QStringLiteral("7")));

        // Only the pre-expiry message left: every customer is tombstoned.
        prefs.remove(QStringLiteral("vip_customers_v1"));
        m_time->advance(1000);
        run(m_a->bridge.capture(nullptr, *m_a->database));
        // Passing false leaves the tombstones out, so the count falls from 1 to 0 although the row
        // itself remains.
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("vip_customer"), false).size(), 0);
        const auto messages = m_a->database->getEntity(QStringLiteral("vip_settings"), QStringLiteral("messages"));
        QCOMPARE(messages->payload.value(QStringLiteral("preExpiryMessage")).toString(), QStringLiteral("soon"));
        // Holds both for a field that is absent and for one stored empty, since a null and an
        // empty QString compare equal.
        QCOMPARE(messages->payload.value(QStringLiteral("expiryMessage")).toString(), QString());

        transfer();
        run(m_b->bridge.apply(nullptr, *m_b->database));
        // B gets an empty list and not a missing key, because the customer it received is a
        // tombstone.
        QCOMPARE(m_b->preferences->getString(QStringLiteral("vip_customers_v1")),
                 std::optional<QString>(QStringLiteral("[]")));
        QCOMPARE(m_b->preferences->getString(QStringLiteral("vip_message_pre_expiry")),
                 std::optional<QString>(QStringLiteral("soon")));
    }

    // A feature that registers its keys gets them carried, as a preference, a
    // record list and a router-scoped key, with nothing in the bridge naming them.
    void aFeatureRegistersItsOwnKeys()
    {
        // Asked before the registration, to show that the answers below come from the registry
        // entry and not from a rule built into the bridge.
        QVERIFY(!LegacyDataBridge::isRuntimeKey(QStringLiteral("notes_color_v1")));
        SyncedPreferences notes;
        notes.owner = QStringLiteral("notes");
        notes.runtimePrefixes = {QStringLiteral("notes_")};
        notes.routerScopedPrefixes = {QStringLiteral("notes_pinned_v1_")};
        // Names the preference key that holds the list and the entity type given to its records.
        // The key also starts with the runtime prefix "notes_", but being a record list keeps it
        // from being captured as a single preference as well.
        notes.recordLists = {SyncedRecordList{QStringLiteral("notes_list_v1"), QStringLiteral("note"), {}, {}, {}}};
        // The registration stays in place for the tests that run after this one, so its prefix
        // must not match a key they use.
        SyncKeyRegistry::add(notes);
        QVERIFY(LegacyDataBridge::isCapturedKey(QStringLiteral("notes_color_v1")));
        QVERIFY(!LegacyDataBridge::isCapturedKey(QStringLiteral("notes_list_v1")));

        auto &prefs = *m_a->preferences;
        prefs.setString(QStringLiteral("notes_color_v1"), QStringLiteral("red"));
        prefs.setString(QStringLiteral("notes_list_v1"),
                        json({QJsonObject{{QStringLiteral("id"), QStringLiteral("n1")}},
                              QJsonObject{{QStringLiteral("id"), QStringLiteral("n2")}}}));
        run(m_a->bridge.capture(nullptr, *m_a->database));
        // The list of two records becomes two entities of type "note", and the next check makes
        // sure the whole list was not stored a second time as a preference.
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("note"), false).size(), 2);
        QVERIFY(!m_a->database->getEntity(QStringLiteral("preference"), QStringLiteral("notes_list_v1")));
        transfer();
        run(m_b->bridge.apply(nullptr, *m_b->database));
        QCOMPARE(m_b->preferences->getString(QStringLiteral("notes_color_v1")),
                 std::optional<QString>(QStringLiteral("red")));
        QCOMPARE(list(m_b->preferences->getString(QStringLiteral("notes_list_v1"))).size(), 2);

        prefs.setString(QStringLiteral("notes_pinned_v1_local_r1"), QStringLiteral("[1]"));
        // Only the router-scoped key has "local" in its name, so one key moves:
        // notes_pinned_v1_local_r1 becomes notes_pinned_v1_ws-9_r1. The colour and the list carry
        // no scope and are not counted.
        QCOMPARE(m_a->bridge.adoptLocalRuntimeScope(QStringLiteral("ws-9")), 1);
        QVERIFY(prefs.contains(QStringLiteral("notes_pinned_v1_ws-9_r1")));
        m_a->bridge.clearRuntimeState();
        QVERIFY(!prefs.contains(QStringLiteral("notes_color_v1")));
        QVERIFY(!prefs.contains(QStringLiteral("notes_pinned_v1_ws-9_r1")));
    }

    // A list saved here from no list at all, after a merge brought the first
    // one: a list of its own, merged with the one that arrived (whose
    // customers it never saw, so it removes none of them).
    void aListSavedWithoutABaseKeepsTheArrivedOne()
    {
        const QString key = QStringLiteral("vip_customers_v2_ws-1_r1");
        m_a->database->captureEntityNow(QStringLiteral("preference"), key, customers({"1"}), m_time->now());
        transfer();
        m_time->advance(1000);
        // B already holds customer 1 and now saves a list with only customer 2. If the stored list
        // were taken as the base, the missing customer 1 would look like a deletion. With no base
        // there is nothing to have deleted it from, so both stay.
        m_b->database->captureOverBase(QStringLiteral("preference"), key, customers({"2"}), std::nullopt, m_time->now(),
                                       nullptr);
        const auto stored = m_b->database->getEntity(QStringLiteral("preference"), key);
        QVERIFY(stored);
        QStringList ids;
        for (const QJsonValue &value : list(stored->payload.value(QStringLiteral("value")).toString()))
            ids.append(value[QStringLiteral("id")].toString());
        // Sorted because the test is about which customers survive, not their order in the merged
        // list.
        ids.sort();
        QCOMPARE(ids, (QStringList{"1", "2"}));
    }

    // A save made during a merge over a version stamped by a clock that ran
    // ahead: the version's future times are brought back to now (never
    // stored past now and the small skew), and a save that changes nothing
    // once they are writes nothing (stamped again, it would be pushed).
    void aSaveOverAVersionFromTheFutureBringsItsTimesBack()
    {
        const QString type = QStringLiteral("preference");
        const QString key = QStringLiteral("vip_customers_v2_ws-1_r1");
        m_a->database->captureEntityNow(type, key, customers({"1"}), m_time->now());
        transfer();
        const auto stored = m_b->database->getEntity(type, key);
        QVERIFY(stored);
        // The version the save was made from: every time two hours ahead.
        const Timestamp ahead = m_time->now().addSeconds(2 * 3600);
        SyncEntity base = *stored;
        base.updatedAt = ahead;
        // The payload is stamped by the key's merge rule first, so that it has times to change. A
        // limit of 0 milliseconds then makes each of them count as too late, and each is replaced
        // with the future time.
        base.payload = SyncMerge::withTimesNotAfter(SyncMerge::stamp(*SyncKeyRegistry::mergeRuleFor(type, key),
                                                                     stored->payload, stored, ahead, stored->deviceId),
                                                    Timestamp::fromMilliseconds(0), ahead, nullptr);
        m_time->advance(1000);

        // The list has the same single customer as the base and the stored row, so once the future
        // times are brought back nothing differs. The row has to keep its old time and device id
        // and stay out of the pending count.
        m_b->database->captureOverBase(type, key, customers({"1"}), base, m_time->now(), nullptr);
        const auto same = m_b->database->getEntity(type, key);
        QCOMPARE(same->updatedAt, stored->updatedAt);
        QCOMPARE(same->deviceId, stored->deviceId);
        QCOMPARE(m_b->database->pendingCount(), 0);

        // Adding customer 2 is a real change, so this save has to be written and marked dirty. The
        // base still has its future times, and they must not be carried into the new row.
        m_b->database->captureOverBase(type, key, customers({"1", "2"}), base, m_time->now(), nullptr);
        const auto saved = m_b->database->getEntity(type, key);
        QVERIFY(saved->dirty);
        QCOMPARE(list(saved->payload.value(QStringLiteral("value")).toString()).size(), 2);
        bool fromTheFuture = false;
        // Only the flag is wanted and the returned payload is dropped. The flag would be set by
        // any time in the saved payload later than now plus the allowed skew.
        SyncMerge::withTimesNotAfter(saved->payload, m_time->now().addMilliseconds(LocalAppDatabase::allowedSkewMs),
                                     m_time->now(), &fromTheFuture);
        QVERIFY2(!fromTheFuture, qPrintable(canonicalJson(saved->payload)));
        // Written with a negated less-than so that a time exactly at the limit still passes.
        QVERIFY(!(m_time->now().addMilliseconds(LocalAppDatabase::allowedSkewMs) < saved->updatedAt));
    }

    // Follows one image from A's folder to the cloud and into B's folder, counting transfers to
    // show that unchanged bytes are neither uploaded nor downloaded twice.
    void templateImagesTravelOnce()
    {
        const auto image = writeFile(m_a->templateFolder() + QStringLiteral("/bg.PNG"), png("1"));
        m_a->preferences->setString(
            QStringLiteral("voucher_custom_templates_v4_ws-1"),
            json({QJsonObject{{QStringLiteral("id"), QStringLiteral("t1")}, {QStringLiteral("filePath"), image}}}));
        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        // The asset is named after the template id with the extension in lower case, so bg.PNG of
        // template t1 becomes templates/t1.png.
        QCOMPARE(m_cloud->uploadedAssets, QStringList{QStringLiteral("templates/t1.png")});
        QCOMPARE(m_cloud->uploadedContentTypes, QStringList{QStringLiteral("image/png")});
        auto entity = m_a->database->getEntity(QStringLiteral("voucher_template"), QStringLiteral("t1"));
        // The path means something only on this device, so it stays out of the payload. The digest
        // goes with the record instead and lets another device check what it downloads.
        QVERIFY(!entity->payload.contains(QStringLiteral("filePath")));
        QCOMPARE(entity->payload.value(QStringLiteral("assetSha256")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(png("1"), QCryptographicHash::Sha256).toHex()));

        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        // The bytes are unchanged, so the second capture adds no upload. After the file is
        // rewritten under the same path the count becomes 2, so it is the content that decides and
        // not the path.
        QCOMPARE(m_cloud->uploadedAssets.size(), 1);
        writeFile(image, png("2"));
        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        QCOMPARE(m_cloud->uploadedAssets.size(), 2);

        // The other device downloads the image once into its own folder.
        transfer();
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        const auto applied = list(m_b->preferences->getString(QStringLiteral("voucher_custom_templates_v4_ws-1")));
        QCOMPARE(applied.size(), 1);
        const auto local = applied.at(0).toObject().value(QStringLiteral("filePath")).toString();
        // B's file takes its name from the template id too, and the name bg.PNG on A plays no
        // part.
        QCOMPARE(local, m_b->templateFolder() + QStringLiteral("/t1.png"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png("2"));
        QVERIFY(applied.at(0).toObject().contains(QStringLiteral("cloudAssetPath")));
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        // Still one download after two passes, since the file B already has matches the digest in
        // the record.
        QCOMPARE(m_cloud->downloadedAssets.size(), 1);
    }

    void templateImagesMustMatchTheirDigest()
    {
        const QByteArray whole = png(QByteArray(1000, 'i'));
        const auto image = writeFile(m_a->templateFolder() + QStringLiteral("/bg.png"), whole);
        m_a->preferences->setString(
            QStringLiteral("voucher_custom_templates_v4_ws-1"),
            json({QJsonObject{{QStringLiteral("id"), QStringLiteral("t1")}, {QStringLiteral("filePath"), image}}}));
        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        transfer();
        const auto cloudPath = m_a->database->getEntity(QStringLiteral("voucher_template"), QStringLiteral("t1"))
                                   ->payload.value(QStringLiteral("cloudAssetPath"))
                                   .toString();
        // The server keys its objects by this prefix followed by the asset path, so the test needs
        // the full key to replace the stored bytes.
        const auto key = QStringLiteral("corvane-files/") + cloudPath;
        QVERIFY(m_server->objects.contains(key));
        const auto local = m_b->templateFolder() + QStringLiteral("/t1.png");
        // Reads the preference again on each call, so the same lambda serves after every apply.
        const auto appliedPath = [&] {
            const auto applied = list(m_b->preferences->getString(QStringLiteral("voucher_custom_templates_v4_ws-1")));
            return applied.at(0).toObject().value(QStringLiteral("filePath")).toString();
        };
        // Gives empty bytes when the file cannot be opened, which makes the comparison fail with a
        // clear difference.
        const auto localBytes = [&] {
            QFile file(local);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        // A download cut short is not written as the image.
        m_server->objects.insert(key, whole.left(10));
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        QVERIFY(!QFileInfo::exists(local));
        // The template is still listed, only without a path, so a failed download costs the image
        // for now and not the record. The next apply tries again and succeeds.
        QVERIFY(appliedPath().isEmpty());

        m_server->objects.insert(key, whole);
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        QCOMPARE(appliedPath(), local);
        QCOMPARE(localBytes(), whole);

        // A stored image that no longer matches (an earlier cut, a damaged
        // disk) is fetched again.
        writeFile(local, whole.left(10));
        // The count is compared with its value here, so the check does not depend on how the
        // earlier attempts were counted.
        const auto downloads = m_cloud->downloadedAssets.size();
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        QCOMPARE(m_cloud->downloadedAssets.size(), downloads + 1);
        QCOMPARE(localBytes(), whole);
        // Once the file is whole again, a further pass downloads nothing, so the repair does not
        // repeat itself.
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        QCOMPARE(m_cloud->downloadedAssets.size(), downloads + 1);
    }

    // A template may be tombstoned only when the list was read and the template is really gone
    // from it. A pass that ends early or a list that cannot be parsed says nothing about the
    // templates it did not reach.
    void failedTemplatePassKeepsListedTemplates()
    {
        const auto image = writeFile(m_a->templateFolder() + QStringLiteral("/a.png"), png("a"));
        // The image sits on the middle record, so that a failed upload stops the pass with one
        // template done and one not yet visited.
        const auto templates =
            json({QJsonObject{{QStringLiteral("id"), QStringLiteral("t1")}},
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("t2")}, {QStringLiteral("filePath"), image}},
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("t3")}}});
        m_a->preferences->setString(QStringLiteral("voucher_custom_templates_v4_ws-1"), templates);
        run(m_a->bridge.capture(nullptr, *m_a->database));
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("voucher_template"), false).size(), 3);

        // The upload of t2 fails: the pass stops there, and t3, still listed, stays live.
        m_cloud->failUpload = true;
        m_time->advance(1000);
        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("voucher_template"), false).size(), 3);

        // An unreadable list tombstones nothing either; an empty one does.
        m_a->preferences->setString(QStringLiteral("voucher_custom_templates_v4_ws-1"), QStringLiteral("{broken"));
        run(m_a->bridge.capture(nullptr, *m_a->database));
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("voucher_template"), false).size(), 3);
        // The same count of live templates goes from 3 to 0 here, because "[]" is a readable list
        // that says there are none.
        m_a->preferences->setString(QStringLiteral("voucher_custom_templates_v4_ws-1"), QStringLiteral("[]"));
        run(m_a->bridge.capture(nullptr, *m_a->database));
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("voucher_template"), false).size(), 0);
    }

    // Merges records whose id or filePath points out of the template folder and checks what apply
    // writes. Both records have to stay in the list, so a refused image does not drop its
    // template.
    void hostileTemplateRecordsStayInTheirFolder()
    {
        // The object does exist in the cloud, so the first record is left without a file because
        // of its id and not because the download finds nothing.
        m_server->objects.insert(QStringLiteral("corvane-files/evil.png"), png("evil"));
        const auto secret = writeFile(m_dir.path() + QStringLiteral("/secret.txt"), "secret");
        const QList<QPair<QString, QString>> records{
            {QStringLiteral("../../escape"), QStringLiteral("evil.png")},
            {QStringLiteral("ok"), QStringLiteral("evil.png")},
        };
        for (const auto &[id, cloudPath] : records) {
            SyncEntity remote;
            remote.entityType = QStringLiteral("voucher_template");
            remote.entityId = id;
            remote.payload = {{QStringLiteral("id"), id},
                              {QStringLiteral("cloudAssetPath"), cloudPath},
                              {QStringLiteral("filePath"), secret}};
            remote.updatedAt = m_time->now();
            remote.deviceId = QStringLiteral("other");
            QVERIFY(m_b->database->mergeRemoteNow(remote));
        }
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        const auto applied = list(m_b->preferences->getString(QStringLiteral("voucher_custom_templates_v4_ws-1")));
        QCOMPARE(applied.size(), 2);
        for (const auto &item : applied) {
            const auto filePath = item.toObject().value(QStringLiteral("filePath")).toString();
            QVERIFY2(filePath != secret, "a path from the cloud must not reach the template list");
            // An empty path means that the template has no image on this device, which is allowed.
            // Any other path has to lie in this workspace's folder.
            if (!filePath.isEmpty())
                QVERIFY(filePath.startsWith(m_b->templateFolder() + QLatin1Char('/')));
        }
        // Joined to documents/voucher_templates/ws-1, the id ../../escape would end up here, two
        // levels up. The next check covers one level up.
        QVERIFY(!QFileInfo::exists(m_b->directories->documentsDir() + QStringLiteral("/escape.png")));
        QVERIFY(!QFileInfo::exists(m_b->directories->documentsDir() + QStringLiteral("/voucher_templates/escape.png")));
        // Shows that the ordinary id did get its image, so the checks above do not pass merely
        // because nothing was downloaded.
        QVERIFY(QFileInfo::exists(m_b->templateFolder() + QStringLiteral("/ok.png")));
    }

    // A stored template record is a preference anyone with the file can
    // change: capture reads only files inside this workspace's own folder.
    void captureReadsOnlyThisWorkspacesFolder()
    {
        const QString docs = m_a->directories->documentsDir();
        // These files are real PNG images, so a refusal has to come from where they are and not
        // from what they contain.
        const auto outside = writeFile(m_dir.path() + QStringLiteral("/passwd"), png("outside"));
        const auto otherWorkspace = writeFile(docs + QStringLiteral("/voucher_templates/ws-2/x.png"), png("ws-2"));
        const auto pdfFolder = writeFile(docs + QStringLiteral("/voucher_pdfs/ws-1/x.png"), png("pdf"));
        const auto inside = writeFile(m_a->templateFolder() + QStringLiteral("/in.png"), png("in"));
        // The link's own path is inside the folder and only its target is not, so the path has to
        // be resolved before it is judged.
        QVERIFY(QFile::link(outside, m_a->templateFolder() + QStringLiteral("/link.png")));
        // Covers absolute and relative paths, another workspace, another documents folder, a link
        // and a folder in place of a file. The path with /../ws-2/ begins with the text of the
        // right folder, so comparing the start of the unresolved string would let it through.
        const QStringList hostile{
            outside,
            QStringLiteral("/etc/passwd"),
            otherWorkspace,
            m_a->templateFolder() + QStringLiteral("/../ws-2/x.png"),
            QStringLiteral("voucher_templates/ws-2/x.png"),
            QStringLiteral("voucher_templates/ws-1/../../../passwd"),
            pdfFolder,
            m_a->templateFolder() + QStringLiteral("/link.png"),
            m_a->templateFolder(),
        };
        QJsonArray records;
        // Gives the nine refused paths the ids h0 to h8, each different, so that every one gets an
        // entity of its own.
        for (int i = 0; i < hostile.size(); ++i)
            records.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("h%1").arg(i)},
                                       {QStringLiteral("filePath"), hostile.at(i)}});
        records.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("ok")}, {QStringLiteral("filePath"), inside}});
        // A relative path is read from the documents folder, so this is the same file as in the
        // record above. It is uploaded a second time because assets are named by template id.
        records.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("rel")},
                                   {QStringLiteral("filePath"), QStringLiteral("voucher_templates/ws-1/in.png")}});
        m_a->preferences->setString(QStringLiteral("voucher_custom_templates_v4_ws-1"), json(records));
        run(m_a->bridge.capture(m_cloud.get(), *m_a->database));
        QCOMPARE(m_cloud->uploadedAssets,
                 (QStringList{QStringLiteral("templates/ok.png"), QStringLiteral("templates/rel.png")}));
        // Every record is still captured, the refused ones without an image.
        QCOMPARE(m_a->database->entitiesByType(QStringLiteral("voucher_template"), false).size(), hostile.size() + 2);
    }

    // What arrives from the cloud is written only when it is a PNG, JPEG or
    // WebP image by its content, whatever its name, that this device reads
    // whole: a cut download or a JPEG of endless scans is refused.
    void downloadsOnlyImagesOfTheShownFormats()
    {
        const QByteArray jpeg = test::encodedImage(QSize(60, 40), "jpeg");
        const QByteArray webp = test::encodedImage(QSize(60, 40), "webp");
        // The names and contents are mismatched on purpose: jpeg.png holds a JPEG and is accepted,
        // while svg.png and gif.png are refused in spite of their names. The scan case uses one
        // scan more than the limit, the smallest count that must be refused. QByteArrayLiteral
        // takes the length from the literal, so the zero bytes inside do not end the data.
        const QList<QPair<QString, QByteArray>> assets{
            {QStringLiteral("svg.png"), QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
            {QStringLiteral("gif.png"), QByteArrayLiteral("GIF89a\x01\x00\x01\x00")},
            {QStringLiteral("text.jpg"), QByteArrayLiteral("hello")},
            {QStringLiteral("jpeg.png"), jpeg},
            {QStringLiteral("webp.webp"), webp},
            {QStringLiteral("cutjpeg.jpg"), QByteArrayLiteral("\xff\xd8\xff\xe0rest")},
            {QStringLiteral("cutwebp.webp"), webp.left(webp.size() / 2)},
            {QStringLiteral("headwebp.webp"), QByteArrayLiteral("RIFF\x10\x00\x00\x00WEBPVP8 ")},
            {QStringLiteral("scans.jpg"), test::manyScanJpeg(ImageContent::maxJpegScans + 1, QSize(60, 40))},
        };
        for (const auto &[name, bytes] : assets) {
            m_server->objects.insert(QStringLiteral("corvane-files/") + name, bytes);
            SyncEntity remote;
            remote.entityType = QStringLiteral("voucher_template");
            // The name without its extension is the template id, and it differs for each asset, so
            // no record replaces another and the file written shows which asset it came from.
            remote.entityId = QFileInfo(name).baseName();
            remote.payload = {{QStringLiteral("id"), remote.entityId}, {QStringLiteral("cloudAssetPath"), name}};
            remote.updatedAt = m_time->now();
            remote.deviceId = QStringLiteral("other");
            QVERIFY(m_b->database->mergeRemoteNow(remote));
        }
        run(m_b->bridge.apply(m_cloud.get(), *m_b->database));
        // Sorting by name gives the comparison a fixed order, and listing the whole folder also
        // catches files written under a name nobody expected.
        QStringList written = QDir(m_b->templateFolder()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written, (QStringList{QStringLiteral("jpeg.png"), QStringLiteral("webp.webp")}));
    }

    // An id becomes a file name, so it must be usable as one on Windows too. Device names count in
    // any case and with an extension, as nul.txt shows, but only as the whole name: "console"
    // merely starts with CON and is accepted. The trailing line feed has its own row because a
    // pattern ending in $ can match just before it.
    void templateIdsNameOneFileOfTheirOwn_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QStringLiteral("t-1_a.b") << true;
        QTest::newRow("device-like but longer") << QStringLiteral("console") << true;
        QTest::newRow("trailing line feed") << QStringLiteral("t1\n") << false;
        QTest::newRow("inner line feed") << QStringLiteral("t1\nx") << false;
        QTest::newRow("parent") << QStringLiteral("a..b") << false;
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << false;
        QTest::newRow("separator") << QStringLiteral("a/b") << false;
        QTest::newRow("device") << QStringLiteral("CON") << false;
        QTest::newRow("device, lower case, extension") << QStringLiteral("nul.txt") << false;
        QTest::newRow("numbered device") << QStringLiteral("com1") << false;
        QTest::newRow("printer port") << QStringLiteral("LPT9.png") << false;
    }

    void templateIdsNameOneFileOfTheirOwn()
    {
        QFETCH(QString, id);
        QFETCH(bool, safe);
        QCOMPARE(LegacyDataBridge::isSafeFileId(id), safe);
    }

    // Adopting renames keys from the "local" scope to a workspace, and clearing then removes the
    // runtime keys. Both have to leave keys of other kinds alone.
    void adoptAndClearScopes()
    {
        auto &prefs = *m_a->preferences;
        prefs.setString(QStringLiteral("appearance_theme_v6_local"), QStringLiteral("dark"));
        prefs.setString(QStringLiteral("vip_customers_v2_local_r9"), QStringLiteral("[1]"));
        prefs.setInt(QStringLiteral("appearance_accent_v6_local"), 3);
        prefs.setInt(QStringLiteral("appearance_accent_v6_ws-1"), 5); // exists: both stay
        prefs.setBool(QStringLiteral("cv_monitor_enabled_v1_ws-1_r1"), true);
        // A scope of nothing but spaces is refused and moves no key, otherwise keys would be
        // renamed to a blank workspace.
        QCOMPARE(m_a->bridge.adoptLocalRuntimeScope(QStringLiteral("  ")), 0);
        // Three keys have the local scope and two of them move. The accent stays because its ws-1
        // key already exists, and a value the workspace already has must not be overwritten.
        QCOMPARE(m_a->bridge.adoptLocalRuntimeScope(QStringLiteral("ws-1")), 2);
        QCOMPARE(prefs.getString(QStringLiteral("appearance_theme_v6_ws-1")),
                 std::optional<QString>(QStringLiteral("dark")));
        QVERIFY(!prefs.contains(QStringLiteral("appearance_theme_v6_local")));
        // The scope is replaced in the middle of the key and the router part after it is kept, so
        // _local_r9 becomes _ws-1_r9.
        QCOMPARE(prefs.getString(QStringLiteral("vip_customers_v2_ws-1_r9")),
                 std::optional<QString>(QStringLiteral("[1]")));
        QCOMPARE(prefs.getInt(QStringLiteral("appearance_accent_v6_local")), std::optional<qint64>(3));
        QCOMPARE(prefs.getInt(QStringLiteral("appearance_accent_v6_ws-1")), std::optional<qint64>(5));

        m_a->bridge.clearRuntimeState();
        // Clearing takes the adopted keys, the accent left in the local scope and the one in ws-1.
        // The monitor setting is not a runtime key and is the only one that remains.
        QCOMPARE(prefs.keys(), QStringList{QStringLiteral("cv_monitor_enabled_v1_ws-1_r1")});
    }
};

// The guiless main runs without a window system, which is enough because QImage needs no GUI
// application. The include after it brings in the generated meta-object code, needed here because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLegacyDataBridge)
#include "tst_legacy_data_bridge.moc"
