#include "features/accounting/ui/accounting_reports_screen.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/widgets/ui/app_card.h"
#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/empty_state_widget.h"
#include "core/presentation/widgets/ui/section_header.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_report_panels.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "features/accounting/ui/accounting_report_ledgers.h"
#include "features/accounting/ui/accounting_report_sections.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "widgets/ui/page_navigator.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/network_expense_sheet.h"
#include "features/accounting/ui/voucher_inventory_restore_sheet.h"
#include "features/accounting/ui/voucher_sale_reversal_sheet.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString dayText(const QDate &day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

std::pair<QString, AccountingReportRange>
AccountingReportsScreen::rangeFor(Preset preset, const QDate &today, std::optional<std::pair<QDate, QDate>> custom)
{
    QDate first = today;
    QDate last = today;
    switch (preset) {
    case Preset::all: return {QStringLiteral("كل الفترات"), AccountingReportRange::open()};
    case Preset::today: break;
    // Calendar days, not multiples of 24 hours: a clock change inside the
    // period moves neither its first day nor its last.
    case Preset::last7Days: first = today.addDays(-6); break;
    case Preset::last30Days: first = today.addDays(-29); break;
    case Preset::custom:
        if (custom) {
            first = custom->first;
            last = custom->second;
        } else {
            first = today.addDays(-29);
        }
        break;
    }
    return {dayText(first) + QStringLiteral(" → ") + dayText(last), AccountingReportRange::localDays(first, last)};
}

QString AccountingReportsScreen::voucherActionNotice(const QString &code, const QString &text)
{
    if (code == QLatin1String("sale-in-active-settlement"))
        return QStringLiteral(
            "هذه العملية موجودة داخل تسوية فعالة. اعكس التسوية من كشف حساب نقطة البيع أولًا ثم أعد محاولة "
            "عكس البيع.");
    if (code == QLatin1String("sale-changed"))
        return QStringLiteral("تغيرت بيانات عملية البيع أثناء التنفيذ. حدّث الشاشة ثم أعد المحاولة.");
    const QString clean = text.trimmed();
    return clean.isEmpty() ? QStringLiteral("تعذر عكس بيع الكرت.") : QStringLiteral("تعذر عكس بيع الكرت: ") + clean;
}

QString AccountingReportsScreen::voucherRestoreNotice(const QString &code, const QString &text)
{
    const QString ending = QStringLiteral(". لم تتم إعادة الكرت للمخزون.");
    static const QList<std::pair<QString, QString>> evidence = {
        {QStringLiteral("session-active"), QStringLiteral("هناك جلسة Corvane نشطة لهذا الكرت")},
        {QStringLiteral("v7-assignment-active"), QStringLiteral("يوجد User Profile نشط للكرت في RouterOS v7")},
        {QStringLiteral("v7-assignment-used-unknown-time"),
         QStringLiteral("يوجد User Profile مستخدم في RouterOS v7 بدون وقت موثوق")},
        {QStringLiteral("v7-assignment-used-after-reversal"),
         QStringLiteral("يوجد User Profile استخدم بعد وقت عكس البيع في RouterOS v7")},
        {QStringLiteral("v6-user-active"), QStringLiteral("مستخدم Corvane v6 ما زال نشطًا")},
        {QStringLiteral("v6-user-uptime"), QStringLiteral("عداد uptime-used في Corvane v6 ما زال موجبًا")},
        {QStringLiteral("v6-user-last-seen-unknown-time"),
         QStringLiteral("قيمة last-seen في Corvane v6 غير قابلة للتحقق بأمان")},
        {QStringLiteral("v6-user-last-seen-after-reversal"),
         QStringLiteral("قيمة last-seen في Corvane v6 أحدث من وقت عكس البيع")},
    };
    if (code.startsWith(QLatin1String("voucher-in-use:"))) {
        const QString source = code.mid(int(qstrlen("voucher-in-use:")));
        for (const auto &[key, phrase] : evidence)
            if (source == key)
                return phrase + ending;
    }
    if (code == QLatin1String("sale-other-router"))
        return QStringLiteral("عملية البيع مرتبطة براوتر آخر. لم تتم إعادة الكرت للمخزون.");
    if (code == QLatin1String("sale-not-reversed"))
        return QStringLiteral("يجب عكس عملية البيع أولًا قبل إعادة الكرت للمخزون.");
    if (code == QLatin1String("voucher-not-sold"))
        return QStringLiteral("حالة الكرت الحالية لا تسمح بإعادته إلى المخزون. حدّث البيانات وتحقق من دورة البيع.");
    const QString clean = text.trimmed();
    return clean.isEmpty() ? QStringLiteral("تعذر التحقق من RouterOS، لذلك لم تتم إعادة الكرت للمخزون.")
                           : QStringLiteral("تعذر إكمال تحقق RouterOS: ") + clean + ending;
}

AccountingReportsScreen::AccountingReportsScreen(ProviderContainer &container, QWidget *parent)
    : AccountingScreen(container, parent)
{
    setObjectName(QStringLiteral("AccountingReportsScreen"));
    watchVipInvoices();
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

QString AccountingReportsScreen::pointName(const QString &id) const
{
    for (const SalesPoint &point : controller().salesPoints())
        if (point.id == id)
            return point.name;
    return QStringLiteral("نقطة بيع غير موجودة");
}

void AccountingReportsScreen::setPreset(Preset preset)
{
    m_preset = preset;
    if (preset != Preset::custom)
        m_custom.reset();
    refreshNow();
}

void AccountingReportsScreen::setCustomRange(const QDate &first, const QDate &last)
{
    m_preset = Preset::custom;
    m_custom = std::pair{std::min(first, last), std::max(first, last)};
    refreshNow();
}

void AccountingReportsScreen::setPointFilter(const std::optional<QString> &salesPointId)
{
    m_point = salesPointId;
    m_profile.reset();
    refreshNow();
}

void AccountingReportsScreen::setProfileFilter(const std::optional<QString> &profile)
{
    m_profile = profile;
    refreshNow();
}

void AccountingReportsScreen::resetFilters()
{
    m_preset = Preset::last30Days;
    m_custom.reset();
    m_point.reset();
    m_profile.reset();
    refreshNow();
}

void AccountingReportsScreen::refresh()
{
    clearContent();
    AccountingController &books = controller();
    const auto [label, range] = rangeFor(m_preset, QDate::currentDate(), m_custom);
    const AccountingReportFilters filters(range, m_point, m_profile);
    const AccountingReportResult report = AccountingReportsCalculator::build(
        {filters, books.salesPoints(), books.voucherStock(), books.voucherSales(), books.voucherSaleReversals(),
         books.settlements(), books.settlementReversals(), books.payments(), books.paymentReversals()});
    const AccountingCorrectionAnalyticsResult corrections = AccountingCorrectionAnalyticsCalculator::build(
        {filters, books.voucherSaleReversals(), books.voucherSales(), books.voucherStockRearms(), books.payments(),
         books.paymentReversals(), books.settlements(), books.settlementReversals()});
    QList<NetworkExpense> expenses;
    for (const NetworkExpense &expense : books.networkExpenses())
        if (range.contains(expense.expenseDate))
            expenses.append(expense);
    const QList<VipInvoiceFigures> invoices = AccountingReportPanels::periodInvoices(vipInvoices(), range);
    const bool nothing = books.salesPoints().isEmpty() && expenses.isEmpty() && invoices.isEmpty();

    // What the PDF button prints: the figures of this very refresh.
    m_pdfInput.report = report;
    m_pdfInput.corrections = corrections;
    m_pdfInput.expenses = expenses;
    m_pdfInput.filteredSales = corrections.sales;
    m_pdfInput.vipInvoices = invoices;
    m_pdfInput.pointNames.clear();
    for (const SalesPoint &point : books.salesPoints())
        m_pdfInput.pointNames.insert(point.id, point.name);
    const QString pointKey = m_point.value_or(QString()).trimmed();
    m_pdfInput.pointLabel =
        pointKey.isEmpty() ? QStringLiteral("كل نقاط البيع") : m_pdfInput.pointNames.value(pointKey, pointKey);
    const QString profileKey = m_profile.value_or(QString()).trimmed();
    m_pdfInput.profileLabel = profileKey.isEmpty() ? QStringLiteral("كل الباقات") : profileKey;
    m_pdfInput.rangeLabel = label;

    // Hero.
    AppCard *hero = accountingHeroCard(
        QStringLiteral("analytics"), QStringLiteral("تقارير من الـLedger الفعلي 📈"),
        QStringLiteral(
            "حركة الفترة تعتمد على تاريخ توزيع الكرت ووقت البيع المؤكد. المخزون الحالي يظهر منفصلًا حتى لا تختلط "
            "حركة الفترة مع الرصيد الموجود الآن."));
    auto *note =
        new AppLabel(range.isOpen() ? QStringLiteral("كل الفترات يعرض الحالة المصححة الحالية لجميع العمليات.")
                                    : QStringLiteral("التصحيحات والعكس تُحتسب كما كانت حتى نهاية الفترة؛ أي تصحيح لاحق "
                                                     "لا يعيد كتابة التقرير التاريخي."),
                     TextStyle::BodySmall, TextTone::Fixed, hero);
    note->setFixedColor(QColor(255, 255, 255, 200));
    note->setWordWrap(true);
    hero->body()->addWidget(note);
    auto *badge = new QLabel(leftToRightRun(label));
    badge->setObjectName(QStringLiteral("periodBadge"));
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,46); border-radius: 11px;"
                                        " padding: 4px 12px; font-weight: bold; }"));
    hero->body()->addWidget(badge, 0, Qt::AlignLeading);
    content()->addWidget(hero);

    // Filters.
    auto *filtersCard = new AppCard;
    filtersCard->setObjectName(QStringLiteral("reportFilters"));
    filtersCard->body()->addWidget(new SectionHeader(
        QStringLiteral("فلاتر التقرير"), QStringLiteral("الفترة ونقطة البيع والباقة"), QStringLiteral("🔎")));
    auto *chips = new QWidget(filtersCard);
    chips->setStyleSheet(accountingChipStyle());
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    const QList<std::pair<Preset, QString>> presets = {{Preset::today, QStringLiteral("اليوم")},
                                                       {Preset::last7Days, QStringLiteral("7 أيام")},
                                                       {Preset::last30Days, QStringLiteral("30 يوم")},
                                                       {Preset::all, QStringLiteral("الكل")}};
    for (const auto &[value, text] : presets) {
        auto *chip = new QPushButton(text, chips);
        chip->setObjectName(QStringLiteral("periodChip%1").arg(int(value)));
        chip->setCheckable(true);
        chip->setChecked(m_preset == value);
        chip->setProperty("chip", true);
        connect(chip, &QPushButton::clicked, this, [this, value] { setPreset(value); });
        chipFlow->addWidget(chip);
    }
    auto *customChip =
        new QPushButton(m_custom ? dayText(m_custom->first) + QStringLiteral(" → ") + dayText(m_custom->second)
                                 : QStringLiteral("فترة مخصصة"),
                        chips);
    customChip->setObjectName(QStringLiteral("periodChipCustom"));
    customChip->setCheckable(true);
    customChip->setChecked(m_preset == Preset::custom);
    customChip->setIcon(materialIcon(QStringLiteral("calendar_month"), AppTheme::current().mainText, 16));
    connect(customChip, &QPushButton::clicked, this, [this] {
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("فترة مخصصة"));
        auto *form = new QFormLayout(&dialog);
        const QDate today = QDate::currentDate();
        auto *from = new QDateEdit(m_custom ? m_custom->first : today.addDays(-29));
        auto *to = new QDateEdit(m_custom ? m_custom->second : today);
        for (QDateEdit *edit : {from, to}) {
            edit->setCalendarPopup(true);
            edit->setDateRange(QDate(2020, 1, 1), QDate(today.year() + 2, 12, 31));
        }
        form->addRow(QStringLiteral("من"), from);
        form->addRow(QStringLiteral("إلى"), to);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() == QDialog::Accepted)
            setCustomRange(from->date(), to->date());
        else
            refreshNow();
    });
    chipFlow->addWidget(customChip);
    filtersCard->body()->addWidget(chips);
    auto *combos = new QBoxLayout(contentWidth() >= 700 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    auto *pointBox = new QComboBox;
    pointBox->setObjectName(QStringLiteral("pointFilter"));
    pointBox->addItem(QStringLiteral("كل نقاط البيع"), QString());
    for (const SalesPoint &point : books.salesPoints())
        pointBox->addItem(point.name, point.id);
    pointBox->setCurrentIndex(std::max(0, pointBox->findData(m_point.value_or(QString()))));
    connect(pointBox, &QComboBox::activated, this, [this, pointBox] {
        const QString id = pointBox->currentData().toString();
        QTimer::singleShot(0, this, [this, id] { setPointFilter(id.isEmpty() ? std::nullopt : std::optional(id)); });
    });
    auto *profileBox = new QComboBox;
    profileBox->setObjectName(QStringLiteral("profileFilter"));
    profileBox->addItem(QStringLiteral("كل الباقات"), QString());
    // The distinct names first (a few among many records), trimmed once each.
    // Records come in runs of one profile: a name equal to the one before is not looked up again.
    QSet<QString> raw;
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
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !profiles.contains(trimmed))
            profiles.append(trimmed);
    }
    std::sort(profiles.begin(), profiles.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    for (const QString &name : std::as_const(profiles))
        profileBox->addItem(leftToRightRun(name), name);
    profileBox->setCurrentIndex(std::max(0, profileBox->findData(m_profile.value_or(QString()))));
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
    connect(reset, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { resetFilters(); }); });
    filtersCard->body()->addWidget(reset, 0, Qt::AlignTrailing);
    content()->addWidget(filtersCard);

    m_pdf->setEnabled(!books.loading() && !nothing);
    if (books.loading()) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("loadingCard"));
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(240);
        card->body()->addWidget(bar, 0, Qt::AlignCenter);
        content()->addWidget(card);
        content()->addStretch(1);
        return;
    }
    if (const auto &error = books.error()) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("reportError"));
        card->setAccent(accountingDangerColor());
        auto *text = new AppLabel(*error, TextStyle::Body, TextTone::Main, card);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        card->body()->addWidget(text);
        auto *retry = new QPushButton(QStringLiteral("إعادة المحاولة"));
        retry->setProperty("variant", QStringLiteral("filled"));
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(controller().reload()); });
        card->body()->addWidget(retry, 0, Qt::AlignCenter);
        content()->addWidget(card);
        content()->addStretch(1);
        return;
    }
    if (nothing) {
        content()->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد بيانات للتقارير بعد"),
            QStringLiteral("أنشئ نقطة بيع واربط دفعات الكروت بها، وبعدها سيظهر تقرير الحركة والمخزون هنا."),
            QStringLiteral("📊"), QStringLiteral("analytics")));
        content()->addStretch(1);
        return;
    }

    // The summary sections, from the figures worked out above.
    content()->addWidget(AccountingReportSections::currencySummary(
        AccountingReportPanels::incomeByCurrency(report.currencySummaries, corrections, expenses, invoices),
        report.includesSettlements));
    content()->addWidget(AccountingReportSections::networkExpenses(expenses));
    if (!corrections.paymentCorrections.isEmpty() || !corrections.settlementCorrections.isEmpty())
        if (QWidget *section = AccountingReportSections::financialCorrections(
                AccountingReportPanels::financialCorrections(corrections)))
            content()->addWidget(section);
    if (QWidget *section = AccountingReportSections::visualAnalytics(
            AccountingReportPanels::visualCards(report, corrections), report.includesSettlements))
        content()->addWidget(section);
    content()->addWidget(AccountingReportSections::pointReport(report.pointRows));
    content()->addWidget(AccountingReportSections::profileReport(report.profileRows));

    // The audit ledgers.
    const auto app = container().read(appControllerProvider);
    AccountingReportLedgers::Sales sales;
    sales.sales = corrections.sales;
    sales.pointNames = m_pdfInput.pointNames;
    for (const SalesPointSettlement &settlement : books.settlements())
        if (!books.isSalesPointSettlementReversed(settlement.id))
            for (const QString &id : settlement.saleIds)
                sales.settledSaleIds.insert(id);
    sales.reversalFor = [&books](const QString &id) { return books.reversalForVoucherSale(id); };
    sales.rearmFor = [&books](const QString &id) { return books.rearmForVoucherSale(id); };
    sales.busy = books.busy();
    sales.clientActive = app && app->client();
    sales.activeRouterId = app ? app->activeRouterId() : std::nullopt;
    QPointer<AccountingReportsScreen> self(this);
    sales.reverse = [self](const VoucherSale &sale) {
        if (self)
            runDetached(self->reverseVoucherSale(sale));
    };
    sales.restore = [self](const VoucherSale &sale) {
        if (self)
            runDetached(self->restoreVoucherInventory(sale));
    };
    sales.width = contentWidth();
    content()->addWidget(AccountingReportLedgers::salesLedger(sales));
    content()->addWidget(
        AccountingReportLedgers::settlementLedger({report.settlements, report.settlementBalances, m_pdfInput.pointNames,
                                                   report.includesSettlements, corrections, contentWidth()}));
    content()->addStretch(1);
}

void AccountingReportsScreen::openPdfReport()
{
    const FinancialReportPdfInput input = m_pdfInput;
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new AccountingPdfPreviewScreen(
            container(), QStringLiteral("معاينة التقرير المالي"),
            FinancialReportPdf::fileName(input.rangeLabel, Timestamp::nowLocal()),
            [input]() -> QCoro::Task<QByteArray> { co_return FinancialReportPdf::build(input); }));
}

QCoro::Task<void> AccountingReportsScreen::reverseVoucherSale(VoucherSale sale)
{
    const auto books = controllerHandle();
    if (books->busy())
        co_return;
    QPointer<AccountingReportsScreen> self(this);
    auto asking = showVoucherSaleReversalSheet(this, sale, pointName(sale.salesPointId));
    const auto request = co_await std::move(asking);
    if (!request || !self || !self->isVisible())
        co_return;
    auto reversing = books->reverseVoucherSale(request->reason, sale);
    const auto reversal = co_await std::move(reversing);
    if (!self || !self->isVisible())
        co_return;
    message(reversal ? QStringLiteral("تم عكس بيع الكرت ماليًا. بقي سجل البيع محفوظًا ويمكن الآن فحص RouterOS قبل إعادة "
                                      "الكرت للمخزون.")
                     : voucherActionNotice(books->errorCode(), books->error().value_or(QString())));
}

QCoro::Task<void> AccountingReportsScreen::restoreVoucherInventory(VoucherSale sale)
{
    const auto books = controllerHandle();
    if (books->busy())
        co_return;
    const auto reversal = books->reversalForVoucherSale(sale.id);
    if (!reversal) {
        message(QStringLiteral("اعكس عملية البيع أولًا قبل محاولة إعادة الكرت للمخزون."));
        co_return;
    }
    if (books->rearmForVoucherSale(sale.id)) {
        message(QStringLiteral("تمت إعادة هذا الكرت للمخزون مسبقًا."));
        co_return;
    }
    const auto app = container().read(appControllerProvider);
    const std::shared_ptr<RouterOsClient> client = app ? app->client() : nullptr;
    if (!client) {
        message(QStringLiteral("لا يوجد اتصال نشط بالراوتر. اتصل بالراوتر المرتبط بالكرت ثم أعد المحاولة."));
        co_return;
    }
    const QString active = app->activeRouterId() ? app->activeRouterId()->trimmed() : QString();
    if (active.isEmpty() || active != sale.routerId.trimmed()) {
        message(QStringLiteral(
            "الراوتر النشط لا يطابق الراوتر الذي خرج منه هذا الكرت. افتح الراوتر الصحيح قبل إعادة المخزون."));
        co_return;
    }
    VoucherInventoryRestoreSheet::Labels labels;
    labels.generation = app->profile() && app->profile()->generation() == RouterOsGeneration::v6
                            ? QStringLiteral("RouterOS v6")
                            : QStringLiteral("RouterOS v7");
    labels.router = app->activeRouterName() && !app->activeRouterName()->trimmed().isEmpty()
                        ? app->activeRouterName()->trimmed()
                    : app->profile() ? app->profile()->host()
                                     : sale.routerId;
    labels.service = app->profile() ? app->profile()->serviceName() : QStringLiteral("RouterOS");
    QPointer<AccountingReportsScreen> self(this);
    auto asking = showVoucherInventoryRestoreSheet(this, sale, *reversal, labels, pointName(sale.salesPointId));
    const std::optional<bool> consent = co_await std::move(asking);
    if (!consent || !*consent || !self || !self->isVisible())
        co_return;
    auto restoring = books->restoreReversedVoucherInventory(client.get(), sale);
    const auto rearm = co_await std::move(restoring);
    if (!self || !self->isVisible())
        co_return;
    message(
        rearm ? QStringLiteral("تم التحقق من RouterOS وإعادة الكرت للمخزون بأمان. أي استخدام لاحق سيُنشئ دورة بيع جديدة "
                               "مستقلة.")
              : voucherRestoreNotice(books->errorCode(), books->error().value_or(QString())));
}

AccountingReportsRouteScreen::AccountingReportsRouteScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_reports(new AccountingReportsScreen(container, this))
    , m_add(new QPushButton(QStringLiteral("إضافة مصروف"), this))
{
    setObjectName(QStringLiteral("AccountingReportsRouteScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_reports);
    m_add->setObjectName(QStringLiteral("addExpense"));
    m_add->setProperty("variant", QStringLiteral("filled"));
    m_add->setMinimumHeight(48);
    m_add->setIcon(materialIcon(QStringLiteral("receipt_long"), AppTheme::current().onPrimaryText, 18));
    m_add->raise();
    connect(m_add, &QPushButton::clicked, this, [this] { runDetached(createExpense()); });
    const auto follow = [this] { m_add->setEnabled(!m_reports->controller().busy()); };
    connect(&m_reports->controller(), &AccountingController::changed, this, follow);
    follow();
}

void AccountingReportsRouteScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_add->adjustSize();
    m_add->resize(std::max(m_add->width(), 160), 48);
    // 24 from the bottom and from the end edge (the left in a right-to-left page).
    const int x = layoutDirection() == Qt::RightToLeft ? 24 : width() - m_add->width() - 24;
    m_add->move(x, height() - m_add->height() - 24);
    m_add->raise();
}

QCoro::Task<void> AccountingReportsRouteScreen::createExpense()
{
    QPointer<AccountingReportsRouteScreen> self(this);
    auto asking = showNetworkExpenseSheet(this);
    const std::optional<NetworkExpenseInput> input = co_await std::move(asking);
    if (!input || !self || !self->isVisible())
        co_return;
    const auto books = m_reports->controllerHandle();
    auto saving = books->createNetworkExpense(*input);
    const auto expense = co_await std::move(saving);
    if (!self || !self->isVisible())
        co_return;
    Toast::show(this, expense ? QStringLiteral("تم حفظ المصروف وسيظهر في التقرير والملخص المالي.")
                              : books->error().value_or(QStringLiteral("تعذر حفظ المصروف.")));
}

} // namespace corvane
