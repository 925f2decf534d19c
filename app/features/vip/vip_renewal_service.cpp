/*
 * Sends a card's package renewal to the router in the form its RouterOS generation takes, and
 * hands back the new assignment's id where the router gives one.
 */
#include "features/vip/vip_renewal_service.h"

#include "core/api/routeros_client.h"
#include "core/errors.h"

namespace corvane {

VipRenewalPlan VipRenewalPlan::forProfile(const ConnectionProfile &profile)
{
    // Anything that is not v7 gets the v6 command.
    if (profile.generation() == RouterOsGeneration::v7)
        return {VipRenewalOperation::addV7Assignment, QStringLiteral("/user-manager/user-profile")};
    return {VipRenewalOperation::activateV6Profile, QStringLiteral("/user-manager/user-profile/activate-user-profile")};
}

QCoro::Task<VipRouterRenewalResult> VipRenewalService::renew(VipCustomer customer, QString profileName)
{
    const QString profile = profileName.trimmed();
    // Both checks come before the first request, so invalid input throws without the router having
    // been asked.
    if (customer.cardNumber.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("رقم كرت VIP غير صالح للتجديد."));
    if (profile.isEmpty())
        throw ArgumentError(QStringLiteral("اختر باقة للتجديد."));
    const VipRenewalPlan plan = VipRenewalPlan::forProfile(m_client.profile());
    const QVariantMap fields{{QStringLiteral("user"), customer.cardNumber}, {QStringLiteral("profile"), profile}};
    if (plan.operation == VipRenewalOperation::activateV6Profile) {
        co_await m_client.command(plan.path, fields);
        // The v6 command's reply is not read, so the result carries no id.
        co_return VipRouterRenewalResult{VipRenewalOperation::activateV6Profile, std::nullopt};
    }
    const QVariantMap row = co_await m_client.create(plan.path, fields);
    QString id = row.value(QStringLiteral(".id")).toString().trimmed();
    // "ret" is read only when the row has no ".id" key; an ".id" that is present but blank ends as
    // no id.
    if (!row.contains(QStringLiteral(".id")))
        id = row.value(QStringLiteral("ret")).toString().trimmed();
    co_return VipRouterRenewalResult{VipRenewalOperation::addV7Assignment,
                                     id.isEmpty() ? std::nullopt : std::optional<QString>(id)};
}

} // namespace corvane
