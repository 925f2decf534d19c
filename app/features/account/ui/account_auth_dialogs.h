#pragma once

#include "features/account/ui/account_auth_prompter.h"

namespace corvane {

// The sign-in screen's questions as modal sheets over its window: the privacy
// consent (its confirm button waits for the "I agree" box) and the note that
// the new address needs confirming.
class AccountAuthDialogs : public AccountAuthPrompter
{
public:
    QCoro::Task<bool> askPrivacyConsent(QWidget *over) override;
    QCoro::Task<void> showEmailConfirmation(QWidget *over, const QString &text) override;
};

} // namespace corvane
