/*
 * Exercises the notification settings and their controller over a real SQLite file and a
 * preferences file in a temporary directory. The controller reads a database record, keeps a
 * normalised mirror of it in the preferences, and rebuilds a missing or deleted record from that
 * mirror. AppDataEvents connects both directions: notifyDataChanged() makes the controller reload,
 * and its own writes come out as localChanges. A DatabaseGate stands between controller and
 * database, so a case can hold, release or fail the access and fix the order of overlapping
 * reloads and saves.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "features/dashboard/notification_settings_controller.h"
#include "platform/preferences_store.h"
#include "support/database_gate.h"
#include "support/test_support.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using test::run;

namespace {

// The order of the members matters: the directory comes first because the database and the
// preferences open files in it, and it is removed after they are closed.
struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("local.sqlite3")), std::make_shared<SystemClock>());
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    AppDataEvents events;
    // Holds the database back until it is opened, so that a case can order the steps.
    test::DatabaseGate gate{db};

    // Records belong to a namespace, so it is set before any case reads or writes one.
    Store() { db->setNamespace(QStringLiteral("ws-1")); }
    NotificationSettingsController::DatabaseFuture future() { return gate.future(); }
    // The controller gets a plain pointer to events, so the Store must outlive it. The cases
    // declare the Store first for that reason.
    std::unique_ptr<NotificationSettingsController> controller(const QString &scope = QStringLiteral("ws-1_r1"))
    {
        return std::make_unique<NotificationSettingsController>(future(), prefs, &events, scope);
    }
    static void waitLoaded(NotificationSettingsController &c) { QTRY_VERIFY(!c.loading()); }
    // Reads the database directly and not through the gate, so it shows what is stored whatever
    // state the gate is in.
    std::optional<SyncEntity> entity(const QString &id = QStringLiteral("ws-1_r1"))
    {
        return db->getEntity(NotificationSettingsController::entityType, id);
    }
};

} // namespace

class NotificationSettingsControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readingNormalisesEveryField_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected"); // the normalised form
        const NotificationSettings d = NotificationSettings::defaults();
        // Expected values are compact JSON. QJsonObject keeps its keys sorted, so equal settings
        // give equal bytes.
        QTest::newRow("empty object") << QByteArray("{}") << QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact);
        NotificationSettings mixed = d;
        // "7" is read as 7, the second 3 is a duplicate, 90 and -1 are out of range and "x" is no
        // number, which leaves 7 and 3. The hour "25" is brought down to 23.
        mixed.leadDays = {7, 3};
        mixed.hour = 23;
        QTest::newRow("lead days and hour") << QByteArray(R"({"leadDays":["7",3,3,90,-1,"x"],"hour":"25"})")
                                            << QJsonDocument(mixed.toJson()).toJson(QJsonDocument::Compact);
        // Left equal to the defaults: a list or a boolean written as text must not change the
        // result from them.
        NotificationSettings texts = d;
        QTest::newRow("lead days as text, booleans as text")
            << QByteArray(R"({"leadDays":"5,1","enabled":"false","billingReminderEnabled":"true"})")
            << QJsonDocument(texts.toJson()).toJson(QJsonDocument::Compact);
        // An empty list is a valid choice and stays empty. The interval -4 is raised to 1, and the
        // fractional minute 12.5 becomes 0.
        NotificationSettings empty = d;
        empty.leadDays = {};
        empty.billingReminderIntervalDays = 1;
        empty.minute = 0;
        QTest::newRow("empty lead days, interval below range, fractional minute")
            << QByteArray(R"({"leadDays":[],"billingReminderIntervalDays":-4,"minute":12.5})")
            << QJsonDocument(empty.toJson()).toJson(QJsonDocument::Compact);
        NotificationSettings blanks = d;
        blanks.billingReminderTemplate = QStringLiteral("  مرحبا  ");
        QTest::newRow("template kept with its blanks") << QByteArray(R"({"billingReminderTemplate":"  مرحبا  "})")
                                                       << QJsonDocument(blanks.toJson()).toJson(QJsonDocument::Compact);
        // Blanks around a text are kept, but a text of blanks alone counts as none and gives the
        // default.
        QTest::newRow("blank template is the default") << QByteArray(R"({"billingReminderTemplate":"   "})")
                                                       << QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact);
    }
    void readingNormalisesEveryField()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        const NotificationSettings s = NotificationSettings::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact), expected);
    }

    void newScopeHasDefaultsAndWritesNothing()
    {
        Store store;
        // Closed before the controller exists, since otherwise the loading state might be over
        // before it is checked.
        store.gate.closed = true;
        auto c = store.controller();
        QVERIFY(c->loading());
        store.gate.open();
        Store::waitLoaded(*c);
        QCOMPARE(c->settings(), NotificationSettings::defaults());
        // Defaults are shown and not stored, so merely opening the settings creates no record for
        // other devices to receive.
        QVERIFY(!store.entity());
        QVERIFY(!store.prefs->contains(c->preferenceKey()));
    }

    void mirrorRebuildsAMissingOrDeletedRecord()
    {
        Store store;
        // Attached before the controller is made, to catch the signal for the record written
        // during loading.
        QSignalSpy local(&store.events, &AppDataEvents::localChanges);
        store.prefs->setString(QStringLiteral("cv_notification_settings_v1_ws-1_r1"),
                               QStringLiteral(R"({"leadDays":["7",3,3,90,-1,"x"],"hour":"25"})"));
        auto c = store.controller();
        Store::waitLoaded(*c);
        QCOMPARE(c->settings().leadDays, (QList<int>{7, 3}));
        QCOMPARE(c->settings().hour, 23);
        QVERIFY(store.entity());
        // The rebuilt record gets the normalised values, not the raw text of the mirror.
        QCOMPARE(store.entity()->payload, c->settings().toJson());
        QCOMPARE(local.count(), 1);

        // Deleted elsewhere: made again from the mirror.
        run(store.db->captureEntity(NotificationSettingsController::entityType, QStringLiteral("ws-1_r1"),
                                    c->settings().toJson(), std::nullopt, true));
        QVERIFY(store.entity()->deleted);
        store.events.notifyDataChanged();
        QTRY_VERIFY(!store.entity()->deleted);
        // One signal for the first rebuild and one for the second.
        QCOMPARE(local.count(), 2);
    }

    void unreadableMirrorGivesDefaults()
    {
        Store store;
        // Valid JSON, but an array where an object is needed. It is treated like no mirror, so no
        // record is made from it either.
        store.prefs->setString(QStringLiteral("cv_notification_settings_v1_ws-1_r1"), QStringLiteral("[1,2]"));
        auto c = store.controller();
        Store::waitLoaded(*c);
        QCOMPARE(c->settings(), NotificationSettings::defaults());
        QVERIFY(!store.entity());
    }

    void recordIsReadNormalisedAndMirrored()
    {
        Store store;
        // 30 is out of range on purpose: settings and mirror must show 23, while the record keeps
        // 30.
        run(store.db->captureEntity(NotificationSettingsController::entityType, QStringLiteral("ws-1_r1"),
                                    QJsonObject{{QStringLiteral("hour"), 30}}));
        auto c = store.controller();
        Store::waitLoaded(*c);
        QCOMPARE(c->settings().hour, 23);
        const auto mirror = store.prefs->getString(c->preferenceKey());
        QVERIFY(mirror);
        QCOMPARE(QJsonDocument::fromJson(mirror->toUtf8()).object(), c->settings().toJson());
        // The record itself changes at the next save only.
        QCOMPARE(store.entity()->payload.value(QStringLiteral("hour")).toInt(), 30);
    }

    void safeScopeReplacesEveryUnsafeCharacter()
    {
        // The colon, the blank and the dot each become an underscore. A hyphen is kept, as the key
        // for ws-1_r1 in the other cases shows.
        QCOMPARE(NotificationSettingsController::safeScope(QStringLiteral("a:b c.d")), QStringLiteral("a_b_c_d"));
        Store store;
        auto c = store.controller(QStringLiteral("ws:1 r.1"));
        QCOMPARE(c->entityId(), QStringLiteral("ws_1_r_1"));
        QCOMPARE(c->preferenceKey(), QStringLiteral("cv_notification_settings_v1_ws_1_r_1"));
    }

    void saveStoresRecordAndMirrorAndSignals()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        // Both spies start after loading, so they count the save alone.
        QSignalSpy local(&store.events, &AppDataEvents::localChanges);
        QSignalSpy changed(c.get(), &NotificationSettingsController::changed);
        NotificationSettings next = c->settings().copyWith({.hour = 7, .minute = 5});
        run(c->save(next));
        QCOMPARE(c->settings(), next);
        QCOMPARE(store.entity()->payload, next.toJson());
        QCOMPARE(QJsonDocument::fromJson(store.prefs->getString(c->preferenceKey())->toUtf8()).object(), next.toJson());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(local.count(), 1);
    }

    // A reload whose read began before a save never puts the old values back.
    void reloadNeverOvertakesASave()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        // Stores 8 first, so that a stale read can be told from the 6 saved later.
        run(c->save(c->settings().copyWith({.hour = 8})));
        store.gate.closed = true;
        // Collects the end of a flow, done or failed, so the case can go on while the flow is
        // still waiting.
        test::detail::Outcome<bool> reloaded;
        auto reloading = test::detail::captureVoid(c->reload(), &reloaded);
        // The third wait on the database: one for the first load, one for the save of 8, and one
        // for this reload, which is now held.
        QTRY_COMPARE(store.gate.waits, 3);
        test::detail::Outcome<bool> saved;
        auto saving = test::detail::captureVoid(c->save(c->settings().copyWith({.hour = 6})), &saved);
        // The new value is in memory as soon as save() is called, before anything is stored.
        QCOMPARE(c->settings().hour, 6);
        // The reload goes on only now, with the save of 6 already made. What it read must not
        // replace the 6.
        store.gate.open();
        QTRY_VERIFY(reloaded.done && saved.done);
        QCOMPARE(c->settings().hour, 6);
        QCOMPARE(store.entity()->payload.value(QStringLiteral("hour")).toInt(), 6);
        // A later reload reads what the save stored.
        run(c->reload());
        QCOMPARE(c->settings().hour, 6);
    }

    void changeSignalsDuringAReloadJoinIt()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        const int before = store.gate.waits;
        QSignalSpy changed(c.get(), &NotificationSettingsController::changed);
        store.gate.closed = true;
        store.events.notifyDataChanged();
        store.events.notifyDataChanged();
        store.events.notifyDataChanged();
        // Checked without waiting: the first signal has started a reload by now, and the other two
        // have joined it and not asked for the database again.
        QCOMPARE(store.gate.waits, before + 1);
        store.gate.open();
        QTRY_COMPARE(changed.count(), 1);
        // The next reload is a new one: one database wait for the three signals, one for it.
        run(c->reload());
        QCOMPARE(store.gate.waits, before + 2);
    }

    void failedSaveReachesTheCaller()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        // Makes access to the database fail, for the save and for the reload after it.
        store.gate.failing = true;
        QSignalSpy changed(c.get(), &NotificationSettingsController::changed);
        bool threw = false;
        try {
            run(c->save(c->settings().copyWith({.enabled = false})));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        // The choice stays in memory although it was not stored, and no changed signal reports it
        // as saved.
        QVERIFY(!c->settings().enabled);
        QCOMPARE(changed.count(), 0);
        // A failed reload keeps the settings and says why.
        run(c->reload());
        // Unlike save(), a failing reload does not throw to the caller. The error is kept in
        // loadError().
        QVERIFY(c->loadError());
        QVERIFY(!c->settings().enabled);
    }

    // The settings close while a reload reads and a save waits its turn: both
    // end as cancelled, touching nothing of the controller, and the database
    // keeps what it had.
    void controllerGoingMidwayEndsItsWork()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        store.gate.closed = true;
        const int before = store.gate.waits;
        test::detail::Outcome<bool> reloaded, saved;
        auto reloading = test::detail::captureVoid(c->reload(), &reloaded);
        auto saving = test::detail::captureVoid(c->save(c->settings().copyWith({.hour = 5})), &saved);
        // One wait and not two: the reload is at the gate, and the save is queued behind it
        // without having asked for the database.
        QTRY_COMPARE(store.gate.waits, before + 1);
        // Destroyed while both flows are suspended. When the gate opens they resume without a
        // controller.
        c.reset();
        store.gate.open();
        QTRY_VERIFY(reloaded.done && saved.done);
        for (const auto *outcome : {&reloaded, &saved}) {
            QVERIFY(outcome->error);
            // The type matters as well: the caller must be able to tell a cancelled flow from a
            // failed database.
            QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, std::rethrow_exception(outcome->error));
        }
        // Loading defaults wrote no record, so one found here could only come from the save of
        // hour 5.
        QVERIFY(!store.entity());
    }

    void disposedControllerStoresNothing()
    {
        Store store;
        auto c = store.controller();
        Store::waitLoaded(*c);
        c->dispose();
        QSignalSpy changed(c.get(), &NotificationSettingsController::changed);
        // The controller is disposed but still exists, so the save returns normally. After
        // destruction, as in the case above, it ends as cancelled.
        run(c->save(c->settings().copyWith({.hour = 3})));
        QVERIFY(!store.entity());
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(NotificationSettingsControllerTest)
#include "tst_notification_settings_controller.moc"
