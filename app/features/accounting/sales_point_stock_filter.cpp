/*
 * Sorts stock items into groups and filters a list by sales point, group, profile and search text.
 * The filter asks salesPointStockGroup for each item's group, so both share one rule for reversed
 * sales.
 */
#include "features/accounting/sales_point_stock_filter.h"

namespace corvane {

// Never returns `all`, which is a choice for the filter and not a group.
SalesPointStockFilter salesPointStockGroup(const VoucherStockItem &item, const QSet<QString> &saleReversed)
{
    if (item.state == VoucherStockState::available)
        return SalesPointStockFilter::available;
    if (item.state == VoucherStockState::sold && !saleReversed.contains(item.id))
        return SalesPointStockFilter::sold;
    return SalesPointStockFilter::other;
}

QList<VoucherStockItem> filterSalesPointStock(SalesPointStockFilter filter, const QString &profileName,
                                              const QString &search, const QString &salesPointId,
                                              const QList<VoucherStockItem> &items, const QSet<QString> &saleReversed)
{
    // The profile is only trimmed and must then match exactly, case included; the search text is
    // also lowercased.
    const QString profile = profileName.trimmed();
    const QString needle = search.trimmed().toLower();
    QList<VoucherStockItem> out;
    for (const VoucherStockItem &item : items) {
        // `all` has to be tested before the group, since no item's group equals it.
        if (item.salesPointId != salesPointId ||
            (filter != SalesPointStockFilter::all && salesPointStockGroup(item, saleReversed) != filter))
            continue;
        if (!profile.isEmpty() && item.profileName != profile)
            continue;
        // An item is dropped only when none of the four fields contains the text.
        if (!needle.isEmpty() && !item.username.toLower().contains(needle) &&
            !item.profileName.toLower().contains(needle) && !item.batchTag.toLower().contains(needle) &&
            !item.routerId.toLower().contains(needle))
            continue;
        out.append(item);
    }
    return out;
}

} // namespace corvane
