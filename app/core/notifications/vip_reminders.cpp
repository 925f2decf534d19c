/*
 * Defines the VIP reminders provider with a null default, so readers must expect none.
 */
#include "core/notifications/vip_reminders.h"

namespace corvane {

Provider<VipReminders> vipRemindersProvider("vipRemindersProvider",
                                            [](ProviderRef &) -> std::shared_ptr<VipReminders> { return nullptr; });

} // namespace corvane
