/*
 * Exercises a store that keeps cached profiles and per-user fields as JSON text in a preferences
 * store, under keys made from a version prefix and a connection scope. The tests write through the
 * store and read back, or plant raw text under a key first to imitate older or damaged data.
 * Change signals are counted with a spy, and time comes from a manual clock. Each test builds its
 * own platform and store, so the checks don't depend on the order they run in.
 */
#include "core/data/app_data_events.h"
#include "core/data/local_metadata_store.h"
#include "core/timestamp.h"
#include "platform/preferences_store.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace corvane;

namespace {

// The transport is the one part a caller can vary, so two profiles made here differ in nothing
// else.
ConnectionProfile profile(RouterOsTransport transport = RouterOsTransport::rest)
{
    return ConnectionProfile(QStringLiteral("10.0.0.1"), 8080, QStringLiteral("admin"), QStringLiteral("secret"),
                             std::nullopt, RouterOsGeneration::v7, transport);
}

// URL-safe Base64 without padding, the same form the store's scopes and older keys use, so tests
// can work out keys independently.
QString b64(const char *text)
{
    return QString::fromLatin1(
        QByteArray(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct Fixture
{
    test::FakePlatform platform;
    std::shared_ptr<platform::PreferencesStore> prefs = platform.get<platform::PreferencesStore>();
    AppDataEvents events;
    // The program's time, a day apart from this computer's.
    std::shared_ptr<test::ManualTime> time =
        std::make_shared<test::ManualTime>(Timestamp::nowUtc().addMilliseconds(-24ll * 3600 * 1000));
    // Must stay the last member: members are initialised in declaration order, and the store takes
    // prefs, the address of events and time.
    LocalMetadataStore store{prefs, &events, QStringLiteral("ws-1"), time};
};

} // namespace

class TestLocalMetadataStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scopeSeparatesTransports()
    {
        Fixture f;
        // The scope is the workspace, an underscore and the encoded connection fields. The
        // password is not among them.
        QCOMPARE(f.store.connectionScope(profile()), "ws-1_" + b64("v7|rest|false|10.0.0.1|8080|admin"));
        QVERIFY(f.store.connectionScope(profile(RouterOsTransport::api)) != f.store.connectionScope(profile()));

        test::run(f.store.saveProfilesCache(profile(), {QJsonObject{{"name", "1GB"}}}));
        QCOMPARE(test::run(f.store.loadProfilesCache(profile())).size(), 1);
        QVERIFY(test::run(f.store.loadProfilesCache(profile(RouterOsTransport::api))).isEmpty());
        // Reads the raw entry, because loadProfilesCache hands back the items without their
        // savedAt stamp.
        const auto saved =
            QJsonDocument::fromJson(
                f.prefs->getString("cv_profiles_cache_v4_" + f.store.connectionScope(profile()))->toUtf8())
                .object();
        // Stamped by the program's clock, in local time.
        QCOMPARE(saved.value("savedAt").toString(), f.time->now().toLocal().toIso8601());
        // A trailing Z would mark the time as UTC.
        QVERIFY(!saved.value("savedAt").toString().endsWith('Z'));
    }

    void migratesEarlierKeysOnce()
    {
        Fixture f;
        // Older keys encode fewer fields, with no transport among them, so this differs from the
        // current scope.
        const QString v2 = b64("v7|10.0.0.1|8080|admin");
        // Both older versions hold the same user with different names, which shows that v3 is
        // preferred to v2.
        f.prefs->setString("cv_local_user_metadata_v3_ws-1_" + v2, R"({"u1": {"customerName": "v3"}})");
        f.prefs->setString("cv_local_user_metadata_v2_" + v2, R"({"u1": {"customerName": "v2"}})");
        // The bare 5 is not an object and must be dropped during migration, leaving one item.
        f.prefs->setString("cv_profiles_cache_v2_" + v2, R"({"items": [{"name": "old"}, 5]})");

        QCOMPARE(test::run(f.store.loadUserMetadata(profile(), "u1")).value("customerName").toString(),
                 QStringLiteral("v3"));
        const QString v4 = "cv_local_user_metadata_v4_" + f.store.connectionScope(profile());
        QVERIFY(f.prefs->contains(v4));
        QVERIFY(f.prefs->contains("cv_local_user_metadata_v3_ws-1_" + v2));
        // With v3 gone and v2 still present, reading v3 again proves that the value now comes from
        // the migrated v4 entry.
        f.prefs->remove("cv_local_user_metadata_v3_ws-1_" + v2);
        QCOMPARE(test::run(f.store.loadUserMetadata(profile(), "u1")).value("customerName").toString(),
                 QStringLiteral("v3"));

        const auto items = test::run(f.store.loadProfilesCache(profile()));
        QCOMPARE(items, (QList<QJsonObject>{QJsonObject{{"name", "old"}}}));

        // An existing but empty current entry stops the migration.
        Fixture g;
        g.prefs->setString("cv_local_user_metadata_v4_" + g.store.connectionScope(profile()), QString());
        // If the store wrongly fell back to older keys, u1 would show up in the result.
        g.prefs->setString("cv_local_user_metadata_v2_" + v2, R"({"u1": {"customerName": "v2"}})");
        QVERIFY(test::run(g.store.loadAllUserMetadata(profile())).isEmpty());
    }

    void badStoredDataReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("array") << "[1, 2]";
        QTest::newRow("garbage") << "{oops";
        // One text serves both readers: items is not a list for the profile cache, and neither
        // value is an object of user fields.
        QTest::newRow("items not a list") << R"({"items": 5, "u": [1]})";
    }
    void badStoredDataReadsEmpty()
    {
        QFETCH(QString, stored);
        Fixture f;
        f.prefs->setString("cv_profiles_cache_v4_" + f.store.connectionScope(profile()), stored);
        f.prefs->setString("cv_local_user_metadata_v4_" + f.store.connectionScope(profile()), stored);
        QVERIFY(test::run(f.store.loadProfilesCache(profile())).isEmpty());
        // Users may still be listed after a bad read, as long as their fields are empty.
        const auto all = test::run(f.store.loadAllUserMetadata(profile()));
        for (const QJsonObject &fields : all)
            QVERIFY(fields.isEmpty());
    }

    void savesAndDeletesUserFields()
    {
        Fixture f;
        // The spy must exist before the first save, as it counts only signals sent after its
        // creation.
        QSignalSpy local(&f.events, &AppDataEvents::localChanges);
        // Null and blank values are dropped on saving, while the number is kept, so two of the
        // four fields remain.
        test::run(f.store.saveUserMetadata(
            profile(), "u1",
            QJsonObject{{"customerName", "علي"}, {"whatsapp", QJsonValue::Null}, {"note", "  "}, {"expiresAt", 5}}));
        QCOMPARE(test::run(f.store.loadUserMetadata(profile(), "u1")),
                 (QJsonObject{{"customerName", "علي"}, {"expiresAt", 5}}));
        QCOMPARE(local.size(), 1);

        // Saving replaces the user's fields instead of merging them: expiresAt from the first save
        // goes too, and with nothing left the user's entry is removed.
        test::run(f.store.saveUserMetadata(profile(), "u1",
                                           QJsonObject{{"customerName", "   "}, {"whatsapp", QJsonValue::Null}}));
        QVERIFY(!test::run(f.store.loadAllUserMetadata(profile())).contains("u1"));
        QCOMPARE(local.size(), 2);

        test::run(f.store.saveUserMetadata(profile(), "u2", QJsonObject{{"customerName", "x"}}));
        // Deleting an unknown user sends no signal, so the count stays at 3 from the save just
        // before.
        test::run(f.store.deleteUserMetadata(profile(), "nobody"));
        QCOMPARE(local.size(), 3);
        test::run(f.store.deleteUserMetadata(profile(), "u2"));
        QCOMPARE(local.size(), 4);
        QVERIFY(test::run(f.store.loadAllUserMetadata(profile())).isEmpty());
    }

    void worksWithoutEvents()
    {
        test::FakePlatform platform;
        // Events may be null, in which case saving still works, and an empty workspace gives the
        // local prefix.
        LocalMetadataStore store(platform.get<platform::PreferencesStore>(), nullptr, QString(),
                                 std::make_shared<test::ManualTime>());
        test::run(store.saveUserMetadata(profile(), "u", QJsonObject{{"a", 1}}));
        QVERIFY(store.connectionScope(profile()).startsWith("local_"));
        QCOMPARE(test::run(store.loadUserMetadata(profile(), "u")), (QJsonObject{{"a", 1}}));
    }
};

QTEST_GUILESS_MAIN(TestLocalMetadataStore)
#include "tst_local_metadata_store.moc"
