/*
 * Takes one voucher batch from the operator's form to the router, then to the voucher studio,
 * then, if a sales point was chosen, to the accounting books. The run awaits these steps in that
 * order; trouble in the studio or books becomes text in the result, so cards that already exist
 * still reach the caller. The base runner keeps the busy, stopping and progress values and signals
 * a change on each write. The sale field helpers parse the typed price and commission with the
 * same functions the booking step uses.
 */
#include "features/vouchers/voucher_batch_run.h"

#include "core/app_controller.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_router_id.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"

namespace corvane {

namespace {

// The first match wins, and null means no point has this id. The pointer leads into the list
// passed in, so it is good only as long as that list's storage.
const SalesPoint *findPoint(const QList<SalesPoint> &points, const QString &id)
{
    for (const SalesPoint &point : points) {
        if (point.id == id)
            return &point;
    }
    return nullptr;
}

} // namespace

// ---- the sale fields

std::optional<QString> VoucherBatchSaleFields::priceError(const QString &text, int decimalDigits)
{
    const std::optional<qint64> units = accountingMinorUnitsFromText(text, decimalDigits);
    // Zero is a valid price; only unreadable text and negative amounts are turned down.
    if (!units || *units < 0)
        return QStringLiteral("أدخل سعرًا صحيحًا.");
    return std::nullopt;
}

// The range check sits in the parser: text it cannot turn into basis points gets the message.
std::optional<QString> VoucherBatchSaleFields::commissionError(const QString &text)
{
    if (!commissionBasisPointsFromText(text))
        return QStringLiteral("من 0 إلى 100.");
    return std::nullopt;
}

QString VoucherBatchSaleFields::commissionText(int basisPoints)
{
    // A basis point is a hundredth of a percent, so a remainder of 0 means a whole percentage. 700
    // gives "7"; 1205 leaves 5 and gives "12.05".
    if (basisPoints % 100 == 0)
        return QString::number(basisPoints / 100);
    return QString::number(basisPoints / 100.0, 'f', 2);
}

std::optional<QString> VoucherBatchSaleFields::perCardLine(const SalesPoint &point, const QString &price,
                                                           const QString &commissionPercent)
{
    const std::optional<qint64> units = accountingMinorUnitsFromText(price, point.decimalDigits);
    const std::optional<int> basisPoints = commissionBasisPointsFromText(commissionPercent);
    // Half-typed input is normal while the form is edited, so it gives no line instead of an
    // error. A blank currency code does the same, as the amounts could not be labelled.
    if (!units || !basisPoints || point.currencyCode.trimmed().isEmpty())
        return std::nullopt;
    const Money unit(*units, point.currencyCode, point.decimalDigits);
    // The net is the price less this commission, not a second percentage, so the two parts add up
    // to the price however the commission was rounded. At 1000 basis points a price of 500 splits
    // into 50 and 450.
    const Money commission = unit.commissionForBasisPoints(*basisPoints);
    return QStringLiteral("لكل كرت: ") + accountingMoneyText(unit) + QStringLiteral(" • عمولة ") +
           accountingMoneyText(commission) + QStringLiteral(" • صافي الشبكة ") + accountingMoneyText(unit - commission);
}

// ---- the runner's state

void VoucherBatchRunner::setBusy(bool busy)
{
    m_busy = busy;
    // Clearing the flag here keeps a stop of this run from showing in the next one. Both flags are
    // settled before the one signal goes out.
    if (!busy)
        m_stopping = false;
    Q_EMIT changed();
}

void VoucherBatchRunner::setStopping(bool stopping)
{
    m_stopping = stopping;
    Q_EMIT changed();
}

// Both numbers are stored before the signal, so a listener does not see a new count beside an old
// target.
void VoucherBatchRunner::setProgress(int created, int target)
{
    m_created = created;
    m_target = target;
    Q_EMIT changed();
}

// ---- the run

VoucherBatchRun::VoucherBatchRun(ProviderContainer &container, QList<QVariantMap> profiles, QObject *parent)
    : VoucherBatchRunner(parent)
    , m_container(container)
    , m_profiles(std::move(profiles))
{}

// The pointer is null before the first run and after the creator was deleted. Cancelling only sets
// a flag and does not wait for the run.
VoucherBatchRun::~VoucherBatchRun()
{
    if (m_creator)
        m_creator->cancel();
}

void VoucherBatchRun::stop()
{
    // A finished creator can linger until its deferred deletion, so the pointer alone does not
    // prove a run. Without the busy check, stopping would be set with nothing left to clear it.
    if (m_creator && busy()) {
        m_creator->cancel();
        setStopping(true);
    }
}

QCoro::Task<std::optional<VoucherBatchResult>> VoucherBatchRun::run(VoucherBatchForm form, VoucherBatchSale sale)
{
    // One run at a time: the creator pointer and the progress numbers serve a single batch. Both
    // refusals come before any state changes.
    if (busy())
        co_return std::nullopt;
    auto app = m_container.read(appControllerProvider);
    if (!app || !app->client() || !app->profile())
        co_return std::nullopt;
    auto studio = m_container.read(voucherStudioProvider);
    QPointer<VoucherBatchRun> self(this);
    // Serves only the progress display; text that is not a number gives 0 here.
    const int target = form.batchCount.trimmed().toInt();
    auto *creator = new VoucherBatchCreator(app->client(), m_profiles, this);
    creator->setWindow(m_window);
    m_creator = creator;
    connect(creator, &VoucherBatchCreator::progress, this,
            [this](int created, int total) { setProgress(created, total); });
    // Progress is reset before busy is set, so the first busy signal already shows 0 of the new
    // target, not the last run's numbers.
    setProgress(0, target);
    setBusy(true);
    const VoucherBatchOutcome outcome = co_await creator->create(form, VoucherBatchCreator::newBatchTag());
    // The cards exist on the router: they are recorded whatever else happens.
    std::optional<QString> storeFailure;
    if (!outcome.cards.isEmpty()) {
        // A storage error is kept as text so that the run goes on to the accounting step and still
        // returns the cards.
        try {
            const QString trimmedNote = form.batchNote.trimmed();
            const std::optional<QString> note =
                trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
            co_await studio->registerCreatedBatch(outcome.batchTag, note, outcome.cards);
        } catch (...) {
            storeFailure = failureText(std::current_exception());
        }
    }
    std::optional<QString> accountingWarning;
    if (!outcome.cards.isEmpty() && !sale.salesPointId.isEmpty()) {
        auto handing = handToSalesPoint(sale, form, outcome.batchTag, outcome.comment, outcome.cards);
        accountingWarning = co_await std::move(handing);
    }
    VoucherBatchResult result;
    result.batchTag = outcome.batchTag;
    result.vouchers = outcome.cards;
    result.accountingWarning = accountingWarning;
    // A router failure outranks a stop: when both are set, only the failure text is kept.
    if (outcome.failure)
        result.failure = *outcome.failure;
    else if (outcome.cancelled)
        result.failure = QStringLiteral("تم إيقاف الإنشاء بعد %1 كرت.").arg(outcome.cards.size());
    // A storage error is added after an earlier message, with a space between, or stands alone if
    // there was none.
    if (storeFailure)
        result.failure = result.failure ? *result.failure + QLatin1Char(' ') + *storeFailure : *storeFailure;
    // The runner may have been destroyed during an await. Its child creator would be gone with it,
    // so neither is touched then.
    if (self) {
        creator->deleteLater();
        setBusy(false);
    }
    co_return result;
}

// Gives nothing on success and otherwise a warning with a fixed opening that says the cards do
// exist. Exceptions are turned into the same kind of warning, so a booking problem does not undo
// or hide the batch.
QCoro::Task<std::optional<QString>> VoucherBatchRun::handToSalesPoint(VoucherBatchSale sale, VoucherBatchForm form,
                                                                      QString batchTag, QString comment,
                                                                      QList<VoucherCredential> cards)
{
    const QString warning = QStringLiteral("تم إنشاء الكروت على الراوتر، لكن تعذر تسجيل الدفعة في المحاسبة: ");
    try {
        const auto books = m_container.read(accountingControllerProvider);
        const auto app = m_container.read(appControllerProvider);
        const SalesPoint *found = books ? findPoint(books->salesPoints(), sale.salesPointId) : nullptr;
        // A disabled point is treated like an unknown one.
        if (!found || !found->enabled || !app)
            co_return warning + QStringLiteral("نقطة البيع المختارة غير متاحة.");
        const SalesPoint point = *found;
        // The price is read with the point's own number of decimals, as the same digits mean
        // different minor units in different currencies.
        const std::optional<qint64> units = accountingMinorUnitsFromText(sale.price, point.decimalDigits);
        if (!units || *units < 0)
            co_return warning + QStringLiteral("السعر المحاسبي غير صالح.");
        const std::optional<int> basisPoints = commissionBasisPointsFromText(sale.commissionPercent);
        if (!basisPoints)
            co_return warning + QStringLiteral("نسبة العمولة غير صالحة.");
        QString routerLabel = app->activeRouterName().value_or(QString()).trimmed();
        // A router without a name, or with a blank one, is labelled by its host.
        if (routerLabel.isEmpty() && app->profile())
            routerLabel = app->profile()->host();
        // Designated initializers have to follow the declaration order of the fields, so a new
        // field goes in at its declared place.
        VoucherBatchRegistration registration{
            .batchTag = batchTag,
            .comment = comment,
            .commissionBasisPoints = *basisPoints,
            .profileName = form.selectedProfile.value_or(QString()),
            .routerId = accountingStockRouterId(*app),
            .routerLabel = routerLabel,
            .salesPointId = point.id,
            .unitPrice = Money(*units, point.currencyCode, point.decimalDigits),
            .usernames = {},
        };
        // The books get the usernames only; the passwords stay out of the registration.
        for (const VoucherCredential &card : cards)
            registration.usernames.append(card.username);
        auto registering = books->registerVoucherBatch(registration);
        const auto record = co_await std::move(registering);
        // An empty record is a refusal without an exception; its reason is read from the books,
        // with a general text as fallback.
        if (!record)
            co_return warning + books->error().value_or(QStringLiteral("حدث خطأ غير محدد في المحاسبة."));
    } catch (...) {
        co_return warning + failureText(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace corvane
