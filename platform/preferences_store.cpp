#include "platform/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace corvane::platform {

namespace {

const char *kindName(PreferencesStore::Kind kind)
{
    switch (kind) {
    case PreferencesStore::Kind::Bool: return "bool";
    case PreferencesStore::Kind::Int: return "int";
    case PreferencesStore::Kind::Double: return "double";
    case PreferencesStore::Kind::String: return "string";
    case PreferencesStore::Kind::StringList: return "stringList";
    }
    return "string";
}

std::optional<PreferencesStore::Kind> kindFromName(const QString &name)
{
    using K = PreferencesStore::Kind;
    for (K kind : {K::Bool, K::Int, K::Double, K::String, K::StringList}) {
        if (name == QLatin1String(kindName(kind)))
            return kind;
    }
    return std::nullopt;
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    reload();
}

void PreferencesStore::reload()
{
    m_values.clear();
    m_lastError.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.errorString();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        m_lastError = QStringLiteral("The preferences file is damaged: %1").arg(parseError.errorString());
        QFile::remove(m_filePath + QStringLiteral(".damaged"));
        QFile::rename(m_filePath, m_filePath + QStringLiteral(".damaged"));
        return;
    }
    const QJsonObject values = doc.object().value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        const auto kind = kindFromName(item.value(QStringLiteral("type")).toString());
        if (!kind)
            continue;
        const QJsonValue raw = item.value(QStringLiteral("value"));
        QVariant value;
        switch (*kind) {
        case Kind::Bool: value = raw.toBool(); break;
        case Kind::Int: value = raw.toString().toLongLong(); break; // kept as text: 64 bits survive
        case Kind::Double: value = raw.toDouble(); break;
        case Kind::String: value = raw.toString(); break;
        case Kind::StringList: {
            QStringList list;
            for (const QJsonValue &v : raw.toArray())
                list.append(v.toString());
            value = list;
            break;
        }
        }
        m_values.insert(it.key(), Entry{*kind, value});
    }
}

bool PreferencesStore::persist(const QHash<QString, Entry> &values)
{
    QJsonObject out;
    // In key order: a JSON object keeps its members sorted, and each then goes in at its end.
    QStringList keys = values.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &key : std::as_const(keys)) {
        const auto it = values.constFind(key);
        QJsonObject item;
        item.insert(QStringLiteral("type"), QLatin1String(kindName(it->kind)));
        switch (it->kind) {
        case Kind::Bool: item.insert(QStringLiteral("value"), it->value.toBool()); break;
        case Kind::Int: item.insert(QStringLiteral("value"), QString::number(it->value.toLongLong())); break;
        case Kind::Double: item.insert(QStringLiteral("value"), it->value.toDouble()); break;
        case Kind::String: item.insert(QStringLiteral("value"), it->value.toString()); break;
        case Kind::StringList:
            item.insert(QStringLiteral("value"), QJsonArray::fromStringList(it->value.toStringList()));
            break;
        }
        out.insert(key, item);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), out);

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // The file holds voucher card passwords among other things: private to
    // the user, the temporary file before anything is written to it included.
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateMode)) {
        m_lastError = file.errorString();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        m_lastError = file.errorString();
        return false;
    }
    QFile::setPermissions(m_filePath, privateMode);
    m_lastError.clear();
    return true;
}

bool PreferencesStore::put(const QString &key, Entry entry)
{
    QHash<QString, Entry> next = m_values;
    next.emplace(key, std::move(entry));
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

std::optional<PreferencesStore::Kind> PreferencesStore::kindOf(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it->kind;
}

QStringList PreferencesStore::keys() const
{
    QStringList list = m_values.keys();
    std::sort(list.begin(), list.end());
    return list;
}

QStringList PreferencesStore::keysWithPrefix(const QString &prefix) const
{
    QStringList list;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it.key().startsWith(prefix))
            list.append(it.key());
    }
    std::sort(list.begin(), list.end());
    return list;
}

#define CORVANE_PREF_GET(Type, KindValue, convert)                                                                     \
    const auto it = m_values.constFind(key);                                                                           \
    if (it == m_values.constEnd() || it->kind != (KindValue))                                                          \
        return std::nullopt;                                                                                           \
    return Type(it->value.convert());

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    CORVANE_PREF_GET(bool, Kind::Bool,
                     toBool)} std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    CORVANE_PREF_GET(qint64, Kind::Int,
                     toLongLong)} std::optional<double> PreferencesStore::getDouble(const QString &key) const {
    CORVANE_PREF_GET(double, Kind::Double,
                     toDouble)} std::optional<QString> PreferencesStore::getString(const QString &key) const {
    CORVANE_PREF_GET(QString, Kind::String,
                     toString)} std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    CORVANE_PREF_GET(QStringList, Kind::StringList, toStringList)
}
#undef CORVANE_PREF_GET

bool PreferencesStore::setBool(const QString &key, bool value)
{
    return put(key, {Kind::Bool, value});
}
bool PreferencesStore::setInt(const QString &key, qint64 value)
{
    return put(key, {Kind::Int, value});
}
bool PreferencesStore::setDouble(const QString &key, double value)
{
    return put(key, {Kind::Double, value});
}
bool PreferencesStore::setString(const QString &key, const QString &value)
{
    return put(key, {Kind::String, value});
}
bool PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, {Kind::StringList, value});
}

bool PreferencesStore::remove(const QString &key)
{
    if (!m_values.contains(key))
        return true;
    QHash<QString, Entry> next = m_values;
    next.remove(key);
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool PreferencesStore::removeWithPrefix(const QString &prefix)
{
    QHash<QString, Entry> next = m_values;
    next.removeIf([&prefix](const auto &item) { return item.key().startsWith(prefix); });
    if (next.size() == m_values.size())
        return true;
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

PreferencesStore::Change PreferencesStore::snapshot(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return Change{key, std::nullopt, {}};
    return Change{key, it->kind, it->value};
}

bool PreferencesStore::applyChanges(const QList<Change> &changes)
{
    QHash<QString, Entry> next = m_values;
    for (const auto &change : changes) {
        if (!change.kind) {
            next.remove(change.key);
            continue;
        }
        QVariant value = change.value;
        switch (*change.kind) {
        case Kind::Bool: value = value.toBool(); break;
        case Kind::Int: value = value.toLongLong(); break;
        case Kind::Double: value = value.toDouble(); break;
        case Kind::String: value = value.toString(); break;
        case Kind::StringList: value = value.toStringList(); break;
        }
        next.insert(change.key, Entry{*change.kind, std::move(value)});
    }
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool PreferencesStore::clear()
{
    if (!persist({}))
        return false;
    m_values.clear();
    return true;
}

} // namespace corvane::platform
