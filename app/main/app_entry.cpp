#include "main/ui/corvane_app.h"

#include "platform/host_abi.h"

#include <QVBoxLayout>
#include <QWidget>

// The library's one exported symbol: the host calls it once, after the window
// exists, to build the application into the window's content area.
extern "C" __attribute__((visibility("default"))) int corvane_app_main(const CorvaneHostServices *services)
{
    if (!services || services->abiVersion != CORVANE_HOST_ABI_VERSION || !services->plugins || !services->contentArea)
        return 2;
    corvane::initialiseApplication();
    auto *layout = services->contentArea->layout();
    if (!layout) {
        layout = new QVBoxLayout(services->contentArea);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *root = new corvane::CorvaneApp(*services->plugins, services->messenger, services->contentArea);
    layout->addWidget(root);
    return 0;
}
