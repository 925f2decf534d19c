#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace corvane {

class ProviderContainer;

// Hands a finished PDF to the platform: the print service, and for sharing the
// file's folder in the file manager (this platform has no share sheet). Used by
// the voucher archive and the accounting documents alike.
class PdfOutputActions
{
public:
    enum class PrintResult { printed, cancelled };
    // Fails with the print service's error text.
    static PrintResult print(ProviderContainer &container, const QByteArray &pdf, const QString &jobName,
                             QWidget *parent);
    // Opens the folder that holds `path`; fails when nothing could open it.
    static void share(ProviderContainer &container, const QString &path);
};

} // namespace corvane
