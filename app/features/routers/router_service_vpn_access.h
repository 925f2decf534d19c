#pragma once

#include "features/routers/router_device_reply_access.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvane {

// One IP service whose address list would be widened by the device sources.
struct RouterServiceChange
{
    QString id;
    QString name;
    QString field;  // "available-from" or "address"
    QString before; // the list as read
    QString after;  // the list with the missing sources added
    QStringList added;

    bool operator==(const RouterServiceChange &other) const = default;
};

// The services a preparation would widen: those the application needs to
// reach the router through (v7: "www", the REST interface; v6: "api"), and
// the other enabled, restricted services the operator may add by choice.
// Disabled, dynamic and unrestricted services never appear.
struct RouterServicePlan
{
    QList<RouterServiceChange> needed;
    QList<RouterServiceChange> optional;
};

// Opens the restricted address lists of RouterOS's IP services to the device
// VPN sources, one service at a time, re-reading the service before the
// change (another administrator's edit is refused, never overwritten) and
// after it (the router must keep the widened list, the port and the disabled
// state). It never narrows a list on preparation and never changes anything
// but the address list; `withdraw` takes out exactly the recorded sources.
class RouterServiceVpnAccess
{
public:
    static constexpr const char *servicePath = "/ip/service";

    explicit RouterServiceVpnAccess(VpnRouterCalls calls);

    // The device source of an address ("a.b.c.d/32"): "Invalid management
    // device source." when it is not IPv4, "Source is outside the management
    // device pool." outside 10.248.0.0/13 or for 10.255.255.253 and .254.
    static QString source(const QString &address);
    // The list field and its widened value when the service must be widened;
    // none for a dynamic or unrestricted service or when no source is missing.
    static std::optional<QVariantMap> amendment(const QVariantMap &service, const QStringList &addresses);
    // Whether a read-back list keeps every entry of the written one ("/32" aside).
    static bool preserved(const QString &readBack, const QString &written);
    // The service the application controls the router through.
    static QString controlServiceName(int routerOsMajor);

    QCoro::Task<RouterServicePlan> plan(QStringList addresses, int routerOsMajor);
    // Widens exactly the given services; each must still hold the list it
    // had when the change was shown. Returns the number of services changed.
    QCoro::Task<int> prepare(QStringList addresses, QList<RouterServiceChange> changes,
                             std::function<void(const DeviceVpnAddition &)> recorded = {});

    // Removes the recorded sources from their services' lists, each service
    // re-read first and read back after.
    QCoro::Task<RouterDeviceReplyAccess::Withdrawal> withdraw(QList<DeviceVpnAddition> recorded);

private:
    QCoro::Task<std::optional<QVariantMap>> readOne(const QString &id);

    VpnRouterCalls m_calls;
};

} // namespace corvane
