/*
 * Runs one print output from start to end: save the PDF, hand it on, then log it through the
 * studio controller. Exceptions from these steps are caught and turned into the outcome's failure
 * text.
 */
#include "features/vouchers/voucher_print_output.h"

#include "core/failure_messages.h"
#include "features/vouchers/voucher_studio_controller.h"

namespace corvane {

QCoro::Task<VoucherPrintOutput::Outcome> VoucherPrintOutput::run(std::shared_ptr<VoucherStudioController> studio,
                                                                 VoucherPdfRequest request,
                                                                 std::optional<QString> batchTag, HandOn handOn)
{
    Outcome outcome;
    try {
        outcome.saved = co_await VoucherPdfService::saveVouchers(studio->documentsDir(), studio->accountScope(),
                                                                 studio->routerScope(), request);
        // If this throws, the action keeps its default "saved", and that is what gets logged.
        if (handOn)
            outcome.action = handOn(*outcome.saved);
    } catch (...) {
        outcome.failure = failureText(std::current_exception());
    }
    if (outcome.saved) {
        try {
            co_await studio->registerOutput(outcome.action, batchTag, outcome.saved->fileName, outcome.saved->path,
                                            outcome.saved->sizeBytes, request.tpl, request.vouchers);
        } catch (...) {
            // The first failure is kept, so a logging error does not hide why handing on failed.
            if (!outcome.failure)
                outcome.failure = failureText(std::current_exception());
        }
    }
    co_return outcome;
}

} // namespace corvane
