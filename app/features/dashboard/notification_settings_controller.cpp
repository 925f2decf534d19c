/*
 * Keeps one router scope's settings in memory in step with two stores: the sync entity in the
 * database and a JSON preference that mirrors it. Construction and a data-changed event start a
 * reload, which waits for its turn, reads the entity, falls back to the mirror and emits
 * `changed`. A save runs the other way: memory first, then its turn, the preference and last the
 * entity. The waits for a turn and for the database go through `m_scope`, so ending it stops work
 * that is under way.
 */
#include "features/dashboard/notification_settings_controller.h"

#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "platform/preferences_store.h"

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
    , m_routerScope(std::move(scope))
{
    if (events)
        m_subscription = connect(events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(reload());
}

NotificationSettingsController::~NotificationSettingsController()
{
    QObject::disconnect(m_subscription);
}

QString NotificationSettingsController::safeScope(const QString &scope)
{
    // Replaces in a copy, as the caller's scope stays untouched: "shop 1/a" gives "shop_1_a". The
    // entity id and the preference key both use this form, so a change here would cut existing
    // settings off from both stores.
    static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9_-]"));
    QString safe = scope;
    return safe.replace(unsafe, QStringLiteral("_"));
}

void NotificationSettingsController::notify()
{
    Q_EMIT changed();
}

void NotificationSettingsController::dispose()
{
    // Disconnected first, so that no event starts another reload on a scope that has ended.
    QObject::disconnect(m_subscription);
    m_scope.end();
}

QCoro::Task<void> NotificationSettingsController::reload()
{
    co_await m_reloads.run([this] { return runReload(); });
}

QCoro::Task<void> NotificationSettingsController::runReload()
{
    // A failure of the read arrives as an empty value with its text, so the lines below still run:
    // loading ends, the error is recorded and the settings in memory stay as they were.
    const auto read = co_await m_order.reload(m_scope, [this] { return readStored(); });
    // A save asked for while this reload read keeps its values.
    if (read.value && !read.overtaken)
        m_settings = read.value->settings;
    m_loadError = read.value ? std::nullopt : std::optional<QString>(read.value.failureText());
    m_loading = false;
    // The rebuild wrote an entity to the database, so it is announced as a local change, as a save
    // is.
    if (read.value && read.value->rebuiltFromMirror && m_events)
        m_events->notifyLocalChanged();
    notify();
}

QCoro::Task<NotificationSettingsController::Loaded> NotificationSettingsController::readStored()
{
    // This copy of the pointer keeps the store alive across the waits below.
    auto preferences = m_preferences;
    if (!preferences)
        throw StateError(QStringLiteral("The preferences store is not available."));
    const std::shared_ptr<LocalAppDatabase> database = co_await m_scope.step([this] { return m_database(); });
    if (!database)
        throw StateError(QStringLiteral("The notification settings were closed."));
    const QString id = entityId();
    const std::optional<SyncEntity> entity = database->getEntity(entityType, id);
    if (entity && !entity->deleted) {
        // The entity wins over the mirror and refreshes it with the normalised values, so a later
        // rebuild starts from what was last read here.
        Loaded loaded{NotificationSettings::fromJson(entity->payload), false};
        preferences->setString(
            preferenceKey(), QString::fromUtf8(QJsonDocument(loaded.settings.toJson()).toJson(QJsonDocument::Compact)));
        co_return loaded;
    }
    // The record is missing or deleted: the mirror rebuilds it.
    const QString mirror = preferences->getString(preferenceKey()).value_or(QString());
    // Without a mirror the defaults are only returned, not stored: a new scope has no entity until
    // its first save.
    if (mirror.isEmpty())
        co_return Loaded{NotificationSettings::defaults(), false};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(mirror.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return Loaded{NotificationSettings::defaults(), false};
    const NotificationSettings fromMirror = NotificationSettings::fromJson(document.object());
    const Attempt<void> stored =
        co_await m_scope.attempt([&] { return database->captureEntity(entityType, id, fromMirror.toJson()); });
    if (!stored)
        co_return Loaded{NotificationSettings::defaults(), false};
    co_return Loaded{fromMirror, true};
}

QCoro::Task<void> NotificationSettingsController::save(NotificationSettings settings)
{
    if (m_scope.ended())
        co_return; // disposed: it stores nothing more
    m_settings = settings;
    // Held until the coroutine ends, also by an exception, so that a reload asked for later reads
    // both stores after they were written.
    const OrderedOperations::Turn turn = co_await m_scope.step([this] { return m_order.saveTurn(); });
    if (!m_preferences)
        throw StateError(QStringLiteral("The preferences store is not available."));
    const QJsonObject payload = settings.toJson();
    // The preference goes first: when it fails, the exception leaves the entity with its old
    // values.
    if (!m_preferences->setString(preferenceKey(),
                                  QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))))
        throw StateError(m_preferences->lastError());
    const QString id = entityId();
    const std::shared_ptr<LocalAppDatabase> database = co_await m_scope.step([this] { return m_database(); });
    if (!database)
        co_return;
    co_await m_scope.step([&] { return database->captureEntity(entityType, id, payload); });
    notify();
    if (m_events)
        m_events->notifyLocalChanged();
}

} // namespace corvane

#include "notification_settings_controller.moc"
