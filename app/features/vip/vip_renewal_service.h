#pragma once

#include "core/models/connection_profile.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class RouterOsClient;

enum class VipRenewalOperation { addV7Assignment, activateV6Profile };

// How a package is renewed on a router of one generation.
struct VipRenewalPlan
{
    VipRenewalOperation operation;
    QString path;

    static VipRenewalPlan forProfile(const ConnectionProfile &profile);
};

struct VipRouterRenewalResult
{
    VipRenewalOperation operation = VipRenewalOperation::addV7Assignment;
    std::optional<QString> routerUserProfileId;
};

// Renews a VIP card's package on the router: on RouterOS v7 a new user-profile
// assignment (it waits behind the running one), on v6 the create-and-activate
// command of the v6 user menu.
class VipRenewalService
{
public:
    explicit VipRenewalService(RouterOsClient &client)
        : m_client(client)
    {}

    QCoro::Task<VipRouterRenewalResult> renew(VipCustomer customer, QString profileName);

private:
    RouterOsClient &m_client;
};

} // namespace corvane
