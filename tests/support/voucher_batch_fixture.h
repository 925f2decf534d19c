#pragma once

// What the voucher batch tests start from: a sales point, the router's
// "1-Day" profile, a batch form for it, and the names of created cards.
#include "features/accounting/accounting_repository.h"
#include "features/vouchers/voucher_batch_creator.h"
#include "features/vouchers/voucher_models.h"

#include <QList>
#include <QSet>
#include <QVariantMap>

namespace corvane::test {

inline SalesPointDraft shopDraft(int commissionBasisPoints = 0)
{
    SalesPointDraft d;
    d.currencyCode = QStringLiteral("YER");
    d.decimalDigits = 0;
    d.defaultCommissionBasisPoints = commissionBasisPoints;
    d.name = QStringLiteral("Shop");
    return d;
}

inline QVariantMap oneDayProfile()
{
    return {{"name", "1-Day"}, {"validity", "1d"}, {"price", "2500"}};
}

// `count` cards of `profile` with the note "shop A", the profile's defaults applied.
inline VoucherBatchForm batchForm(int count, const QString &profile = QStringLiteral("1-Day"))
{
    VoucherBatchForm f;
    f.batchCount = QString::number(count);
    f.selectedProfile = profile;
    f.batchNote = QStringLiteral("shop A");
    f.applyProfileDefaults({oneDayProfile()});
    return f;
}

inline QSet<QString> names(const QList<VoucherCredential> &cards)
{
    QSet<QString> out;
    for (const auto &c : cards)
        out.insert(c.username);
    return out;
}

} // namespace corvane::test
