/*
 * Turns a reports-page selection into one view of the books and carries out the page's writes. A
 * preset becomes calendar days, then a range, and that range with the point and profile filters
 * feeds both calculators; the PDF input is copied from the finished view, so screen and print
 * share their figures. Each write refuses while the backend is busy, then runs through
 * refusalOf(), which turns an exception into a Failure for the outcome. A restore takes two calls:
 * planRestore() before the operator's consent, and restoreVoucherInventory() with that plan after
 * it.
 */
#include "features/accounting/reports/accounting_reports_workflow.h"

#include "core/api/routeros_client.h"
#include "core/clock.h"
#include "core/timestamp.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/pdf/accounting_pdf_service.h"
#include "features/accounting/reports/accounting_report_panels.h"

#include <algorithm>

namespace corvane {

namespace {

// Month and day are padded to two digits and the year is not: 7 March 2025 gives "2025-03-07".
// Plain %1 placeholders keep the digits independent of the locale.
QString dayText(const QDate &day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// The distinct profile names of the stock and the sales (of one point when
// `pointKey` is set), trimmed, without blanks, sorted by their lower-case form.
QStringList profileChoices(const AccountingController &books, const QString &pointKey)
{
    // The distinct raw names first (a few among many records); records come in
    // runs of one profile, so a name equal to the one before is not looked up again.
    QSet<QString> raw;
    // Holds the last name inserted, so it is always in `raw` already. Records of other points
    // leave it alone, and skipping an equal name therefore never loses one.
    QString previous;
    const auto take = [&](const QString &salesPointId, const QString &profileName) {
        if ((pointKey.isEmpty() || salesPointId == pointKey) && (raw.isEmpty() || profileName != previous)) {
            raw.insert(profileName);
            previous = profileName;
        }
    };
    for (const VoucherStockItem &item : books.voucherStock())
        take(item.salesPointId, item.profileName);
    for (const VoucherSale &sale : books.voucherSales())
        take(sale.salesPointId, sale.profileName);
    QStringList profiles;
    for (const QString &name : std::as_const(raw)) {
        // Trimming comes after the raw names were collected, so "Day" and "Day " are still two
        // entries here; the contains() test folds them into one.
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !profiles.contains(trimmed))
            profiles.append(trimmed);
    }
    // A set has no fixed order, so names that differ only in case need the second comparison to
    // keep their places between calls: "Abo" then comes before "abo" each time.
    std::sort(profiles.begin(), profiles.end(), [](const QString &a, const QString &b) {
        const QString la = a.toLower();
        const QString lb = b.toLower();
        return la != lb ? la < lb : a < b;
    });
    return profiles;
}

class BooksBackend : public AccountingReportsBackend
{
public:
    explicit BooksBackend(std::shared_ptr<AccountingController> books)
        : m_books(std::move(books))
    {}
    bool busy() const override { return m_books->busy(); }
    std::optional<VoucherSaleReversal> reversalForVoucherSale(const QString &saleId) const override
    {
        return m_books->reversalForVoucherSale(saleId);
    }
    bool isRearmed(const QString &saleId) const override { return m_books->rearmForVoucherSale(saleId).has_value(); }
    // Each write holds the books until it ended.
    QCoro::Task<void> reverseVoucherSale(VoucherSale sale, QString reason) override
    {
        const auto books = m_books;
        // The controller takes the reason before the sale, the reverse of this interface.
        co_await books->reverseVoucherSale(std::move(reason), std::move(sale));
    }
    QCoro::Task<void> restoreVoucherInventory(std::shared_ptr<RouterOsClient> client, VoucherSale sale) override
    {
        const auto books = m_books;
        co_await books->restoreReversedVoucherInventory(std::move(client), std::move(sale));
    }
    QCoro::Task<void> createNetworkExpense(NetworkExpenseDraft draft) override
    {
        const auto books = m_books;
        co_await books->createNetworkExpense(std::move(draft));
    }

private:
    std::shared_ptr<AccountingController> m_books;
};

// Awaits a write of the books: none when it went through, else its failure
// with its own text on one line.
QCoro::Task<std::optional<Failure>> refusalOf(QCoro::Task<void> write)
{
    // Kept as a pointer because both conversions below take the exception in that form.
    std::exception_ptr failure;
    try {
        // Only what comes out of the await is caught. The task is made by the caller, before this
        // function runs, so a backend has to deliver its failures through the task and not throw
        // while creating it.
        co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    Failure seen = failureOf(failure);
    // Only the message is replaced; the rest stays as failureOf() gave it. The message can be
    // empty, and each caller has a fixed sentence for that case.
    seen.message = failureLine(failure, QString());
    co_return seen;
}

} // namespace

std::shared_ptr<AccountingReportsBackend> AccountingReportsBackend::of(std::shared_ptr<AccountingController> books)
{
    return std::make_shared<BooksBackend>(std::move(books));
}

// Members are initialised in their declared order, so m_books takes its copy before the pointer is
// moved into the backend. Declaring m_backend first would leave m_books null.
AccountingReportsWorkflow::AccountingReportsWorkflow(std::shared_ptr<AccountingController> books, RouterAccess router)
    : m_books(books)
    , m_backend(AccountingReportsBackend::of(std::move(books)))
    , m_router(std::move(router))
{}

// m_books stays null here. pointName() then answers with its fallback text, but build()
// dereferences the books and must not be called on such a workflow.
AccountingReportsWorkflow::AccountingReportsWorkflow(std::shared_ptr<AccountingReportsBackend> backend,
                                                     RouterAccess router)
    : m_backend(std::move(backend))
    , m_router(std::move(router))
{}

// Both days belong to the period, so the offsets are one less than the number of days: with today
// at 10 March, last7Days runs from 4 to 10 March.
std::optional<std::pair<QDate, QDate>>
AccountingReportsWorkflow::periodDays(AccountingReportPreset preset, const QDate &today,
                                      std::optional<std::pair<QDate, QDate>> custom)
{
    QDate first = today;
    QDate last = today;
    switch (preset) {
    // No pair at all, rather than two extreme dates: rangeFor() reads this as the open range.
    case AccountingReportPreset::all: return std::nullopt;
    case AccountingReportPreset::today: break;
    // Calendar days, not multiples of 24 hours: a clock change inside the
    // period moves neither its first day nor its last.
    case AccountingReportPreset::last7Days: first = today.addDays(-6); break;
    case AccountingReportPreset::last30Days: first = today.addDays(-29); break;
    // The custom days are used as given, in the order of the pair. Without them the preset falls
    // back to the same 30 days as last30Days.
    case AccountingReportPreset::custom:
        if (custom) {
            first = custom->first;
            last = custom->second;
        } else {
            first = today.addDays(-29);
        }
        break;
    }
    return std::pair(first, last);
}

std::pair<QString, AccountingReportRange>
AccountingReportsWorkflow::rangeFor(AccountingReportPreset preset, const QDate &today,
                                    std::optional<std::pair<QDate, QDate>> custom)
{
    // Label and range come from the same pair of days, so the printed period cannot differ from
    // the filtered one, for example "2025-03-04 → 2025-03-10".
    const auto days = periodDays(preset, today, custom);
    if (!days)
        return {QStringLiteral("كل الفترات"), AccountingReportRange::open()};
    const auto [first, last] = *days;
    return {dayText(first) + QStringLiteral(" → ") + dayText(last), AccountingReportRange::localDays(first, last)};
}

// Needs the books (m_books not null). It never suspends, so all its reads happen in one go, with
// no write of this thread in between. The VIP invoices are handed in because they are not read
// from the books.
AccountingReportView AccountingReportsWorkflow::build(const AccountingReportSelection &selection, const QDate &today,
                                                      const QList<VipInvoiceFigures> &vipInvoices) const
{
    const AccountingController &books = *m_books;
    AccountingReportView view;
    std::tie(view.periodLabel, view.range) = rangeFor(selection.preset, today, selection.custom);
    view.days = periodDays(selection.preset, today, selection.custom);
    // One filter object serves both calculators, so the report and the corrections cover the same
    // period, point and profile.
    const AccountingReportFilters filters(view.range, selection.salesPointId, selection.profile);
    view.report = AccountingReportsCalculator::build(
        {filters, books.salesPoints(), books.voucherStock(), books.voucherSales(), books.voucherSaleReversals(),
         books.settlements(), books.settlementReversals(), books.payments(), books.paymentReversals()});
    view.corrections = AccountingCorrectionAnalyticsCalculator::build(
        {filters, books.voucherSaleReversals(), books.voucherSales(), books.voucherStockRearms(), books.payments(),
         books.paymentReversals(), books.settlements(), books.settlementReversals()});
    // Expenses are narrowed by the period alone: choosing a sales point or a profile does not
    // change this list. Appending keeps the order of the books.
    for (const NetworkExpense &expense : books.networkExpenses())
        if (view.range.contains(expense.expenseDate))
            view.expenses.append(expense);
    view.vipInvoices = AccountingReportPanels::periodInvoices(vipInvoices, view.range);
    // Looks at all the sales points, not at the selected one or at its sales: books with one point
    // and no sales at all are not empty.
    view.empty = books.salesPoints().isEmpty() && view.expenses.isEmpty() && view.vipInvoices.isEmpty();
    for (const SalesPoint &point : books.salesPoints())
        view.pointNames.insert(point.id, point.name);
    // Blank and missing both mean every point. The profile choices depend on this key but not on
    // the chosen profile or the period, so the operator can switch from one profile to another.
    const QString pointKey = selection.salesPointId.value_or(QString()).trimmed();
    view.profiles = profileChoices(books, pointKey);
    // Covers the settlements of every period and point. A reversed settlement adds nothing, but
    // its sales can still enter through a later one: with A {s1, s2} reversed and B {s1} standing,
    // the set is {s1}.
    for (const SalesPointSettlement &settlement : books.settlements())
        if (!books.isSalesPointSettlementReversed(settlement.id))
            for (const QString &id : settlement.saleIds)
                view.settledSaleIds.insert(id);

    // The PDF input copies fields of the view, so it has to be filled after them. Its generatedAt
    // is left for pdfBuilder().
    view.pdf.report = view.report;
    view.pdf.corrections = view.corrections;
    view.pdf.expenses = view.expenses;
    view.pdf.filteredSales = view.corrections.sales;
    view.pdf.vipInvoices = view.vipInvoices;
    view.pdf.pointNames = view.pointNames;
    // A selected point that is no longer in the books is labelled with its id.
    view.pdf.pointLabel =
        pointKey.isEmpty() ? QStringLiteral("كل نقاط البيع") : view.pointNames.value(pointKey, pointKey);
    const QString profileKey = selection.profile.value_or(QString()).trimmed();
    view.pdf.profileLabel = profileKey.isEmpty() ? QStringLiteral("كل الباقات") : profileKey;
    view.pdf.rangeLabel = view.periodLabel;
    return view;
}

QString AccountingReportsWorkflow::pointName(const QString &salesPointId) const
{
    // Missing books and an unknown id end in the same text.
    const SalesPoint *point = m_books ? m_books->salesPoint(salesPointId) : nullptr;
    return point ? point->name : QStringLiteral("نقطة بيع غير موجودة");
}

bool AccountingReportsWorkflow::busy() const
{
    return m_backend->busy();
}

QString AccountingReportsWorkflow::voucherSaleReversalNotice(const Failure &failure)
{
    if (const auto text = tableText(failure))
        return *text;
    // A message of nothing but spaces counts as none, so the notice never ends in a bare colon.
    const QString clean = failure.message.trimmed();
    return clean.isEmpty() ? QStringLiteral("تعذر عكس بيع الكرت.") : QStringLiteral("تعذر عكس بيع الكرت: ") + clean;
}

QString AccountingReportsWorkflow::voucherInventoryRestoreNotice(const Failure &failure)
{
    if (const auto text = tableText(failure))
        return *text;
    const QString clean = failure.message.trimmed();
    return clean.isEmpty()
               ? QStringLiteral("تعذر التحقق من RouterOS، لذلك لم تتم إعادة الكرت للمخزون.")
               : QStringLiteral("تعذر إكمال تحقق RouterOS: ") + clean + QStringLiteral(". لم تتم إعادة الكرت للمخزون.");
}

QCoro::Task<WorkflowOutcome> AccountingReportsWorkflow::reverseVoucherSale(VoucherSale sale, QString reason)
{
    // The local pointer keeps the backend through the await. Nothing after it touches `this` (the
    // notice function is static), so the workflow may be destroyed while the write runs. The other
    // writes follow the same pattern.
    const std::shared_ptr<AccountingReportsBackend> books = m_backend;
    // No suspension lies between this test and the call that starts the write, so no other work of
    // this thread can get in between.
    if (books->busy())
        co_return WorkflowOutcome::refused(QString());
    const std::optional<Failure> refused =
        co_await refusalOf(books->reverseVoucherSale(std::move(sale), std::move(reason)));
    if (!refused)
        co_return WorkflowOutcome::done(
            QStringLiteral("تم عكس بيع الكرت ماليًا. بقي سجل البيع محفوظًا ويمكن الآن فحص RouterOS قبل إعادة "
                           "الكرت للمخزون."));
    co_return WorkflowOutcome::failed(voucherSaleReversalNotice(*refused), refused);
}

// Stops at the first precondition that fails. The plan may carry the reversal even when a later
// check ends it, so `notice` and not `reversal` tells whether to go on.
AccountingRestorePlan AccountingReportsWorkflow::planRestore(const VoucherSale &sale) const
{
    AccountingRestorePlan plan;
    if (m_backend->busy()) {
        // An empty string is still a set optional: restoreVoucherInventory() refuses this plan
        // just as it refuses one with a text.
        plan.notice = QString(); // nothing happens, nothing is said
        return plan;
    }
    plan.reversal = m_backend->reversalForVoucherSale(sale.id);
    if (!plan.reversal) {
        plan.notice = QStringLiteral("اعكس عملية البيع أولًا قبل محاولة إعادة الكرت للمخزون.");
        return plan;
    }
    if (m_backend->isRearmed(sale.id)) {
        plan.notice = QStringLiteral("تمت إعادة هذا الكرت للمخزون مسبقًا.");
        return plan;
    }
    // The router is read once, so client, id, name and profile come from the same answer. Without
    // a callback the default access has no client and ends in the notice below; calling an empty
    // std::function would throw.
    const AccountingRouterAccess router = m_router ? m_router() : AccountingRouterAccess{};
    if (!router.client) {
        plan.notice = QStringLiteral("لا يوجد اتصال نشط بالراوتر. اتصل بالراوتر المرتبط بالكرت ثم أعد المحاولة.");
        return plan;
    }
    const QString active = router.routerId ? router.routerId->trimmed() : QString();
    // A blank active id is turned away by itself; otherwise it would match a sale whose router id
    // is blank too.
    if (active.isEmpty() || active != sale.routerId.trimmed()) {
        plan.notice = QStringLiteral(
            "الراوتر النشط لا يطابق الراوتر الذي خرج منه هذا الكرت. افتح الراوتر الصحيح قبل إعادة المخزون.");
        return plan;
    }
    // Set only after every check passed, which is why restoreVoucherInventory() also demands a
    // client.
    plan.client = router.client;
    // Only a known v6 profile gives the v6 label; a missing profile is labelled v7.
    plan.generationLabel = router.profile && router.profile->generation() == RouterOsGeneration::v6
                               ? QStringLiteral("RouterOS v6")
                               : QStringLiteral("RouterOS v7");
    // The first that is known of the router's name, the profile's host and the router id of the
    // sale. The last equals the active id here, apart from surrounding spaces.
    plan.routerLabel = router.routerName && !router.routerName->trimmed().isEmpty() ? router.routerName->trimmed()
                       : router.profile                                             ? router.profile->host()
                                                                                    : sale.routerId;
    plan.serviceLabel = router.profile ? router.profile->serviceName() : QStringLiteral("RouterOS");
    return plan;
}

QCoro::Task<WorkflowOutcome> AccountingReportsWorkflow::restoreVoucherInventory(AccountingRestorePlan plan,
                                                                                VoucherSale sale)
{
    const std::shared_ptr<AccountingReportsBackend> books = m_backend;
    // The operator's consent takes time, so the busy flag is read again. The plan's other answers
    // are used as planRestore() found them.
    if (plan.notice || !plan.client || books->busy())
        co_return WorkflowOutcome::refused(QString());
    const std::optional<Failure> refused =
        co_await refusalOf(books->restoreVoucherInventory(plan.client, std::move(sale)));
    if (!refused)
        co_return WorkflowOutcome::done(
            QStringLiteral("تم التحقق من RouterOS وإعادة الكرت للمخزون بأمان. أي استخدام لاحق سيُنشئ دورة بيع "
                           "جديدة مستقلة."));
    co_return WorkflowOutcome::failed(voucherInventoryRestoreNotice(*refused), refused);
}

QCoro::Task<WorkflowOutcome> AccountingReportsWorkflow::createNetworkExpense(NetworkExpenseDraft draft)
{
    const std::shared_ptr<AccountingReportsBackend> books = m_backend;
    if (books->busy())
        co_return WorkflowOutcome::refused(QString());
    const std::optional<Failure> refused = co_await refusalOf(books->createNetworkExpense(std::move(draft)));
    if (!refused)
        co_return WorkflowOutcome::done(QStringLiteral("تم حفظ المصروف وسيظهر في التقرير والملخص المالي."));
    // No failure table is asked here, unlike for the two corrections: the failure's own line is
    // shown as it is.
    co_return WorkflowOutcome::failed(
        refused->message.isEmpty() ? QStringLiteral("تعذر حفظ المصروف.") : refused->message, refused);
}

QString AccountingReportsWorkflow::pdfFileName(const AccountingReportView &view)
{
    return AccountingPdfService::reportFileName(view.periodLabel);
}

std::function<QCoro::Task<QByteArray>()> AccountingReportsWorkflow::pdfBuilder(const AccountingReportView &view,
                                                                               std::shared_ptr<const Clock> clock)
{
    // The builder owns a copy of the PDF input and a share of the clock, so it can run after the
    // view is gone.
    return [input = view.pdf, clock = std::move(clock)]() {
        // The captured input is const inside the lambda, so each call dates its own copy. Running
        // the builder twice prints the same figures with two times.
        FinancialReportPdfInput dated = input;
        dated.generatedAt = clock->now();
        return AccountingPdfService::buildFinancialReport(std::move(dated));
    };
}

} // namespace corvane
