#pragma once

#include <QObject>

namespace corvane {

// Background monitoring of the active router exists as a shell only: a
// controller that the notification settings can wait on. No timer runs and
// no router is polled; a desktop build has no foreground-service facility, so
// there is no task entry either.
class BackgroundMonitorController : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundMonitorController(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool isDisposed() const { return m_disposed; }

    // Notifies only while not disposed.
    void notifyListeners();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool m_loading = true;
    bool m_disposed = false;
};

} // namespace corvane
