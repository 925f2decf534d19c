/*
 * Stores secrets as entries of one named service through QtKeychain, with a JSON array of the
 * store's own keys in one more entry. A single read needs just its entry, whereas readAll() and
 * removeAll() walk that array, so write() and remove() have to keep it in step. Refusals surface
 * as SecureStorageError, except in probe(), which turns them into false.
 */
#include "platform/linux/keychain_secure_store.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>

#include <qt6keychain/keychain.h>

namespace corvane::platform {

namespace {

const QString kIndexKey = QStringLiteral("__corvane_index__");

QCoro::Task<QKeychain::Error> run(QKeychain::Job &job)
{
    // The jobs are local variables of the calling coroutines, so they must not delete themselves;
    // the error and text are also read after they finish.
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}

QCoro::Task<std::optional<QString>> readEntry(QString service, QString key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    const auto error = co_await run(job);
    // A missing entry is an ordinary answer, which lets index() treat a fresh service as an empty
    // list.
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw SecureStorageError(QStringLiteral("The secret service refused a read: %1").arg(job.errorString()));
    co_return job.textData();
}

QCoro::Task<void> writeEntry(QString service, QString key, QString value)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setTextData(value);
    if (co_await run(job) != QKeychain::NoError)
        throw SecureStorageError(QStringLiteral("The secret service refused a write: %1").arg(job.errorString()));
}

QCoro::Task<void> deleteEntry(QString service, QString key)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    const auto error = co_await run(job);
    // Deleting an absent entry counts as done, so a removal can be repeated.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw SecureStorageError(QStringLiteral("The secret service refused a delete: %1").arg(job.errorString()));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service)
    : m_service(std::move(service))
{}

QCoro::Task<bool> KeychainSecureStore::probe(QString service)
{
    try {
        const QString key = QStringLiteral("__corvane_probe__");
        // A full round trip is made because a service that can be reached may still refuse to
        // store. The entry bypasses the index, so readAll() does not report it.
        co_await writeEntry(service, key, QStringLiteral("1"));
        const auto back = co_await readEntry(service, key);
        co_await deleteEntry(service, key);
        co_return back == QStringLiteral("1");
    } catch (const SecureStorageError &) {
        co_return false;
    }
}

QCoro::Task<QStringList> KeychainSecureStore::index()
{
    const auto raw = co_await readEntry(m_service, kIndexKey);
    QStringList keys;
    if (raw) {
        // Text that is not a JSON array parses to an empty one and gives no keys.
        for (const QJsonValue &v : QJsonDocument::fromJson(raw->toUtf8()).array())
            keys.append(v.toString());
    }
    co_return keys;
}

QCoro::Task<void> KeychainSecureStore::saveIndex(QStringList keys)
{
    co_await writeEntry(
        m_service, kIndexKey,
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    co_return co_await readEntry(m_service, key);
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    // The value goes in before its name, so a refused write leaves the index as it was.
    co_await writeEntry(m_service, key, value);
    QStringList keys = co_await index();
    // Overwriting a known key needs no second write and adds no duplicate.
    if (!keys.contains(key)) {
        keys.append(key);
        co_await saveIndex(keys);
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    // If saving the index fails after this, it still names the deleted key; readAll() skips such a
    // name.
    co_await deleteEntry(m_service, key);
    QStringList keys = co_await index();
    if (keys.removeAll(key) > 0)
        co_await saveIndex(keys);
}

QCoro::Task<QHash<QString, QString>> KeychainSecureStore::readAll()
{
    QHash<QString, QString> values;
    for (const QString &key : co_await index()) {
        if (const auto value = co_await readEntry(m_service, key))
            values.insert(key, *value);
    }
    co_return values;
}

QCoro::Task<void> KeychainSecureStore::removeAll()
{
    for (const QString &key : co_await index())
        co_await deleteEntry(m_service, key);
    // The index goes last: if a delete above throws, the list survives and another call can find
    // the entries that remain.
    co_await deleteEntry(m_service, kIndexKey);
}

} // namespace corvane::platform
