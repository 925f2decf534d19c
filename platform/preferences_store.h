#pragma once

#include "platform/platform_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace corvane::platform {

// Typed key-value preferences kept in one JSON file. Every change is written
// at once and atomically (a write that is cut short leaves the previous file).
// Each value keeps its kind: a value stored as an integer is not read back as
// a string or a double.
class CORVANE_PLATFORM_EXPORT PreferencesStore
{
public:
    static constexpr const char *pluginName = "preferences";

    enum class Kind { Bool, Int, Double, String, StringList };

    // Loads `filePath`; a missing file is an empty store. A damaged file is
    // set aside as `<file>.damaged` and the store starts empty.
    explicit PreferencesStore(QString filePath);

    const QString &filePath() const { return m_filePath; }
    // The last load or write error, empty when there is none.
    const QString &lastError() const { return m_lastError; }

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

    // Reads the file again (another writer may have changed it).
    void reload();

private:
    struct Entry
    {
        Kind kind;
        QVariant value;
    };
    bool put(const QString &key, Entry entry);
    bool persist(const QHash<QString, Entry> &values);

    QString m_filePath;
    QString m_lastError;
    QHash<QString, Entry> m_values;
};

} // namespace corvane::platform
