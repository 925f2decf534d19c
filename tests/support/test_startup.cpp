// Linked into every test program (not part of the support library, so that
// it is never left out): settings that hold for a whole test run.
#include "core/auth/router_credential_cipher.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// The sanitizer builds derive account keys many times per program; at the
// full cost their timed waits would depend on the machine's load. Tests of
// the derivation itself restore the full cost.
void lowerKeyDerivationCost()
{
    corvane::RouterCredentialCipher::setTestIterations(1000);
}

// The worker threads the program started (PDF renders, merges run through
// the global pool) end with the application, before the sanitizer's leak
// check at exit stops every thread to scan them: a pool thread ending just
// then (its idle time ran out) made that check give up with a fatal error.
void endPoolThreadsWithTheApplication()
{
    qAddPostRoutine([] { QThreadPool::globalInstance()->waitForDone(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(lowerKeyDerivationCost)
Q_COREAPP_STARTUP_FUNCTION(endPoolThreadsWithTheApplication)
