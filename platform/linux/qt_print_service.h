#pragma once

#include "platform/print_service.h"

namespace corvane::platform {

// The system print dialog; pages are rasterised at the printer's resolution.
class QtPrintService : public PrintService
{
public:
    Outcome printPdf(const QByteArray &pdf, const QString &jobName, QWidget *parent) override;
    QString lastError() const override { return m_lastError; }

private:
    QString m_lastError;
};

} // namespace corvane::platform
