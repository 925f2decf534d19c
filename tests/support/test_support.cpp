#include "support/test_support.h"

#include "platform/platform_plugins.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace corvane::test {

FakePlatform::FakePlatform()
{
    platform::registerFakePlugins(registry, root.path());
}

void settle()
{
    // Ten rounds at least (a dispatcher may not count the posted events it
    // sends), two hundred at most (a running animation always has more).
    int idle = 0;
    for (int round = 0; round < 200 && (round < 10 || idle < 3); ++round) {
        const bool busy = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = busy ? 0 : idle + 1;
    }
}

QString binDir()
{
    return QStringLiteral(CORVANE_BIN_DIR);
}

} // namespace corvane::test
