#pragma once

#include "core/lifetime_scope.h"
#include "core/sync/supabase_sync_settings.h"
#include "features/account/account_sign_in_workflow.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace corvane {

class AccountAuthPrompter;
class AccountBrandPanel;
class AppLabel;
class AccountSignInWorkflow;
class FormField;
class Notice;
class ProviderContainer;
class SyncController;

// The gate in front of the application while no cloud account is connected:
// sign-in with e-mail, password and an e-mailed six-digit code, account
// creation with privacy consent, "remember this device", smart login with the
// fingerprint or Windows Hello check, and the way to password recovery.
class AccountAuthScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountAuthScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~AccountAuthScreen() override;

    bool createMode() const { return m_createMode; }
    const std::optional<QString> &challengeId() const { return m_challengeId; }
    bool biometricsSupported() const { return m_biometricsSupported; }
    bool wideLayout() const;

    // Who asks for the privacy consent and shows the e-mail confirmation note:
    // sheets over the window unless replaced (tests); null goes back to them.
    void setPrompter(std::shared_ptr<AccountAuthPrompter> prompter);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void refresh();
    void setCreateMode(bool create);
    void backToCredentials();
    void showNotice(const QString &message);
    void showFailure(const QString &message);
    // After a failed attempt: `field` focused with its text selected.
    void focusForRetry(FormField *field);
    SupabaseSyncSettings buildSettings() const;
    void openPasswordRecovery();
    void updateLayoutForWidth();

    QCoro::Task<void> submit();
    QCoro::Task<void> completeEmailVerification();
    QCoro::Task<void> resendVerificationEmail();
    QCoro::Task<void> tryBiometricUnlock();
    QCoro::Task<void> firstFrame();
    // The workflow's answers, shown.
    void takeBiometrics(bool supported);
    void showSubmitted(const WorkflowResult<SignInStep> &result);
    void showVerified(const WorkflowOutcome &outcome);

    ProviderContainer &m_container;
    std::shared_ptr<SyncController> m_sync;
    AccountSignInWorkflow *m_workflow = nullptr;
    std::shared_ptr<AccountAuthPrompter> m_prompter;

    bool m_createMode = false;
    bool m_initialised = false;
    QString m_shownEmail;
    QString m_shownName;
    bool m_biometricsSupported = false;
    bool m_rememberDevice = false;
    std::optional<QString> m_challengeId;

    QScrollArea *m_scroll = nullptr;
    AccountBrandPanel *m_brandPanel = nullptr;
    AccountBrandPanel *m_compactBrand = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_smartPill = nullptr;
    AppLabel *m_title = nullptr;
    AppLabel *m_subtitle = nullptr;
    QWidget *m_credentialStep = nullptr;
    QWidget *m_codeStep = nullptr;
    QPushButton *m_signInMode = nullptr;
    QPushButton *m_createModeButton = nullptr;
    QPushButton *m_smartCard = nullptr;
    QWidget *m_smartDivider = nullptr;
    FormField *m_name = nullptr;
    FormField *m_email = nullptr;
    FormField *m_password = nullptr;
    FormField *m_confirmation = nullptr;
    FormField *m_code = nullptr;
    QPushButton *m_forgot = nullptr;
    QCheckBox *m_remember = nullptr;
    QPushButton *m_submit = nullptr;
    AppLabel *m_codeIntro = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_resend = nullptr;
    QPushButton *m_back = nullptr;
    Notice *m_errorBox = nullptr;
    // Whether this page is still there when the recovery page it opened closes.
    LifetimeScope m_scope;
};

// Registers the account screens with the screen registry (once).
void registerAccountScreens();

} // namespace corvane
