/*
 * Turns each change to the WhatsApp Business settings into one line of text and then succeeds or
 * throws, keeping no senders or routers itself. None of the coroutines waits for anything, so a
 * call has run to its end, log entry included, by the time its task is returned.
 */
#pragma once

#include "core/errors.h"
#include "features/dashboard/whatsapp_business_settings_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// The WhatsApp Business page's steps, recorded in `calls`: the one whose name
// (before its ':') is `failing` throws; `during` runs inside a step (to let
// the page go midway).
class FakeWhatsAppBusinessSettingsBackend : public WhatsAppBusinessSettingsBackend
{
public:
    QStringList calls;
    QString failing;
    std::function<void(const QString &)> during;

    QCoro::Task<void> setEnabled(bool enabled) override
    {
        step(QStringLiteral("enabled:") + (enabled ? QStringLiteral("on") : QStringLiteral("off")));
        co_return;
    }
    QCoro::Task<void> upsertSender(WhatsAppBusinessSender sender) override
    {
        step(QStringLiteral("add:") + sender.phoneNumberId);
        co_return;
    }
    QCoro::Task<void> removeSender(QString senderId) override
    {
        step(QStringLiteral("remove:") + senderId);
        co_return;
    }
    QCoro::Task<void> setDefaultSender(QString senderId) override
    {
        step(QStringLiteral("default:") + senderId);
        co_return;
    }
    QCoro::Task<void> setRouterAutomatic(QString routerId, bool automatic) override
    {
        step(QStringLiteral("automatic:%1=%2").arg(routerId, automatic ? QStringLiteral("on") : QStringLiteral("off")));
        co_return;
    }
    QCoro::Task<void> assignRouter(QString routerId, std::optional<QString> senderId) override
    {
        // No sender is logged as "default": router "r1" gives "assign:r1=default".
        step(QStringLiteral("assign:%1=%2").arg(routerId, senderId.value_or(QStringLiteral("default"))));
        co_return;
    }

private:
    void step(const QString &name)
    {
        // Logged first, so a step that fails still shows in `calls`. The backend must outlive
        // `during`, since `failing` is read after it.
        calls.append(name);
        if (during)
            during(name);
        // "automatic:r1=on" is cut to "automatic" before the comparison; an empty `failing`
        // matches no step.
        if (name.section(QLatin1Char(':'), 0, 0) == failing)
            throw StateError(QStringLiteral("database is locked"));
    }
};

} // namespace corvane::test
