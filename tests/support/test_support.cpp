#include "support/test_support.h"

#include "platform/platform_plugins.h"

namespace corvane::test {

FakePlatform::FakePlatform()
{
    platform::registerFakePlugins(registry, root.path());
}

QString binDir()
{
    return QStringLiteral(CORVANE_BIN_DIR);
}

} // namespace corvane::test
