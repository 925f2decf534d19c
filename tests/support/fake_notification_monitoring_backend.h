/*
 * Simulates the settings store and the system's notification service for the monitoring page. Each
 * asynchronous call passes through step(), which records it, may wait for release() and may throw,
 * and then gives its answer from a field. The two has...() queries read their flags directly and
 * leave no record.
 */
#pragma once

#include "core/errors.h"
#include "features/dashboard/notification_monitoring_workflow.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

namespace corvane::test {

// The notification page's steps, recorded in `calls`: the one named in
// `failing` ("settings", "messages", "reschedule", "pending", "permission",
// "test") throws; `granted` and `delivered` answer the system's questions;
// with `holdNext` the next step waits for release().
class FakeNotificationMonitoringBackend : public QObject, public NotificationMonitoringBackend
{
    Q_OBJECT
public:
    QStringList calls;
    QString failing;
    bool settingsThere = true;
    bool templatesThere = true;
    bool granted = true;
    bool delivered = true;
    int pending = 3;
    bool holdNext = false;

    bool hasSettings() const override { return settingsThere; }
    bool hasTemplates() const override { return templatesThere; }
    QCoro::Task<void> saveSettings(NotificationSettings settings) override
    {
        // Of the settings just the enabled flag is recorded, as "settings:on" or "settings:off".
        co_await step(QStringLiteral("settings:") + (settings.enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    QCoro::Task<void> saveMessages(QString preExpiry, QString) override
    {
        co_await step(QStringLiteral("messages:") + preExpiry);
    }
    QCoro::Task<void> reschedule() override { co_await step(QStringLiteral("reschedule")); }
    QCoro::Task<int> pendingCount() override
    {
        co_await step(QStringLiteral("pending"));
        // Read after the step, so a test can change the number while the call is held.
        co_return pending;
    }
    QCoro::Task<bool> requestPermission() override
    {
        co_await step(QStringLiteral("permission"));
        co_return granted;
    }
    QCoro::Task<bool> showTest() override
    {
        co_await step(QStringLiteral("test"));
        co_return delivered;
    }

    // A Qt signal is not remembered: released before a step waits, it wakes nothing and that step
    // waits for the next one.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> step(QString name)
    {
        calls.append(name);
        if (holdNext) {
            // Cleared first so that the hold applies to one step and later ones run through.
            holdNext = false;
            co_await qCoro(this, &FakeNotificationMonitoringBackend::released);
        }
        // The part before the first colon is compared, so `failing` set to "settings" matches both
        // "settings:on" and "settings:off". Empty matches no step.
        if (name.section(QLatin1Char(':'), 0, 0) == failing)
            throw StateError(QStringLiteral("database is locked"));
    }
};

} // namespace corvane::test
