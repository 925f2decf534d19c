/*
 * Shows one customer's billing account in a modal sheet: currency, balances, actions, and a
 * history of renewals, invoices and payments. rebuild() draws all of it anew from the billing
 * controller and m_busy, and runs whenever the controller reports a change. The actions are
 * coroutines with a common course: ask the operator, set m_busy and rebuild so that the controls
 * are disabled, let the workflow do the work, show its outcome, then clear m_busy and rebuild. The
 * sheet itself changes no billing records; it hands that to VipCustomersWorkflow.
 */
#include "features/vip/ui/vip_billing_sheet.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/status_badge.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/vip/ui/vip_payment_editor.h"
#include "features/vip/ui/vip_renewal_editor.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_customers_workflow.h"
#include "features/vip/vip_providers.h"
#include "features/vip/vip_router_sync_service.h"
#include "platform/plugin_registry.h"
#include "platform/url_launcher.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Labels here wrap by default, so long Arabic lines grow downwards instead of widening the sheet;
// the date in the history turns this off again.
AppLabel *text(const QString &t, TextStyle style, TextTone tone, QWidget *parent)
{
    auto *l = new AppLabel(t, style, tone, parent);
    l->setWordWrap(true);
    return l;
}

// Converts to local time for display. Sorting uses the Timestamp itself, so it does not depend on
// this text.
QString timelineDate(const Timestamp &time)
{
    return time.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Common form of the three kinds of history records, so they can be sorted together. Only entries
// made from payments fill the last two fields, and a reversal present marks that payment as
// reversed.
struct TimelineEntry
{
    Timestamp time;
    QString icon;
    QString title;
    QString subtitle;
    std::optional<VipPayment> payment;
    std::optional<VipPaymentReversal> reversal;
};

} // namespace

// The title is made from customer before it is moved into m_customer, since the base class is
// initialised first. The currency is read from m_customer because the argument is empty-handed
// after the move, so m_customer has to be declared ahead of m_currencyCode.
VipBillingSheet::VipBillingSheet(QWidget *over, ProviderContainer &container, VipCustomersWorkflow &workflow,
                                 VipCustomer customer)
    : ModalSheet(over, QStringLiteral("حساب ") + displayText(customer.displayName()))
    , m_container(container)
    , m_customer(std::move(customer))
    , m_profiles(workflow.profiles())
    , m_workflow(&workflow)
    , m_currencyCode(m_customer.currencyCode)
{
    setObjectName(QStringLiteral("vipBillingSheet"));
    setIcon(QStringLiteral("receipt_long"));
    setPanelWidth(760);
    // The value returned by watch() serves the first rebuild() below. On a change the callback
    // reads the controller again before drawing, so the sheet does not go on with an earlier one.
    m_billing = container.watch(vipBillingControllerProvider, this, [this] {
        m_billing = m_container.read(vipBillingControllerProvider);
        rebuild();
    });
    auto *card = text(leftToRightRun(m_customer.cardNumber), TextStyle::Body, TextTone::Secondary, this);
    card->setWeight(QFont::Bold);
    body()->addWidget(card);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMinimumHeight(420);
    body()->addWidget(m_scroll, 1);
    addAction(QStringLiteral("إغلاق"), ActionRole::cancel);
    // Comes last because rebuild() measures and fills m_scroll.
    rebuild();
}

VipBillingSheet::~VipBillingSheet() = default;

// Finishes when the sheet's run does. The sheet keeps a pointer to the workflow, while the
// customer is moved in as its own copy.
QCoro::Task<void> VipBillingSheet::show(QWidget *over, ProviderContainer &container, VipCustomersWorkflow &workflow,
                                        VipCustomer customer)
{
    auto *sheet = new VipBillingSheet(over, container, workflow, std::move(customer));
    co_await ModalSheet::run(sheet);
}

// Prefers the workflow's stored record, since the copy taken when the sheet opened may have been
// overtaken by a renewal or a currency change. The copy serves when the workflow is gone or no
// longer has the customer.
VipCustomer VipBillingSheet::currentCustomer() const
{
    if (m_workflow) {
        if (const auto stored = m_workflow->customerById(m_customer.id))
            return *stored;
    }
    return m_customer;
}

void VipBillingSheet::message(const QString &t)
{
    Toast::show(this, t);
    Q_EMIT messageShown(t);
}

// Emits only when Toast::outcome() reports true, so listeners of messageShown do not get the text
// of an outcome for which it reported false.
void VipBillingSheet::notify(const WorkflowOutcome &outcome)
{
    if (Toast::outcome(this, outcome))
        Q_EMIT messageShown(outcome.text);
}

// Gives null for a payment that has no button, such as a reversed one. The pointer is good only
// until the next rebuild().
QPushButton *VipBillingSheet::reversalButton(const QString &paymentId) const
{
    return m_reversalButtons.value(paymentId);
}

// Builds a complete new content widget and swaps it in at the end, instead of updating the old
// one. The member pointers to the currency box and the buttons therefore change with every run and
// must not be kept across one.
void VipBillingSheet::rebuild()
{
    if (!m_billing)
        return;
    const AppTheme &theme = AppTheme::current();
    const QString id = m_customer.id;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(12);
    // The buttons in this map belong to the content about to be replaced, so they are forgotten
    // before new ones are added.
    m_reversalButtons.clear();

    column->addWidget(text(QStringLiteral("عملة الحساب (تطبق على الفواتير غير المسددة)"), TextStyle::BodySmall,
                           TextTone::Secondary, content));
    m_currencyBox = new QComboBox(content);
    m_currencyBox->setObjectName(QStringLiteral("vipBillingCurrency"));
    for (const auto &[code, label] : vipSupportedCurrencies())
        m_currencyBox->addItem(label, code);
    // The selection comes from m_currencyCode, not from what the operator last picked, so a
    // rebuild after a cancelled or failed change puts the box back. A code that is not in the list
    // falls back to YER.
    const int current = m_currencyBox->findData(m_currencyCode);
    m_currencyBox->setCurrentIndex(current >= 0 ? current : m_currencyBox->findData(QStringLiteral("YER")));
    m_currencyBox->setEnabled(!m_busy);
    // QComboBox emits activated for the user's choices only, so setting the index in code does not
    // start a currency change. The code is read out as a text of its own before the coroutine
    // runs, because that coroutine replaces this box.
    connect(m_currencyBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { runDetached(changeCurrency(m_currencyBox->itemData(i).toString())); });
    column->addWidget(m_currencyBox);

    const QList<VipCurrencyBalance> balances = m_billing->balancesForCustomer(id);
    if (balances.isEmpty()) {
        auto *empty = new AppCard(content, QMargins(14, 12, 14, 12));
        empty->setObjectName(QStringLiteral("vipBalanceEmpty"));
        empty->body()->addWidget(text(QStringLiteral("الرصيد المستحق: 0 — لا توجد فواتير حتى الآن."), TextStyle::Body,
                                      TextTone::Main, empty));
        column->addWidget(empty);
    } else {
        auto *row = new QHBoxLayout;
        for (const VipCurrencyBalance &balance : balances) {
            // Compared in whole minor units, so no rounding can leave a paid balance looking open.
            // Settled balances are shown in green, the others in amber.
            const bool settled = balance.outstanding.minorUnits() == 0;
            auto *metric = new AppCard(content, QMargins(14, 10, 14, 10));
            metric->setObjectName(QStringLiteral("vipBalance_") + balance.currencyCode);
            metric->body()->addWidget(text(QStringLiteral("المستحق ") + balance.currencyCode, TextStyle::BodySmall,
                                           TextTone::Secondary, metric));
            auto *value =
                text(accountingMoneyText(balance.outstanding), TextStyle::TitleLarge, TextTone::Fixed, metric);
            value->setObjectName(QStringLiteral("vipBalanceValue"));
            value->setFixedColor(QColor::fromRgba(settled ? 0xFF22C55E : 0xFFF59E0B));
            value->setLeftToRight(true);
            value->setWeight(QFont::Bold);
            metric->body()->addWidget(value);
            row->addWidget(metric);
        }
        column->addLayout(row);
    }

    // Takes in the controller's own work as well as this sheet's actions; the reversal buttons in
    // the history go by it.
    const bool busy = m_busy || m_billing->busy();
    const bool hasOpen = !m_billing->openInvoicesForCustomer(id).isEmpty();
    // One currency with a balance is enough. With YER at 0 and USD at 20 the reminder button is
    // enabled.
    const bool anyDue = std::any_of(balances.begin(), balances.end(),
                                    [](const VipCurrencyBalance &b) { return b.outstanding.minorUnits() != 0; });
    // The actions keep their labels whole: on a narrow sheet they wrap to a second line.
    auto *actionsHost = new QWidget(content);
    actionsHost->setObjectName(QStringLiteral("vipBillingActions"));
    auto *actions = new FlowLayout(actionsHost, 8, 8);
    actions->setContentsMargins(0, 0, 0, 0);
    m_renew = new QPushButton(materialIcon(QStringLiteral("autorenew"), theme.onPrimaryText, 18),
                              QStringLiteral("تجديد الباقة"), content);
    m_renew->setObjectName(QStringLiteral("vipRenewButton"));
    m_renew->setProperty("variant", QStringLiteral("filled"));
    m_renew->setEnabled(!m_busy);
    connect(m_renew, &QPushButton::clicked, this, [this] { runDetached(renew()); });
    m_pay = new QPushButton(materialIcon(QStringLiteral("payments"), theme.scheme.primary, 18), QStringLiteral("سداد"),
                            content);
    m_pay->setObjectName(QStringLiteral("vipPayButton"));
    m_pay->setEnabled(!m_busy && hasOpen);
    connect(m_pay, &QPushButton::clicked, this, [this] { runDetached(pay()); });
    m_reminder = new QPushButton(materialIcon(QStringLiteral("chat"), theme.scheme.primary, 18),
                                 QStringLiteral("تذكير سداد واتساب"), content);
    m_reminder->setObjectName(QStringLiteral("vipPaymentReminderButton"));
    m_reminder->setEnabled(!m_busy && anyDue);
    connect(m_reminder, &QPushButton::clicked, this, [this] { sendPaymentReminder(); });
    for (QPushButton *b : {m_renew, m_pay, m_reminder}) {
        b->setMinimumHeight(38);
        actions->addWidget(b);
    }
    column->addWidget(actionsHost);
    if (m_billing->error()) {
        auto *error = text(*m_billing->error(), TextStyle::Body, TextTone::Fixed, content);
        error->setObjectName(QStringLiteral("vipBillingError"));
        error->setFixedColor(theme.scheme.error);
        error->setWeight(QFont::Bold);
        column->addWidget(error);
    }

    auto *historyTitle = text(QStringLiteral("السجل المالي"), TextStyle::TitleSmall, TextTone::Main, content);
    historyTitle->setWeight(QFont::Bold);
    column->addWidget(historyTitle);
    // Renewals, invoices and payments are appended in that order, which matters for the sorting
    // below when times are equal.
    QList<TimelineEntry> entries;
    for (const VipRenewalRecord &r : m_billing->renewalsForCustomer(id)) {
        // Any status other than pending or succeeded is shown as failed, with "-" standing in when
        // no error text was stored.
        QString subtitle = r.status == VipRenewalStatus::pending ? QStringLiteral("قيد التنفيذ")
                           : r.status == VipRenewalStatus::succeeded
                               ? QStringLiteral("تم التجديد على RouterOS")
                               : QStringLiteral("فشل: ") + r.error.value_or(QStringLiteral("-"));
        entries.append({r.requestedAt, QStringLiteral("autorenew"),
                        QStringLiteral("تجديد ") + displayText(r.profileName), subtitle, std::nullopt, std::nullopt});
    }
    for (const VipInvoice &i : m_billing->invoicesForCustomer(id)) {
        // Indexed by the numeric value of the invoice's balance state, so the order of these texts
        // has to follow that enum, and a state added there needs a text here.
        static const QStringList states{QStringLiteral("مستحقة"), QStringLiteral("مدفوعة جزئيًا"),
                                        QStringLiteral("مسددة"), QStringLiteral("ملغاة")};
        entries.append({i.issuedAt, QStringLiteral("receipt_long"), QStringLiteral("فاتورة ") + i.invoiceNumber,
                        leftToRightRun(accountingMoneyText(i.amount)) + QStringLiteral(" • ") +
                            states[int(m_billing->balanceForInvoice(i).state)],
                        std::nullopt, std::nullopt});
    }
    for (const VipPayment &p : m_billing->paymentsForCustomer(id)) {
        // The reversal is looked up now and kept with the entry, so drawing below needs no further
        // query.
        entries.append({p.paidAt, QStringLiteral("payments"), QStringLiteral("سداد ") + vipPaymentMethodLabel(p.method),
                        leftToRightRun(accountingMoneyText(p.amount)), p, m_billing->reversalForPayment(p.id)});
    }
    // Newest first. The stable sort keeps the order of appending for equal times: a renewal and
    // its invoice both at 10:00 and a payment at 12:00 come out as payment, renewal, invoice.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineEntry &a, const TimelineEntry &b) { return a.time > b.time; });
    if (entries.isEmpty()) {
        auto *empty = new AppCard(content, QMargins(14, 12, 14, 12));
        empty->setObjectName(QStringLiteral("vipHistoryEmpty"));
        empty->body()->addWidget(
            text(QStringLiteral("لا توجد فواتير أو مدفوعات بعد. أول تجديد ناجح سينشئ فاتورة تلقائيًا."), TextStyle::Body,
                 TextTone::Secondary, empty));
        column->addWidget(empty);
    }
    // The width at the time of this rebuild picks the layout of the cards: a viewport of 760 gives
    // 752 and puts date and button beside the text, one of 400 gives 392 and puts them below it.
    // The floor of 300 covers a viewport that has no useful width yet.
    const int cardWidth = std::max(300, m_scroll->viewport()->width() - 8);
    for (const TimelineEntry &entry : std::as_const(entries)) {
        const bool reversed = entry.reversal.has_value();
        auto *card = new AppCard(content, QMargins(12, 10, 12, 10));
        auto *main = new QBoxLayout(cardWidth >= 500 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        auto *first = new QHBoxLayout;
        auto *badge = new QLabel(card);
        // A reversed payment changes its icon and colour but stays in the history, together with
        // its reason and date.
        const QColor ink = reversed ? QColor::fromRgba(0xFFEF4444) : theme.scheme.primary;
        badge->setPixmap(materialIcon(reversed ? QStringLiteral("undo") : entry.icon, ink, 20).pixmap(20, 20));
        badge->setFixedSize(38, 38);
        badge->setAlignment(Qt::AlignCenter);
        // The tint is the icon's own colour at low opacity, and a radius of 19 on a side of 38
        // makes the badge a circle.
        badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 19px;")
                                 .arg(ink.red())
                                 .arg(ink.green())
                                 .arg(ink.blue()));
        first->addWidget(badge, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *titleRow = new QHBoxLayout;
        auto *title = text(entry.title, TextStyle::Body, TextTone::Main, card);
        title->setWeight(QFont::Bold);
        titleRow->addWidget(title);
        if (reversed)
            titleRow->addWidget(new StatusBadge(QStringLiteral("معكوس"), AppStatusTone::danger, QStringLiteral("undo"),
                                                QString(), card));
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        // Amounts read "500 YER" as on every other money screen, inside the Arabic line.
        auto *subtitle = text(entry.subtitle, TextStyle::BodySmall, TextTone::Secondary, card);
        subtitle->setObjectName(QStringLiteral("vipEntrySubtitle"));
        texts->addWidget(subtitle);
        // The reference is trimmed for the test and for display, so one made of spaces adds no
        // line.
        if (entry.payment && !entry.payment->reference.trimmed().isEmpty()) {
            auto *ref = text(QStringLiteral("المرجع: ") + leftToRightRun(entry.payment->reference.trimmed()),
                             TextStyle::BodySmall, TextTone::Secondary, card);
            ref->setObjectName(QStringLiteral("vipPaymentReference"));
            ref->setElided(true);
            texts->addWidget(ref);
        }
        if (reversed) {
            auto *reason = text(QStringLiteral("سبب العكس: ") + entry.reversal->reason, TextStyle::BodySmall,
                                TextTone::Fixed, card);
            reason->setObjectName(QStringLiteral("vipReversalReason"));
            reason->setFixedColor(QColor::fromRgba(0xFFEF4444));
            reason->setWeight(QFont::Bold);
            reason->setMaxLines(3);
            texts->addWidget(reason);
            auto *when = text(QStringLiteral("عُكس في ") + leftToRightRun(timelineDate(entry.reversal->reversedAt)),
                              TextStyle::BodySmall, TextTone::Secondary, card);
            texts->addWidget(when);
        }
        first->addLayout(texts, 1);
        main->addLayout(first, 1);
        auto *second = new QHBoxLayout;
        auto *date = text(timelineDate(entry.time), TextStyle::BodySmall, TextTone::Faint, card);
        date->setLeftToRight(true);
        date->setWordWrap(false);
        second->addWidget(date);
        // Renewals and invoices carry no payment and so get no button; a payment that is already
        // reversed gets none either.
        if (entry.payment && !reversed) {
            auto *undo = new QPushButton(materialIcon(QStringLiteral("undo"), theme.scheme.error, 16),
                                         QStringLiteral("عكس السداد"), card);
            undo->setObjectName(QStringLiteral("vipReverse_") + entry.payment->id);
            undo->setStyleSheet(QStringLiteral("color:%1;").arg(theme.scheme.error.name()));
            undo->setEnabled(!busy);
            // The payment is captured by value because entries is local to this function and gone
            // by the time of a click.
            connect(undo, &QPushButton::clicked, this,
                    [this, payment = *entry.payment] { runDetached(reversePayment(payment)); });
            m_reversalButtons.insert(entry.payment->id, undo);
            second->addWidget(undo);
        }
        main->addLayout(second);
        card->body()->addLayout(main);
        column->addWidget(card);
    }
    column->addStretch(1);
    // Taking the old widget out first keeps setWidget() from deleting it on the spot. A rebuild
    // can start inside a signal of one of its children, such as the currency box, so that child
    // has to survive until control is back in the event loop, which deleteLater() ensures.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_content = content;
    if (old)
        old->deleteLater();
}

// Changes the currency in up to two steps: ask for a rate if unpaid invoices need one, then let
// the workflow convert. The code is taken by value, since the coroutine outlives the box it came
// from. An empty or unchanged code ends it before anything is drawn.
QCoro::Task<void> VipBillingSheet::changeCurrency(QString code)
{
    if (code.isEmpty() || code == m_currencyCode)
        co_return;
    const VipCustomer customer = currentCustomer();
    // Unpaid invoices of another currency are converted at a rate the
    // operator gives, never just relabelled.
    std::optional<QString> rate;
    if (m_workflow && m_workflow->currencyChangeNeedsRate(customer.id, code)) {
        auto *ask = new ModalSheet(this, QStringLiteral("سعر التحويل إلى ") + code);
        ask->setObjectName(QStringLiteral("vipCurrencyRateSheet"));
        ask->setKind(ModalSheet::Kind::question);
        // The prompt asks what one unit of the old currency is worth in the new one, so at the
        // sample rate of 0.0038 an amount of 10000 corresponds to 38.
        ask->body()->addWidget(
            text(QStringLiteral("للعميل فواتير غير مسددة بعملة أخرى. أدخل كم يساوي واحد من عملتها بـ ") + code +
                     QStringLiteral(" لتحويل مبالغها."),
                 TextStyle::Body, TextTone::Main, ask));
        auto *field =
            new FormField(QStringLiteral("سعر التحويل"), QStringLiteral("0.0038"), FormField::Kind::text, ask);
        field->setObjectName(QStringLiteral("vipCurrencyRate"));
        field->setLeftToRight();
        ask->body()->addWidget(field);
        ask->addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
        ask->addAction(QStringLiteral("تحويل"), ActionRole::primary)
            ->setObjectName(QStringLiteral("vipCurrencyRateConfirm"));
        QString typed;
        // The text is copied as the sheet finishes, so the field is not touched after the wait.
        // The reference to typed stays valid because a suspended coroutine keeps its locals. The
        // copy is made for every result, but used only if the sheet was accepted.
        connect(ask, &ModalSheet::finished, ask, [&typed, field](int) { typed = field->text(); });
        const int answer = co_await m_scope.step([&] { return ModalSheet::run(ask); });
        if (answer != accepted) {
            // The box already shows the currency the operator picked, so a rebuild is needed to
            // return it to m_currencyCode.
            rebuild();
            co_return;
        }
        // Handed on as typed, without parsing here; when no rate was asked for it stays empty,
        // which the workflow can tell from a blank entry.
        rate = typed;
    }
    // Tested again because the wait for the rate may have been long, and the sheet treats the
    // workflow as something that can disappear meanwhile.
    if (!m_workflow)
        co_return;
    // Set before the rebuild, since the new controls read it as they are created; in the other
    // order they would come up enabled during the work.
    m_busy = true;
    rebuild();
    bool converted = false;
    const WorkflowOutcome notice =
        co_await m_scope.step([&] { return m_workflow->changeCurrency(customer, code, rate, &converted); });
    // Set only on a reported conversion and before the last rebuild, so the box moves to the new
    // currency on success and falls back to the old one otherwise.
    if (converted)
        m_currencyCode = code;
    notify(notice);
    m_busy = false;
    rebuild();
    Q_EMIT actionFinished();
}

// Follows the common course of the actions, with the package choice coming from VipRenewalEditor.
// No input means the operator backed out, and nothing is shown or emitted then.
QCoro::Task<void> VipBillingSheet::renew()
{
    const VipCustomer customer = currentCustomer();
    const std::optional<VipRenewalInput> input =
        co_await m_scope.step([&] { return VipRenewalEditor::run(this, customer, m_profiles); });
    if (!input || !m_workflow)
        co_return;
    m_busy = true;
    rebuild();
    // Looks the customer up anew instead of using the record given to the editor, since it may
    // have changed while the editor was open.
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->renew(currentCustomer(), *input); });
    notify(notice);
    m_busy = false;
    rebuild();
    Q_EMIT actionFinished();
}

// Offers the invoices that are open at the moment of the click. The list is checked here even
// though the button depends on open invoices too, because the button shows the state of the last
// rebuild.
QCoro::Task<void> VipBillingSheet::pay()
{
    auto billing = m_billing;
    const QList<VipInvoiceBalance> open = billing->openInvoicesForCustomer(m_customer.id);
    if (open.isEmpty()) {
        message(QStringLiteral("لا توجد فاتورة مستحقة."));
        co_return;
    }
    const std::optional<VipPaymentInput> input =
        co_await m_scope.step([&] { return VipPaymentEditor::run(this, open); });
    if (!input || !m_workflow)
        co_return;
    m_busy = true;
    rebuild();
    // The customer is not passed: what the editor returned has to say which invoice is paid.
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->recordPayment(*input); });
    notify(notice);
    m_busy = false;
    rebuild();
    Q_EMIT actionFinished();
}

// Takes the payment by value because a rebuild during the action deletes the button whose handler
// holds the original.
QCoro::Task<void> VipBillingSheet::reversePayment(VipPayment payment)
{
    auto billing = m_billing;
    // Asks the controller rather than the drawn entry, so a payment reversed since the last
    // rebuild is turned away before the reason is asked for.
    if (billing->isPaymentReversed(payment.id)) {
        message(QStringLiteral("هذا السداد معكوس بالفعل."));
        co_return;
    }
    // Serves the confirmation sheet only. The workflow gets the payment itself, and from the
    // request just the reason.
    PaymentReversalSubject subject;
    subject.title = QStringLiteral("عكس سداد VIP");
    subject.partyName = displayText(m_customer.displayName());
    subject.amount = payment.amount;
    subject.methodLabel = vipPaymentMethodLabel(payment.method);
    subject.paidAt = payment.paidAt.toDateTime();
    subject.paymentId = payment.id;
    subject.reference = payment.reference;
    const std::optional<PaymentReversalRequest> request =
        co_await m_scope.step([&] { return showPaymentReversalSheet(this, subject); });
    if (!request || !m_workflow)
        co_return;
    m_busy = true;
    rebuild();
    const WorkflowOutcome notice =
        co_await m_scope.step([&] { return m_workflow->reversePayment(payment, request->reason); });
    notify(notice);
    m_busy = false;
    rebuild();
    Q_EMIT actionFinished();
}

// Lists the positive balances and joins them with a plus sign: 500 in YER, 0 in USD and 20 in SAR
// give the two amounts for YER and SAR. Currencies are not added together. With no positive
// balance the sentence would have a gap for the amount, so callers check first, as
// sendPaymentReminder() does.
QString VipBillingSheet::paymentReminderText(const VipCustomer &customer, const QList<VipCurrencyBalance> &balances)
{
    QStringList amounts;
    for (const VipCurrencyBalance &b : balances) {
        if (b.outstanding.minorUnits() > 0)
            amounts.append(accountingMoneyText(b.outstanding));
    }
    return QStringLiteral("مرحبًا ") + customer.displayName() + QStringLiteral("، يوجد مبلغ مستحق ") +
           amounts.join(QStringLiteral(" + ")) + QStringLiteral(" مقابل تجديد اشتراك الإنترنت للكرت ") +
           customer.cardNumber + QStringLiteral(". شكرًا لك.");
}

// Reads the balances afresh and stops quietly when nothing is owed. It runs without a wait, so
// unlike the other actions it neither sets m_busy nor rebuilds, and the outcome is shown directly.
void VipBillingSheet::sendPaymentReminder()
{
    const QList<VipCurrencyBalance> balances = m_billing->balancesForCustomer(m_customer.id);
    if (std::none_of(balances.begin(), balances.end(),
                     [](const VipCurrencyBalance &b) { return b.outstanding.minorUnits() > 0; }))
        return;
    if (!m_workflow)
        return;
    notify(m_workflow->sendPaymentReminder(m_customer, paymentReminderText(m_customer, balances)));
}

} // namespace corvane
