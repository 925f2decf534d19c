/*
 * Shows notifications at once or holds them in a map, one single-shot timer per id, until they are
 * due. Both paths end in deliver(), and delivered is emitted only when that returns true. Showing
 * or scheduling an id first drops what was pending under it, so an id has at most one entry.
 */
#include "platform/timed_notification_service.h"

#include <algorithm>

namespace corvane::platform {

bool TimedNotificationService::show(int id, const QString &title, const QString &body)
{
    cancel(id);
    const bool ok = deliver({id, title, body, {}});
    if (ok)
        Q_EMIT delivered(id);
    return ok;
}

bool TimedNotificationService::schedule(int id, const QString &title, const QString &body, const QDateTime &when)
{
    cancel(id);
    const qint64 delay = QDateTime::currentDateTimeUtc().msecsTo(when);
    // An invalid or past time is shown now, and the caller gets the result of that delivery.
    if (!when.isValid() || delay <= 0)
        return show(id, title, body);
    Scheduled entry{{id, title, body, when}, std::make_unique<QTimer>()};
    entry.timer->setSingleShot(true);
    // QTimer takes an int; far-away times are re-armed when the first wait ends.
    const qint64 step = std::min<qint64>(delay, std::numeric_limits<int>::max());
    connect(entry.timer.get(), &QTimer::timeout, this, [this, id] {
        const auto it = m_scheduled.find(id);
        if (it == m_scheduled.end())
            return;
        // Thirty days are 2,592,000,000 ms, more than an int holds: the first wait is
        // 2,147,483,647 ms, and the 444,516,353 ms left are armed here.
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(it->second.notification.when);
        if (left > 0) {
            it->second.timer->start(static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max())));
            return;
        }
        // Copied because erasing destroys the entry, and erased first so that pending() no longer
        // lists it during delivery.
        const PendingNotification due = it->second.notification;
        m_scheduled.erase(it);
        if (deliver(due))
            Q_EMIT delivered(due.id);
    });
    entry.timer->start(static_cast<int>(step));
    m_scheduled.emplace(id, std::move(entry));
    return true;
}

void TimedNotificationService::cancel(int id)
{
    m_scheduled.erase(id);
}

void TimedNotificationService::cancelAll()
{
    m_scheduled.clear();
}

QList<PendingNotification> TimedNotificationService::pending() const
{
    QList<PendingNotification> list;
    for (const auto &[id, entry] : m_scheduled)
        list.append(entry.notification);
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    return list;
}

bool RecordingNotificationService::deliver(const PendingNotification &notification)
{
    if (!m_deliverable)
        return false;
    m_shown.append(notification);
    return true;
}

} // namespace corvane::platform
