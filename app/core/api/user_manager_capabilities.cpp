/*
 * Decides which fields of a payload may go to a router user, from two fixed tables keyed by v7
 * menu path, one per RouterOS generation. supportedFields() picks the table and looks up a path;
 * split() uses that answer to filter a user payload, and leaves out the application's own names as
 * well. The tables are built on first use and then shared as constants.
 */
#include "core/api/user_manager_capabilities.h"

#include <QHash>

namespace corvane {

namespace {

using FieldTable = QHash<QString, QSet<QString>>;

QSet<QString> fields(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// One set serves both generations, so a name added here becomes writable on v6 and v7 alike.
const QSet<QString> &limitationFields()
{
    static const QSet<QString> set = fields({
        "name",
        "comment",
        "download-limit",
        "upload-limit",
        "transfer-limit",
        "uptime-limit",
        "rate-limit-rx",
        "rate-limit-tx",
        "rate-limit-burst-rx",
        "rate-limit-burst-tx",
        "rate-limit-burst-threshold-rx",
        "rate-limit-burst-threshold-tx",
        "rate-limit-burst-time-rx",
        "rate-limit-burst-time-tx",
        "rate-limit-min-rx",
        "rate-limit-min-tx",
        "rate-limit-priority",
        "reset-counters-interval",
        "reset-counters-start-time",
    });
    return set;
}

const FieldTable &v7Table()
{
    static const FieldTable table = {
        {QStringLiteral("/user-manager/user"), fields({"name", "password", "group", "shared-users", "caller-id",
                                                       "attributes", "otp-secret", "comment", "disabled"})},
        {QStringLiteral("/user-manager/profile"),
         fields({"name", "name-for-users", "override-shared-users", "price", "starts-when", "validity", "comment"})},
        {QStringLiteral("/user-manager/user-profile"), fields({"user", "profile"})},
        {QStringLiteral("/user-manager/limitation"), limitationFields()},
        {QStringLiteral("/user-manager/router"),
         fields({"name", "address", "shared-secret", "protocol", "coa-port", "comment", "disabled"})},
        {QStringLiteral("/user-manager/user/group"),
         fields({"name", "outer-auths", "inner-auths", "attributes", "comment"})},
        {QStringLiteral("/user-manager/profile-limitation"),
         fields({"profile", "limitation", "weekdays", "from-time", "till-time", "comment"})},
        {QStringLiteral("/user-manager/attribute"),
         fields({"name", "vendor-id", "type-id", "value-type", "packet-types"})},
    };
    return table;
}

// Narrower than v7: a user has no group, attributes or otp-secret here, and paths such as
// /user-manager/attribute have no entry. The router and profile-limitation sets are copied from
// v7Table(), so an edit there changes v6 too.
const FieldTable &v6Table()
{
    static const FieldTable table = {
        {QStringLiteral("/user-manager/user"),
         fields({"name", "password", "shared-users", "caller-id", "comment", "disabled"})},
        {QStringLiteral("/user-manager/profile"), fields({"name", "price", "starts-when", "validity", "comment"})},
        {QStringLiteral("/user-manager/limitation"), limitationFields()},
        {QStringLiteral("/user-manager/router"), v7Table().value(QStringLiteral("/user-manager/router"))},
        {QStringLiteral("/user-manager/profile-limitation"),
         v7Table().value(QStringLiteral("/user-manager/profile-limitation"))},
    };
    return table;
}

} // namespace

QSet<QString> UserManagerCapabilities::supportedFields(const ConnectionProfile &profile, const QString &path)
{
    const FieldTable &table = profile.generation() == RouterOsGeneration::v6 ? v6Table() : v7Table();
    // A path without an entry gives an empty set, which callers must read as "no restriction
    // known", not as "nothing allowed".
    return table.value(path);
}

const QStringList &UserManagerCapabilities::appLocalUserFields()
{
    static const QStringList names = {
        QStringLiteral("customerName"),    QStringLiteral("whatsapp"),     QStringLiteral("expiryAt"),
        QStringLiteral("preExpirySentAt"), QStringLiteral("expirySentAt"), QStringLiteral("localNote"),
        QStringLiteral("displayPrice"),    QStringLiteral("printLabel"),
    };
    return names;
}

RoutedPayload UserManagerCapabilities::split(const QVariantMap &payload, const ConnectionProfile &profile)
{
    // Both tables hold this path with a non-empty set, so the empty answer needs no handling here;
    // without the entry the loop would drop each field.
    const QSet<QString> supported = supportedFields(profile, QStringLiteral("/user-manager/user"));
    RoutedPayload routed;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        // With name, group and whatsapp in the payload, whatsapp stops here; name passes for both
        // generations, group for v7 but not v6.
        if (appLocalUserFields().contains(it.key()))
            continue;
        if (supported.contains(it.key()))
            routed.routerFields.insert(it.key(), it.value());
    }
    return routed;
}

} // namespace corvane
