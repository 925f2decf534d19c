/*
 * Holds the settings in memory and keeps them in step with one stored entity. Each change method
 * copies the current settings, edits the copy and hands it to save, which replaces the settings in
 * memory first and writes them when its turn comes. Reloads share that order and replace the
 * memory only when no save overtook them. Results show through the changed signal and the loading
 * and error state, and a failed write also reaches the caller as an exception.
 */
#include "features/dashboard/whatsapp_business_settings_controller.h"

#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"

namespace corvane {

WhatsAppBusinessSettingsController::WhatsAppBusinessSettingsController(DatabaseFuture database, AppDataEvents *events,
                                                                       QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_events(events)
{
    if (events)
        m_subscription = connect(events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(reload());
}

WhatsAppBusinessSettingsController::~WhatsAppBusinessSettingsController()
{
    // Members are destroyed before the QObject base drops its connections, so cutting this one
    // first keeps a late event from starting a reload on a half-destroyed controller.
    QObject::disconnect(m_subscription);
}

void WhatsAppBusinessSettingsController::notify()
{
    Q_EMIT changed();
}

void WhatsAppBusinessSettingsController::dispose()
{
    QObject::disconnect(m_subscription);
    m_scope.end();
}

QCoro::Task<void> WhatsAppBusinessSettingsController::reload()
{
    const auto read = co_await m_order.reload(m_scope, [this] { return readStored(); });
    // A save asked for meanwhile keeps its values.
    if (!read.overtaken) {
        // Two layers are checked: the read may have failed, or it may have succeeded with nothing
        // because there was no database. Either way the settings in memory stay; only a failure
        // sets the error.
        if (read.value && *read.value)
            m_settings = **read.value;
        m_error = read.value ? std::nullopt : std::optional<QString>(read.value.failureText());
    }
    m_loading = false;
    notify();
}

QCoro::Task<void> WhatsAppBusinessSettingsController::save(WhatsAppBusinessSettings settings)
{
    if (m_scope.ended())
        co_return; // disposed: it stores nothing more
    // Set before the first wait, so a change asked for while this write is pending starts from the
    // new values: switching alerts on and then adding a sender keeps both. Set after the write,
    // the second change would copy the old settings and undo the first.
    m_settings = settings;
    const OrderedOperations::Turn turn = co_await m_scope.step([this] { return m_order.saveTurn(); });
    // Writes this call's own settings, not m_settings, which a later save may have replaced
    // meanwhile.
    const Attempt<void> written = co_await m_scope.attempt([&] { return writeStored(settings.toJson()); });
    if (!written) {
        m_error = written.failureText();
        notify();
        std::rethrow_exception(written.failure());
    }
    m_error.reset();
    notify();
    if (m_events)
        m_events->notifyLocalChanged();
}

QCoro::Task<std::optional<WhatsAppBusinessSettings>> WhatsAppBusinessSettingsController::readStored()
{
    const std::shared_ptr<LocalAppDatabase> database = co_await m_scope.step([this] { return m_database(); });
    if (!database)
        co_return std::nullopt;
    const std::optional<SyncEntity> entity = database->getEntity(entityType, entityId);
    // A missing or deleted entity gives the default settings, which then replace those in memory;
    // the empty result above leaves them as they are.
    co_return entity && !entity->deleted ? WhatsAppBusinessSettings::fromJson(entity->payload)
                                         : WhatsAppBusinessSettings();
}

QCoro::Task<void> WhatsAppBusinessSettingsController::writeStored(QJsonObject payload)
{
    const std::shared_ptr<LocalAppDatabase> database = co_await m_scope.step([this] { return m_database(); });
    if (!database)
        co_return;
    co_await database->captureEntity(entityType, entityId, std::move(payload));
}

QCoro::Task<void> WhatsAppBusinessSettingsController::setEnabled(bool enabled)
{
    WhatsAppBusinessSettings next = m_settings;
    next.enabled = enabled;
    co_await save(std::move(next));
}

namespace {

// Phone Number ID and WABA ID are digits only (or still empty).
bool acceptableIds(const WhatsAppBusinessSender &sender)
{
    const QString phone = sender.phoneNumberId.trimmed();
    const QString waba = sender.wabaId.trimmed();
    return (phone.isEmpty() || WhatsAppBusinessSender::isPlatformId(phone)) &&
           (waba.isEmpty() || WhatsAppBusinessSender::isPlatformId(waba));
}

} // namespace

QCoro::Task<void> WhatsAppBusinessSettingsController::upsertSender(WhatsAppBusinessSender sender)
{
    if (!acceptableIds(sender))
        throw ArgumentError(QStringLiteral("Phone Number ID وWABA ID أرقام فقط."));
    if (sender.id.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("WhatsApp Business sender without an id."));
    WhatsAppBusinessSettings next = m_settings;
    bool replaced = false;
    for (WhatsAppBusinessSender &existing : next.senders) {
        if (existing.id == sender.id) {
            existing = sender;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        next.senders.append(sender);
    // Only a missing default is filled. With none set, a sender lacking its WABA ID is stored
    // without becoming the default, and the next one saved with both ids becomes it.
    if (!next.defaultSenderId && sender.isConfigured())
        next.defaultSenderId = sender.id;
    co_await save(std::move(next));
}

QCoro::Task<void> WhatsAppBusinessSettingsController::removeSender(QString senderId)
{
    WhatsAppBusinessSettings next = m_settings;
    next.senders.removeIf([&](const WhatsAppBusinessSender &s) { return s.id == senderId; });
    next.routerSenderIds.removeIf([&](const auto &entry) { return entry.value() == senderId; });
    // With senders A, B and C, A the default and B lacking a platform id, removing A makes C the
    // default. If no configured sender is left, there is no default.
    if (next.defaultSenderId == senderId) {
        next.defaultSenderId.reset();
        for (const WhatsAppBusinessSender &s : std::as_const(next.senders)) {
            if (s.isConfigured()) {
                next.defaultSenderId = s.id;
                break;
            }
        }
    }
    co_await save(std::move(next));
}

QCoro::Task<void> WhatsAppBusinessSettingsController::setDefaultSender(QString senderId)
{
    const auto sender = m_settings.senderById(senderId);
    if (!sender || !sender->isConfigured())
        co_return;
    WhatsAppBusinessSettings next = m_settings;
    next.defaultSenderId = senderId;
    co_await save(std::move(next));
}

QCoro::Task<void> WhatsAppBusinessSettingsController::assignRouter(QString routerId, std::optional<QString> senderId)
{
    WhatsAppBusinessSettings next = m_settings;
    // Choosing a sender also takes the router off the disabled list, even when the id names no
    // sender and the former assignment stays.
    next.disabledRouterIds.removeAll(routerId);
    if (!senderId || senderId->isEmpty())
        next.routerSenderIds.remove(routerId);
    else if (next.senderById(*senderId))
        next.routerSenderIds.insert(routerId, *senderId);
    co_await save(std::move(next));
}

QCoro::Task<void> WhatsAppBusinessSettingsController::setRouterAutomatic(QString routerId, bool automatic)
{
    WhatsAppBusinessSettings next = m_settings;
    // Removing first keeps the id single: "r1", "r2" with r1 switched off again becomes "r2",
    // "r1". The router's sender assignment is left alone.
    next.disabledRouterIds.removeAll(routerId);
    if (!automatic)
        next.disabledRouterIds.append(routerId);
    co_await save(std::move(next));
}

} // namespace corvane
