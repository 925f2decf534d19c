/*
 * Two stores of string pairs behind the same coroutine calls, one in memory and one in a JSON
 * file. The file store keeps no copy between calls: a read loads the whole file, and a change
 * loads, edits and saves it. Failures are thrown as `SecureStorageError` and reach whoever awaits
 * the task. No body awaits anything, so the file work blocks the thread it runs on.
 */
#include "platform/secure_key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace corvane::platform {

// `m_utf8` is made from `m_message`, so `m_message` has to be declared first.
SecureStorageError::SecureStorageError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

// Each operation calls this before it touches the map, so a failing store changes nothing.
void MemorySecureStore::check() const
{
    if (m_failing)
        throw SecureStorageError(QStringLiteral("The secure store is not available."));
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    check();
    const auto it = m_values.constFind(key);
    co_return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    check();
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    check();
    m_values.remove(key);
    co_return;
}

QCoro::Task<QHash<QString, QString>> MemorySecureStore::readAll()
{
    check();
    // A copy: the coroutine's return moves an lvalue it is given.
    QHash<QString, QString> values = m_values;
    co_return values;
}

QCoro::Task<void> MemorySecureStore::removeAll()
{
    check();
    m_values.clear();
    co_return;
}

FileSecureStore::FileSecureStore(QString filePath)
    : m_filePath(std::move(filePath))
{}

// A missing file is an empty store, but an unreadable or damaged one throws: returning nothing
// would let the next `write` save over what is there. Members that are not strings are skipped.
QHash<QString, QString> FileSecureStore::load() const
{
    QHash<QString, QString> values;
    QFile file(m_filePath);
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStorageError(QStringLiteral("The secure store cannot be read: %1").arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw SecureStorageError(QStringLiteral("The secure store file is damaged."));
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            values.insert(it.key(), it.value().toString());
    }
    return values;
}

// Replaces the whole file, so `values` must be complete.
void FileSecureStore::save(const QHash<QString, QString> &values) const
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    const QString dir = QFileInfo(m_filePath).absolutePath();
    QDir().mkpath(dir);
    // New files (QSaveFile's temporary one included) start private to the user.
    const mode_t previous = ::umask(077);
    QSaveFile file(m_filePath);
    const bool opened = file.open(QIODevice::WriteOnly);
    ::umask(previous);
    // Checked only once the umask is back: it applies to the whole process, and throwing earlier
    // would leave it at 077.
    if (!opened)
        throw SecureStorageError(QStringLiteral("The secure store cannot be written: %1").arg(file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // `commit` also fails when the write before it did, so this one check covers both, and the old
    // file then stays.
    if (!file.commit())
        throw SecureStorageError(QStringLiteral("The secure store cannot be written: %1").arg(file.errorString()));
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key)
{
    const auto values = load();
    const auto it = values.constFind(key);
    co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> FileSecureStore::write(QString key, QString value)
{
    auto values = load();
    values.insert(key, value);
    save(values);
    co_return;
}

QCoro::Task<void> FileSecureStore::remove(QString key)
{
    auto values = load();
    // Nothing is saved for an absent key, so no file is created just for that.
    if (values.remove(key) > 0)
        save(values);
    co_return;
}

QCoro::Task<QHash<QString, QString>> FileSecureStore::readAll()
{
    co_return load();
}

// Does not load first, so it also works on a damaged file. The file stays, holding an empty
// object.
QCoro::Task<void> FileSecureStore::removeAll()
{
    save({});
    co_return;
}

} // namespace corvane::platform
