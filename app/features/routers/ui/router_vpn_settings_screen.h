#pragma once

#include "features/routers/router_vpn_settings_controller.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppLabel;
class AppSwitch;
class Notice;
class ProviderContainer;

// Lets the operator allow or withdraw device VPN access to the active router.
// A change first shows, in a sheet, every change it would make on the router
// (and the further services the operator may open); nothing is written before
// the operator confirms.
class RouterVpnSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RouterVpnSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    RouterVpnSettingsScreen(RouterVpnSettingsController::Dependencies dependencies, QWidget *parent = nullptr);
    ~RouterVpnSettingsScreen() override;

    RouterVpnSettingsController &controller() const { return *m_controller; }

private:
    void build();
    void refresh();
    QCoro::Task<std::optional<QStringList>> confirm(DeviceVpnChangePreview preview);

    RouterVpnSettingsController *m_controller;
    AppLabel *m_routerName = nullptr;
    AppSwitch *m_switch = nullptr;
    QWidget *m_loadingRow = nullptr;
    QWidget *m_switchRow = nullptr;
    QProgressBar *m_busyBar = nullptr;
    Notice *m_error = nullptr;
    Notice *m_outcome = nullptr;
    AppLabel *m_remaining = nullptr;
    QPushButton *m_reload = nullptr;
};

} // namespace corvane
