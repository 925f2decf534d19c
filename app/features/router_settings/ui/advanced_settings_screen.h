#pragma once

#include "features/router_settings/ui/router_settings_page.h"

namespace corvane {

// The advanced settings: the payment service and the private web access.
// Stored secrets are never read back; they are sent only when typed anew.
class AdvancedSettingsScreen : public RouterSettingsPage
{
    Q_OBJECT
public:
    explicit AdvancedSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    SettingToggleRow *paypalRow() const { return m_paypal; }
    SettingToggleRow *sandboxRow() const { return m_sandbox; }
    FormField *currency() const { return m_currency; }
    FormField *paypalUser() const { return m_paypalUser; }
    FormField *paypalPassword() const { return m_paypalPassword; }
    FormField *paypalSignature() const { return m_signature; }
    FormField *privateUser() const { return m_privateUser; }
    FormField *privatePassword() const { return m_privatePassword; }

protected:
    QString menu() const override;
    void fill(const QVariantMap &row) override;
    Command command() const override;
    void saved() override;

private:
    SettingToggleRow *m_paypal;
    SettingToggleRow *m_sandbox;
    FormField *m_currency;
    FormField *m_paypalUser;
    FormField *m_paypalPassword;
    FormField *m_signature;
    FormField *m_privateUser;
    FormField *m_privatePassword;
};

} // namespace corvane
