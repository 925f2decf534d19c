#pragma once

#include "features/router_settings/ui/router_settings_page.h"

namespace corvane {

// The service settings of the v7 user database: whether its RADIUS server
// runs, whether profiles are used, the two ports and the two certificates.
class UserManagerSettingsScreen : public RouterSettingsPage
{
    Q_OBJECT
public:
    explicit UserManagerSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    SettingToggleRow *enabledRow() const { return m_enabled; }
    SettingToggleRow *profilesRow() const { return m_profiles; }
    FormField *authenticationPort() const { return m_authPort; }
    FormField *accountingPort() const { return m_acctPort; }
    FormField *certificate() const { return m_certificate; }
    FormField *radsecCertificate() const { return m_radsec; }

protected:
    QString menu() const override;
    void fill(const QVariantMap &row) override;
    Command command() const override;
    void saved() override;

private:
    SettingToggleRow *m_enabled;
    SettingToggleRow *m_profiles;
    FormField *m_authPort;
    FormField *m_acctPort;
    FormField *m_certificate;
    FormField *m_radsec;
};

// Registers the service, advanced and database settings screens.
void registerRouterSettingsScreens();

} // namespace corvane
