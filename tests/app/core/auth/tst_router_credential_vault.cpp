/*
 * Runs the credential vault as several devices would: each Device has its own secure store and
 * vault, while a Fixture holds the database they share. Unlocking derives or loads a key, capture
 * seals local passwords into router_credential records, and apply opens those records into the
 * local store. The cases follow that path through key changes, altered records, deletions,
 * namespaces and recovery. Order matters in all of them: the namespace and the router rows come
 * first, then the unlock, then capture or apply.
 */
#include "core/clock.h"
#include "core/auth/router_credential_vault.h"

#include "core/auth/router_credential_cipher.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/models/managed_router.h"
#include "platform/secure_key_value_store.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString userId = QStringLiteral("user-1");
const QString workspace = QStringLiteral("ws-1");
const QString routerA = QStringLiteral("0a6f5c1e-1111-4c5e-9f60-7a8b9c0d1e2f");
const QString routerB = QStringLiteral("0b6f5c1e-2222-4c5e-9f60-7a8b9c0d1e2f");

// Builds the secure-storage name of a router's password from scope and router id, where the scope
// is a namespace or the word local. It has to spell the name exactly as the vault does, or the
// tests would look at entries the vault does not use.
QString passwordKey(const QString &scope, const QString &routerId)
{
    return QStringLiteral("cv_router_password_%1_%2").arg(scope, routerId);
}

// One device: its secure store and vault, over a database that the test may share between devices.
struct Device
{
    // The store is declared before the vault because members are initialised in this order and the
    // vault is built from it. Both share ownership, so a test can inspect the entries the vault
    // wrote.
    std::shared_ptr<platform::MemorySecureStore> secure = std::make_shared<platform::MemorySecureStore>();
    RouterCredentialVault vault{secure};

    // A missing entry gives nullopt, which keeps it distinct from an entry that holds empty text.
    std::optional<QString> stored(const QString &key) const
    {
        const auto &values = secure->snapshot();
        return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    void put(const QString &key, const QString &value) { run(secure->write(key, value)); }
    // Reads the earlier keys from their entry, a JSON array of base64 texts. No entry gives an
    // empty list, so a vault without earlier keys and one whose entries were cleared look the same
    // here.
    QStringList history() const
    {
        const auto text = stored("cv_router_vault_history_v1_" + userId);
        QStringList entries;
        if (text) {
            for (const auto &entry : QJsonDocument::fromJson(text->toUtf8()).array())
                entries.append(entry.toString());
        }
        return entries;
    }
};

struct Fixture
{
    // The folder is declared before the database, so destruction runs the other way round and the
    // fixture lets go of the database before its folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> database =
        LocalAppDatabase::openNow(dir.filePath("corvane.sqlite3"), std::make_shared<SystemClock>());

    Fixture() { database->setNamespace(workspace); }

    void addRouter(const QString &id, bool deleted = false)
    {
        // The namespace is read at the time of the call, so a router added after setNamespace
        // belongs to the new workspace. With deleted set, the same call turns an existing row into
        // a tombstone.
        const QJsonObject payload{{"id", id}, {"host", "10.0.0.1"}, {"workspaceId", database->currentNamespace()}};
        run(database->captureEntity("router_profile", id, payload, std::nullopt, deleted));
    }
    std::optional<SyncEntity> credential(const QString &id) { return database->getEntity("router_credential", id); }

    // Routers of the current namespace whose passwords `device` holds,
    // captured under the account password; the number of records written.
    int seal(Device &device, const QString &accountPassword, const QList<std::pair<QString, QString>> &routers)
    {
        for (const auto &[id, password] : routers) {
            addRouter(id);
            device.put(passwordKey(database->currentNamespace(), id), password);
        }
        // The unlock has to come before the capture, because a locked vault writes no records and
        // returns 0.
        run(device.vault.unlockWithPassword(accountPassword, userId));
        return run(device.vault.capture(*database));
    }
};

} // namespace

class TestRouterCredentialVault : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesToUnlockWithoutPasswordOrUser()
    {
        Device device;
        const QString message = QStringLiteral("تعذر فتح خزنة كلمات مرور الراوترات.");
        QCOMPARE(CORVANE_VERIFY_THROWS(run(device.vault.unlockWithPassword("", userId)), ArgumentError), message);
        // A user id made of blanks counts as missing, and both refusals carry the same message.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(device.vault.unlockWithPassword("pw", "  ")), ArgumentError), message);
        QVERIFY(!device.vault.isUnlocked());
    }

    void keepsEarlierKeysInTheHistory()
    {
        Device device;
        // Blanks around the user id are trimmed before it is used, both in userId() and in the
        // names of the stored entries. Without that, the same account could end up with two keys.
        run(device.vault.unlockWithPassword("first", " " + userId + " "));
        QVERIFY(device.vault.isUnlocked());
        QCOMPARE(device.vault.userId(), userId);
        const auto firstKey = device.stored("cv_router_vault_key_v1_" + userId);
        QCOMPARE(firstKey->size(), 44);
        // The same password and user id derive the same key again, so nothing has been replaced
        // and the history stays empty.
        run(device.vault.unlockWithPassword("first", userId));
        QVERIFY(device.history().isEmpty());
        run(device.vault.unlockWithPassword("second", userId));
        QCOMPARE(device.history(), QStringList{*firstKey});
        run(device.vault.unlockWithPassword("third", userId));
        const auto thirdKey = device.stored("cv_router_vault_key_v1_" + userId);
        // After the third password the history holds the keys of first and second. Going back to
        // second adds the third key and makes three, while the second key, now active, stays in
        // the list as well. An active key can therefore also appear in the history.
        run(device.vault.unlockWithPassword("second", userId));
        // Each earlier key once, oldest first: the second key is already there.
        QCOMPARE(device.history().size(), 3);
        QCOMPARE(device.history().first(), *firstKey);
        QCOMPARE(device.history().last(), *thirdKey);
        run(device.vault.unlockWithPassword("third", userId));
        QCOMPARE(device.history().size(), 3);

        // lock() forgets the key in memory but keeps the stored entries, so the vault can be
        // opened from storage again. clearLocalKey removes both the key and the history, after
        // which no unlock from storage is possible.
        device.vault.lock();
        QVERIFY(!device.vault.isUnlocked());
        QVERIFY(run(device.vault.unlockFromSecureStorage(userId)));
        run(device.vault.clearLocalKey(userId));
        QVERIFY(!device.vault.isUnlocked());
        QVERIFY(device.secure->snapshot().isEmpty());
        QVERIFY(!run(device.vault.unlockFromSecureStorage(userId)));
    }

    void unlocksFromStorageOnlyWithAUsableKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("unlocked");
        const QString good = RouterCredentialCipher::encode(QByteArray(32, 'k'));
        QTest::newRow("good") << good << QString() << true;
        // 32 bytes encode with exactly one pad, so chopping one character leaves the unpadded form
        // of the same key. The history here lists the active key itself, which is allowed.
        QTest::newRow("unpadded") << good.chopped(1) << "[\"" + good + "\"]" << true;
        // 31, 32 and 33 bytes all encode to 44 characters and differ only in their padding. The
        // text length cannot tell them apart, so the decoded length has to be checked.
        QTest::newRow("31 bytes") << RouterCredentialCipher::encode(QByteArray(31, 'k')) << QString() << false;
        QTest::newRow("33 bytes") << RouterCredentialCipher::encode(QByteArray(33, 'k')) << QString() << false;
        QTest::newRow("empty") << "" << QString() << false;
        // In this row and the two after it the key is good and the history is damaged. The unlock
        // is still refused as a whole instead of going on without the earlier keys.
        QTest::newRow("history not base64") << good << "[\"%%%\"]" << false;
        QTest::newRow("history not a list") << good << "{\"a\":1}" << false;
        QTest::newRow("history of numbers") << good << "[1]" << false;
    }
    void unlocksFromStorageOnlyWithAUsableKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, history);
        QFETCH(bool, unlocked);
        Device device;
        device.put("cv_router_vault_key_v1_" + userId, key);
        // An empty history column means that no entry is stored at all.
        if (!history.isEmpty())
            device.put("cv_router_vault_history_v1_" + userId, history);
        QCOMPARE(run(device.vault.unlockFromSecureStorage(userId)), unlocked);
        QCOMPARE(device.vault.isUnlocked(), unlocked);
    }

    // The same damage that makes an unlock from storage return false makes a password unlock
    // throw, and the vault stays locked.
    void aDamagedHistoryStopsAPasswordUnlock()
    {
        Device device;
        device.put("cv_router_vault_history_v1_" + userId, "not json");
        CORVANE_VERIFY_THROWS(run(device.vault.unlockWithPassword("pw", userId)), VaultFormatError);
        QVERIFY(!device.vault.isUnlocked());
    }

    void carriesPasswordsBetweenDevices()
    {
        Fixture f;
        Device first;
        f.addRouter(routerA);
        first.put(passwordKey(workspace, routerA), "router-pw");

        QCOMPARE(run(first.vault.capture(*f.database)), 0); // locked: nothing
        run(first.vault.unlockWithPassword("account-pw", userId));
        QCOMPARE(run(first.vault.capture(*f.database)), 1);
        const auto record = f.credential(routerA);
        QVERIFY(record && !record->deleted && record->dirty);
        QVERIFY(!QJsonDocument(record->payload).toJson().contains("router-pw"));
        QCOMPARE(run(first.vault.capture(*f.database)), 0); // unchanged password: no new record

        // capture compares the local password with what the record opens to. Unchanged text wrote
        // nothing above; changed text writes one new record.
        first.put(passwordKey(workspace, routerA), "changed-pw");
        QCOMPARE(run(first.vault.capture(*f.database)), 1);

        Device second;
        run(second.vault.unlockWithPassword("account-pw", userId));
        QCOMPARE(run(second.vault.apply(*f.database)), 1);
        QCOMPARE(second.stored(passwordKey(workspace, routerA)), std::optional<QString>("changed-pw"));

        // A wrong account password opens nothing and overwrites nothing.
        Device wrong;
        wrong.put(passwordKey(workspace, routerA), "local-pw");
        // The trailing blank makes this a different account password, because blanks take part in
        // the key derivation.
        run(wrong.vault.unlockWithPassword("account-pw ", userId));
        QCOMPARE(run(wrong.vault.apply(*f.database)), 0);
        QCOMPARE(wrong.stored(passwordKey(workspace, routerA)), std::optional<QString>("local-pw"));
        // The record that could not be opened is listed for recovery, while the local password
        // stays in use.
        QCOMPARE(run(wrong.vault.unreadableCredentials(*f.database)).size(), 1);
    }

    void tamperedRecordsNeverReachTheLocalPassword_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("cipher text") << "cipherText";
        QTest::newRow("nonce") << "nonce";
        QTest::newRow("tag") << "mac";
        QTest::newRow("version") << "version";
    }
    void tamperedRecordsNeverReachTheLocalPassword()
    {
        QFETCH(QString, field);
        Fixture f;
        Device device;
        f.seal(device, "account-pw", {{routerA, "good-pw"}});

        auto payload = f.credential(routerA)->payload;
        if (field == "version") {
            payload.insert("version", 2);
        } else {
            // The bytes are decoded, one bit is flipped and they are encoded again, so the payload
            // still parses and the failure can come from nothing but the authentication. The
            // version row differs: there the payload itself is refused.
            auto bytes = *RouterCredentialCipher::decode(payload.value(field).toString());
            bytes[0] = char(bytes[0] ^ 0x40);
            payload.insert(field, RouterCredentialCipher::encode(bytes));
        }
        run(f.database->captureEntity("router_credential", routerA, payload));

        QCOMPARE(run(device.vault.apply(*f.database)), 0);
        QCOMPARE(device.stored(passwordKey(workspace, routerA)), std::optional<QString>("good-pw"));
        QCOMPARE(run(device.vault.unreadableCredentials(*f.database)).size(), 1);
        // capture leaves an unreadable record alone
        const auto before = f.credential(routerA);
        QCOMPARE(run(device.vault.capture(*f.database)), 0);
        // The whole entity is compared, so a rewrite that merely moved its time or its dirty flag
        // would show too.
        QCOMPARE(f.credential(routerA), before);
    }

    void recordsAreBoundToTheirNamespace()
    {
        Fixture f;
        Device device;
        f.seal(device, "account-pw", {{routerA, "pw-a"}});
        const auto record = *f.credential(routerA);

        f.database->setNamespace("ws-2");
        f.addRouter(routerA);
        // The payload is copied unchanged and the key is the right one. It still does not open,
        // because the associated data was ws-1 with the router id when it was sealed and is ws-2
        // with that id now. No password may appear under the ws-2 name either.
        run(f.database->captureEntity("router_credential", routerA, record.payload));
        QCOMPARE(run(device.vault.apply(*f.database)), 0);
        QVERIFY(!device.stored(passwordKey("ws-2", routerA)));
        QCOMPARE(run(device.vault.unreadableCredentials(*f.database)).size(), 1);
    }

    void followsRegistryDeletions()
    {
        Fixture f;
        Device device;
        QCOMPARE(f.seal(device, "account-pw", {{routerA, "pw-a"}, {routerB, "pw-b"}}), 2);

        // Router A deleted in the registry; router B's profile never reached this namespace.
        f.addRouter(routerA, true);
        const auto orphan = QStringLiteral("0c6f5c1e-3333-4c5e-9f60-7a8b9c0d1e2f");
        // This record borrows router B's payload under an id that has no router_profile row. A
        // credential without a router counts as deleted, just like the one of the deleted router
        // A.
        run(f.database->captureEntity("router_credential", orphan, f.credential(routerB)->payload));
        // Two records become tombstones, A's and the orphan's, while B's password is unchanged and
        // adds nothing to the count. The second capture finds both already deleted and returns 0.
        QCOMPARE(run(device.vault.capture(*f.database)), 2);
        QVERIFY(f.credential(routerA)->deleted);
        QVERIFY(f.credential(orphan)->deleted);
        QVERIFY(!f.credential(routerB)->deleted);
        QCOMPARE(run(device.vault.capture(*f.database)), 0);

        // Applying the tombstone removes the local password.
        QCOMPARE(run(device.vault.apply(*f.database)), 3);
        QVERIFY(!device.stored(passwordKey(workspace, routerA)));
        QCOMPARE(device.stored(passwordKey(workspace, routerB)), std::optional<QString>("pw-b"));
    }

    void adoptsWhatWasStoredBeforeSignIn()
    {
        Fixture f;
        Device device;
        device.put("cv_active_router_local", routerA);
        device.put(passwordKey("local", routerA), "pw-a");
        // The workspace name is trimmed, so the entry lands under ws-1. Adopting moves the active
        // router and removes the local entry.
        run(device.vault.adoptLocalStorageScope(" " + workspace + " "));
        QCOMPARE(device.stored("cv_active_router_" + workspace), std::optional<QString>(routerA));
        QVERIFY(!device.stored("cv_active_router_local"));

        // A workspace that has its own choice keeps it.
        device.put("cv_active_router_local", routerB);
        // The workspace already has router A as its choice, so router B does not replace it, and
        // the local entry stays where it is. Adopting the scope local into itself leaves it alone
        // too.
        run(device.vault.adoptLocalStorageScope(workspace));
        QCOMPARE(device.stored("cv_active_router_" + workspace), std::optional<QString>(routerA));
        run(device.vault.adoptLocalStorageScope("local"));
        QCOMPARE(device.stored("cv_active_router_local"), std::optional<QString>(routerB));

        // The password moves to the workspace key at the next capture.
        f.addRouter(routerA);
        // The password is still stored under the local scope at this point. capture finds it
        // there, seals it, writes it under the workspace name and removes the local entry.
        run(device.vault.unlockWithPassword("account-pw", userId));
        QCOMPARE(run(device.vault.capture(*f.database)), 1);
        QCOMPARE(device.stored(passwordKey(workspace, routerA)), std::optional<QString>("pw-a"));
        QVERIFY(!device.stored(passwordKey("local", routerA)));
    }

    void ignoresRouterIdsThatAreNoRegistryIds()
    {
        Fixture f;
        Device device;
        // A synced id shaped to name another secure-storage entry.
        const QString hostile = QStringLiteral("x_cv_router_vault_key_v1_user-1");
        f.addRouter(hostile);
        device.put(passwordKey(workspace, hostile), "pw");
        run(device.vault.unlockWithPassword("account-pw", userId));
        // The router exists, its password is stored and the vault is open, so the id alone is what
        // makes capture skip it.
        QCOMPARE(run(device.vault.capture(*f.database)), 0);

        const auto sealed = RouterCredentialCipher::seal(QByteArray(32, 'k'), "evil", "aad");
        // The last argument makes this a tombstone. Applying a tombstone removes a local entry, so
        // an id that is not checked could delete something else in the store.
        run(f.database->captureEntity("router_credential", hostile, sealed.toPayload(), std::nullopt, true));
        // The snapshot is copied here, and comparing the complete store afterwards covers every
        // entry, not just the one the id resembles.
        const auto before = device.secure->snapshot();
        QCOMPARE(run(device.vault.apply(*f.database)), 0);
        QCOMPARE(device.secure->snapshot(), before);
    }

    void recoversWithAPreviousPassword()
    {
        Fixture f;
        // Another device wrote both records under the old account password.
        Device old;
        QCOMPARE(f.seal(old, "old-account-pw", {{routerA, "pw-a"}, {routerB, "pw-b"}}), 2);

        Device device;
        run(device.vault.unlockWithPassword("new-account-pw", userId));
        QCOMPARE(run(device.vault.unreadableCredentials(*f.database)).size(), 2);

        // A password that opens no record is reported as an error, and its key is not kept: the
        // history stays empty, so guesses leave no trace in it.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(device.vault.recoverWithPreviousPassword(*f.database, "guess")), StateError),
                 QStringLiteral("لم تفتح هذه الكلمة أي سجل. لم تتغير الخزنة."));
        QVERIFY(device.history().isEmpty());

        // Recovery opens each record with the old key, stores the password on this device and
        // seals the record again under the current key. The old key joins the history once it has
        // opened something.
        QCOMPARE(run(device.vault.recoverWithPreviousPassword(*f.database, "old-account-pw")), 2);
        QCOMPARE(device.history().size(), 1);
        QCOMPARE(device.stored(passwordKey(workspace, routerB)), std::optional<QString>("pw-b"));
        QVERIFY(run(device.vault.unreadableCredentials(*f.database)).isEmpty());
        const auto audit = f.database->loadAuditEvents();
        // One audit event is written for each recovered record, and it names the user who
        // recovered it.
        QCOMPARE(audit.size(), 2);
        QCOMPARE(audit.first().value("action").toString(), QStringLiteral("vault_credential_recovered"));
        QCOMPARE(audit.first().value("details").toObject().value("actor_user_id").toString(), userId);

        // The records now open with the new key alone, on any device that has it.
        Device third;
        run(third.vault.unlockWithPassword("new-account-pw", userId));
        QCOMPARE(run(third.vault.apply(*f.database)), 2);
        QCOMPARE(third.stored(passwordKey(workspace, routerA)), std::optional<QString>("pw-a"));
    }

    void capturePromotesRecordsOfAnEarlierKey()
    {
        Fixture f;
        Device device;
        f.seal(device, "old-account-pw", {{routerA, "pw-a"}});
        run(device.vault.unlockWithPassword("new-account-pw", userId)); // old key joins the history

        // The password itself has not changed, yet capture counts one record. It opened with a key
        // from the history, so it is sealed again under the current key. That is what lets the
        // other device below, which does not have the old key, read it.
        QCOMPARE(run(device.vault.capture(*f.database)), 1);
        Device other;
        run(other.vault.unlockWithPassword("new-account-pw", userId));
        QCOMPARE(run(other.vault.apply(*f.database)), 1);
        QCOMPARE(other.stored(passwordKey(workspace, routerA)), std::optional<QString>("pw-a"));
    }

    void replacementChecksScopeAndRecord()
    {
        Fixture f;
        Device old;
        f.seal(old, "old-account-pw", {{routerA, "pw-a"}});

        Device device;
        run(device.vault.unlockWithPassword("new-account-pw", userId));
        // The list holds the records as they are now. replaceUnreadableCredential takes one of
        // these entries back and compares it with the database before it writes.
        const auto listed = run(device.vault.unreadableCredentials(*f.database));
        QCOMPARE(listed.size(), 1);

        QCOMPARE(CORVANE_VERIFY_THROWS(run(device.vault.replaceUnreadableCredential(*f.database, "", listed.first())),
                                       ArgumentError),
                 QStringLiteral("أدخل كلمة مرور الراوتر."));

        // A sync changed the record after it was listed.
        old.put(passwordKey(workspace, routerA), "pw-a2");
        // The old device seals a new password into the same record, so the listed entry no longer
        // matches. The replacement is refused and the typed password is not stored.
        run(old.vault.capture(*f.database));
        QCOMPARE(CORVANE_VERIFY_THROWS(
                     run(device.vault.replaceUnreadableCredential(*f.database, "typed", listed.first())), StateError),
                 QStringLiteral("تغير سجل الراوتر. حدّث القائمة وأعد التأكيد."));
        QVERIFY(!device.stored(passwordKey(workspace, routerA)));

        const auto fresh = run(device.vault.unreadableCredentials(*f.database));
        // Locking drops the account the list was made under. The replacement then reports a
        // changed account, whereas listing on a locked vault asks for a sign-in.
        device.vault.lock();
        QCOMPARE(CORVANE_VERIFY_THROWS(
                     run(device.vault.replaceUnreadableCredential(*f.database, "typed", fresh.first())), StateError),
                 QStringLiteral("تغير الحساب أو مساحة العمل. افتح الاسترداد من جديد."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(device.vault.unreadableCredentials(*f.database)), StateError),
                 QStringLiteral("سجّل الدخول لفتح الخزنة أولًا."));

        run(device.vault.unlockWithPassword("new-account-pw", userId));
        // The entry listed before the lock is accepted after unlocking with the same account,
        // because neither the record nor the workspace has changed since.
        run(device.vault.replaceUnreadableCredential(*f.database, "typed", fresh.first()));
        QCOMPARE(device.stored(passwordKey(workspace, routerA)), std::optional<QString>("typed"));
        QVERIFY(run(device.vault.unreadableCredentials(*f.database)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRouterCredentialVault)
#include "tst_router_credential_vault.moc"
