/*
 * Builds linked accounting records for tests and one ready-made set of books. The builders feed
 * each other: a card gives a sale, sales give a settlement, a settlement gives a payment, and each
 * reversal is derived from the record it undoes, so ids, amounts and currencies agree. sample()
 * chains them into three sales points with eleven sales in March 2026, four settlements, five
 * payments and three expenses, then adds reversals and a re-arm. All amounts are integers in minor
 * units, and many dates and sums depend on each other, so change them together.
 */
#include "support/accounting_books_fixture.h"

namespace corvane::test {

namespace books {

// Uses zero decimal digits, so minor units are whole rials: yer(500) is 500 YER.
Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// Uses three decimal digits, so omr(1500) is 1.500 OMR, not 1500.
Money omr(qint64 minor)
{
    return Money(minor, QStringLiteral("OMR"), 3);
}

// Expects a well-formed ISO timestamp; the assert stops a debug build on a bad literal. The result
// is converted to UTC, so an offset in the text does not carry through.
Timestamp at(const QString &isoUtc)
{
    const auto t = Timestamp::parse(isoUtc);
    Q_ASSERT(t);
    return t->toUtc();
}

// Currency code and decimal digits are separate arguments and must be passed as a pair, such as
// "OMR" with 3. The default commission of 1000 basis points is 10 percent.
SalesPoint point(const QString &id, const QString &name, const QString &currencyCode, int decimalDigits)
{
    const Timestamp created = at(QStringLiteral("2026-01-01T08:00:00Z"));
    return SalesPoint::checked({.id = id,
                                .name = name,
                                .phone = {},
                                .location = {},
                                .notes = {},
                                .enabled = true,
                                .defaultCommissionBasisPoints = 1000,
                                .currencyCode = currencyCode,
                                .decimalDigits = decimalDigits,
                                .createdAt = created,
                                .updatedAt = created});
}

// The id joins the fixed router and the username, so "h1" becomes "router-1::h1" and usernames
// must be unique across all points. The batch depends only on the point: every card of p1 is in
// "batch-p1".
VoucherStockItem card(const QString &username, const QString &pointId, const QString &profile, const Money &price,
                      const Timestamp &allocatedAt, VoucherStockState state, int commissionBasisPoints)
{
    return VoucherStockItem::checked({.id = QStringLiteral("router-1::") + username,
                                      .routerId = QStringLiteral("router-1"),
                                      .username = username,
                                      .batchId = QStringLiteral("batch-") + pointId,
                                      .batchTag = QStringLiteral("tag"),
                                      .salesPointId = pointId,
                                      .profileName = profile,
                                      .unitPrice = price,
                                      .commissionBasisPoints = commissionBasisPoints,
                                      .allocatedAt = allocatedAt,
                                      .state = state,
                                      .firstUsedAt = std::nullopt,
                                      .saleLifecycleId = {},
                                      .rearmedAt = std::nullopt});
}

// Net is computed as price minus commission, so the two always add up to the gross. A 500 YER card
// at 1000 basis points gives 50 commission and 450 net. The id comes from the username alone, so
// selling the same card twice would give two sales with one id. Only the card's fields are copied;
// its state is neither checked nor changed.
VoucherSale saleOf(const VoucherStockItem &item, const Timestamp &soldAt)
{
    const Money commission = item.unitPrice.commissionForBasisPoints(item.commissionBasisPoints);
    return VoucherSale::checked({.id = QStringLiteral("sale-") + item.username,
                                 .voucherId = item.id,
                                 .routerId = item.routerId,
                                 .username = item.username,
                                 .salesPointId = item.salesPointId,
                                 .profileName = item.profileName,
                                 .grossAmount = item.unitPrice,
                                 .commissionBasisPoints = item.commissionBasisPoints,
                                 .commissionAmount = commission,
                                 .networkNetAmount = item.unitPrice - commission,
                                 .soldAt = soldAt,
                                 .detectedAt = soldAt.addSeconds(60),
                                 .detectionSource = QStringLiteral("session-active")});
}

// Passes the one timestamp for both time arguments, so they cannot differ in records built here.
VoucherSaleReversal reversalOf(const VoucherSale &s, const Timestamp &reversedAt, const QString &reason)
{
    return VoucherSaleReversal::of(s, reason, reversedAt, reversedAt);
}

// The reversal must belong to the given sale: its id and reason come from the reversal, everything
// about the card from the sale, and nothing here compares them. The router check is dated 30
// seconds before the re-arm, so a re-arm at 09:15:00 was verified at 09:14:30.
VoucherStockRearm rearmOf(const VoucherSaleReversal &reversal, const VoucherSale &sale, const Timestamp &rearmedAt)
{
    return VoucherStockRearm::checked({.id = sale.id,
                                       .saleId = sale.id,
                                       .saleReversalId = reversal.id,
                                       .voucherId = sale.voucherId,
                                       .routerId = sale.routerId,
                                       .username = sale.username,
                                       .salesPointId = sale.salesPointId,
                                       .profileName = sale.profileName,
                                       .previousLifecycleId = {},
                                       .newLifecycleId = QStringLiteral("life-2"),
                                       .reversalReason = reversal.reason,
                                       .rearmedAt = rearmedAt,
                                       .routerVerifiedAt = rearmedAt.addSeconds(-30),
                                       .verificationSource = QStringLiteral("v7-user-profile"),
                                       .createdAt = rearmedAt});
}

// Sums exactly the sales it is given, without filtering by point or period, so the caller must
// pass a matching list. The currency argument supplies only the code and decimals; its own amount
// is ignored. It defaults to YER, so sales in another currency must pass theirs or the sums get
// the wrong label.
SalesPointSettlement settlementOf(const QString &id, const QString &pointId, const Timestamp &start,
                                  const Timestamp &end, const QList<VoucherSale> &sales, qint64 received,
                                  const Money &currency)
{
    // Plain minor units are added here without a currency check. An empty list leaves zeros, and
    // then the outstanding amount is minus whatever was received.
    qint64 gross = 0, commission = 0, net = 0;
    QStringList ids;
    for (const VoucherSale &s : sales) {
        gross += s.grossAmount.minorUnits();
        commission += s.commissionAmount.minorUnits();
        net += s.networkNetAmount.minorUnits();
        ids.append(s.id);
    }
    return SalesPointSettlement::checked({.id = id,
                                          .salesPointId = pointId,
                                          .periodStart = start,
                                          .periodEnd = end,
                                          .grossSales = currency.withMinorUnits(gross),
                                          .commissionAmount = currency.withMinorUnits(commission),
                                          .networkNetDue = currency.withMinorUnits(net),
                                          .receivedAmount = currency.withMinorUnits(received),
                                          .outstandingAmount = currency.withMinorUnits(net - received),
                                          .inventoryValueAtClose = currency.withMinorUnits(0),
                                          .saleIds = ids,
                                          .profileSnapshots = {},
                                          .createdAt = end,
                                          .note = {}});
}

// Copies the settlement's figures and sale ids, so the reversal still shows what was undone. It
// reuses the settlement's id, which allows one reversal per settlement.
SalesPointSettlementReversal reversalOf(const SalesPointSettlement &s, const Timestamp &reversedAt,
                                        const QString &reason)
{
    return SalesPointSettlementReversal::checked({.id = s.id,
                                                  .settlementId = s.id,
                                                  .salesPointId = s.salesPointId,
                                                  .periodStart = s.periodStart,
                                                  .periodEnd = s.periodEnd,
                                                  .grossSales = s.grossSales,
                                                  .commissionAmount = s.commissionAmount,
                                                  .networkNetDue = s.networkNetDue,
                                                  .receivedAmount = s.receivedAmount,
                                                  .outstandingAmount = s.outstandingAmount,
                                                  .inventoryValueAtClose = s.inventoryValueAtClose,
                                                  .saleIds = s.saleIds,
                                                  .reason = reason,
                                                  .reversedAt = reversedAt,
                                                  .createdAt = reversedAt});
}

// The amount is in minor units of the settlement's currency, taken from its net due, so 2700
// against an OMR settlement means 2.700 OMR. It is not compared with what is still owed.
SalesPointPayment payment(const QString &id, const SalesPointSettlement &settlement, qint64 amount,
                          const Timestamp &paidAt, SalesPointPaymentMethod method)
{
    return SalesPointPayment::checked({.id = id,
                                       .salesPointId = settlement.salesPointId,
                                       .settlementId = settlement.id,
                                       .amount = settlement.networkNetDue.withMinorUnits(amount),
                                       .method = method,
                                       .paidAt = paidAt,
                                       .createdAt = paidAt,
                                       .note = {}});
}

// Undoes the whole payment; there is no way to pass a partial amount.
SalesPointPaymentReversal reversalOf(const SalesPointPayment &p, const Timestamp &reversedAt, const QString &reason)
{
    return SalesPointPaymentReversal::checked({.id = p.id,
                                               .paymentId = p.id,
                                               .salesPointId = p.salesPointId,
                                               .settlementId = p.settlementId,
                                               .amount = p.amount,
                                               .reason = reason,
                                               .reversedAt = reversedAt,
                                               .createdAt = reversedAt});
}

// Title, payee, category and monthly recurrence are the same for every expense, so tests must tell
// them apart by id, amount, date or rate.
NetworkExpense expense(const QString &id, const Money &amount, const Timestamp &date, std::optional<ExactDecimal> rate)
{
    return NetworkExpense::checked({.id = id,
                                    .title = QStringLiteral("اشتراك الإنترنت"),
                                    .payee = QStringLiteral("مزود الخدمة"),
                                    .reason = QStringLiteral("الاشتراك الشهري"),
                                    .amount = amount,
                                    .expenseDate = date,
                                    .exchangeRateToYer = rate,
                                    .category = NetworkExpenseCategory::internet,
                                    .recurrence = NetworkExpenseRecurrence::monthly,
                                    .note = {}});
}

} // namespace books

AccountingBooks AccountingBooks::sample()
{
    using namespace books;
    AccountingBooks b;
    SalesPoint nour = point(QStringLiteral("p1"), QStringLiteral("متجر النور"));
    // These fields are set after checked() has run, so the spaces around the phone number stay in
    // the sample as written.
    nour.phone = QStringLiteral(" +967 777 123 456 ");
    nour.location = QStringLiteral("صنعاء - شارع حدة");
    SalesPoint shop = point(QStringLiteral("p2"), QStringLiteral("Shop A/B"));
    SalesPoint muscat = point(QStringLiteral("p3"), QStringLiteral("مقهى مسقط"), QStringLiteral("OMR"), 3);
    b.points = {nour, shop, muscat};

    // Pads day and hour to two digits, which the ISO format needs: day(3) is 2026-03-03T09:15:00Z
    // and day(7, 10) is 2026-03-07T10:15:00Z.
    const auto day = [](int d, int hour = 9) {
        return at(
            QStringLiteral("2026-03-%1T%2:15:00Z").arg(d, 2, 10, QLatin1Char('0')).arg(hour, 2, 10, QLatin1Char('0')));
    };
    QList<VoucherStockItem> hour, gold, daily, week;
    for (int i = 1; i <= 6; ++i)
        hour.append(card(QStringLiteral("h%1").arg(i), "p1", QStringLiteral("ساعة"), yer(500), day(1)));
    for (int i = 1; i <= 4; ++i)
        gold.append(card(QStringLiteral("g%1").arg(i), "p1", QStringLiteral("Gold"), yer(2000), day(2)));
    // These cards carry 1500 basis points, above the 1000 their point was built with, so a 1000
    // YER card gives 150 commission and 850 net.
    for (int i = 1; i <= 5; ++i)
        daily.append(card(QStringLiteral("d%1").arg(i), "p2", QStringLiteral("يوم"), yer(1000), day(1),
                          VoucherStockState::available, 1500));
    for (int i = 1; i <= 3; ++i)
        week.append(card(QStringLiteral("w%1").arg(i), "p3", QStringLiteral("Week"), omr(1500), day(2)));

    // Sales are kept per point because the settlements below need them separately. The first cards
    // of each list are sold, and the counts 4, 2, 3 and 2 must match those passed to sold()
    // further down.
    QList<VoucherSale> p1Sales, p2Sales, p3Sales;
    for (int i = 0; i < 4; ++i)
        p1Sales.append(saleOf(hour[i], day(3 + i)));
    for (int i = 0; i < 2; ++i)
        p1Sales.append(saleOf(gold[i], day(7, 10 + i)));
    for (int i = 0; i < 3; ++i)
        p2Sales.append(saleOf(daily[i], day(4 + i, 12)));
    for (int i = 0; i < 2; ++i)
        p3Sales.append(saleOf(week[i], day(5 + i, 14)));
    b.sales = p1Sales + p2Sales + p3Sales;

    // Sold cards leave the stock; h2 came back after its sale was reversed.
    const auto sold = [&](const QList<VoucherStockItem> &cards, int count) {
        // Works on a copy, so the original lists still hold the cards as available.
        QList<VoucherStockItem> out = cards;
        for (int i = 0; i < count; ++i)
            out[i] = out[i].copyWith(VoucherStockState::sold);
        return out;
    };
    QList<VoucherStockItem> hourNow = sold(hour, 4);
    // Index 1 is h2. With it back, ten of the eighteen cards are sold although there are eleven
    // sales.
    hourNow[1] = hourNow[1].copyWith(VoucherStockState::available);
    b.stock = hourNow + sold(gold, 2) + sold(daily, 3) + sold(week, 2);

    // Both reversals undo a sale, but only h2 is re-armed, a day later. Card d1 stays sold in the
    // stock, so the books hold a reversed sale with and without a returned card.
    const VoucherSaleReversal h2Reversal = reversalOf(p1Sales[1], day(10), QStringLiteral("الكرت لم يعمل عند العميل"));
    const VoucherSaleReversal d1Reversal = reversalOf(p2Sales[0], day(12), QStringLiteral("بيع مسجل مرتين"));
    b.saleReversals = {h2Reversal, d1Reversal};
    b.rearms = {rearmOf(h2Reversal, p1Sales[1], day(11))};

    // Covers all six p1 sales: gross 4 x 500 + 2 x 2000 = 6000, commission 600, net 5400, and 4900
    // outstanding after 500 received. It closes on day 8, before h2 is reversed on day 10, so that
    // sale stays in its sums and ids.
    SalesPointSettlement s1 = settlementOf(QStringLiteral("set-p1-1"), "p1", day(1, 8), day(8, 18), p1Sales, 500);
    s1.note = QStringLiteral("تم الاستلام جزئيًا نقدًا");
    // Counts the cards unsold at closing: h5, h6, g3 and g4, worth 5000. Card h2 is left out
    // because it returned later. The profile snapshots below split the same total into 1000 and
    // 4000, so keep them in step.
    s1.inventoryValueAtClose = yer(2 * 500 + 2 * 2000);
    s1.profileSnapshots = {SettlementProfileSnapshot::checked({QStringLiteral("ساعة"), 2, yer(1000)}),
                           SettlementProfileSnapshot::checked({QStringLiteral("Gold"), 2, yer(4000)})};
    // Settles all three p2 sales, net 2550, and is reversed on day 10. The next settlement covers
    // the same start again but skips the first sale, d1, which was reversed on day 12, so its net
    // is 1700.
    const SalesPointSettlement s2 = settlementOf(QStringLiteral("set-p2-1"), "p2", day(1, 8), day(9, 18), p2Sales);
    const SalesPointSettlement s3 =
        settlementOf(QStringLiteral("set-p2-2"), "p2", day(1, 8), day(13, 18), p2Sales.mid(1));
    // Passes omr(0) because the default currency is YER. Two cards at 1.500 less 10 percent give a
    // net of 2.700 OMR.
    const SalesPointSettlement s4 =
        settlementOf(QStringLiteral("set-p3-1"), "p3", day(1, 8), day(9, 19), p3Sales, 0, omr(0));
    b.settlements = {s1, s2, s3, s4};
    b.settlementReversals = {reversalOf(s2, day(10, 11), QStringLiteral("أغلقت قبل تسجيل بيع مكرر"))};

    // Three payments go to the first settlement, 1000, 500 and 700, and the 500 is reversed below.
    // Against the 4900 left at closing, 1700 still counts, which leaves 3200.
    const SalesPointPayment pay1 = payment(QStringLiteral("pay-1"), s1, 1000, day(9, 10));
    const SalesPointPayment pay2 =
        payment(QStringLiteral("pay-2"), s1, 500, day(12, 10), SalesPointPaymentMethod::bankTransfer);
    const SalesPointPayment pay3 =
        payment(QStringLiteral("pay-3"), s1, 700, day(14, 10), SalesPointPaymentMethod::electronic);
    // Pays 800 of the 1700 due on the replacement settlement, so it stays partly open; the
    // reversed settlement gets no payment.
    const SalesPointPayment pay4 = payment(QStringLiteral("pay-4"), s3, 800, day(14, 11));
    // Takes the amount from the settlement's own net due, so the p3 settlement stays fully paid
    // even if its card prices change.
    const SalesPointPayment pay5 =
        payment(QStringLiteral("pay-5"), s4, s4.networkNetDue.minorUnits(), day(15, 9), SalesPointPaymentMethod::other);
    b.payments = {pay1, pay2, pay3, pay4, pay5};
    b.paymentReversals = {reversalOf(pay2, day(13, 9))};

    // Covers three cases: a YER expense that needs no rate, 50.00 USD at 530.5, worth 26525 YER,
    // and 10.00 USD without a rate, for which the record itself gives no YER value.
    b.expenses = {
        expense(QStringLiteral("e1"), yer(30000), day(5)),
        expense(QStringLiteral("e2"), Money(5000, QStringLiteral("USD"), 2), day(6), ExactDecimal::parse(u"530.5")),
        expense(QStringLiteral("e3"), Money(1000, QStringLiteral("USD"), 2), day(7))};
    return b;
}

} // namespace corvane::test
