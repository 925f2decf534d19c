/*
 * Follows the VIP controller as it loads, orders, changes and stores a customer list kept as JSON
 * text in a preferences store, under keys that end in the store's scope. The first tests cover
 * where a list may come from when the scope has none: older keys, a deleted database row, or the
 * list of a matching router record. The later ones write to the preferences behind the
 * controller's back and check that its own changes are merged with what is stored there. Loading
 * is asynchronous, so the tests wait for it to end before they look at the customers.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "features/vip/vip_controller.h"
#include "platform/preferences_store.h"

#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// One word serves as id, card number and name, so a customer can be told by a single string. No
// expiry is set.
QString listOf(const QStringList &names)
{
    QJsonArray array;
    for (const QString &name : names)
        array.append(QJsonObject{{"id", name}, {"cardNumber", name}, {"customerName", name}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// `legacy` lists older scopes whose lists may be adopted. `account` is the workspace to look in,
// while `host` and `port` pick the router record.
std::shared_ptr<VipController> make(const std::shared_ptr<platform::PreferencesStore> &prefs, const QString &scope,
                                    QStringList legacy = {}, VipController::DatabaseOpener db = nullptr,
                                    QString account = QString(), QString host = QString(),
                                    std::optional<int> port = std::nullopt)
{
    auto c = std::make_shared<VipController>(prefs, std::move(db), nullptr, std::move(host), std::move(legacy), scope,
                                             std::move(account), nullptr, port);
    // QTRY_VERIFY returns without a value when it fails, which a function returning a pointer
    // cannot do, hence the lambda. After a timeout the failure is recorded and the controller is
    // still returned.
    [&] { QTRY_VERIFY(!c->loading()); }();
    return c;
}

} // namespace

class VipControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void adoptsLegacyKeys()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        // This key has no scope in its name, so any router's controller could claim it.
        prefs->setString("vip_customers_v1", listOf({"a", "b"}));
        prefs->setString(
            "vip_message_expiry_day",
            QStringLiteral(
                "مرحبًا {name}، انتهى اشتراك الإنترنت للكرت {card} اليوم. تواصل معنا لتجديد الباقة {profile}."));
        auto first = make(prefs, "ws_r1");
        QCOMPARE(first->customers().size(), 2);
        // The old key must go once it is adopted. Otherwise the second router, ws_r2 below, would
        // take the same customers as its own.
        QVERIFY(!prefs->contains("vip_customers_v1"));
        QVERIFY(prefs->contains("vip_customers_v2_ws_r1"));
        QCOMPARE(first->expiryMessage(), first->defaultExpiryMessage());
        QCOMPARE(*prefs->getString("vip_message_expiry_day_v2_ws_r1"), first->defaultExpiryMessage());
        QVERIFY(make(prefs, "ws_r2")->customers().isEmpty());

        // A list under an older scope is copied, not moved: its key stays in place, unlike the key
        // without a scope above.
        prefs->setString("vip_customers_v2_local_r9", listOf({"c"}));
        auto adopted = make(prefs, "ws_r9", {"local_r9"});
        QCOMPARE(adopted->customers().size(), 1);
        QVERIFY(prefs->contains("vip_customers_v2_local_r9"));
    }

    // A list emptied by a deletion comes back once from its newest deleted row.
    void restoresDeletedListOnce()
    {
        QTemporaryDir dir;
        auto db = LocalAppDatabase::openNow(dir.filePath("app.db"), std::make_shared<SystemClock>());
        // Set before the capture, so that the row belongs to the workspace later passed as the
        // account.
        db->setNamespace("ws");
        db->captureEntityNow("preference", "vip_customers_v2_ws_r1",
                             QJsonObject{{"valueType", "string"}, {"value", listOf({"x", "y"})}}, std::nullopt, true);
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        // The key exists but holds an empty list, which is how it looks after a deletion, as
        // opposed to a store that never had one.
        prefs->setString("vip_customers_v2_ws_r1", "[]");
        VipController::DatabaseOpener opener = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return db;
        };
        auto c = make(prefs, "ws_r1", {}, opener, "ws");
        QCOMPARE(c->customers().size(), 2);
        // This flag is what makes the restore happen once for this scope.
        QCOMPARE(prefs->getBool("cv_local_migration_vip_tombstone_v1_ws_r1"), std::optional<bool>(true));
        // The user now empties the list on purpose. The deleted row is still in the database, but
        // with the flag set a new controller leaves the list empty.
        test::run(c->remove("x"));
        test::run(c->remove("y"));
        QVERIFY(make(prefs, "ws_r1", {}, opener, "ws")->customers().isEmpty());
    }

    // The list synced under the router's record of the same host is found in
    // the store's own workspace, whatever namespace the database has open.
    void restoresFromTheRouterRecordOfTheHost()
    {
        QTemporaryDir dir;
        auto db = LocalAppDatabase::openNow(dir.filePath("app.db"), std::make_shared<SystemClock>());
        db->setNamespace("ws");
        // The host leads to a record id, and the record id to a list: router-7 in workspace ws
        // gives the key ending in ws_router-7.
        db->captureEntityNow("router_profile", "router-7", QJsonObject{{"host", "10.0.0.7"}});
        db->captureEntityNow("router_profile", "router-8", QJsonObject{{"host", "10.0.0.8"}});
        db->captureEntityNow("preference", "vip_customers_v2_ws_router-7",
                             QJsonObject{{"valueType", "string"}, {"value", listOf({"a", "b"})}});
        // A list for the other host is there as well. Picking the wrong record would give one
        // customer instead of two.
        db->captureEntityNow("preference", "vip_customers_v2_ws_router-8",
                             QJsonObject{{"valueType", "string"}, {"value", listOf({"x"})}});
        // The open namespace no longer matches, so the lookup has to go by the account "ws".
        db->setNamespace("another");
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        VipController::DatabaseOpener opener = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return db;
        };
        auto c = make(prefs, "ws_r1", {}, opener, "ws", "10.0.0.7");
        QCOMPARE(c->customers().size(), 2);
        QVERIFY(prefs->contains("vip_customers_v2_ws_r1"));
        // Looking into the other workspace must not leave the database switched to it.
        QCOMPARE(db->currentNamespace(), QStringLiteral("another"));
    }

    // Two routers reached through one relay share its host: a new store of
    // one starts empty, never with the other's customers; a record of the
    // same router (same host and port) still seeds it.
    void aRouterBehindTheSameHostKeepsItsOwnList()
    {
        QTemporaryDir dir;
        auto db = LocalAppDatabase::openNow(dir.filePath("app.db"), std::make_shared<SystemClock>());
        db->setNamespace("ws");
        // Both records have the same host and differ only in port. Only the one on port 80 has a
        // list.
        db->captureEntityNow("router_profile", "router-v7", QJsonObject{{"host", "198.51.100.7"}, {"port", 80}});
        db->captureEntityNow("router_profile", "router-v6", QJsonObject{{"host", "198.51.100.7"}, {"port", 8728}});
        db->captureEntityNow("preference", "vip_customers_v2_ws_router-v7",
                             QJsonObject{{"valueType", "string"}, {"value", listOf({"made-on-v7"})}});
        VipController::DatabaseOpener opener = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return db;
        };
        auto v6Prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("v6.json"));
        // Port 8728 leads to the record without a list. A match by host alone would bring in
        // "made-on-v7" here.
        auto v6 = make(v6Prefs, "ws_router-v6", {}, opener, "ws", "198.51.100.7", 8728);
        QVERIFY(v6->customers().isEmpty());
        // A fresh preferences file, so whatever customer appears can only have come from the
        // database.
        auto againPrefs = std::make_shared<platform::PreferencesStore>(dir.filePath("again.json"));
        auto again = make(againPrefs, "ws_198-51-100-7", {}, opener, "ws", "198.51.100.7", 80);
        QCOMPARE(again->customers().size(), 1);
    }

    void rendersAndSorts()
    {
        VipCustomer c;
        c.cardNumber = "777";
        // The name itself holds a placeholder. It is filled in too: "{name}" first gives "{card}
        // owner", and that becomes "777 owner".
        c.customerName = "{card} owner";
        c.expiryMode = VipExpiryMode::manual;
        const Timestamp now = Timestamp::nowLocal();
        // 36 hours is a day and a half, and the days left are rounded down to 1.
        c.manualExpiryAt = now.addSeconds(36 * 3600);
        QCOMPARE(VipController::renderMessage("{name}|{days}", c, now), QStringLiteral("777 owner|1"));
        // An hour past the expiry shows 0, not a negative count.
        c.manualExpiryAt = now.addSeconds(-3600);
        QCOMPARE(VipController::renderMessage("{days}", c, now), QStringLiteral("0"));
        // With no expiry there is nothing to count or print, so both placeholders become a dash.
        c.manualExpiryAt.reset();
        QCOMPARE(VipController::renderMessage("{days} {expiry}", c, now), QStringLiteral("- -"));

        // The customer with an expiry comes first. The other two have none and no usable name, as
        // a name of spaces counts as blank, so their card numbers decide: "aa" before "zz".
        QList<VipCustomer> list(3);
        list[0].cardNumber = "zz";
        list[1].customerName = "  ";
        list[1].cardNumber = "aa";
        list[2].expiryMode = VipExpiryMode::manual;
        list[2].manualExpiryAt = now;
        VipController::sortByExpiry(list);
        QCOMPARE(list[0].manualExpiryAt, std::optional<Timestamp>(now));
        QCOMPARE(list[1].cardNumber, QStringLiteral("aa"));
    }

    void storesAndSignals()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        AppDataEvents events;
        VipController c(prefs, nullptr, &events, QString(), {}, "s", QString());
        QTRY_VERIFY(!c.loading());
        // Attached after loading has ended, so that it counts only what the removal sends.
        QSignalSpy local(&events, &AppDataEvents::localChanges);
        // Removing an id that is not in the list does not throw and still sends one notice,
        // whereas marking an unknown id as reminded is an error.
        test::run(c.remove("unknown"));
        QCOMPARE(local.size(), 1);
        CORVANE_VERIFY_THROWS(test::run(c.markExpirySent("unknown", Timestamp::nowLocal())), StateError);
        test::run(c.saveMessages("  pre  ", " day "));
        QCOMPARE(*prefs->getString("vip_message_pre_expiry_v2_s"), QStringLiteral("pre"));
    }

    // A sync writes the list while this controller still holds its older
    // copy (its reload follows the change notice later): a save, a removal
    // or a reminder mark made meanwhile is laid over the list as stored, so
    // what the sync brought stays.
    void aChangeIsLaidOverTheListAsStored()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        const QString key = QStringLiteral("vip_customers_v2_s");
        prefs->setString(key, listOf({"a", "b"}));
        auto c = make(prefs, "s");
        // Reads the preferences and not the controller, as sorted "id:name" strings, so the
        // comparisons do not depend on the order of the list.
        const auto stored = [&] {
            QStringList out;
            for (const QJsonValue &value : QJsonDocument::fromJson(prefs->getString(key)->toUtf8()).array())
                out.append(value[QStringLiteral("id")].toString() + QLatin1Char(':') +
                           value[QStringLiteral("customerName")].toString());
            out.sort();
            return out;
        };
        // Replaces the stored text directly, as a sync would, without telling the controller.
        const auto synced = [&](const QStringList &names) { prefs->setString(key, listOf(names)); };

        synced({"a", "b", "c"});
        QCOMPARE(c->customers().size(), 2); // not yet read again
        VipCustomer added;
        added.id = added.cardNumber = added.customerName = QStringLiteral("d");
        // The controller knows only a and b. Writing out its own copy plus d would lose c.
        test::run(c->upsert(added));
        QCOMPARE(stored(), (QStringList{"a:a", "b:b", "c:c", "d:d"}));

        // This time the sync has also dropped b. The removal of a must not bring b back from the
        // controller's copy, and e must stay.
        synced({"a", "c", "d", "e"});
        test::run(c->remove(QStringLiteral("a")));
        QCOMPARE(stored(), (QStringList{"c:c", "d:d", "e:e"}));

        QJsonArray renamed = QJsonDocument::fromJson(prefs->getString(key)->toUtf8()).array();
        QJsonObject first = renamed.at(0).toObject();
        first.insert(QStringLiteral("customerName"), QStringLiteral("renamed elsewhere"));
        renamed[0] = first;
        prefs->setString(key, QString::fromUtf8(QJsonDocument(renamed).toJson(QJsonDocument::Compact)));
        // The mark is set on the customer as stored, so the new name survives. Writing back the
        // controller's copy would restore the old one.
        test::run(c->markExpirySent(first.value(QStringLiteral("id")).toString(), Timestamp::nowLocal()));
        QVERIFY(stored().contains(first.value(QStringLiteral("id")).toString() + QStringLiteral(":renamed elsewhere")));
    }

    // A list long enough to be written out on a worker: a save is placed by
    // expiry as a whole sort would place it, and a sync that writes the list
    // while the save is written out keeps what it brought and the save.
    void aLargeListKeepsASaveAndASyncMeanwhile()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath("p.json"));
        const QString key = QStringLiteral("vip_customers_v2_s");
        const Timestamp start = Timestamp::parse(QStringLiteral("2026-01-01T00:00:00Z")).value();
        QJsonArray array;
        // Ids run from c000 to c599. Every fifth customer has no expiry, 120 in all; the others
        // get day i % 40, so c041 and c081 share day 1.
        for (int i = 0; i < 600; ++i) {
            VipCustomer customer;
            customer.id = customer.cardNumber = QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
            customer.customerName = QStringLiteral("customer with a long enough name %1").arg(i % 7);
            customer.expiryMode = VipExpiryMode::manual;
            // Some share a day, some have none.
            if (i % 5)
                customer.manualExpiryAt = start.addSeconds(86400 * (i % 40));
            array.append(customer.toJson());
        }
        prefs->setString(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
        // Keeps the test honest about its size: should the records get shorter, this fails instead
        // of quietly testing a small list.
        QVERIFY(prefs->getString(key)->size() > 64 * 1024);
        auto c = make(prefs, "s");
        const auto idsOf = [](const QList<VipCustomer> &customers) {
            QStringList ids;
            for (const VipCustomer &customer : customers)
                ids.append(customer.id);
            return ids;
        };
        // Sorts a copy and compares the ids, so it holds only if the list is already in the order
        // a whole sort gives.
        const auto inWholeSortOrder = [&] {
            QList<VipCustomer> sorted = c->customers();
            VipController::sortByExpiry(sorted);
            return idsOf(sorted) == idsOf(c->customers());
        };
        QVERIFY(inWholeSortOrder());

        // Moved earlier, later, to no expiry, to a day others share, and added.
        const QList<std::optional<int>> days{0, 39, std::nullopt, 17, 5};
        // c399 goes from day 39 to 0, c001 from 1 to 39, and c212 from 12 to none. c017 is on day
        // 17 already, so it is saved among its equals without moving. "new" gets day 5, which
        // nobody else has, since those customers are the ones without expiry.
        const QStringList ids{"c399", "c001", "c212", "c017", "new"};
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // An existing customer keeps its other fields; "new" is not found and starts from an
            // empty one.
            VipCustomer customer = c->customerById(ids[i]).value_or(VipCustomer());
            customer.id = customer.cardNumber = ids[i];
            customer.expiryMode = VipExpiryMode::manual;
            customer.manualExpiryAt =
                days[i] ? std::optional<Timestamp>(start.addSeconds(86400 * *days[i])) : std::nullopt;
            test::run(c->upsert(customer));
            QVERIFY2(inWholeSortOrder(), qPrintable(ids[i]));
        }

        // c100 has no expiry, as 100 divides by 5, and only its comment changes, so the save
        // should not move it.
        VipCustomer saved = *c->customerById(QStringLiteral("c100"));
        saved.comment = QStringLiteral("saved here");
        // The save is started but not yet waited for, which leaves room for the sync's write
        // before it ends.
        auto saving = c->upsert(saved);
        // The sync's write, while the save is written out.
        QJsonArray synced = QJsonDocument::fromJson(prefs->getString(key)->toUtf8()).array();
        VipCustomer other;
        other.id = other.cardNumber = QStringLiteral("from the other device");
        synced.append(other.toJson());
        prefs->setString(key, QString::fromUtf8(QJsonDocument(synced).toJson(QJsonDocument::Compact)));
        // Now the save runs to its end, by which time the stored text is no longer the one it
        // began with.
        test::run(std::move(saving));
        const QString stored = *prefs->getString(key);
        QVERIFY(stored.contains(QStringLiteral("saved here")));
        QVERIFY(stored.contains(QStringLiteral("from the other device")));
        // The merge reaches the controller's own list as well as the stored text, without a
        // separate reload.
        QVERIFY(c->customerById(QStringLiteral("from the other device")));
        QCOMPARE(c->customerById(QStringLiteral("c100"))->comment, QStringLiteral("saved here"));
        QVERIFY(inWholeSortOrder());
    }
};

QTEST_GUILESS_MAIN(VipControllerTest)
#include "tst_vip_controller.moc"
