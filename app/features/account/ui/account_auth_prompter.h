#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace corvane {

// The questions and notes the sign-in screen puts to the operator in front of
// it. The screen owns one; the application's shows sheets over the window
// (AccountAuthDialogs), tests give their own answers.
class AccountAuthPrompter
{
public:
    virtual ~AccountAuthPrompter() = default;

    // Asked before an account is created: true only when the operator read the
    // privacy details and agreed; false when they cancelled or `over` went away.
    virtual QCoro::Task<bool> askPrivacyConsent(QWidget *over) = 0;
    // The cloud created the account but wants its address confirmed first:
    // `text` is the whole note to show; returns once the operator closed it.
    virtual QCoro::Task<void> showEmailConfirmation(QWidget *over, const QString &text) = 0;
};

} // namespace corvane
