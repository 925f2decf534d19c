#pragma once

#include "features/vouchers/voucher_pdf_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class VoucherStudioController;

// One output of the print sheet: the PDF is written into the archive, handed
// on (shared or printed, by the platform step the screen gives), and logged,
// which marks its cards printed. A file that was written is always logged,
// also when handing it on failed afterwards.
struct VoucherPrintOutput
{
    // What the platform step did with the saved file: its log action
    // ("share", "print" or "saved" when the print dialog was cancelled).
    using HandOn = std::function<QString(const SavedVoucherPdf &saved)>;

    struct Outcome
    {
        std::optional<SavedVoucherPdf> saved;
        QString action = QStringLiteral("saved");
        std::optional<QString> failure; // the operator's text
    };

    // Never throws. Without `handOn` the file is only saved.
    static QCoro::Task<Outcome> run(std::shared_ptr<VoucherStudioController> studio, VoucherPdfRequest request,
                                    std::optional<QString> batchTag, HandOn handOn = {});
};

} // namespace corvane
