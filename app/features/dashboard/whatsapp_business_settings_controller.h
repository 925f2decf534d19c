#pragma once

#include "features/dashboard/ordered_operations.h"
#include "features/dashboard/whatsapp_business_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppDataEvents;
class LocalAppDatabase;

// Owner of the workspace's WhatsApp Business settings: one sync entity
// ("whatsapp_business_settings", id "account"). Every change goes through
// `save`; saves and reloads run in the order they were asked, so a reload
// that began before a save never puts the old values back. Reloads on every
// data-changed event, not on its own saves.
class WhatsAppBusinessSettingsController : public QObject
{
    Q_OBJECT
public:
    using DatabaseFuture = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    static inline const QString entityType = QStringLiteral("whatsapp_business_settings");
    static inline const QString entityId = QStringLiteral("account");

    WhatsAppBusinessSettingsController(DatabaseFuture database, AppDataEvents *events, QObject *parent = nullptr);
    ~WhatsAppBusinessSettingsController() override;

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const WhatsAppBusinessSettings &settings() const { return m_settings; }

    QCoro::Task<void> reload();
    // Takes the settings at once; a failed write sets `error`, notifies and
    // reaches the caller.
    QCoro::Task<void> save(WhatsAppBusinessSettings settings);
    QCoro::Task<void> setEnabled(bool enabled);
    // Replaces the sender with the same id or appends it; the first configured
    // sender becomes the default. Ids other than digits are refused.
    QCoro::Task<void> upsertSender(WhatsAppBusinessSender sender);
    QCoro::Task<void> removeSender(QString senderId);
    QCoro::Task<void> setDefaultSender(QString senderId);
    // An empty sender id returns the router to the default sender.
    QCoro::Task<void> assignRouter(QString routerId, std::optional<QString> senderId);
    QCoro::Task<void> setRouterAutomatic(QString routerId, bool automatic);
    // Ends the reloads and saves under way and every one asked for later.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notify();
    QCoro::Task<std::optional<WhatsAppBusinessSettings>> readStored();
    QCoro::Task<void> writeStored(QJsonObject payload);

    DatabaseFuture m_database;
    QPointer<AppDataEvents> m_events;
    QMetaObject::Connection m_subscription;
    OrderedOperations m_order;
    bool m_loading = true;
    std::optional<QString> m_error;
    WhatsAppBusinessSettings m_settings;
    // Ends the reloads and saves under way when the controller goes or is
    // disposed.
    LifetimeScope m_scope;
};

} // namespace corvane
