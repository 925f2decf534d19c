#pragma once

#include "features/account/ui/account_auth_prompter.h"

namespace corvane::test {

// The operator agrees to the privacy terms and reads past the e-mail notice.
struct AgreeingPrompter : AccountAuthPrompter
{
    QCoro::Task<bool> askPrivacyConsent(QWidget *) override { co_return true; }
    QCoro::Task<void> showEmailConfirmation(QWidget *, const QString &) override { co_return; }
};

} // namespace corvane::test
