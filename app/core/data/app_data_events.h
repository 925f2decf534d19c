#pragma once

#include <QObject>
#include <QPointer>

namespace corvane {

// The process's one change-signal hub. Writers of synced data call
// notifyLocalChanged() after their write (the sync controller listens and
// schedules a sync); the sync controller calls notifyDataChanged() after the
// stored data was replaced from outside its owners (every owner reloads).
// Delivery is synchronous: listeners connected at the time run inside the
// call. Both signals number their events from one shared revision counter.
class AppDataEvents : public QObject
{
    Q_OBJECT
public:
    explicit AppDataEvents(QObject *parent = nullptr);

    void notifyLocalChanged();
    void notifyDataChanged();

    qint64 revision() const { return m_revision; }

    // Several writes that make one change (a save that writes a record, then
    // what the router says of it, then notes kept beside it): while a hold
    // lives, local changes are gathered, and told once when the last hold
    // ends, so the sync takes them in one go. Holding nothing when `events`
    // is none.
    class LocalChangeHold
    {
    public:
        explicit LocalChangeHold(AppDataEvents *events);
        ~LocalChangeHold();
        LocalChangeHold(const LocalChangeHold &) = delete;
        LocalChangeHold &operator=(const LocalChangeHold &) = delete;

    private:
        QPointer<AppDataEvents> m_events;
    };

    // Ends both streams; later notifications are dropped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // Stored data was replaced: reload from storage.
    void changes(qint64 revision);
    // This device wrote synced data.
    void localChanges(qint64 revision);

private:
    qint64 m_revision = 0;
    bool m_disposed = false;
    int m_holds = 0;
    bool m_heldChange = false;
};

} // namespace corvane
