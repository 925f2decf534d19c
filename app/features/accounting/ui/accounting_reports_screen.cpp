/*
 * Shows the financial report as a page with filters, summary sections, audit ledgers and a PDF
 * preview, and wraps it in a second screen that floats a button for new expenses over it. The
 * filter setters change m_selection and ask for a refresh; refresh() has the workflow turn the
 * selection and the books into one m_view and builds the content from that. The PDF is made from
 * the same m_view. Reversals, restores and new expenses run as coroutines that await a sheet,
 * check the answer and that the screen is still visible, then await the workflow's write and toast
 * its outcome. They hold the workflow by shared pointer, since refresh() may replace m_workflow
 * while they wait.
 */
#include "features/accounting/ui/accounting_reports_screen.h"

#include "core/failure_messages.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/app_card.h"
#include "core/presentation/display_text.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/section_header.h"
#include "core/corrected_clock.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_report_panels.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "features/accounting/ui/accounting_report_ledgers.h"
#include "features/accounting/ui/accounting_report_sections.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/network_expense_sheet.h"
#include "features/accounting/ui/voucher_inventory_restore_sheet.h"
#include "features/accounting/ui/voucher_sale_reversal_sheet.h"
#include "widgets/ui/floating_action_dock.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The period as the hero and the custom chip show it: from its first day to
// its last in reading order; `whole` for every period.
QString periodText(const std::optional<std::pair<QDate, QDate>> &days, const QString &whole)
{
    return days ? rangeText(dateText(days->first), dateText(days->second)) : whole;
}

} // namespace

AccountingReportsScreen::AccountingReportsScreen(ProviderContainer &container, QWidget *parent)
    : AccountingScreen(container, parent)
{
    setObjectName(QStringLiteral("AccountingReportsScreen"));
    // refresh() dereferences m_workflow straight away, so the workflow has to be there before the
    // first refresh at the end of this constructor.
    m_workflow = makeWorkflow();
    watchVipInvoices();
    // Made before the first refresh as well, because refresh() sets the enabled state and tooltip
    // of this button. It belongs to the shell's actions, not to the content, so it is updated on a
    // refresh rather than built again.
    m_pdf = makeAction(QStringLiteral("picture_as_pdf"), QStringLiteral("معاينة وطباعة التقرير"),
                       [this] { openPdfReport(); });
    m_pdf->setObjectName(QStringLiteral("reportPdf"));
    setUpShell({.title = QStringLiteral("التقارير المالية"),
                .subtitle = QStringLiteral("حركة الفترة والمخزون الحالي وسجل البيع والتسويات والسداد"),
                .leading = AppShell::leadingIcon(QStringLiteral("analytics")),
                .actions = {m_pdf, makeRefreshAction(QStringLiteral("تحديث البيانات"))},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1500});
    refreshNow();
}

void AccountingReportsScreen::setPreset(Preset preset)
{
    m_selection.preset = preset;
    // Leaving the custom period drops its dates, so the custom chip shows its plain title again
    // and its dialog starts from the default range. Passing Preset::custom keeps the dates already
    // stored.
    if (preset != Preset::custom)
        m_selection.custom.reset();
    refreshNow();
}

void AccountingReportsScreen::setCustomRange(const QDate &first, const QDate &last)
{
    m_selection.preset = Preset::custom;
    // The dates may come in either order, as the two fields of the dialog do not limit each other:
    // 20 March and 5 March are stored as 5 March to 20 March.
    m_selection.custom = std::pair{std::min(first, last), std::max(first, last)};
    refreshNow();
}

void AccountingReportsScreen::setPointFilter(const std::optional<QString> &salesPointId)
{
    m_selection.salesPointId = salesPointId;
    // A change of point puts the profile back to all, while setProfileFilter() leaves the point
    // alone. To set both, set the point first; the other way round the profile is lost.
    m_selection.profile.reset();
    refreshNow();
}

void AccountingReportsScreen::setProfileFilter(const std::optional<QString> &profile)
{
    m_selection.profile = profile;
    refreshNow();
}

void AccountingReportsScreen::resetFilters()
{
    // A default selection replaces the whole struct, so the custom dates, the point and the
    // profile go together with the preset, and a filter added to the struct later is reset here
    // too.
    m_selection = {};
    refreshNow();
}

void AccountingReportsScreen::refresh()
{
    clearContent();
    // The books are swapped on a change of workspace: the workflow follows them.
    if (m_workflow->books() != controllerHandle())
        m_workflow = makeWorkflow();
    const AccountingController &books = controller();
    // Kept in a member because openPdfReport() needs it after this method has returned. The local
    // references below point into it, so it must not be assigned again before the end of the
    // refresh.
    m_view = m_workflow->build(m_selection, QDate::currentDate(), vipInvoices());
    const AccountingReportView &view = m_view;
    const AccountingReportRange &range = view.range;

    // Hero: the period's badge beside the texts on a wide window, under them on a narrow one.
    auto *note =
        new AppLabel(range.isOpen() ? QStringLiteral("كل الفترات يعرض الحالة المصححة الحالية لجميع العمليات.")
                                    : QStringLiteral("التصحيحات والعكس تُحتسب كما كانت حتى نهاية الفترة؛ أي تصحيح لاحق "
                                                     "لا يعيد كتابة التقرير التاريخي."),
                     TextStyle::BodySmall, TextTone::Fixed);
    // Goes with TextTone::Fixed above: the colour is set by hand, white at 200 of 255 opacity, or
    // about 78 percent.
    note->setFixedColor(QColor(255, 255, 255, 200));
    note->setWordWrap(true);
    auto *badge =
        new StatusBadge(periodText(view.days, view.periodLabel), AppStatusTone::info, QStringLiteral("date_range"));
    badge->setObjectName(QStringLiteral("periodBadge"));
    // On the hero's violet a tinted badge cannot be read: white on a veil of white.
    badge->setOnColour(true);
    AppCard *hero = accountingHeroCard(
        QStringLiteral("analytics"), QStringLiteral("تقارير من الـLedger الفعلي 📈"),
        QStringLiteral(
            "حركة الفترة تعتمد على تاريخ توزيع الكرت ووقت البيع المؤكد. المخزون الحالي يظهر منفصلًا حتى لا تختلط "
            "حركة الفترة مع الرصيد الموجود الآن."),
        nullptr, {note}, badge);
    content()->addWidget(hero);

    // Filters.
    auto *filtersCard = new AppCard;
    filtersCard->setObjectName(QStringLiteral("reportFilters"));
    // Filters change the view as they are chosen.
    FieldEdits::setTakesEffectAtOnce(filtersCard);
    filtersCard->body()->addWidget(new SectionHeader(
        QStringLiteral("فلاتر التقرير"), QStringLiteral("الفترة ونقطة البيع والباقة"), QStringLiteral("🔎")));
    auto *chips = new QWidget(filtersCard);
    chips->setStyleSheet(accountingChipStyle());
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    // Preset::custom is left out on purpose of this row: it needs dates, so it gets a chip of its
    // own after the loop.
    const QList<std::pair<Preset, QString>> presets = {{Preset::today, QStringLiteral("اليوم")},
                                                       {Preset::last7Days, QStringLiteral("7 أيام")},
                                                       {Preset::last30Days, QStringLiteral("30 يوم")},
                                                       {Preset::all, QStringLiteral("الكل")}};
    for (const auto &[value, text] : presets) {
        auto *chip = new QPushButton(text, chips);
        // The name carries the numeric value of the preset, so reordering the Preset enum renames
        // these chips for whatever looks them up or styles them by name.
        chip->setObjectName(QStringLiteral("periodChip%1").arg(int(value)));
        chip->setCheckable(true);
        // Qt toggles a checkable button by itself on a click. The true state comes from
        // m_selection, which the refresh after the click applies to fresh chips; clicking the
        // active chip therefore leaves it checked.
        chip->setChecked(m_selection.preset == value);
        chip->setProperty("chip", true);
        connect(chip, &QPushButton::clicked, this, [this, value] { setPreset(value); });
        chipFlow->addWidget(chip);
    }
    auto *customChip = new QPushButton(
        m_selection.custom
            ? periodText(AccountingReportsWorkflow::periodDays(Preset::custom, {}, m_selection.custom), QString())
            : QStringLiteral("فترة مخصصة"),
        chips);
    customChip->setObjectName(QStringLiteral("periodChipCustom"));
    customChip->setCheckable(true);
    customChip->setChecked(m_selection.preset == Preset::custom);
    customChip->setIcon(materialIcon(QStringLiteral("calendar_month"), AppTheme::current().mainText, 16));
    connect(customChip, &QPushButton::clicked, this, [this] {
        // One range dialog at a time: a second click while it is open starts nothing.
        if (findChild<QDialog *>(QStringLiteral("customRangeDialog"), Qt::FindDirectChildrenOnly))
            return;
        auto *dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("customRangeDialog"));
        dialog->setWindowTitle(QStringLiteral("فترة مخصصة"));
        auto *form = new QFormLayout(dialog);
        const QDate today = QDate::currentDate();
        // Without stored dates the dialog offers the last 30 days counting both ends: on 30 June,
        // 29 days back is 1 June.
        auto *from = new QDateEdit(m_selection.custom ? m_selection.custom->first : today.addDays(-29));
        auto *to = new QDateEdit(m_selection.custom ? m_selection.custom->second : today);
        for (QDateEdit *edit : {from, to}) {
            edit->setCalendarPopup(true);
            // Qt moves a date outside these limits to the nearest one. The upper limit runs to the
            // end of the second year ahead: in 2030 it is 31 December 2032.
            edit->setDateRange(QDate(2020, 1, 1), QDate(today.year() + 2, 12, 31));
        }
        form->addRow(QStringLiteral("من"), from);
        form->addRow(QStringLiteral("إلى"), to);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // The two edits were given to the form, which makes them children of the dialog, so the
        // coroutine can still read them after the dialog has closed, until it is deleted.
        runDetached(askCustomRange(dialog, from, to));
    });
    chipFlow->addWidget(customChip);
    filtersCard->body()->addWidget(chips);
    // The direction is chosen once per refresh from the width at that moment: at 700 the two
    // combos stand side by side, at 699 one above the other.
    auto *combos = new QBoxLayout(contentWidth() >= 700 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    auto *pointBox = new QComboBox;
    pointBox->setObjectName(QStringLiteral("pointFilter"));
    // An empty string as item data stands for no filter. The handler below turns it back into
    // nullopt, so a real point must not have an empty id.
    pointBox->addItem(QStringLiteral("كل نقاط البيع"), QString());
    for (const SalesPoint &point : books.salesPoints())
        pointBox->addItem(displayText(point.name), point.id);
    // findData() gives -1 for an id that is not in the list, and max() turns that into row 0, the
    // entry for all points. This concerns the shown row alone; m_selection is not changed here.
    pointBox->setCurrentIndex(std::max(0, pointBox->findData(m_selection.salesPointId.value_or(QString()))));
    // activated() is sent for a choice by the user and not for setCurrentIndex(), so selecting the
    // current row above cannot start another refresh.
    connect(pointBox, &QComboBox::activated, this, [this, pointBox] {
        const QString id = pointBox->currentData().toString();
        // The refresh clears the content this combo stands in, so it waits for the next turn of
        // the event loop, when the combo has finished handling its signal. The id is read
        // beforehand, as the combo may be gone by then.
        QTimer::singleShot(0, this, [this, id] { setPointFilter(id.isEmpty() ? std::nullopt : std::optional(id)); });
    });
    auto *profileBox = new QComboBox;
    profileBox->setObjectName(QStringLiteral("profileFilter"));
    profileBox->addItem(QStringLiteral("كل الباقات"), QString());
    // These names come from the view just built, which is why the filters are made after it. The
    // display form is only the label; the raw name is kept as data and is what the filter
    // receives.
    for (const QString &name : view.profiles)
        profileBox->addItem(displayText(name), name);
    profileBox->setCurrentIndex(std::max(0, profileBox->findData(m_selection.profile.value_or(QString()))));
    connect(profileBox, &QComboBox::activated, this, [this, profileBox] {
        const QString name = profileBox->currentData().toString();
        QTimer::singleShot(0, this,
                           [this, name] { setProfileFilter(name.isEmpty() ? std::nullopt : std::optional(name)); });
    });
    for (QComboBox *box : {pointBox, profileBox})
        box->setMinimumHeight(40);
    combos->addWidget(pointBox, 1);
    combos->addWidget(profileBox, 1);
    filtersCard->body()->addLayout(combos);
    auto *reset = new QPushButton(QStringLiteral("إعادة ضبط الفلاتر"));
    reset->setObjectName(QStringLiteral("resetReportFilters"));
    reset->setIcon(materialIcon(QStringLiteral("restart_alt"), AppTheme::current().mainText, 16));
    // Put off to the next turn of the event loop like the combos, since the reset clears the card
    // that holds this button.
    connect(reset, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { resetFilters(); }); });
    filtersCard->body()->addWidget(reset, 0, Qt::AlignTrailing);
    content()->addWidget(filtersCard);

    // Set before the early returns below, so the button is also right when the page shows just a
    // loading card, an error or the empty state.
    m_pdf->setEnabled(!books.loading() && !view.empty);
    // A disabled button says why when the pointer rests on it.
    m_pdf->setToolTip(view.empty && !books.loading() ? QStringLiteral("لا توجد بيانات في التقرير لتصديرها إلى PDF")
                                                     : QStringLiteral("معاينة وطباعة التقرير"));
    // The order of these three checks decides what shows when several hold: books that are loading
    // and still empty give the loading card, not the empty state, and a load error wins over an
    // empty view. Each case returns early with the filters still in place, and the stretch keeps
    // the cards at the top.
    if (books.loading()) {
        content()->addWidget(accountingLoadingCard());
        content()->addStretch(1);
        return;
    }
    if (const auto error = books.loadError()) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("reportError"));
        card->setAccent(accountingDangerColor());
        auto *text = new AppLabel(withoutFailurePrefix(*error), TextStyle::Body, TextTone::Main, card);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        card->body()->addWidget(text);
        auto *retry = new QPushButton(QStringLiteral("إعادة المحاولة"));
        retry->setProperty("variant", QStringLiteral("filled"));
        // Asks for the controller at the time of the click instead of capturing the one used for
        // this refresh, so the retry goes to the books then in use.
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(controller().reload()); });
        card->body()->addWidget(retry, 0, Qt::AlignCenter);
        content()->addWidget(card);
        content()->addStretch(1);
        return;
    }
    if (view.empty) {
        content()->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد بيانات للتقارير بعد"),
            QStringLiteral("أنشئ نقطة بيع واربط دفعات الكروت بها، وبعدها سيظهر تقرير الحركة والمخزون هنا."),
            QStringLiteral("📊"), QStringLiteral("analytics")));
        content()->addStretch(1);
        return;
    }

    // The summary sections, from the figures worked out above.
    content()->addWidget(AccountingReportSections::currencySummary(
        AccountingReportPanels::incomeByCurrency(view.report.currencySummaries, view.corrections, view.expenses,
                                                 view.vipInvoices),
        view.report.includesSettlements));
    content()->addWidget(AccountingReportSections::networkExpenses(view.expenses));
    // Two conditions guard this section: without any correction the summaries are not worked out
    // at all, and even with some the builder may return a null widget, which must not reach the
    // layout.
    if (!view.corrections.paymentCorrections.isEmpty() || !view.corrections.settlementCorrections.isEmpty())
        if (QWidget *section = AccountingReportSections::financialCorrections(
                AccountingReportPanels::financialCorrections(view.corrections)))
            content()->addWidget(section);
    // This builder too returns null when there is nothing to show, so its result is tested before
    // it is added.
    if (QWidget *section = AccountingReportSections::visualAnalytics(
            AccountingReportPanels::visualCards(view.report, view.corrections), view.report.includesSettlements))
        content()->addWidget(section);
    content()->addWidget(AccountingReportSections::pointReport(view.report.pointRows));
    content()->addWidget(AccountingReportSections::profileReport(view.report.profileRows));

    // The audit ledgers.
    const AccountingRouterAccess router = routerAccess();
    AccountingReportLedgers::Sales sales;
    sales.sales = view.corrections.sales;
    sales.pointNames = view.pointNames;
    sales.settledSaleIds = view.settledSaleIds;
    sales.reversalFor = [&books](const QString &id) { return books.reversalForVoucherSale(id); };
    sales.rearmFor = [&books](const QString &id) { return books.rearmForVoucherSale(id); };
    sales.busy = books.busy();
    sales.clientActive = bool(router.client);
    sales.activeRouterId = router.routerId;
    // The ledger is a part of this page: its buttons go with it.
    sales.reverse = [this](const VoucherSale &sale) { runDetached(reverseVoucherSale(sale)); };
    sales.restore = [this](const VoucherSale &sale) { runDetached(restoreVoucherInventory(sale)); };
    sales.width = contentWidth();
    content()->addWidget(AccountingReportLedgers::salesLedger(sales));
    // The braces fill the ledger's input by position, so this order has to match the order in
    // which its fields are declared.
    content()->addWidget(AccountingReportLedgers::settlementLedger(
        {view.report.settlements, view.report.settlementBalances, view.pointNames, view.report.includesSettlements,
         view.corrections, contentWidth()}));
    content()->addStretch(1);
}

QCoro::Task<void> AccountingReportsScreen::askCustomRange(QDialog *dialog, QDateEdit *first, QDateEdit *last)
{
    // The dialog is this page's child: it is there as long as the page.
    const int result = co_await m_scope.step([dialog] { return runDialog(dialog); });
    // Both dates are taken before the dialog is handed to deleteLater(), because the edits are its
    // children and go with it.
    const QDate start = first->date();
    const QDate end = last->date();
    // Renamed at once, so the next click may open a new one.
    dialog->setObjectName(QString());
    dialog->deleteLater();
    if (result == QDialog::Accepted)
        setCustomRange(start, end);
    else
        refreshNow();
}

void AccountingReportsScreen::openPdfReport()
{
    // Without a navigator around this page the click does nothing. The preview gets the view of
    // the last refresh, so its figures match the ones on screen, and the file name comes from that
    // view too.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new AccountingPdfPreviewScreen(
            container(), QStringLiteral("معاينة التقرير المالي"), AccountingReportsWorkflow::pdfFileName(m_view),
            AccountingReportsWorkflow::pdfBuilder(m_view, container().read(clockProvider))));
}

QCoro::Task<void> AccountingReportsScreen::reverseVoucherSale(VoucherSale sale)
{
    // The local copy keeps this workflow, and the books it was made for, through both waits. The
    // reversal then goes to the books the sale was listed from, even if refresh() has put another
    // workflow into m_workflow. The sale is a by-value parameter for the same reason: it must
    // outlast the ledger's reference.
    const std::shared_ptr<AccountingReportsWorkflow> workflow = m_workflow;
    if (workflow->busy())
        co_return;
    const auto request = co_await m_scope.step(
        [&] { return showVoucherSaleReversalSheet(this, sale, workflow->pointName(sale.salesPointId)); });
    // A dismissed sheet gives no request. A page hidden while the sheet was open also ends here,
    // before anything is written.
    if (!request || !isVisible())
        co_return;
    // The write holds the books: it goes through also when the page goes meanwhile.
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return workflow->reverseVoucherSale(sale, request->reason); });
    // The write has finished by now; visibility decides only whether its outcome is shown, not
    // whether it takes place.
    if (isVisible())
        Toast::outcome(this, outcome);
}

QCoro::Task<void> AccountingReportsScreen::restoreVoucherInventory(VoucherSale sale)
{
    const std::shared_ptr<AccountingReportsWorkflow> workflow = m_workflow;
    // The plan is worked out before the user is asked, and a plan with a notice ends here with
    // that notice as a failure. One without a notice must carry a reversal, since the sheet below
    // dereferences it.
    AccountingRestorePlan plan = workflow->planRestore(sale);
    if (plan.notice) {
        Toast::outcome(this, WorkflowOutcome::failed(*plan.notice));
        co_return;
    }
    // Copied out of the plan for the sheet, in the order generation, router, service. The plan
    // itself stays whole until it is moved into the write.
    const VoucherInventoryRestoreSheet::Labels labels{plan.generationLabel, plan.routerLabel, plan.serviceLabel};
    const std::optional<bool> consent = co_await m_scope.step([&] {
        return showVoucherInventoryRestoreSheet(this, sale, *plan.reversal, labels,
                                                workflow->pointName(sale.salesPointId));
    });
    // The answer has three forms: no value, false and true. The first two both stop here, so the
    // restore needs an explicit true as well as a visible page.
    if (!consent || !*consent || !isVisible())
        co_return;
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return workflow->restoreVoucherInventory(std::move(plan), sale); });
    if (isVisible())
        Toast::outcome(this, outcome);
}

std::shared_ptr<AccountingReportsWorkflow> AccountingReportsScreen::makeWorkflow()
{
    // The router access is passed as a function, so the workflow can ask for the state of the
    // moment instead of keeping one from its creation. It captures the container and not this
    // page, because a running operation may hold the workflow longer than the page lives; the
    // container has to outlive both.
    return std::make_shared<AccountingReportsWorkflow>(
        controllerHandle(), [&container = container()] { return routerAccessOf(container); });
}

AccountingRouterAccess AccountingReportsScreen::routerAccess() const
{
    return routerAccessOf(container());
}

AccountingRouterAccess AccountingReportsScreen::routerAccessOf(ProviderContainer &container)
{
    const auto app = container.read(appControllerProvider);
    // Without an app controller the default access is returned, which callers must be ready for;
    // the sales ledger, for one, is told whether there is a client.
    if (!app)
        return {};
    return {app->client(), app->activeRouterId(), app->activeRouterName(), app->profile()};
}

AccountingReportsRouteScreen::AccountingReportsRouteScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_reports(new AccountingReportsScreen(container, this))
    , m_add(new QPushButton(QStringLiteral("إضافة مصروف"), this))
{
    setObjectName(QStringLiteral("AccountingReportsRouteScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The report alone goes into the layout. The add button is a child of this outer screen and is
    // placed by the dock over the report's scroll area, so it is not part of the content that
    // refresh() clears.
    column->addWidget(m_reports);
    m_add->setObjectName(QStringLiteral("addExpense"));
    m_add->setProperty("variant", QStringLiteral("filled"));
    m_add->setMinimumSize(160, 48);
    m_add->setIcon(materialIcon(QStringLiteral("receipt_long"), AppTheme::current().onPrimaryText, 18));
    (new FloatingActionDock(this, m_reports->scrollArea()))->addButton(m_add);
    connect(m_add, &QPushButton::clicked, this, [this] { runDetached(createExpense()); });
    const auto follow = [this] { m_add->setEnabled(!m_reports->controller().busy()); };
    connect(&m_reports->controller(), &AccountingController::changed, this, follow);
    // The signal tells of later changes only, so the first state is set by hand.
    follow();
}

QCoro::Task<void> AccountingReportsRouteScreen::createExpense()
{
    const std::optional<NetworkExpenseInput> input =
        co_await m_scope.step([this] { return showNetworkExpenseSheet(this); });
    // Cancelling the sheet gives no input, and a screen hidden in the meantime starts no write.
    if (!input || !isVisible())
        co_return;
    // Taken after the sheet has closed, so the expense goes to the workflow the report holds at
    // that point. The reversal and the restore take theirs before asking, as they concern a sale
    // already listed.
    const std::shared_ptr<AccountingReportsWorkflow> workflow = m_reports->workflow();
    const WorkflowOutcome outcome = co_await m_scope.step([&] { return workflow->createNetworkExpense(*input); });
    if (isVisible())
        Toast::outcome(this, outcome);
}

} // namespace corvane
