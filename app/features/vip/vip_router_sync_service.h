#pragma once

#include "core/api/router_row.h"
#include "core/single_flight.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <vector>
#include <optional>

namespace corvane {

class Clock;
class RouterOsClient;
class RouterWatch;
class VipController;

// Keeps the VIP customers in step with the Corvane users of the router: the
// holder's name goes into the comment of the card's router user (both
// generations); for customers in router mode on RouterOS v7 it also reads the
// card's assignments, profiles and open sessions and fills in the package,
// price, router expiry, first log-in and a waiting renewal. A failed run marks
// every router-mode customer with the failure.
//
// On v6 a run every 300 s and on changes of the store; on v7 three watches
// (5 s) and a run every 30 s. Bursts collapse into one run 650 ms after the
// last trigger; at most one run at a time, callers during a run share it.
class VipRouterSyncService : public QObject
{
    Q_OBJECT
public:
    static constexpr int debounceMs = 650;
    static constexpr int v6PeriodMs = 300000;
    static constexpr int v7PeriodMs = 30000;
    static constexpr int watchIntervalMs = 5000;

    // `clock` dates what the synchronisation reads of the cards (the program's one clock).
    VipRouterSyncService(std::shared_ptr<RouterOsClient> client, std::shared_ptr<VipController> controller,
                         std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~VipRouterSyncService() override;

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // One reconciliation, or the one in flight. Never fails.
    QCoro::Task<void> syncNow();
    bool isRunning() const { return m_flight.running(); }
    int runCount() const { return m_runCount; }

    // Router texts as the VIP rules read them.
    static std::optional<Timestamp> parseRouterDate(const QVariant &value);
    static std::optional<qint64> parseValiditySeconds(const QString &text);
    static QString normalizeStartsWhen(const QString &text);
    static bool isWaitingAssignment(const RouterRow &row);
    static bool hasMeaningfulChange(const VipCustomer &stored, const VipCustomer &updated);

private:
    QCoro::Task<void> reconcileOnce();
    QCoro::Task<void> reconcile();
    QCoro::Task<void> reconcileV6();
    QCoro::Task<void> writeComment(const VipCustomer &customer, const QHash<QString, RouterRow> &usersByName,
                                   QString *userIdOut);
    QCoro::Task<void> markAutomaticCustomersFailed(QString text);
    void scheduleSync();
    void onControllerChanged();
    bool isV6() const;

    std::shared_ptr<RouterOsClient> m_client;
    std::shared_ptr<VipController> m_controller;
    std::shared_ptr<const Clock> m_clock;
    std::vector<std::unique_ptr<RouterWatch>> m_watches;
    QTimer m_debounce;
    QTimer m_periodic;
    bool m_stopped = false;
    bool m_listening = false;
    SingleFlight m_flight;
    int m_runCount = 0;
    QMetaObject::Connection m_storeConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
