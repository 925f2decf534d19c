/*
 * Runs one voucher batch as a workflow over a backend: create the cards on the router, store them,
 * hand them to a sales point, and end as done, partial, failed or refused. The workflow holds the
 * busy, stopping and progress state; the container backend does the work with the router, the
 * studio and the books. A run's steps share ownership of the backend and reach the workflow only
 * through a guarded progress callback, so the recording does not depend on the workflow object.
 * The sale field helpers check and word what the operator typed.
 */
#include "features/vouchers/voucher_batch_workflow.h"

#include "core/presentation/plural_text.h"
#include "core/app_controller.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_router_id.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"

namespace corvane {

// ---- the sale fields

std::optional<QString> VoucherBatchSaleFields::priceError(const QString &text, int decimalDigits)
{
    const std::optional<qint64> units = accountingMinorUnitsFromText(text, decimalDigits);
    // Zero passes, so cards may be given away; unreadable text and negative amounts do not.
    if (!units || *units < 0)
        return QStringLiteral("أدخل سعرًا صحيحًا.");
    return std::nullopt;
}

// Whatever the parser cannot turn into basis points gets the range message; there is no separate
// range check here.
std::optional<QString> VoucherBatchSaleFields::commissionError(const QString &text)
{
    if (!commissionBasisPointsFromText(text))
        return QStringLiteral("من 0 إلى 100.");
    return std::nullopt;
}

QString VoucherBatchSaleFields::commissionText(int basisPoints)
{
    // One percent is 100 basis points, so whole percentages are shown without decimals: 500 gives
    // "5", while 525 leaves 25 and gives "5.25".
    if (basisPoints % 100 == 0)
        return QString::number(basisPoints / 100);
    return QString::number(basisPoints / 100.0, 'f', 2);
}

// The package price on the router is in Yemeni rial, so it fits only a point that sells in that
// currency. Spaces and letter case are ignored: " yer " matches.
bool VoucherBatchSaleFields::takesProfilePrice(const SalesPoint &point)
{
    return point.currencyCode.trimmed().toUpper() == QLatin1String("YER");
}

// The counterpart of takesProfilePrice(): it tells the operator why the package price was not
// copied and that a price in the point's currency is needed.
QString VoucherBatchSaleFields::ownPriceHint(const SalesPoint &point)
{
    return QStringLiteral("سعر الباقة على الراوتر بالريال اليمني ولا يُنسخ إلى نقطة بعملة ") + point.currencyCode +
           QStringLiteral(": أدخل سعر الكرت بهذه العملة.");
}

std::optional<QString> VoucherBatchSaleFields::perCardLine(const SalesPoint &point, const QString &price,
                                                           const QString &commissionPercent)
{
    const std::optional<qint64> units = accountingMinorUnitsFromText(price, point.decimalDigits);
    const std::optional<int> basisPoints = commissionBasisPointsFromText(commissionPercent);
    // No line is shown until both texts can be read and the point has a currency to label the
    // amounts with.
    if (!units || !basisPoints || point.currencyCode.trimmed().isEmpty())
        return std::nullopt;
    const Money unit(*units, point.currencyCode, point.decimalDigits);
    // The net shown is the price minus this rounded amount, so commission and net add up to the
    // price. With 2500 at 1000 basis points that is 250 and 2250.
    const Money commission = unit.commissionForBasisPoints(*basisPoints);
    // Each amount reads "2,500 YER" inside the Arabic line.
    return QStringLiteral("لكل كرت: ") + leftToRightRun(accountingMoneyText(unit)) + QStringLiteral(" • عمولة ") +
           leftToRightRun(accountingMoneyText(commission)) + QStringLiteral(" • صافي الشبكة ") +
           leftToRightRun(accountingMoneyText(unit - commission));
}

// ---- the application's backend

ContainerVoucherBatchBackend::ContainerVoucherBatchBackend(ProviderContainer &container, QList<QVariantMap> profiles)
    : m_container(container)
    , m_profiles(std::move(profiles))
{}

// Only asks the creator to stop. The creator has no parent, so it is not deleted here;
// createCards() disposes of it when its run ends.
ContainerVoucherBatchBackend::~ContainerVoucherBatchBackend()
{
    if (m_creator)
        m_creator->cancel();
}

// The precondition of createCards(), which uses the controller without checking it again. The
// workflow asks this before it starts a run.
bool ContainerVoucherBatchBackend::connected() const
{
    auto app = m_container.read(appControllerProvider);
    return app && app->client() && app->profile();
}

// After the await only locals are used, because the backend's members may be gone by then. The
// member pointer exists just so that a stop can find the running creator.
QCoro::Task<VoucherBatchOutcome> ContainerVoucherBatchBackend::createCards(VoucherBatchForm form, QString batchTag,
                                                                           std::function<void(int, int)> progress)
{
    auto app = m_container.read(appControllerProvider);
    // The creator lives until its run ends, also when this backend went meanwhile.
    auto *creator = new VoucherBatchCreator(app->client(), m_profiles);
    creator->setWindow(m_window);
    m_creator = creator;
    // The creator is both sender and context, so progress keeps flowing for as long as it lives,
    // whatever happens to the backend.
    QObject::connect(creator, &VoucherBatchCreator::progress, creator, std::move(progress));
    QPointer<VoucherBatchCreator> guard(creator);
    const VoucherBatchOutcome outcome = co_await creator->create(std::move(form), std::move(batchTag));
    // Deletion is deferred to the event loop, which lets code of the creator still on the call
    // stack finish first.
    if (guard)
        guard->deleteLater();
    co_return outcome;
}

// Does nothing before the first run or once the creator is deleted. Otherwise it sets the cancel
// flag and returns at once, so cards in flight can still be added to the outcome.
void ContainerVoucherBatchBackend::stopCreating()
{
    if (m_creator)
        m_creator->cancel();
}

// Errors are not caught here: the workflow catches them and joins their text to the outcome.
QCoro::Task<void> ContainerVoucherBatchBackend::storeBatch(QString batchTag, std::optional<QString> note,
                                                           QList<VoucherCredential> cards)
{
    auto studio = m_container.read(voucherStudioProvider);
    co_await studio->registerCreatedBatch(batchTag, note, cards);
}

// Returns nothing on success, or a warning that opens by saying the cards exist on the router. The
// arguments are taken by value so that they live in the coroutine across its await.
QCoro::Task<std::optional<QString>> ContainerVoucherBatchBackend::handToSalesPoint(VoucherBatchSale sale,
                                                                                   VoucherBatchForm form,
                                                                                   QString batchTag, QString comment,
                                                                                   QList<VoucherCredential> cards)
{
    const QString warning = QStringLiteral("تم إنشاء الكروت على الراوتر، لكن تعذر تسجيل الدفعة في المحاسبة: ");
    try {
        const auto books = m_container.read(accountingControllerProvider);
        const auto app = m_container.read(appControllerProvider);
        const SalesPoint *found = books ? books->salesPoint(sale.salesPointId) : nullptr;
        if (!found || !found->enabled || !app)
            co_return warning + QStringLiteral("نقطة البيع المختارة غير متاحة.");
        // A copy, so the code below does not rely on a pointer it does not own.
        const SalesPoint point = *found;
        // The typed price is parsed again with this point's decimals; what the form showed is not
        // relied on.
        const std::optional<qint64> units = accountingMinorUnitsFromText(sale.price, point.decimalDigits);
        if (!units || *units < 0)
            co_return warning + QStringLiteral("السعر المحاسبي غير صالح.");
        const std::optional<int> basisPoints = commissionBasisPointsFromText(sale.commissionPercent);
        if (!basisPoints)
            co_return warning + QStringLiteral("نسبة العمولة غير صالحة.");
        QString routerLabel = app->activeRouterName().value_or(QString()).trimmed();
        // The host stands in when the router has no name or a blank one.
        if (routerLabel.isEmpty() && app->profile())
            routerLabel = app->profile()->host();
        // The field order must match the declaration, as designated initializers require. The
        // usernames start empty and are filled from the cards below, without their passwords.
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
        for (const VoucherCredential &card : cards)
            registration.usernames.append(card.username);
        // Books that are busy with something else are not waited for: the batch stays unbooked and
        // the operator gets a general warning.
        if (books->busy())
            co_return warning + QStringLiteral("حدث خطأ غير محدد في المحاسبة.");
        co_await books->registerVoucherBatch(registration);
    } catch (...) {
        co_return warning + failureText(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- the workflow

VoucherBatchWorkflow::VoucherBatchWorkflow(std::shared_ptr<VoucherBatchBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

VoucherBatchWorkflow::~VoucherBatchWorkflow()
{
    // An idle workflow has nothing to stop. During a run this ends the making of cards early,
    // while the steps keep their own reference to the backend and can still record what was made.
    if (m_busy)
        m_backend->stopCreating();
}

void VoucherBatchWorkflow::setBusy(bool busy)
{
    m_busy = busy;
    // The stopping flag belongs to one run, so it goes when the run ends, before listeners are
    // told.
    if (!busy)
        m_stopping = false;
    Q_EMIT changed();
}

// Count and target change together before the signal, so listeners read a matching pair.
void VoucherBatchWorkflow::setProgress(int created, int target)
{
    m_created = created;
    m_target = target;
    Q_EMIT changed();
}

void VoucherBatchWorkflow::stop()
{
    // A second stop in the same run is ignored, so the backend is asked once and no extra signal
    // is sent.
    if (!m_busy || m_stopping)
        return;
    m_backend->stopCreating();
    m_stopping = true;
    Q_EMIT changed();
}

QCoro::Task<WorkflowResult<VoucherBatch>> VoucherBatchWorkflow::run(VoucherBatchForm form, VoucherBatchSale sale)
{
    using Result = WorkflowResult<VoucherBatch>;
    // A refusal carries an empty text and leaves progress and busy state untouched, so a run
    // already under way is not disturbed.
    if (m_busy || !m_backend->connected())
        co_return Result(WorkflowOutcome::refused(QString()));
    // Set before busy, so that the first busy signal shows 0 of the new target instead of the
    // previous run's numbers. Text that is not a number counts as 0 here.
    setProgress(0, form.batchCount.trimmed().toInt());
    setBusy(true);
    // The steps hold the backend: the cards on the router are stored and
    // booked even when the sheet that asked went meanwhile.
    const LifetimeScope::Token token = m_scope.token();
    // The creator can outlive the workflow and still report. The token is asked first, since the
    // captured pointer may be used only while the owner exists.
    auto progress = [this, token](int created, int target) {
        if (!token.ownerGone())
            setProgress(created, target);
    };
    // The steps capture copies and the shared backend, not the workflow itself. The second
    // callback is what ends the busy state.
    co_return co_await m_scope.run(
        [backend = m_backend, form, sale, progress]() -> QCoro::Task<Result> {
            const VoucherBatchOutcome made =
                co_await backend->createCards(form, VoucherBatchCreator::newBatchTag(), progress);
            // The cards exist on the router: they are recorded whatever else happens.
            std::optional<QString> storeFailure;
            if (!made.cards.isEmpty()) {
                // Caught here so that a storage error does not skip the sales point or lose the
                // cards from the result.
                try {
                    const QString trimmedNote = form.batchNote.trimmed();
                    const std::optional<QString> note =
                        trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
                    co_await backend->storeBatch(made.batchTag, note, made.cards);
                } catch (...) {
                    storeFailure = failureText(std::current_exception());
                }
            }
            // A booking problem goes only into the warning field. It does not count as a failure,
            // so a batch that was made and stored but not booked still ends as done.
            VoucherBatch batch{made.batchTag, made.cards, std::nullopt};
            if (!made.cards.isEmpty() && !sale.salesPointId.isEmpty())
                batch.accountingWarning =
                    co_await backend->handToSalesPoint(sale, form, made.batchTag, made.comment, made.cards);
            // A router failure comes before a stop; the stop text is used only when there is no
            // failure, and it names how many cards were made.
            std::optional<QString> failure = made.failure;
            if (!failure && made.cancelled)
                failure = made.cards.isEmpty()
                              ? QStringLiteral("تم إيقاف الإنشاء قبل إنشاء أي كرت.")
                              : QStringLiteral("تم إيقاف الإنشاء بعد ") +
                                    pluralText(made.cards.size(), plural::cards()) + QStringLiteral(".");
            // Both messages are kept, the earlier one first, with a space between them.
            if (storeFailure)
                failure = failure ? *failure + QLatin1Char(' ') + *storeFailure : *storeFailure;
            if (!failure)
                co_return Result(WorkflowOutcome::done(), std::move(batch));
            // Nothing reached the router: the form may try again.
            if (batch.vouchers.isEmpty())
                co_return Result(WorkflowOutcome::failed(*failure), std::move(batch));
            // Some cards exist, so this is not a plain failure. If 20 were asked for and a stop
            // left 7, the result is partial and carries those 7; with none made it would have been
            // failed.
            co_return Result(WorkflowOutcome::partial(*failure), std::move(batch));
        },
        [this] { setBusy(false); });
}

} // namespace corvane
