#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

namespace corvane {

class ProviderContainer;

// A RouterOS flag: on when its text, lower-cased, is "true", "yes" or "1".
bool routerFlag(const QVariantMap &row, const QString &key);

// The service settings of the v7 user database ("/user-manager").
struct ServiceSettings
{
    bool enabled = false;
    bool useProfiles = false;
    QString authenticationPort = QStringLiteral("1812");
    QString accountingPort = QStringLiteral("1813");
    QString certificate;
    QString radsecCertificate;

    static ServiceSettings fromRow(const QVariantMap &row);
    // Flags as yes/no, ports trimmed (also when empty), certificates trimmed and only when not empty.
    QVariantMap params() const;
};

// The advanced settings ("/user-manager/advanced"). The stored secrets are
// never read into it: they are only sent when the operator types new ones.
struct AdvancedSettings
{
    bool paypalAllow = false;
    bool paypalSandbox = false;
    QString currency = QStringLiteral("USD");
    QString paypalUser;
    QString privateUser;

    static AdvancedSettings fromRow(const QVariantMap &row);
    // The plain values trimmed (also when empty); each secret exactly as
    // typed, and only when not empty.
    QVariantMap params(const QString &paypalPassword, const QString &paypalSignature,
                       const QString &privatePassword) const;
};

// The database settings ("/user-manager/database"): the path is editable,
// size and free space are shown as the router reports them.
struct DatabaseSettings
{
    QString path;
    QString size = QStringLiteral("-");
    QString freeSpace = QStringLiteral("-");

    static DatabaseSettings fromRow(const QVariantMap &row);
    QVariantMap params() const;
};

// The singleton row of a settings menu of the active router (empty when it
// has none). Throws the router's failure, or "لا يوجد اتصال نشط.".
QCoro::Task<QVariantMap> readRouterSettings(ProviderContainer &container, QString path);
// Runs a settings or tool command on the active router.
QCoro::Task<void> runRouterCommand(ProviderContainer &container, QString command, QVariantMap params);

} // namespace corvane
