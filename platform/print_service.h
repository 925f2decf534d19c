#pragma once

#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace corvane::platform {

// Sends a finished PDF document to a printer the user picks.
class CORVANE_PLATFORM_EXPORT PrintService
{
public:
    static constexpr const char *pluginName = "printing";
    enum class Outcome { Printed, Cancelled, Failed };
    virtual ~PrintService() = default;
    virtual Outcome printPdf(const QByteArray &pdf, const QString &jobName, QWidget *parent) = 0;
    virtual QString lastError() const = 0;
};

} // namespace corvane::platform
