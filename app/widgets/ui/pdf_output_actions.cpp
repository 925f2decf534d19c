/*
 * Finds the print and launcher plugins in the container's registry and reports a missing plugin or
 * a failed call by throwing StateError with an Arabic message.
 */
#include "widgets/ui/pdf_output_actions.h"

#include "core/errors.h"
#include "core/providers/providers.h"
#include "platform/plugin_registry.h"
#include "platform/print_service.h"
#include "platform/url_launcher.h"

#include <QFileInfo>
#include <QUrl>

namespace corvane {

PdfOutputActions::PrintResult PdfOutputActions::print(ProviderContainer &container, const QByteArray &pdf,
                                                      const QString &jobName, QWidget *parent)
{
    auto service = container.read(pluginRegistryProvider)->plugin<platform::PrintService>();
    if (!service)
        throw StateError(QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
    // Cancelling is an ordinary result; Failed leaves the switch and reaches the throw below,
    // which adds the service's own error text if there is one.
    switch (service->printPdf(pdf, jobName, parent)) {
    case platform::PrintService::Outcome::Printed: return PrintResult::printed;
    case platform::PrintService::Outcome::Cancelled: return PrintResult::cancelled;
    case platform::PrintService::Outcome::Failed: break;
    }
    const QString error = service->lastError();
    throw StateError(error.isEmpty() ? QStringLiteral("تعذرت الطباعة.") : QStringLiteral("تعذرت الطباعة: ") + error);
}

void PdfOutputActions::share(ProviderContainer &container, const QString &path)
{
    auto launcher = container.read(pluginRegistryProvider)->plugin<platform::UrlLauncher>();
    // The folder alone is opened: "/a/b/x.pdf" gives "/a/b", and a relative path is resolved
    // against the working directory.
    const QString folder = QFileInfo(path).absolutePath();
    if (!launcher || !launcher->launch(QUrl::fromLocalFile(folder)))
        throw StateError(QStringLiteral("تعذر فتح مجلد الملف للمشاركة: ") + folder);
}

} // namespace corvane
