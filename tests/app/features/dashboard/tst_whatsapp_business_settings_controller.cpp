/*
 * Runs the settings controller against a real SQLite database in a temporary directory, with a
 * gate between the two that can be closed or made to fail. The cases change settings through the
 * controller, then compare its memory with the entity read back directly from the database.
 * Parsing is covered without a database, by feeding JSON to the settings and sender types. The
 * later cases concern order: a reload against a save, destruction while work is pending, and which
 * change notices cause a reload.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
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

// The default ids are plain digits, so the sender counts as configured. Passing empty ids gives
// one that can be stored but not made the default. The fixed creation time has a millisecond part,
// so a round trip that cut it to seconds would show.
WhatsAppBusinessSender makeSender(const QString &id, const QString &phoneId = QStringLiteral("1111"),
                                  const QString &wabaId = QStringLiteral("2222"))
{
    WhatsAppBusinessSender s;
    s.id = id;
    s.label = id;
    s.phoneNumberId = phoneId;
    s.wabaId = wabaId;
    s.createdAt = Timestamp::fromMilliseconds(1718000000123);
    return s;
}

// Member order matters: the controller holds a pointer to events and works through the gate's
// future, so it is declared last and destroyed first, while the directory outlives the open
// database file.
struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("local.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    test::DatabaseGate gate{db};
    std::unique_ptr<WhatsAppBusinessSettingsController> c;

    // The namespace is set before the controller exists, because its first load starts on
    // construction. Waiting for that load gives each case a settled controller and a steady count
    // of gate waits.
    Store()
    {
        db->setNamespace(QStringLiteral("ws-1"));
        c = std::make_unique<WhatsAppBusinessSettingsController>(gate.future(), &events);
        QTRY_VERIFY(!c->loading());
    }
    // Reads the database itself, not through the gate, so it shows what was saved whatever the
    // controller holds in memory. A missing record comes back as an empty object.
    QJsonObject stored()
    {
        const auto e =
            db->getEntity(WhatsAppBusinessSettingsController::entityType, WhatsAppBusinessSettingsController::entityId);
        return e ? e->payload : QJsonObject();
    }
};

} // namespace

class WhatsAppBusinessSettingsControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readingKeepsWhatItCan_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("senders");
        QTest::addColumn<QString>("defaultId");
        QTest::addColumn<QStringList>("routers");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QString>("firstPhoneId");
        QTest::newRow("wrong shapes") << QByteArray(R"({"senders":{},"routerSenderIds":[],"disabledRouterIds":"r"})")
                                      << 0 << QString() << QStringList{} << QStringList{} << QString();
        // Of three senders only "a" stays: 7 is no object and the second id is blank. The default
        // and r2 point to a sender that is not there and are dropped, as is the empty router id. "
        // r1 " is trimmed, and " r3 " and "r3" become one entry.
        QTest::newRow("dangling default and assignment")
            << QByteArray(R"({"senders":[{"id":"a","phoneNumberId":"1","wabaId":"2"},7,{"id":"  "}],
                "defaultSenderId":"gone","routerSenderIds":{" r1 ":"a","r2":"gone","":"a"},
                "disabledRouterIds":[" r3 ","r3","",null]})")
            << 1 << QString() << QStringList{"r1=a"} << QStringList{"r3"} << QStringLiteral("1");
        // "12ab" empties the phone id but the sender itself stays, and so does the default that
        // names it.
        QTest::newRow("platform ids other than digits are dropped")
            << QByteArray(R"({"senders":[{"id":"a","phoneNumberId":"12ab","wabaId":" 99 "}],"defaultSenderId":"a"})")
            << 1 << QStringLiteral("a") << QStringList{} << QStringList{} << QString();
    }
    void readingKeepsWhatItCan()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, senders);
        QFETCH(QString, defaultId);
        QFETCH(QStringList, routers);
        QFETCH(QStringList, disabled);
        QFETCH(QString, firstPhoneId);
        const auto s = WhatsAppBusinessSettings::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(s.senders.size(), senders);
        QCOMPARE(s.defaultSenderId.value_or(QString()), defaultId);
        QStringList routerList;
        for (auto it = s.routerSenderIds.cbegin(); it != s.routerSenderIds.cend(); ++it)
            routerList << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(routerList, routers);
        QCOMPARE(s.disabledRouterIds, disabled);
        // An empty list has no first sender to read, so the phone id is compared only where one is
        // expected.
        if (senders)
            QCOMPARE(s.senders.first().phoneNumberId, firstPhoneId);
    }

    void senderRecordRoundTrips()
    {
        const WhatsAppBusinessSender s = makeSender(QStringLiteral("a"));
        QCOMPARE(WhatsAppBusinessSender::fromJson(s.toJson()), s);
        QCOMPARE(s.toJson().value(QStringLiteral("createdAt")).toString(), QStringLiteral("2024-06-10T06:13:20.123Z"));
        // Text that is no date reads as the epoch, and the string "true" is not taken for a
        // boolean, so the flag stays off.
        const auto odd = WhatsAppBusinessSender::fromJson(
            QJsonObject{{QStringLiteral("createdAt"), QStringLiteral("soon")}, {QStringLiteral("isTest"), "true"}});
        QCOMPARE(odd.createdAt, Timestamp::fromMicroseconds(0));
        QVERIFY(!odd.isTest);
        WhatsAppBusinessSender labels;
        // The label falls back in steps: a fixed text when both parts are empty, the trimmed
        // number alone, then label and number joined by a bullet.
        QCOMPARE(labels.displayLabel(), QStringLiteral("WhatsApp Business"));
        labels.displayPhoneNumber = QStringLiteral(" +964 ");
        QCOMPARE(labels.displayLabel(), QStringLiteral("+964"));
        labels.label = QStringLiteral("Main");
        QCOMPARE(labels.displayLabel(), QStringLiteral("Main • +964"));
    }

    void noRecordIsEmpty()
    {
        Store store;
        QCOMPARE(store.c->settings(), WhatsAppBusinessSettings());
        QVERIFY(!store.c->settings().enabled);
    }

    // A sender without platform ids never becomes the default, neither when added nor when chosen.
    // The first configured one, "a", takes the place and "b" does not displace it. Removing "a"
    // passes the default to "b", not to "blank", and drops the routers assigned to "a". With only
    // "blank" left there is no default.
    void defaultFollowsConfiguredSenders()
    {
        Store store;
        auto &c = *store.c;
        run(c.upsertSender(makeSender(QStringLiteral("blank"), QString(), QString())));
        QVERIFY(!c.settings().defaultSenderId);
        run(c.setDefaultSender(QStringLiteral("blank")));
        QVERIFY(!c.settings().defaultSenderId);
        run(c.upsertSender(makeSender(QStringLiteral("a"))));
        run(c.upsertSender(makeSender(QStringLiteral("b"))));
        QCOMPARE(*c.settings().defaultSenderId, QStringLiteral("a"));
        run(c.assignRouter(QStringLiteral("r1"), QStringLiteral("a")));
        run(c.removeSender(QStringLiteral("a")));
        QCOMPARE(*c.settings().defaultSenderId, QStringLiteral("b"));
        QVERIFY(!c.settings().routerSenderIds.contains(QStringLiteral("r1")));
        run(c.removeSender(QStringLiteral("b")));
        QVERIFY(!c.settings().defaultSenderId);
        QCOMPARE(WhatsAppBusinessSettings::fromJson(store.stored()), c.settings());
    }

    // Assigning a sender to a switched-off router switches it on again. An unknown sender id
    // leaves the earlier assignment as it was, while nullopt clears it.
    void routerChoices()
    {
        Store store;
        auto &c = *store.c;
        run(c.upsertSender(makeSender(QStringLiteral("a"))));
        run(c.setRouterAutomatic(QStringLiteral("r1"), false));
        QVERIFY(c.settings().isRouterDisabled(QStringLiteral("r1")));
        run(c.assignRouter(QStringLiteral("r1"), QStringLiteral("a")));
        QVERIFY(!c.settings().isRouterDisabled(QStringLiteral("r1")));
        QCOMPARE(c.settings().routerSenderIds.value(QStringLiteral("r1")), QStringLiteral("a"));
        run(c.assignRouter(QStringLiteral("r1"), QStringLiteral("unknown")));
        QCOMPARE(c.settings().routerSenderIds.value(QStringLiteral("r1")), QStringLiteral("a"));
        run(c.assignRouter(QStringLiteral("r1"), std::nullopt));
        QVERIFY(!c.settings().routerSenderIds.contains(QStringLiteral("r1")));
    }

    // Reading drops a malformed id quietly, but saving one throws ArgumentError before the sender
    // reaches the list.
    void idsOtherThanDigitsAreRefused()
    {
        Store store;
        bool refused = false;
        try {
            run(store.c->upsertSender(makeSender(QStringLiteral("x"), QStringLiteral("12-34"))));
        } catch (const ArgumentError &) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(store.c->settings().senders.isEmpty());
    }

    // After a failed save the new value stays in memory with the error beside it, and no local
    // change is announced. A reload then brings back the stored state, here still off, and clears
    // the error. The gate has to work again before that reload.
    void failedSaveKeepsMemoryAndSaysWhy()
    {
        Store store;
        QSignalSpy local(&store.events, &AppDataEvents::localChanges);
        store.gate.failing = true;
        bool threw = false;
        try {
            run(store.c->setEnabled(true));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(store.c->settings().enabled);
        QVERIFY(store.c->error());
        QCOMPARE(local.count(), 0);
        store.gate.failing = false;
        run(store.c->reload());
        QVERIFY(!store.c->settings().enabled);
        QVERIFY(!store.c->error());
    }

    void reloadNeverOvertakesASave()
    {
        Store store;
        store.gate.closed = true;
        test::detail::Outcome<bool> reloaded, saved;
        auto reloading = test::detail::captureVoid(store.c->reload(), &reloaded);
        // One wait belongs to the load in the constructor, the second to this reload. Reaching two
        // means the reload is already held at the gate when the save is asked for. Were its result
        // applied after the save, enabled would fall back to off.
        QTRY_COMPARE(store.gate.waits, 2);
        auto saving = test::detail::captureVoid(store.c->setEnabled(true), &saved);
        store.gate.open();
        QTRY_VERIFY(reloaded.done && saved.done);
        QVERIFY(store.c->settings().enabled);
        QVERIFY(store.stored().value(QStringLiteral("enabled")).toBool());
    }

    // The page closes while a reload reads and a save waits its turn: both end
    // as cancelled, touching nothing of the controller, and nothing is stored.
    void controllerGoingMidwayEndsItsWork()
    {
        Store store;
        store.gate.closed = true;
        const int before = store.gate.waits;
        test::detail::Outcome<bool> reloaded, saved;
        auto reloading = test::detail::captureVoid(store.c->reload(), &reloaded);
        auto saving = test::detail::captureVoid(store.c->setEnabled(true), &saved);
        // Only the reload reaches the gate. The save is queued behind it, so the count rises by
        // one and not by two.
        QTRY_COMPARE(store.gate.waits, before + 1);
        store.c.reset();
        store.gate.open();
        QTRY_VERIFY(reloaded.done && saved.done);
        for (const auto *outcome : {&reloaded, &saved}) {
            QVERIFY(outcome->error);
            QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, std::rethrow_exception(outcome->error));
        }
        QVERIFY(store.stored().isEmpty());
    }

    void ownSaveDoesNotReloadButPulledChangesDo()
    {
        Store store;
        const int before = store.gate.waits;
        run(store.c->setEnabled(true));
        // The save itself passes the gate once. A reload set off by the controller's own notice
        // would add another wait.
        QCOMPARE(store.gate.waits, before + 1);
        WhatsAppBusinessSettings remote;
        remote.senders = {makeSender(QStringLiteral("z"))};
        // Written straight to the database, past the controller, as a pulled change would be. The
        // controller learns of it only through notifyDataChanged below.
        run(store.db->captureEntity(WhatsAppBusinessSettingsController::entityType,
                                    WhatsAppBusinessSettingsController::entityId, remote.toJson()));
        store.events.notifyDataChanged();
        QTRY_COMPARE(store.c->settings().senders.size(), 1);
    }
};

// No widgets are involved, so a core application is enough. It still supplies the event loop that
// the QTRY macros and coroutines need.
QTEST_GUILESS_MAIN(WhatsAppBusinessSettingsControllerTest)
#include "tst_whatsapp_business_settings_controller.moc"
