/*
 * Moves router passwords between secure local storage and encrypted database records, using
 * account keys held in memory. Unlocking sets the current key, the earlier keys and the user id;
 * capture then seals local passwords into records, and apply opens records back into local
 * storage. Recovery opens records with an earlier account password and seals them again under the
 * current key. Each lock or key change raises a generation counter, which unlocking, apply and
 * recovery compare after waiting so that results belonging to an old key are dropped.
 */
#include "core/auth/router_credential_vault.h"

#include "core/auth/router_credential_cipher.h"
#include "core/auth/router_secret_keys.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "platform/secure_key_value_store.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <exception>

namespace corvane {

namespace {

const QString routerProfileType = QStringLiteral("router_profile");

// The user id keeps accounts on one device apart. Callers pass the trimmed id, since stray spaces
// would address a different entry.
QString storedKeyKey(const QString &userId)
{
    return QStringLiteral("cv_router_vault_key_v1_") + userId;
}

QString historyKey(const QString &userId)
{
    return QStringLiteral("cv_router_vault_history_v1_") + userId;
}

QString unlockFailedMessage()
{
    return QStringLiteral("تعذر فتح خزنة كلمات مرور الراوترات.");
}

// Text that is not Base64 and text that decodes to anything but 32 bytes are both treated as no
// key.
std::optional<QByteArray> decodeKey(const QString &text)
{
    auto key = RouterCredentialCipher::decode(text);
    if (!key || key->size() != RouterCredentialCipher::keyLength)
        return std::nullopt;
    return key;
}

// All or nothing: one damaged entry throws instead of being skipped. The stored order is kept, so
// keys are later tried in the order they were added.
QList<QByteArray> decodeHistory(const QStringList &history)
{
    QList<QByteArray> keys;
    keys.reserve(history.size());
    for (const QString &entry : history) {
        auto key = decodeKey(entry);
        if (!key)
            throw VaultFormatError(unlockFailedMessage());
        keys.append(*key);
    }
    return keys;
}

// The password of a record, opened with the first of `keys` that opens it;
// none when no key does or the record cannot be read.
std::optional<QString> openWithAny(const QList<QByteArray> &keys, const QJsonObject &payload, const QString &routerId,
                                   const QString &databaseNamespace)
{
    // Malformed parts and opened bytes that are not text both end as no password. A failure of the
    // cryptographic library is a different exception and passes through.
    try {
        const auto record = SealedCredential::fromPayload(payload);
        const auto associatedData = RouterCredentialCipher::associatedData(databaseNamespace, routerId);
        for (const QByteArray &key : keys)
            if (auto password = RouterCredentialCipher::open(key, record, associatedData))
                return password;
    } catch (const VaultFormatError &) {
    }
    return std::nullopt;
}

// Never returns normally; replaceRecord relies on that before it dereferences its optional storage
// key.
void throwRecordChanged()
{
    throw StateError(QStringLiteral("تغير سجل الراوتر. حدّث القائمة وأعد التأكيد."));
}

} // namespace

RouterCredentialVault::RouterCredentialVault(std::shared_ptr<platform::SecureKeyValueStore> secureStore)
    : m_secureStore(std::move(secureStore))
{}

bool RouterCredentialVault::isUnlocked() const
{
    return m_currentKey.has_value() && !m_userId.isEmpty();
}

// The generation rises even when the vault is already locked, which is what cancels an unlock
// still waiting on a worker or on storage.
void RouterCredentialVault::lock()
{
    m_currentKey.reset();
    m_previousKeys.clear();
    m_userId.clear();
    ++m_keyGeneration;
}

// Replaces all three values together and raises the generation, so work begun under the earlier
// keys fails its later comparison.
void RouterCredentialVault::setKeys(QByteArray currentKey, QList<QByteArray> previousKeys, QString userId)
{
    m_currentKey = std::move(currentKey);
    m_previousKeys = std::move(previousKeys);
    m_userId = std::move(userId);
    ++m_keyGeneration;
}

// A missing entry is a normal empty history, while text that is not a JSON array of strings
// throws. Whether each string is a valid key is left to decodeHistory.
QCoro::Task<QStringList> RouterCredentialVault::readHistory(const QString &userId)
{
    const auto text = co_await m_secureStore->read(historyKey(userId));
    if (!text)
        co_return QStringList();
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw VaultFormatError(unlockFailedMessage());
    QStringList history;
    for (const auto &entry : document.array()) {
        if (!entry.isString())
            throw VaultFormatError(unlockFailedMessage());
        history.append(entry.toString());
    }
    co_return history;
}

// Overwrites the whole list, so callers must read it, append to it and pass everything back.
QCoro::Task<void> RouterCredentialVault::writeHistory(const QString &userId, const QStringList &history)
{
    co_await m_secureStore->write(
        historyKey(userId),
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(history)).toJson(QJsonDocument::Compact)));
}

// The arguments are taken by value because the coroutine can outlive the caller's strings. Locking
// first means a failure at any later step leaves the vault locked rather than open under the
// previous keys.
QCoro::Task<void> RouterCredentialVault::unlockWithPassword(QString accountPassword, QString userId)
{
    lock();
    const QString id = userId.trimmed();
    if (id.isEmpty() || accountPassword.isEmpty())
        throw ArgumentError(unlockFailedMessage());
    // Read after lock(), whose own increment would otherwise look like an interruption.
    const quint64 generation = m_keyGeneration;

    const QByteArray key = co_await RouterCredentialCipher::deriveKeyInBackground(accountPassword, id);
    const QString keyText = RouterCredentialCipher::encode(key);

    const auto stored = co_await m_secureStore->read(storedKeyKey(id));
    QStringList history = co_await readHistory(id);
    QList<QByteArray> previousKeys = decodeHistory(history);
    // Only a readable earlier key joins the history: a damaged entry there
    // would make every later unlock fail.
    if (stored && *stored != keyText && !history.contains(*stored) && decodeKey(*stored)) {
        // With K1 stored and K2 just derived, the history becomes [K1] and K2 takes the stored
        // place. Unlocking with K2 again finds it equal to the stored key and changes nothing.
        history.append(*stored);
        previousKeys.append(*decodeKey(*stored));
        // Saved before the stored key is overwritten: if this write throws, the earlier key is
        // still in its own entry and not lost.
        co_await writeHistory(id, history);
    }
    co_await m_secureStore->write(storedKeyKey(id), keyText);

    // A lock or another unlock while this one waited has the last word.
    if (m_keyGeneration != generation)
        co_return;
    setKeys(key, std::move(previousKeys), id);
}

// Reports every failure after the lock as false, so a missing key, a damaged history and a storage
// error look the same to the caller, who can then ask for the password.
QCoro::Task<bool> RouterCredentialVault::unlockFromSecureStorage(QString userId)
{
    lock();
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return false;
    const quint64 generation = m_keyGeneration;
    try {
        const auto stored = co_await m_secureStore->read(storedKeyKey(id));
        // A damaged stored key counts as absent.
        const auto key = stored ? decodeKey(*stored) : std::nullopt;
        if (!key)
            co_return false;
        auto previousKeys = decodeHistory(co_await readHistory(id));
        if (m_keyGeneration != generation)
            co_return false;
        setKeys(*key, std::move(previousKeys), id);
        co_return true;
    } catch (...) {
    }
    // If the generation moved, another unlock may already have installed its keys, and locking
    // here would wipe them.
    if (m_keyGeneration == generation)
        lock();
    co_return false;
}

// Memory is cleared even for a blank id. The history goes along with the current key, since it
// holds usable account keys too.
QCoro::Task<void> RouterCredentialVault::clearLocalKey(QString userId)
{
    lock();
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return;
    co_await m_secureStore->remove(storedKeyKey(id));
    co_await m_secureStore->remove(historyKey(id));
}

QCoro::Task<void> RouterCredentialVault::adoptLocalStorageScope(QString workspaceId)
{
    const QString id = workspaceId.trimmed();
    if (id.isEmpty() || id == RouterSecretKeys::localScope)
        co_return;
    const QString workspaceKey = RouterSecretKeys::activeRouter(id);
    const auto existing = co_await m_secureStore->read(workspaceKey);
    // A value the workspace already has wins, and the local one is then left where it is.
    if (existing && !existing->isEmpty())
        co_return;
    const QString localKey = RouterSecretKeys::activeRouter(RouterSecretKeys::localScope);
    const auto local = co_await m_secureStore->read(localKey);
    if (!local || local->isEmpty())
        co_return;
    // Written before the local entry is removed, so a failed write leaves the original in place.
    co_await m_secureStore->write(workspaceKey, *local);
    co_await m_secureStore->remove(localKey);
}

// Seals with the current key only, never an earlier one. The fresh nonce makes two records of one
// password differ, so equality has to be judged on opened passwords, as capture does.
SealedCredential RouterCredentialVault::encrypt(const QString &password, const QString &routerId,
                                                const QString &databaseNamespace) const
{
    if (!m_currentKey)
        throw StateError(QStringLiteral("خزنة كلمات المرور مقفلة."));
    return RouterCredentialCipher::seal(*m_currentKey, password,
                                        RouterCredentialCipher::associatedData(databaseNamespace, routerId));
}

QString RouterCredentialVault::decrypt(const QJsonObject &payload, const QString &routerId,
                                       const QString &databaseNamespace, bool allowPreviousKeys,
                                       const std::optional<QByteArray> &overrideKey) const
{
    // An override takes the place of the current key instead of joining it. With allowPreviousKeys
    // false, exactly one key is tried.
    const std::optional<QByteArray> &firstKey = overrideKey ? overrideKey : m_currentKey;
    if (!firstKey)
        throw StateError(QStringLiteral("خزنة كلمات المرور مقفلة."));
    const auto record = SealedCredential::fromPayload(payload);
    const auto associatedData = RouterCredentialCipher::associatedData(databaseNamespace, routerId);
    if (auto password = RouterCredentialCipher::open(*firstKey, record, associatedData))
        return *password;
    if (allowPreviousKeys) {
        for (const QByteArray &key : m_previousKeys) {
            if (auto password = RouterCredentialCipher::open(key, record, associatedData))
                return *password;
        }
    }
    // The same exception type as a malformed payload, so callers that catch it treat a wrong key
    // and a damaged record alike.
    throw VaultFormatError(QStringLiteral("تعذر فتح السجل المشفر بالمفاتيح المحلية."));
}

// Compares each router profile with its credential record, which shares its entity id, and the
// locally stored password. Returns the number of records written, including those marked deleted;
// a locked vault gives 0.
QCoro::Task<int> RouterCredentialVault::capture(LocalAppDatabase &database, std::optional<Timestamp> changedAt)
{
    if (!isUnlocked())
        co_return 0;
    const QString databaseNamespace = database.currentNamespace();
    const QString scope = RouterSecretKeys::scope(databaseNamespace);

    // Deleted entities are wanted too: a deleted profile must take its record with it, and a
    // deleted record can be brought back.
    QMap<QString, SyncEntity> profiles;
    for (const auto &entity : database.entitiesByType(routerProfileType, true))
        profiles.insert(entity.entityId, entity);
    QMap<QString, SyncEntity> credentials;
    for (const auto &entity : database.entitiesByType(entityType, true))
        credentials.insert(entity.entityId, entity);

    // Every record to write is collected first and written in one transaction.
    QList<LocalAppDatabase::Capture> writes;
    // encrypt throws if the vault is locked during one of the waits below. The collected writes
    // are then dropped before reaching the database.
    const auto sealRecord = [&](const QString &routerId, const QString &password) {
        writes.append({.entityType = entityType,
                       .entityId = routerId,
                       .payload = encrypt(password, routerId, databaseNamespace).toPayload(),
                       .changedAt = changedAt});
    };
    const auto buryRecord = [&](const SyncEntity &credential) {
        writes.append({.entityType = entityType,
                       .entityId = credential.entityId,
                       .payload = credential.payload,
                       .changedAt = changedAt,
                       .deleted = true});
    };

    for (auto profile = profiles.cbegin(); profile != profiles.cend(); ++profile) {
        const QString &routerId = profile.key();
        const auto found = credentials.constFind(routerId);
        const SyncEntity *credential = found == credentials.cend() ? nullptr : &found.value();

        if (profile->deleted) {
            // A record already marked deleted is not written again, so repeated captures add
            // nothing.
            if (credential && !credential->deleted)
                buryRecord(*credential);
            continue;
        }

        const auto passwordKey = RouterSecretKeys::password(scope, routerId);
        if (!passwordKey)
            continue; // not an id this application made: never part of a key
        auto password = co_await m_secureStore->read(*passwordKey);
        // A password saved under the local scope moves to the workspace's scope the first time it
        // is needed. It is written to the new place before the old entry is removed, so a failed
        // write loses nothing.
        if ((!password || password->isEmpty()) && scope != RouterSecretKeys::localScope) {
            const auto localKey = *RouterSecretKeys::password(RouterSecretKeys::localScope, routerId);
            const auto localPassword = co_await m_secureStore->read(localKey);
            if (localPassword && !localPassword->isEmpty()) {
                co_await m_secureStore->write(*passwordKey, *localPassword);
                co_await m_secureStore->remove(localKey);
                password = localPassword;
            }
        }
        // Having no password on this device is no reason to delete the record, which may have come
        // from elsewhere; it stays as it is.
        if (!password || password->isEmpty())
            continue;

        if (!credential || credential->deleted) {
            sealRecord(routerId, *password);
            continue;
        }

        // Only the current key is tried first, to tell an up-to-date record from one sealed under
        // an earlier key. If it opens and the passwords match, nothing is written; if they differ,
        // the local one wins.
        std::optional<QString> opened;
        try {
            opened = decrypt(credential->payload, routerId, databaseNamespace, false);
        } catch (const VaultFormatError &) {
        }
        if (opened) {
            if (*opened != *password)
                sealRecord(routerId, *password);
            continue;
        }
        // Written under an earlier account key: bring it to the current key
        // first; the next capture compares it with the local password.
        try {
            opened = decrypt(credential->payload, routerId, databaseNamespace, true);
        } catch (const VaultFormatError &) {
        }
        // If the record holds "old" under K1 and the device has "new", this capture writes "old"
        // under K2 and the next writes "new". A record that no key opens is left untouched.
        if (opened)
            sealRecord(routerId, *opened);
    }

    // Covers records with no profile at all. Deleted profiles are in the map as well, so a record
    // handled in the loop above is not added twice.
    for (const SyncEntity &credential : std::as_const(credentials)) {
        if (!credential.deleted && !profiles.contains(credential.entityId))
            buryRecord(credential);
    }
    database.captureEntities(writes);
    co_return int(writes.size());
}

QCoro::Task<int> RouterCredentialVault::apply(LocalAppDatabase &database)
{
    if (!isUnlocked())
        co_return 0;
    const QString databaseNamespace = database.currentNamespace();
    const QString scope = RouterSecretKeys::scope(databaseNamespace);
    // Only the vault's own records are read, and opened, on a worker's
    // connection: the window goes on meanwhile, however large the workspace.
    struct Opened
    {
        QString key;
        std::optional<QString> password; // none: the record was removed
    };
    // Copied so that the worker does not touch members which lock() may clear meanwhile. The
    // current key comes first because it is the likeliest to open a record.
    QList<QByteArray> keys{*m_currentKey};
    keys += m_previousKeys;
    struct Read
    {
        QList<Opened> opened;
        std::exception_ptr failure; // the database's, passed on as it is
    };
    QFuture<Read> opening = QtConcurrent::run([open = database.opener(), keys, databaseNamespace, scope] {
        Read read;
        QList<SyncEntity> records;
        try {
            records = open()->entitiesByType(entityType, true);
        } catch (...) {
            read.failure = std::current_exception();
            return read;
        }
        QList<Opened> &opened = read.opened;
        for (const SyncEntity &entity : std::as_const(records)) {
            const auto passwordKey = RouterSecretKeys::password(scope, entity.entityId);
            if (!passwordKey)
                continue;
            // A deleted record carries no password, which makes the loop after the wait remove the
            // local one.
            if (entity.deleted) {
                opened.append({*passwordKey, std::nullopt});
                continue;
            }
            const auto password = openWithAny(keys, entity.payload, entity.entityId, databaseNamespace);
            // Unreadable here: the local password stays as it is.
            if (password && !password->isEmpty())
                opened.append({*passwordKey, *password});
        }
        return read;
    });
    // No suspension lies between copying the keys and reading this number, so it belongs to
    // exactly those keys.
    const quint64 generation = m_keyGeneration;
    const Read read = co_await opening;
    if (read.failure)
        std::rethrow_exception(read.failure);
    // A lock or another account's unlock meanwhile: nothing of the old key is written.
    if (m_keyGeneration != generation)
        co_return 0;
    int count = 0;
    for (const Opened &record : read.opened) {
        if (record.password)
            co_await m_secureStore->write(record.key, *record.password);
        else
            co_await m_secureStore->remove(record.key);
        // Counts every write and removal, even if the stored password was already the same.
        ++count;
    }
    co_return count;
}

RouterCredentialVault::Scope RouterCredentialVault::noteScope(LocalAppDatabase &database) const
{
    return Scope{database.currentNamespace(), m_keyGeneration};
}

// The generation also catches a lock followed by an unlock of the same account, where namespace
// and key would look unchanged.
void RouterCredentialVault::checkRecoveryScope(LocalAppDatabase &database, const Scope &scope) const
{
    if (database.currentNamespace() != scope.databaseNamespace || !m_currentKey ||
        m_keyGeneration != scope.keyGeneration)
        throw StateError(QStringLiteral("تغير الحساب أو مساحة العمل. افتح الاسترداد من جديد."));
}

// Confirms that the entity the caller holds is still what the database has. The payload is
// compared besides updatedAt, since a time alone would not reveal different content. The profile
// must be live as well, because the next capture would delete a record whose profile is gone.
void RouterCredentialVault::checkRecoveryRecord(LocalAppDatabase &database, const SyncEntity &entity)
{
    const auto stored = database.getEntity(entityType, entity.entityId);
    const auto profile = database.getEntity(routerProfileType, entity.entityId);
    if (!stored || stored->deleted || !profile || profile->deleted || stored->updatedAt != entity.updatedAt ||
        canonicalJson(stored->payload) != canonicalJson(entity.payload))
        throwRecordChanged();
}

QCoro::Task<QList<SyncEntity>> RouterCredentialVault::unreadableCredentials(LocalAppDatabase &database)
{
    if (!isUnlocked())
        throw StateError(QStringLiteral("سجّل الدخول لفتح الخزنة أولًا."));
    const Scope scope = noteScope(database);
    QList<SyncEntity> unreadable;
    for (SyncEntity &entity : database.allEntities(false)) {
        if (entity.entityType != entityType)
            continue;
        try {
            // The password is discarded; only whether opening throws matters. Any exception puts
            // the record in the list, not just a format error.
            decrypt(entity.payload, entity.entityId, scope.databaseNamespace);
        } catch (...) {
            unreadable.append(std::move(entity));
        }
    }
    checkRecoveryScope(database, scope);
    co_return unreadable;
}

QCoro::Task<void> RouterCredentialVault::replaceUnreadableCredential(LocalAppDatabase &database, QString routerPassword,
                                                                     SyncEntity entity)
{
    if (routerPassword.isEmpty())
        throw ArgumentError(QStringLiteral("أدخل كلمة مرور الراوتر."));
    // The scope is noted here and handed on, so replaceRecord can tell whether account or
    // workspace changed after the request.
    const Scope scope = noteScope(database);
    co_await replaceRecord(database, std::move(routerPassword), std::move(entity), scope);
}

QCoro::Task<void> RouterCredentialVault::replaceRecord(LocalAppDatabase &database, QString routerPassword,
                                                       SyncEntity entity, Scope scope)
{
    checkRecoveryScope(database, scope);
    checkRecoveryRecord(database, entity);
    // Resolved before anything is written, so a router id that gives no storage key leaves
    // database and local storage unchanged.
    const auto passwordKey =
        RouterSecretKeys::password(RouterSecretKeys::scope(scope.databaseNamespace), entity.entityId);
    if (!passwordKey)
        throwRecordChanged();

    const auto record = encrypt(routerPassword, entity.entityId, scope.databaseNamespace);
    checkRecoveryScope(database, scope);
    checkRecoveryRecord(database, entity);
    co_await database.captureEntity(entityType, entity.entityId, record.toPayload());
    // The capture may have suspended. A changed account or workspace stops here, before the audit
    // event records m_userId and before the local password is written.
    checkRecoveryScope(database, scope);
    database.addAuditEvent(QStringLiteral("vault_credential_recovered"), entity.entityId, entityType,
                           QJsonObject{{QStringLiteral("actor_user_id"), m_userId}});
    // Last on purpose: if this write fails, the database already holds the password under the
    // current key, and apply can restore it from there.
    co_await m_secureStore->write(*passwordKey, routerPassword);
}

QCoro::Task<int> RouterCredentialVault::recoverWithPreviousPassword(LocalAppDatabase &database,
                                                                    QString previousAccountPassword)
{
    if (!isUnlocked() || previousAccountPassword.isEmpty())
        throw StateError(QStringLiteral("أدخل كلمة الحساب السابقة بعد تسجيل الدخول."));
    const Scope scope = noteScope(database);
    // Copied because m_userId can change during the waits, while the key and the history must both
    // belong to the user who started the recovery.
    const QString userId = m_userId;
    const QList<SyncEntity> unreadable = co_await unreadableCredentials(database);
    if (unreadable.isEmpty())
        co_return 0;

    const QByteArray key = co_await RouterCredentialCipher::deriveKeyInBackground(previousAccountPassword, userId);
    QList<std::pair<SyncEntity, QString>> opened;
    for (const SyncEntity &entity : unreadable) {
        try {
            // Only the derived key is tried, with no fallback to earlier keys, so success shows
            // that this particular password opens the record. Records it does not open are passed
            // over.
            opened.append({entity, decrypt(entity.payload, entity.entityId, scope.databaseNamespace, false, key)});
        } catch (...) {
        }
    }
    checkRecoveryScope(database, scope);
    if (opened.isEmpty())
        throw StateError(QStringLiteral("لم تفتح هذه الكلمة أي سجل. لم تتغير الخزنة."));
    // All opened records are checked before the history or any record is written, so one that
    // changed meanwhile stops the recovery with nothing altered.
    for (const auto &[entity, password] : std::as_const(opened))
        checkRecoveryRecord(database, entity);

    QStringList history = co_await readHistory(userId);
    const QString keyText = RouterCredentialCipher::encode(key);
    // The recovered key is saved before the records are replaced, so it stays available if a later
    // replacement throws.
    if (!history.contains(keyText)) {
        history.append(keyText);
        co_await writeHistory(userId, history);
    }
    // Without this check after the waits, one account's history could end up among another
    // account's keys.
    checkRecoveryScope(database, scope);
    // Assigned directly rather than through setKeys, which would raise the generation and make the
    // scope check in replaceRecord fail.
    m_previousKeys = decodeHistory(history);

    int recovered = 0;
    for (const auto &[entity, password] : std::as_const(opened)) {
        // Each record is replaced on its own: if one throws, those before it stay recovered and
        // the count is not returned.
        co_await replaceRecord(database, password, entity, scope);
        ++recovered;
    }
    co_return recovered;
}

} // namespace corvane
