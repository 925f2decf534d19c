/*
 * Narrows the print log to entries with a saved file that pass the action, package, date and text
 * filters, then sorts the result. The input list is left as it is, and the current time comes from
 * the caller.
 */
#include "features/vouchers/voucher_pdf_archive_filter.h"

#include <algorithm>

namespace corvane {

QList<VoucherPrintLogEntry> VoucherPdfArchiveFilter::apply(const QList<VoucherPrintLogEntry> &logs,
                                                           const QDateTime &now) const
{
    const QString query = search.trimmed().toLower();
    QList<VoucherPrintLogEntry> out;
    for (const VoucherPrintLogEntry &e : logs) {
        if (!e.hasSavedFile())
            continue;
        if (action != QLatin1String("all") && e.action != action)
            continue;
        if (!package.isEmpty() && !e.profiles.contains(package))
            continue;
        // The division drops the part day, so an entry 7 days and 23 hours old counts as 7 and
        // still passes last7Days.
        const qint64 ageDays = e.createdAt.secsTo(now) / 86400;
        // This compares calendar dates, not 24 hours: an entry from 23:59 is already out at 00:01.
        if (range == PdfArchiveRange::today && e.createdAt.date() != now.date())
            continue;
        if (range == PdfArchiveRange::last7Days && ageDays > 7)
            continue;
        if (range == PdfArchiveRange::last30Days && ageDays > 30)
            continue;
        if (!query.isEmpty()) {
            QStringList texts{e.fileName.value_or(QString()), e.templateName, e.batchTag.value_or(QString())};
            texts += e.usernames;
            texts += e.profiles;
            // A match in one text is enough; both sides are lower-cased, so letter case does not
            // matter.
            if (std::none_of(texts.begin(), texts.end(), [&](const QString &t) { return t.toLower().contains(query); }))
                continue;
        }
        out.append(e);
    }
    // The stable sort keeps entries with equal keys in log order. A missing size sorts as 0.
    std::stable_sort(out.begin(), out.end(), [this](const VoucherPrintLogEntry &a, const VoucherPrintLogEntry &b) {
        switch (sort) {
        case PdfArchiveSort::newest: return a.createdAt > b.createdAt;
        case PdfArchiveSort::oldest: return a.createdAt < b.createdAt;
        case PdfArchiveSort::largest: return a.fileSizeBytes.value_or(0) > b.fileSizeBytes.value_or(0);
        case PdfArchiveSort::smallest: return a.fileSizeBytes.value_or(0) < b.fileSizeBytes.value_or(0);
        }
        return false;
    });
    return out;
}

QStringList VoucherPdfArchiveFilter::packages(const QList<VoucherPrintLogEntry> &logs)
{
    QStringList out;
    for (const VoucherPrintLogEntry &e : logs) {
        for (const QString &p : e.profiles) {
            if (!p.isEmpty() && !out.contains(p))
                out << p;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace corvane
