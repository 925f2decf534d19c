/*
 * Holds the settings, status and notices that the parts of one sync controller share, and keeps
 * them in step with what is stored. Each change of the notices is stored as one JSON array in the
 * workspace's meta and then published by notify(), which copies the list into the status.
 * loadNotices() only fills the list, so what it read reaches the status with the next notify().
 */
#include "core/sync/sync_account_state.h"

#include "core/database/local_app_database.h"
#include "core/failure_messages.h"
#include "core/sync/sync_backups.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_settings_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

SyncAccountState::SyncAccountState(SyncDependencies dependencies, std::shared_ptr<CorrectedClock> clock,
                                   std::function<void()> changed)
    : deps(std::move(dependencies))
    , clock(std::move(clock))
    , onChange(std::move(changed))
{
    // The parameter of the same name has been moved from and is null here, so the check has to
    // name the member.
    Q_ASSERT(this->clock);
}

QCoro::Task<void> SyncAccountState::saveSettings(SupabaseSyncSettings next)
{
    // Kept only once stored: a failed save leaves the stored settings in force.
    co_await deps.settingsStore->save(next);
    settings = std::move(next);
}

namespace {

void storeNotices(LocalAppDatabase &database, const QStringList &notices)
{
    database.setWorkspaceMeta(
        SyncAccountState::metaNotices,
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(notices)).toJson(QJsonDocument::Compact)));
}

} // namespace

void SyncAccountState::addNotice(LocalAppDatabase &database, const QString &text)
{
    // A repeated text moves to the end and counts as the newest. With A B C D E kept, adding B
    // gives A C D E B and drops nothing, while adding F drops A.
    notices.removeAll(text);
    notices.append(text);
    while (notices.size() > noticesKept)
        notices.removeFirst();
    storeNotices(database, notices);
    notify();
}

void SyncAccountState::setClockNotice(LocalAppDatabase &database, const std::optional<QString> &text)
{
    QStringList next = notices;
    next.removeIf(&SyncClock::isNotice);
    if (text)
        next.append(*text);
    while (next.size() > noticesKept)
        next.removeFirst();
    // The same list again, such as no text given and no clock notice shown, costs neither a write
    // nor a refresh of the screens.
    if (next == notices)
        return;
    notices = std::move(next);
    storeNotices(database, notices);
    notify();
}

void SyncAccountState::dismissNotices(LocalAppDatabase &database)
{
    notices.clear();
    storeNotices(database, notices);
    notify();
}

void SyncAccountState::loadNotices(LocalAppDatabase &database)
{
    notices.clear();
    const auto stored = database.getWorkspaceMeta(metaNotices);
    if (!stored)
        return;
    // Text that is not a JSON array yields an empty array here, so damaged storage means no
    // notices rather than a failure.
    for (const QJsonValue &value : QJsonDocument::fromJson(stored->toUtf8()).array())
        if (value.isString() && !value.toString().trimmed().isEmpty())
            notices.append(value.toString());
    while (notices.size() > noticesKept)
        notices.removeFirst();
}

std::optional<Timestamp> SyncAccountState::parseDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const auto parsed = Timestamp::parse(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal();
}

SyncStatus::Changes SyncAccountState::phaseChange(SyncPhase phase, std::optional<QString> message)
{
    SyncStatus::Changes changes;
    changes.phase = phase;
    changes.message = std::move(message);
    return changes;
}

void SyncAccountState::takeFailure(SyncStatus::Changes &changes, std::exception_ptr error)
{
    const Failure failure = failureOf(error);
    changes.error = failureText(failure);
    changes.failure = failure;
}

std::function<QString(const QString &)> SyncAccountState::deviceNames(const QString &self) const
{
    QHash<QString, QString> names;
    for (const auto &device : cloudDevices)
        names.insert(device.deviceId, device.name);
    // Inserted last, so it replaces the name the device list may hold for this device. The
    // returned function owns a copy of the names and does not follow later changes of the list.
    names.insert(self, settings.deviceName + QStringLiteral(" (هذا الجهاز)"));
    return [names](const QString &id) {
        // An id means nothing to the operator: a device the list does not
        // know is "another device".
        const QString name = names.value(id).trimmed();
        return name.isEmpty() ? SyncBackups::otherDevice() : name;
    };
}

} // namespace corvane
