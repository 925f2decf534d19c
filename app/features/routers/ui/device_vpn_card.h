#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace corvane {

class AppLabel;
class DeviceVpnSessionLifecycle;

// The card about this computer's device VPN in the router hub. This platform
// has no VPN engine: the card says so, its button stays disabled, and it
// shows when the last stop of the session could not be confirmed.
class DeviceVpnCard : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceVpnCard(DeviceVpnSessionLifecycle *lifecycle, QWidget *parent = nullptr);

    bool checking() const { return m_checking; }
    bool running() const { return m_running; }
    QPushButton *button() const { return m_button; }
    bool showsStopFailure() const;

private:
    void refreshStatus();
    void onLifecycleChanged();
    void refreshView();

    QPointer<DeviceVpnSessionLifecycle> m_lifecycle;
    bool m_checking = true;
    bool m_running = false;
    QString m_error;
    AppLabel *m_errorLine;
    AppLabel *m_stopFailure;
    QPushButton *m_button;
};

} // namespace corvane
