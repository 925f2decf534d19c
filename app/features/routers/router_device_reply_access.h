#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvane {

// The router calls of the device VPN preparation, bound by the caller to the
// active router client (each checks the caller's context first).
struct VpnRouterCalls
{
    std::function<QCoro::Task<QList<QVariantMap>>(QString path)> list;
    std::function<QCoro::Task<void>(QString path, QVariantMap fields)> add;
    std::function<QCoro::Task<void>(QString path, QString id, QVariantMap fields)> set;
    std::function<QCoro::Task<void>(QString path, QString id)> remove;
};

// One object the preparation put on the router, as it is recorded so that a
// withdrawal can take back exactly that.
struct DeviceVpnAddition
{
    enum class Kind { route, rule, peerAddress, serviceAddress };
    Kind kind = Kind::route;
    QString source;   // the device source ("10.248.0.7/32")
    QString targetId; // the peer's or service's ".id" (peer and service addresses)
    QString name;     // the service's name (service addresses)

    bool operator==(const DeviceVpnAddition &other) const = default;
    // "route 10.248.0.7/32", "service api: 10.248.0.7/32", ...
    QString describe() const;
};

// What preparing the reply paths would write on the router, found without
// writing anything (the pre-check passed).
struct DeviceReplyPlan
{
    QString interfaceName;
    QStringList sources;
    QString peerId;               // v7: the managed peer
    QString peerAddressesBefore;  // v7: its allowed addresses as read
    QStringList peerSourcesToAdd; // v7: sources the peer lacks
    QStringList routesToAdd;      // sources without their reply route
    QStringList rulesToAdd;       // sources without their input rule

    bool writesNothing() const { return peerSourcesToAdd.isEmpty() && routesToAdd.isEmpty() && rulesToAdd.isEmpty(); }
    bool operator==(const DeviceReplyPlan &other) const = default;
};

// Brings the router to the state in which it answers the workspace's managed
// VPN devices: one reply route per device source through the managed VPN
// interface, one accepting input rule per source at the top of the input
// chain and, on v7, the sources among the allowed addresses of the managed
// WireGuard peer. The managed interface and peer (comment "CV-VPN-MANAGED")
// must exist already. Nothing is written unless the pre-check of everything
// that exists passes; everything written is read back.
//
// `withdraw` takes back what preparing added: every route and input rule that
// carries a device comment and the recorded peer addresses; what cannot be
// removed is reported, not hidden.
class RouterDeviceReplyAccess
{
public:
    static constexpr const char *managedComment = "CV-VPN-MANAGED";
    static constexpr const char *deviceCommentPrefix = "CV-VPN-MANAGED-DEVICE-";

    RouterDeviceReplyAccess(VpnRouterCalls calls, int routerOsMajor, std::optional<QString> gatewayRouterKey);

    // Reads the router and returns what `prepare` would write; the same
    // failures as `prepare` up to its pre-check.
    QCoro::Task<DeviceReplyPlan> plan(QStringList addresses);
    // Plans afresh, and when `confirmed` is given refuses ("The router
    // changed after the changes were shown; review them again.") unless the
    // fresh plan is the confirmed one; then writes and verifies. `recorded`
    // hears of every addition right after the router accepted it.
    QCoro::Task<DeviceReplyPlan> prepare(QStringList addresses, std::optional<DeviceReplyPlan> confirmed = std::nullopt,
                                         std::function<void(const DeviceVpnAddition &)> recorded = {});

    struct Withdrawal
    {
        QList<DeviceVpnAddition> removed;
        QList<DeviceVpnAddition> remaining; // could not be removed
        QStringList problems;               // why, one line per remaining addition
    };
    // Removes every device route and input rule (found by their comment) and,
    // from the managed peer, the peer addresses in `recordedPeerAddresses`.
    QCoro::Task<Withdrawal> withdraw(QList<DeviceVpnAddition> recordedPeerAddresses);

    // The address check: 1 to 5 entries, each IPv4 in 10.248.0.0/13 but not
    // 10.255.255.253 or .254; each becomes "a.b.c.d/32", repeats dropped.
    static QStringList sourcePrefixes(const QStringList &addresses);
    static QString deviceComment(const QString &source);

    // Row helpers shared by the preparation steps.
    static QString text(const QVariant &value);
    static QString host(const QVariant &value);
    static QString rowId(const QVariantMap &row);
    static bool enabled(const QVariantMap &row);
    static bool ruleMatches(const QVariantMap &rule, const QString &interfaceName, const QString &source);
    static bool allowedBeforeDeviceRule(const QVariantMap &row);
    static bool deviceRuleBeforeOtherInput(const QList<QVariantMap> &rules, qsizetype index);

private:
    struct ReadState;
    QCoro::Task<ReadState> read(const QStringList &sources);

    VpnRouterCalls m_calls;
    int m_major;
    std::optional<QString> m_gatewayRouterKey;
};

} // namespace corvane
