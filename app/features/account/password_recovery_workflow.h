#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class PasswordRecoveryService;

// What recovering the password needs of the cloud: a code e-mailed, then the
// new password set with it. Each step throws the failure that ends it.
class PasswordRecoveryBackend
{
public:
    virtual ~PasswordRecoveryBackend() = default;
    virtual QCoro::Task<void> requestCode(QString email) = 0;
    virtual QCoro::Task<void> resetPassword(QString code, QString newPassword) = 0;

    // The application's backend over the recovery service.
    static std::shared_ptr<PasswordRecoveryBackend> of(std::shared_ptr<PasswordRecoveryService> service);
};

// A forgotten password set anew: the recovery code is e-mailed (again when
// asked), then the new password is set with it. One step at a time: a step
// asked for while one runs starts nothing. Each step returns its outcome for
// the screen to show; once `passwordReset()`, it is done with the page.
class PasswordRecoveryWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit PasswordRecoveryWorkflow(std::shared_ptr<PasswordRecoveryBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    bool passwordReset() const { return m_passwordReset; }

    // Done: the text asks for the code.
    QCoro::Task<WorkflowOutcome> requestCode(QString email);
    QCoro::Task<WorkflowOutcome> resetPassword(QString code, QString newPassword);

    // The text of a failed step: the cloud's own words after a prefix, else a general one.
    static QString stepFailure(std::exception_ptr failure);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<WorkflowOutcome> flow(std::function<QCoro::Task<WorkflowOutcome>()> body);

    std::shared_ptr<PasswordRecoveryBackend> m_backend;
    bool m_busy = false;
    bool m_codeSent = false;
    bool m_passwordReset = false;
    LifetimeScope m_scope;
};

} // namespace corvane
