/*
 * Keeps router profiles and per-user fields as JSON text in the preferences store, under keys
 * derived from the connection. Reads go through readWithMigration(), which may copy an older entry
 * to the current key, then through a parser that yields an empty document for unreadable text.
 * User fields share one key per connection, so a save or delete reads the whole map, changes one
 * entry and writes it back. Only that write path raises a local change event.
 */
#include "core/data/local_metadata_store.h"

#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/errors.h"
#include "core/timestamp.h"
#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

namespace {

QString base64Url(const QStringList &parts)
{
    return QString::fromLatin1(
        parts.join(QLatin1Char('|')).toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonDocument parse(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The null document's object() is empty, so callers need no separate error branch.
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

} // namespace

LocalMetadataStore::LocalMetadataStore(std::shared_ptr<platform::PreferencesStore> preferences, AppDataEvents *events,
                                       QString workspaceId, std::shared_ptr<const Clock> clock)
    : m_preferences(std::move(preferences))
    , m_events(events)
    , m_workspaceId(std::move(workspaceId))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

QString LocalMetadataStore::connectionScope(const ConnectionProfile &profile) const
{
    // Each of the six parts distinguishes a key: changing just the port or the user name leads to
    // another entry, and the old one stays in place.
    return AppDataScope::safe(m_workspaceId) + QLatin1Char('_') +
           base64Url({routerOsGenerationName(profile.generation()), routerOsTransportName(profile.transport()),
                      profile.useTls() ? QStringLiteral("true") : QStringLiteral("false"), profile.host(),
                      QString::number(profile.port()), profile.username()});
}

QString LocalMetadataStore::readWithMigration(const QString &prefix, const ConnectionProfile &profile)
{
    const QString current = prefix + QStringLiteral("v4_") + connectionScope(profile);
    // Presence decides, not content: once the version 4 key exists, even with empty text, the
    // older keys are no longer read.
    if (m_preferences->contains(current))
        return m_preferences->getString(current).value_or(QString());

    // Earlier forms: version 3 had four parts and the workspace prefix,
    // version 2 the same Base64 part alone.
    const QString v2Scope = base64Url({routerOsGenerationName(profile.generation()), profile.host(),
                                       QString::number(profile.port()), profile.username()});
    // The older scopes lack transport and TLS, so two profiles that differ only in those find the
    // same old entry, and each copies it to its own version 4 key.
    const QString v3Scope = AppDataScope::safe(m_workspaceId) + QLatin1Char('_') + v2Scope;
    const QString v3Key = prefix + QStringLiteral("v3_") + v3Scope;
    const QString v2Key = prefix + QStringLiteral("v2_") + v2Scope;
    QString text;
    if (m_preferences->contains(v3Key))
        text = m_preferences->getString(v3Key).value_or(QString());
    else if (m_preferences->contains(v2Key))
        text = m_preferences->getString(v2Key).value_or(QString());
    // Empty text is not copied, so the next read searches the older keys again. The old entry
    // stays where it was, and a failing copy throws out of the read.
    if (!text.isEmpty())
        writeText(current, text);
    return text;
}

void LocalMetadataStore::writeText(const QString &key, const QString &text)
{
    if (!m_preferences->setString(key, text))
        throw StateError(QStringLiteral("تعذر حفظ البيانات المحلية: ") + m_preferences->lastError());
}

// Coroutine parameters are values, not references, so the frame owns copies that outlive the
// caller's arguments.
QCoro::Task<QList<QJsonObject>> LocalMetadataStore::loadProfilesCache(ConnectionProfile profile)
{
    const QString text = readWithMigration(profilesCachePrefix, profile);
    QList<QJsonObject> items;
    const QJsonValue list = parse(text).object().value(QLatin1String("items"));
    for (const QJsonValue &item : list.toArray()) {
        if (item.isObject())
            items.append(item.toObject());
    }
    co_return items;
}

QCoro::Task<void> LocalMetadataStore::saveProfilesCache(ConnectionProfile profile, QList<QJsonObject> items)
{
    QJsonArray list;
    for (const QJsonObject &item : std::as_const(items))
        list.append(item);
    const QJsonObject cache{{QLatin1String("savedAt"), m_clock->now().toLocal().toIso8601()},
                            {QLatin1String("items"), list}};
    writeText(profilesCachePrefix + QStringLiteral("v4_") + connectionScope(profile), compact(cache));
    co_return;
}

QMap<QString, QJsonObject> LocalMetadataStore::readAllUserMetadata(const ConnectionProfile &profile)
{
    const QJsonObject stored = parse(readWithMigration(userMetadataPrefix, profile)).object();
    QMap<QString, QJsonObject> all;
    // A value that is not an object becomes an empty one, but its user name stays in the map.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        all.insert(it.key(), it.value().toObject());
    return all;
}

void LocalMetadataStore::writeUserMetadata(const ConnectionProfile &profile, const QMap<QString, QJsonObject> &all)
{
    QJsonObject object;
    for (auto it = all.begin(); it != all.end(); ++it)
        object.insert(it.key(), it.value());
    writeText(userMetadataPrefix + QStringLiteral("v4_") + connectionScope(profile), compact(object));
    // writeText() throws on failure, so listeners hear only of a write the store accepted.
    if (m_events)
        m_events->notifyLocalChanged();
}

QCoro::Task<QMap<QString, QJsonObject>> LocalMetadataStore::loadAllUserMetadata(ConnectionProfile profile)
{
    co_return readAllUserMetadata(profile);
}

QCoro::Task<QJsonObject> LocalMetadataStore::loadUserMetadata(ConnectionProfile profile, QString userName)
{
    co_return readAllUserMetadata(profile).value(userName);
}

QCoro::Task<void> LocalMetadataStore::saveUserMetadata(ConnectionProfile profile, QString userName, QJsonObject fields)
{
    QMap<QString, QJsonObject> all = readAllUserMetadata(profile);
    QJsonObject kept;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QJsonValue value = it.value();
        // Zero and false are kept, and a text such as ` a ` passes the test and is stored
        // untrimmed.
        if (value.isNull() || value.isUndefined() || (value.isString() && value.toString().trimmed().isEmpty()))
            continue;
        kept.insert(it.key(), value);
    }
    if (kept.isEmpty())
        all.remove(userName);
    else
        all.insert(userName, kept);
    // Written without comparing, so a save raises the change event even if the stored fields stay
    // the same.
    writeUserMetadata(profile, all);
    co_return;
}

QCoro::Task<void> LocalMetadataStore::deleteUserMetadata(ConnectionProfile profile, QString userName)
{
    QMap<QString, QJsonObject> all = readAllUserMetadata(profile);
    // An unknown user name ends here, with no write and no event.
    if (all.remove(userName) == 0)
        co_return;
    writeUserMetadata(profile, all);
}

} // namespace corvane
