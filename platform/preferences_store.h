#pragma once

#include "platform/platform_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {

// Typed key-value preferences kept in one JSON file. Every change is written
// atomically (a write that is cut short leaves the previous file). Each value
// keeps its kind: a value stored as an integer is not read back as a string or
// a double.
//
// The map in memory is what this process reads. Several processes may write
// one file: each write re-reads the file under a lock beside it and changes
// only the keys this store changed (set or removed) since its last write, so
// the keys another writer saved meanwhile stay as that writer left them.
//
// A small file is written before a change returns (a failed write returns
// false and the change is not kept). Once the file is large, serialising and
// writing it would stop the calling thread: changes are then kept in memory at
// once and written by a worker, several changes made meanwhile in one write;
// `flush()` (and the destructor) waits for them.
class CORVANE_PLATFORM_EXPORT PreferencesStore
{
public:
    static constexpr const char *pluginName = "preferences";
    // From this size of the file on, writes go to the worker.
    static constexpr qint64 defaultBackgroundWriteBytes = 512 * 1024;

    enum class Kind { Bool, Int, Double, String, StringList };

    // Loads `filePath`; a missing file is an empty store. A damaged file is
    // set aside as `<file>.damaged` and the store starts empty.
    explicit PreferencesStore(QString filePath);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    const QString &filePath() const { return m_filePath; }
    // The last load or write error, empty when there is none (a write on the
    // worker included).
    QString lastError() const;

    // Files of at least `bytes` are written on the worker (0: every write).
    void setBackgroundWriteBytes(qint64 bytes);
    // Waits until every change is in the file; false when a write failed
    // (`lastError()` says why; the changes are tried again with the next write).
    bool flush();
    // Told, on the thread the store was made on, when a write on the worker
    // failed.
    void setWriteFailureHandler(std::function<void(const QString &error)> handler);

    bool contains(const QString &key) const;
    std::optional<Kind> kindOf(const QString &key) const;
    QStringList keys() const;
    QStringList keysWithPrefix(const QString &prefix) const;

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Each returns false when the file could not be written; the value is then
    // not kept in memory either.
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    bool removeWithPrefix(const QString &prefix);
    bool clear();

    // One change of a batch: a value of a kind, or (without a kind) removal.
    struct Change
    {
        QString key;
        std::optional<Kind> kind;
        QVariant value;
    };
    // The current state of `key` as a change that would bring it back.
    Change snapshot(const QString &key) const;
    // Applies all changes with one write: either all are kept or none.
    bool applyChanges(const QList<Change> &changes);

    // Writes what is pending, then reads the file again (another writer may
    // have changed it).
    void reload();

private:
    struct Entry
    {
        Kind kind;
        QVariant value;
    };
    struct Writer;
    // The changes of one write: a removal without a value; `clearAll` drops
    // every key first.
    struct Batch
    {
        bool clearAll = false;
        QHash<QString, std::optional<Entry>> changes;
        void add(Batch later);
        bool isEmpty() const { return !clearAll && changes.isEmpty(); }
    };
    bool put(const QString &key, Entry entry);
    // Keeps `next` as the map once the batch is written (or queued).
    bool commit(Batch batch, QHash<QString, Entry> next);

    QString m_filePath;
    QHash<QString, Entry> m_values;
    qint64 m_backgroundBytes = defaultBackgroundWriteBytes;
    std::unique_ptr<Writer> m_writer;
};

} // namespace corvane::platform
