#pragma once

#include "features/vouchers/voucher_models.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

enum class PdfArchiveSort { newest, oldest, largest, smallest };
enum class PdfArchiveRange { all, today, last7Days, last30Days };

// The search and filters of the PDF archive page.
struct VoucherPdfArchiveFilter
{
    QString search;
    PdfArchiveSort sort = PdfArchiveSort::newest;
    PdfArchiveRange range = PdfArchiveRange::all;
    QString action = QStringLiteral("all");
    QString package;

    // The archive entries (with a saved file) that pass, in the chosen order.
    QList<VoucherPrintLogEntry> apply(const QList<VoucherPrintLogEntry> &logs, const QDateTime &now) const;

    // Every package named by any entry, in ascending order.
    static QStringList packages(const QList<VoucherPrintLogEntry> &logs);
};

} // namespace corvane
