/*
 * Gets a router's profiles from up to three sources in turn: the client's list call, a direct
 * print command on v7, and the copy cached for the connection. Live and cached rows both pass
 * through normaliseProfiles, so callers get the same shape from either. Only a non-empty live list
 * is saved, which keeps an empty answer from wiping the cached copy. The first exception is held
 * until the cache has been read, because that decides whether it becomes a warning or is rethrown.
 */
#include "core/router/user_manager_catalog.h"

#include "core/api/routeros_client.h"
#include "core/data/local_metadata_store.h"
#include "core/errors.h"

#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <exception>

namespace corvane {

namespace {

const QString profilePath = QStringLiteral("/user-manager/profile");
const QString printProperties = QStringLiteral(".id,name,name-for-users,validity,price,starts-when,comment");
const QString noProfilesWarning = QStringLiteral("لم يعرض الراوتر باقات حاليًا؛ تم استخدام آخر نسخة محلية.");
const QString staleProfilesWarning =
    QStringLiteral("تعذر تحديث الباقات من الراوتر؛ تم استخدام النسخة المحلية. السبب: ");

// The rows of a command's reply: a list keeps its maps, a map is one row.
QList<QVariantMap> rowsOf(const QVariant &reply)
{
    QList<QVariantMap> rows;
    if (reply.typeId() == QMetaType::QVariantMap) {
        rows.append(reply.toMap());
    } else if (reply.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : reply.toList()) {
            // Elements that are not maps are dropped without an error.
            if (element.typeId() == QMetaType::QVariantMap)
                rows.append(element.toMap());
        }
    }
    return rows;
}

QString failureText(std::exception_ptr failure)
{
    return failureMessage(std::move(failure), QString());
}

} // namespace

UserManagerCatalog::UserManagerCatalog(std::shared_ptr<LocalMetadataStore> metadata)
    : m_metadata(std::move(metadata))
{}

QList<QVariantMap> UserManagerCatalog::normaliseProfiles(const QList<QVariantMap> &profiles)
{
    // QMap orders QString keys by UTF-16 code unit: upper case before lower case.
    QMap<QString, QVariantMap> byName;
    for (const QVariantMap &profile : profiles) {
        const QString name = profile.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            continue;
        QVariantMap copy = profile;
        // The trimmed name is written back so that the map agrees with its key.
        copy.insert(QStringLiteral("name"), name);
        // Insert replaces an earlier entry: " Gold" followed by "Gold " leaves one "Gold" holding
        // the second map.
        byName.insert(name, copy);
    }
    return byName.values();
}

QString UserManagerCatalog::compactFailure(const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QString compact = QString(text).replace(whiteSpace, QStringLiteral(" ")).trimmed();
    if (compact.isEmpty())
        return QStringLiteral("سبب غير محدد");
    // 177 characters plus three dots make exactly 180. A text of 180 is returned whole, one of 181
    // is cut.
    if (compact.size() > 180)
        return compact.left(177) + QStringLiteral("...");
    return compact;
}

QCoro::Task<CatalogLoadResult> UserManagerCatalog::loadProfiles(RouterOsClient &client, ConnectionProfile profile)
{
    // Kept as a pointer because co_await is not allowed inside a catch handler; the cache is read
    // after both handlers have ended.
    std::exception_ptr firstFailure;
    QList<QVariantMap> rows;
    try {
        rows = toMaps(co_await client.list(profilePath));
    } catch (...) {
        firstFailure = std::current_exception();
    }
    // Also tried when the list call succeeded but returned no rows, not only after an exception.
    if (rows.isEmpty() && profile.generation() == RouterOsGeneration::v7) {
        try {
            const QVariantMap arguments{{QStringLiteral(".proplist"), printProperties}};
            const QVariant reply = co_await client.command(profilePath + QStringLiteral("/print"), arguments);
            rows = rowsOf(reply);
        } catch (...) {
            // The earlier failure is the one reported, so a second one does not replace it.
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }

    const auto profiles = normaliseProfiles(rows);
    // Profiles from the second try count as full success: a failure of the first is dropped
    // without a warning.
    if (!profiles.isEmpty()) {
        QList<QJsonObject> items;
        items.reserve(profiles.size());
        for (const QVariantMap &item : profiles)
            items.append(QJsonObject::fromVariantMap(item));
        co_await m_metadata->saveProfilesCache(profile, items);
        co_return CatalogLoadResult{profiles, std::nullopt};
    }

    QList<QVariantMap> cachedItems;
    for (const QJsonObject &item : co_await m_metadata->loadProfilesCache(profile))
        cachedItems.append(item.toVariantMap());
    const auto cached = normaliseProfiles(cachedItems);
    if (cached.isEmpty()) {
        if (firstFailure)
            std::rethrow_exception(firstFailure);
        // The router answered without failing and nothing is cached, so an empty list with no
        // warning is the honest result.
        co_return CatalogLoadResult{};
    }
    if (!firstFailure)
        co_return CatalogLoadResult{cached, noProfilesWarning};
    co_return CatalogLoadResult{cached, staleProfilesWarning + compactFailure(failureText(firstFailure))};
}

} // namespace corvane
