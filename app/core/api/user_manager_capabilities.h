#pragma once

#include "core/models/connection_profile.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

namespace corvane {

// The part of a user payload that is written on the router user.
struct RoutedPayload
{
    QVariantMap routerFields;
};

// The fields the application may write on each user-database path, for v6 and
// v7 (paths in v7 terms). An empty set means no restriction is known.
class UserManagerCapabilities
{
public:
    static QSet<QString> supportedFields(const ConnectionProfile &profile, const QString &path);
    // Drops the application's own fields and whatever the router user cannot hold.
    static RoutedPayload split(const QVariantMap &payload, const ConnectionProfile &profile);
    // The application's own fields of a router user; never sent to the router.
    static const QStringList &appLocalUserFields();
};

} // namespace corvane
