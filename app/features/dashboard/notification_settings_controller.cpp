#include "features/dashboard/notification_settings_controller.h"

#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "platform/preferences_store.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QRegularExpression>

namespace corvane {

NotificationSettingsController::NotificationSettingsController(DatabaseFuture database,
                                                               std::shared_ptr<platform::PreferencesStore> preferences,
                                                               AppDataEvents *events, QString scope, QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_preferences(std::move(preferences))
    , m_events(events)
    , m_scope(std::move(scope))
{
    if (events)
        m_subscription = connect(events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(reload());
}

NotificationSettingsController::~NotificationSettingsController()
{
    m_disposed = true;
    QObject::disconnect(m_subscription);
}

QString NotificationSettingsController::safeScope(const QString &scope)
{
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_-]"));
    QString safe = scope;
    return safe.replace(unsafe, QStringLiteral("_"));
}

void NotificationSettingsController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void NotificationSettingsController::dispose()
{
    m_disposed = true;
    QObject::disconnect(m_subscription);
}

QCoro::Task<void> NotificationSettingsController::reload()
{
    if (m_disposed)
        co_return;
    co_await m_reloads.run([this] { return runReload(); });
}

QCoro::Task<void> NotificationSettingsController::runReload()
{
    QPointer<NotificationSettingsController> self(this);
    const quint64 savesBefore = m_saveSerial;
    // After every save asked for earlier has been written.
    OrderedOperations::Turn turn = co_await m_order.turn();
    if (!self || m_disposed)
        co_return;
    std::optional<Loaded> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await readStored();
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (!self || m_disposed)
        co_return;
    // A save asked for while this reload read keeps its values.
    if (loaded && m_saveSerial == savesBefore)
        m_settings = loaded->settings;
    m_loadError = failure;
    m_loading = false;
    if (loaded && loaded->rebuiltFromMirror && m_events)
        m_events->notifyLocalChanged();
    notify();
}

QCoro::Task<NotificationSettingsController::Loaded> NotificationSettingsController::readStored()
{
    QPointer<NotificationSettingsController> self(this);
    auto preferences = m_preferences;
    if (!preferences)
        throw StateError(QStringLiteral("The preferences store is not available."));
    const std::shared_ptr<LocalAppDatabase> database = co_await m_database();
    if (!self || m_disposed || !database)
        throw StateError(QStringLiteral("The notification settings were closed."));
    const QString id = entityId();
    const std::optional<SyncEntity> entity = database->getEntity(entityType, id);
    if (entity && !entity->deleted) {
        Loaded loaded{NotificationSettings::fromJson(entity->payload), false};
        preferences->setString(
            preferenceKey(), QString::fromUtf8(QJsonDocument(loaded.settings.toJson()).toJson(QJsonDocument::Compact)));
        co_return loaded;
    }
    // The record is missing or deleted: the mirror rebuilds it.
    const QString mirror = preferences->getString(preferenceKey()).value_or(QString());
    if (mirror.isEmpty())
        co_return Loaded{NotificationSettings::defaults(), false};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(mirror.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return Loaded{NotificationSettings::defaults(), false};
    const NotificationSettings fromMirror = NotificationSettings::fromJson(document.object());
    bool stored = true;
    try {
        const QJsonObject payload = fromMirror.toJson();
        co_await database->captureEntity(entityType, id, payload);
    } catch (const std::exception &) {
        stored = false;
    }
    if (!stored)
        co_return Loaded{NotificationSettings::defaults(), false};
    co_return Loaded{fromMirror, true};
}

QCoro::Task<void> NotificationSettingsController::save(NotificationSettings settings)
{
    if (m_disposed)
        co_return;
    QPointer<NotificationSettingsController> self(this);
    m_settings = settings;
    ++m_saveSerial;
    OrderedOperations::Turn turn = co_await m_order.turn();
    if (!self || m_disposed)
        co_return;
    if (!m_preferences)
        throw StateError(QStringLiteral("The preferences store is not available."));
    const QJsonObject payload = settings.toJson();
    if (!m_preferences->setString(preferenceKey(),
                                  QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))))
        throw StateError(m_preferences->lastError());
    const QString id = entityId();
    const std::shared_ptr<LocalAppDatabase> database = co_await m_database();
    if (!self || m_disposed || !database)
        co_return;
    co_await database->captureEntity(entityType, id, payload);
    if (!self || m_disposed)
        co_return;
    notify();
    if (m_events)
        m_events->notifyLocalChanged();
}

} // namespace corvane

#include "notification_settings_controller.moc"
