// Linked into every test program (not part of the support library, so that
// it is never left out): settings that hold for a whole test run.
#include "core/auth/router_credential_cipher.h"

#include <QCoreApplication>

namespace {

// The sanitizer builds derive account keys many times per program; at the
// full cost their timed waits would depend on the machine's load. Tests of
// the derivation itself restore the full cost.
void lowerKeyDerivationCost()
{
    corvane::RouterCredentialCipher::setTestIterations(1000);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(lowerKeyDerivationCost)
