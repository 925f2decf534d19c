#pragma once

#include "core/lifetime_scope.h"
#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class BiometricAuthService;
class SyncController;

// What signing in needs of the account and of the device's biometrics. The
// application's backend works over the sync controller and the biometric
// service; tests give a fake. Each step throws the failure that ends it.
class AccountSignInBackend
{
public:
    virtual ~AccountSignInBackend() = default;
    // Creates the account; the text to show when its e-mail must be confirmed first.
    virtual QCoro::Task<std::optional<QString>> createAccount(QString password, SupabaseSyncSettings settings) = 0;
    // Sends the one-time code; the challenge to complete with it.
    virtual QCoro::Task<QString> beginLogin(QString password, SupabaseSyncSettings settings) = 0;
    virtual QCoro::Task<void> completeLogin(QString challengeId, QString code, QString password,
                                            SupabaseSyncSettings settings) = 0;
    virtual QCoro::Task<void> resendCode(SupabaseSyncSettings settings) = 0;
    // Remembers this device ("biometric" or "remembered").
    virtual QCoro::Task<void> trustDevice(QString method) = 0;
    virtual QCoro::Task<void> syncNow(QString reason) = 0;
    // Whether a stored session can be opened, and opens it.
    virtual bool storedSessionAvailable() const = 0;
    virtual QCoro::Task<bool> unlockStoredSession() = 0;
    // The account session's failure as the sign-in words it, if it has one.
    virtual std::optional<QString> sessionFailure() const = 0;
    // The device's biometrics: whether they exist, a prompt (the default reason
    // when none is given), and why the last prompt did not verify.
    virtual QCoro::Task<bool> biometricsSupported() = 0;
    virtual QCoro::Task<bool> authenticate(std::optional<QString> reason) = 0;
    virtual std::optional<QString> biometricError() const = 0;

    static std::shared_ptr<AccountSignInBackend> of(std::shared_ptr<SyncController> sync,
                                                    std::shared_ptr<BiometricAuthService> biometric);
};

// Where a submitted form leads: the e-mail to confirm before signing in, or
// the challenge that the e-mailed code completes.
struct SignInStep
{
    std::optional<QString> confirmation;
    std::optional<QString> challengeId;
};

// Signing in without the widgets: creating an account or asking for the
// e-mailed code, completing it (with the device trusted by biometrics or
// remembered, then a first sync), a new code, and opening the stored session
// with biometrics. Failures are worded for the person signing in.
class AccountSignInWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit AccountSignInWorkflow(std::shared_ptr<AccountSignInBackend> backend, QObject *parent = nullptr);

    bool resending() const { return m_resending; }
    bool unlocking() const { return m_unlocking; }
    // The account session's failure as the sign-in words it, if it has one.
    std::optional<QString> sessionFailure() const { return m_backend->sessionFailure(); }

    // Whether this device has biometrics; failed when the device cannot say.
    QCoro::Task<WorkflowResult<bool>> readBiometrics();
    // Creates the account (`create`, once `consent` when given says yes) or
    // sends the code to sign in with.
    QCoro::Task<WorkflowResult<SignInStep>> submit(bool create, QString password, SupabaseSyncSettings settings,
                                                   std::function<QCoro::Task<bool>()> consent = {});
    // Completes the challenge with the code, then trusts the device (by
    // biometrics when the device has them, else when `remember`) and syncs. A
    // biometric prompt that does not verify leaves the sign-in done, with its
    // reason as the text.
    QCoro::Task<WorkflowOutcome> completeVerification(QString challengeId, QString code, QString password,
                                                      SupabaseSyncSettings settings, bool biometrics, bool remember);
    QCoro::Task<WorkflowOutcome> resendCode(SupabaseSyncSettings settings);
    // Opens the stored session after a biometric prompt; refused (nothing to
    // say) while one runs or there is none.
    QCoro::Task<WorkflowOutcome> unlockWithBiometrics();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AccountSignInBackend> m_backend;
    bool m_resending = false;
    bool m_unlocking = false;
    LifetimeScope m_scope;
};

} // namespace corvane
