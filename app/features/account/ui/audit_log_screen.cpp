/*
 * Shows the workflow's audit events on a stack of three pages: a loading bar, a message card with
 * a retry, or the list with its figures, filters and cards. The workflow's changed signal leads to
 * rebuild(), which picks the page, fills the figures, lays out figures and filters for the current
 * width and ends in rebuildCards(). A filter change or a click on a card goes straight to
 * rebuildCards(), as it alters neither the figures nor the layout. Cards are thrown away and built
 * anew each time, so the chosen filters and the set of opened cards live in the screen and not in
 * the cards.
 */
#include "features/account/ui/audit_log_screen.h"

#include "features/account/audit_log_workflow.h"

#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Also the fallback of eventColor(), so an event outside the named sections shares the blue of the
// total. QColor ignores the alpha byte of a single number, so these six-digit values come out
// opaque.
const QColor colorTotal(0x5B8CFF);
const QColor colorAccounting(0x22C55E);
const QColor colorVip(0x8B5CF6);
const QColor colorCorrections(0xF59E0B);
const QColor colorAttention(0xEF4444);
const QColor colorSync(0x06B6D4);

// Attention outranks the section: an accounting event that needs attention comes out in
// colorAttention, not in the accounting green.
QColor eventColor(const AuditEventViewData &event)
{
    if (event.needsAttention)
        return colorAttention;
    switch (event.category) {
    case AuditEventCategory::accounting: return colorAccounting;
    case AuditEventCategory::vip: return colorVip;
    case AuditEventCategory::syncBackup: return colorSync;
    default: return colorTotal;
    }
}

// The order of the tests is the rule: a sync conflict keeps its own icon even when it needs
// attention, attention hides the icon of the action, and only then does the table decide.
QString eventIcon(const AuditEventViewData &event)
{
    if (event.action == QLatin1String("sync_conflict"))
        return QStringLiteral("sync_problem");
    if (event.needsAttention)
        return QStringLiteral("error_outline");
    // Built once, on the first call that gets this far, and shared by the cards after that. The
    // keys are raw action codes and must match exactly.
    static const QHash<QString, QString> icons{
        {QStringLiteral("sales_point_created"), QStringLiteral("add_business")},
        {QStringLiteral("sales_point_updated"), QStringLiteral("storefront")},
        {QStringLiteral("sales_point_deleted"), QStringLiteral("storefront")},
        {QStringLiteral("voucher_batch_registered"), QStringLiteral("inventory")},
        {QStringLiteral("voucher_inventory_rearmed"), QStringLiteral("inventory")},
        {QStringLiteral("voucher_sale_detected"), QStringLiteral("sell")},
        {QStringLiteral("voucher_sale_reversed"), QStringLiteral("undo")},
        {QStringLiteral("sales_point_settlement_reversed"), QStringLiteral("undo")},
        {QStringLiteral("sales_point_payment_reversed"), QStringLiteral("undo")},
        {QStringLiteral("vip_payment_reversed"), QStringLiteral("undo")},
        {QStringLiteral("sales_point_settlement_closed"), QStringLiteral("fact_check")},
        {QStringLiteral("sales_point_payment_recorded"), QStringLiteral("payments")},
        {QStringLiteral("vip_renewal_started"), QStringLiteral("autorenew")},
        {QStringLiteral("vip_renewal_succeeded"), QStringLiteral("verified")},
        {QStringLiteral("vip_invoice_created"), QStringLiteral("receipt_long")},
        {QStringLiteral("vip_payment_recorded"), QStringLiteral("account_balance_wallet")},
        {QStringLiteral("sync_complete"), QStringLiteral("cloud_done")},
        {QStringLiteral("backup_created"), QStringLiteral("backup")},
        {QStringLiteral("backup_restored"), QStringLiteral("restore")},
        {QStringLiteral("backup_restored_elsewhere"), QStringLiteral("restore")},
    };
    // An action without an entry still gets an icon, so a new kind of event shows up without a
    // change here.
    return icons.value(event.action, QStringLiteral("history"));
}

// A rounded label in one colour: the text at full strength over the same colour at 14 percent. For
// 0x22C55E the fill is red 34, green 197, blue 94 with an alpha of about 0.14.
QLabel *chip(const QString &text, const QColor &color, bool leftToRight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps a long id from stretching the row it stands in.
    label->setMaximumWidth(360);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // For ids and times, which read from left to right even on a right-to-left page.
    if (leftToRight)
        label->setLayoutDirection(Qt::LeftToRight);
    QColor fill = color;
    fill.setAlphaF(0.14f);
    label->setStyleSheet(QStringLiteral("QLabel { border-radius: 9px; padding: 2px 8px; background: rgba(%1,%2,%3,%4); "
                                        "color: %5; font-size: 9pt; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF())
                             .arg(color.name()));
    return label;
}

// Empties a layout together with its widgets; takeAt(0) returns null once nothing is left, which
// ends the loop. Widgets go through deleteLater() because a click on a card leads here through
// rebuildCards(): deleting at once would destroy the card while it is still emitting its signal.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout itself, so it has to be emptied above before
        // it is deleted here. For a widget this frees only the wrapper the layout made around it.
        delete item;
    }
}

} // namespace

// Builds all three pages, then connects the workflow, then starts the first load. The order
// matters: rebuild() reaches into the stack, the figures, the filter boxes and the card column, so
// they must exist before anything can call it.
AuditLogScreen::AuditLogScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_workflow(new AuditLogWorkflow(AuditLogBackend::of(container.read(syncControllerProvider)), this))
    , m_clock(container.read(syncControllerProvider)->clock())
{
    setObjectName(QStringLiteral("AuditLogScreen"));
    auto *body = new QWidget();
    m_stack = new QStackedLayout(body);

    m_loadingPage = new QWidget(body);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *progress = new QProgressBar(m_loadingPage);
    progress->setObjectName(QStringLiteral("auditLoading"));
    // An empty range makes Qt show a moving bar without a percentage, as the length of a reload is
    // not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(240);
    progress->setMaximumHeight(4);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);

    m_statePage = new QWidget(body);
    auto *stateLayout = new QVBoxLayout(m_statePage);
    auto *stateCard = new AppCard(m_statePage, QMargins(24, 22, 24, 22));
    stateCard->setMaximumWidth(560);
    m_stateTitle = new AppLabel(QString(), TextStyle::Title, TextTone::Main, stateCard);
    m_stateTitle->setObjectName(QStringLiteral("auditStateTitle"));
    m_stateText = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary, stateCard);
    m_stateText->setWordWrap(true);
    auto *retry = new QPushButton(QStringLiteral("إعادة المحاولة"), stateCard);
    retry->setObjectName(QStringLiteral("auditRetry"));
    // The card serves both a failed load and an empty log, so this button also looks for new
    // events when nothing went wrong.
    connect(retry, &QPushButton::clicked, this, [this] { runDetached(refresh()); });
    stateCard->body()->addWidget(m_stateTitle);
    stateCard->body()->addWidget(m_stateText);
    stateCard->body()->addWidget(retry, 0, Qt::AlignLeading);
    stateLayout->addStretch(1);
    stateLayout->addWidget(stateCard, 0, Qt::AlignHCenter);
    stateLayout->addStretch(2);
    m_stack->addWidget(m_statePage);

    auto *scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    // With no sideways scrolling, content wider than the window would be cut off. That is why the
    // detail values may shrink and the ids of a card wrap onto further lines.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_listPage = new QWidget();
    m_listPage->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(14);
    m_summary = new QGridLayout();
    m_summary->setSpacing(12);
    // The order must match the counts list in rebuild(), which writes the values by index: total,
    // accounting, VIP, corrections, attention. A new figure needs the same place in both lists.
    const QList<QPair<QString, QColor>> figures{{QStringLiteral("إجمالي العمليات"), colorTotal},
                                                {QStringLiteral("المحاسبة ونقاط البيع"), colorAccounting},
                                                {QStringLiteral("عمليات VIP"), colorVip},
                                                {QStringLiteral("تصحيحات وعكس"), colorCorrections},
                                                {QStringLiteral("عمليات تحتاج انتباه"), colorAttention}};
    for (const auto &figure : figures) {
        auto *metric = new AppCard(m_listPage, QMargins(14, 12, 14, 12));
        metric->setAccent(figure.second);
        auto *value = new AppLabel(QStringLiteral("0"), TextStyle::Headline, TextTone::Fixed, metric);
        value->setFixedColor(figure.second);
        // Digits keep their left-to-right order beside the Arabic captions.
        value->setLeftToRight(true);
        metric->body()->addWidget(value);
        metric->body()->addWidget(new AppLabel(figure.first, TextStyle::BodySmall, TextTone::Secondary, metric));
        m_metrics.append(metric);
        m_metricValues.append(value);
    }
    column->addLayout(m_summary);

    m_filters = new QGridLayout();
    m_filters->setSpacing(10);
    m_search = new QLineEdit(m_listPage);
    m_search->setObjectName(QStringLiteral("auditSearch"));
    m_search->setPlaceholderText(QStringLiteral("نقطة بيع، عميل، فاتورة، مبلغ، ID..."));
    m_search->setAccessibleName(QStringLiteral("بحث في سجل العمليات"));
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->setToolTip(QStringLiteral("بحث في سجل العمليات"));
    // textChanged fires for typing and for setText() alike, so setQuery() needs no rebuild of its
    // own.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildCards(); });
    // The field's label stays in sight over it: the hint goes as soon as something is typed.
    m_searchBox = new QWidget(m_listPage);
    auto *searchColumn = new QVBoxLayout(m_searchBox);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(4);
    auto *searchLabel =
        new AppLabel(QStringLiteral("بحث في سجل العمليات"), TextStyle::Label, TextTone::Secondary, m_searchBox);
    searchLabel->setObjectName(QStringLiteral("auditSearchLabel"));
    searchLabel->setBuddy(m_search);
    searchColumn->addWidget(searchLabel);
    searchColumn->addWidget(m_search);
    m_categoryBox = new QComboBox(m_listPage);
    m_categoryBox->setObjectName(QStringLiteral("auditCategory"));
    m_categoryBox->setAccessibleName(QStringLiteral("القسم"));
    // The enum value travels as item data, so setCategory() finds an entry by value and the order
    // of the menu is free to change. The first entry becomes the current one when it is added,
    // which agrees with the initial m_category.
    for (auto category : {AuditEventCategory::all, AuditEventCategory::accounting, AuditEventCategory::vip,
                          AuditEventCategory::syncBackup, AuditEventCategory::other})
        m_categoryBox->addItem(auditCategoryLabel(category), static_cast<int>(category));
    // activated fires only for a choice made by the user. The setCurrentIndex() inside
    // setCategory() therefore does not come back here and cause a second rebuild.
    connect(m_categoryBox, &QComboBox::activated, this, [this](int index) {
        setCategory(static_cast<AuditEventCategory>(m_categoryBox->itemData(index).toInt()));
    });
    m_periodBox = new QComboBox(m_listPage);
    // The search and the filters change the view as they are used.
    for (QWidget *filter :
         {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_categoryBox), static_cast<QWidget *>(m_periodBox)})
        FieldEdits::setTakesEffectAtOnce(filter);
    m_periodBox->setObjectName(QStringLiteral("auditPeriod"));
    m_periodBox->setAccessibleName(QStringLiteral("الفترة"));
    for (auto period :
         {AuditEventPeriod::all, AuditEventPeriod::today, AuditEventPeriod::sevenDays, AuditEventPeriod::thirtyDays})
        m_periodBox->addItem(auditPeriodLabel(period), static_cast<int>(period));
    // Same arrangement as the section menu: the item data carries the enum value, and activated
    // stays silent when setPeriod() moves the selection.
    connect(m_periodBox, &QComboBox::activated, this,
            [this](int index) { setPeriod(static_cast<AuditEventPeriod>(m_periodBox->itemData(index).toInt())); });
    column->addLayout(m_filters);

    auto *header = new QHBoxLayout();
    header->addWidget(new AppLabel(QStringLiteral("العمليات"), TextStyle::Title, TextTone::Main, m_listPage));
    m_countBadge = new AppLabel(QString(), TextStyle::Label, TextTone::Secondary, m_listPage);
    m_countBadge->setObjectName(QStringLiteral("auditCount"));
    m_countBadge->setLeftToRight(true);
    header->addWidget(m_countBadge);
    header->addStretch(1);
    column->addLayout(header);
    m_cards = new QVBoxLayout();
    m_cards->setSpacing(10);
    column->addLayout(m_cards);
    column->addStretch(1);
    scroll->setWidget(m_listPage);
    // The third page, which rebuild() selects by the index 2: the stack holds the scroll area, not
    // m_listPage, and no member points to the scroll area. A page inserted before this one would
    // shift that index.
    m_stack->addWidget(scroll);

    auto *refreshButton = new QToolButton();
    refreshButton->setObjectName(QStringLiteral("auditRefresh"));
    refreshButton->setToolTip(QStringLiteral("تحديث السجل"));
    // The icon has the theme's text colour painted into it, so a new theme needs a new icon.
    followTheme(refreshButton, [refreshButton] {
        refreshButton->setIcon(materialIcon(QStringLiteral("refresh"), AppTheme::current().mainText, 22));
    });
    connect(refreshButton, &QToolButton::clicked, this, [this] { runDetached(refresh()); });

    AppShell::Options options;
    options.title = QStringLiteral("سجل العمليات");
    options.subtitle = QStringLiteral("تدقيق المحاسبة وVIP والمزامنة والنسخ الاحتياطي");
    options.actions = {refreshButton};
    options.padding = QMargins(0, 0, 0, 0);
    AppShell::fillPage(this, body, options);

    // Chips and detail tiles take their colours from the theme when they are built, so a new theme
    // means building them again. During a load only the bar is in view and there is nothing to
    // recolour.
    followTheme(this, [this] {
        if (!m_workflow->loading())
            rebuild();
    });
    connect(m_workflow, &AuditLogWorkflow::changed, this, &AuditLogScreen::rebuild);
    // Chooses a page from the workflow's present state, so the screen has a defined look before
    // the reload below reports anything.
    rebuild();
    runDetached(refresh());
}

// Only starts the reload and waits for it. The page itself follows the changed signal, so it makes
// no difference whether the toolbar, the retry button or a caller outside asked for it.
QCoro::Task<void> AuditLogScreen::refresh()
{
    co_await m_scope.step([&] { return m_workflow->reload(); });
}

bool AuditLogScreen::loading() const
{
    return m_workflow->loading();
}

// Counts everything loaded, whatever the filters say; the size of shown() is the filtered number.
int AuditLogScreen::loadedCount() const
{
    return static_cast<int>(m_workflow->events().size());
}

// Writes into the field and lets its textChanged signal filter the cards. Setting the text that is
// already there emits nothing and so rebuilds nothing.
void AuditLogScreen::setQuery(const QString &text)
{
    m_search->setText(text);
}

// Serves the menu and callers outside, so it moves the menu as well as the filter. The member must
// be set before rebuildCards(), which reads it. A value the menu does not list gives -1 from
// findData() and leaves the menu without a selection.
void AuditLogScreen::setCategory(AuditEventCategory category)
{
    m_category = category;
    m_categoryBox->setCurrentIndex(m_categoryBox->findData(static_cast<int>(category)));
    rebuildCards();
}

void AuditLogScreen::setPeriod(AuditEventPeriod period)
{
    m_period = period;
    m_periodBox->setCurrentIndex(m_periodBox->findData(static_cast<int>(period)));
    rebuildCards();
}

// Rebuilds only when the width moves into another class, so dragging the window edge does not
// recreate the cards at each step. From 730 to 750 the class stays 2 and nothing happens; from 750
// to 800 it goes from 2 to 3 and the page is rebuilt.
void AuditLogScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int widthClass = (w >= 1120 ? 4 : w >= 760 ? 3 : w >= 720 ? 2 : w >= 700 ? 1 : 0);
    // During a load the new class is not stored, so the first resize after it still sees the
    // difference. The initial -1 equals no class, which makes the first resize outside a load
    // rebuild.
    if (widthClass != m_lastWidthClass && !m_workflow->loading()) {
        m_lastWidthClass = widthClass;
        rebuild();
    }
}

// Decides between the three pages and, for the list, refreshes everything on it. Loading is tested
// first, so a failure or an empty list left from before does not show while a reload runs.
void AuditLogScreen::rebuild()
{
    if (m_workflow->loading()) {
        m_stack->setCurrentWidget(m_loadingPage);
        return;
    }
    // A failure takes over the page even when events are still held, so old entries are not
    // mistaken for a fresh log. Its text is dereferenced only where the failure is known to be
    // set.
    if (m_workflow->failure() || m_workflow->events().isEmpty()) {
        m_stateTitle->setText(m_workflow->failure() ? QStringLiteral("تعذر تحميل سجل العمليات")
                                                    : QStringLiteral("لا توجد عمليات مسجلة بعد"));
        m_stateText->setText(m_workflow->failure()
                                 ? *m_workflow->failure()
                                 : QStringLiteral("ستظهر هنا عمليات المحاسبة وVIP والمزامنة والنسخ الاحتياطي "
                                                  "عند تنفيذها."));
        m_stack->setCurrentWidget(m_statePage);
        return;
    }
    m_stack->setCurrentIndex(2);
    // Summary of everything loaded.
    int accounting = 0, vip = 0, corrections = 0, attention = 0;
    // Each comparison adds 0 or 1, and the figures overlap: a VIP event that counts as a
    // correction and needs attention raises three of them besides the total. Sync and other events
    // appear in the total alone, so the figures need not add up to it.
    for (const auto &event : m_workflow->events()) {
        accounting += event.category == AuditEventCategory::accounting;
        vip += event.category == AuditEventCategory::vip;
        corrections += AuditEventPresenter::isCorrection(event.action);
        attention += event.needsAttention;
    }
    const QList<int> counts{static_cast<int>(m_workflow->events().size()), accounting, vip, corrections, attention};
    for (int i = 0; i < counts.size(); ++i)
        m_metricValues.at(i)->setText(QString::number(counts.at(i)));
    // The 32 are the left and right margins of the list column, 16 each. A width of 1000 leaves
    // 968 and so three figures a row: the first three fill row 0, the other two take columns 0 and
    // 1 of row 1.
    const int available = width() - 32;
    const int perRow = available >= 1120 ? 5 : available >= 760 ? 3 : available >= 520 ? 2 : 1;
    // Taken out of the grid so that each can get a new cell. removeWidget() neither deletes nor
    // empties them, so the numbers set above stay.
    for (QWidget *metric : std::as_const(m_metrics))
        m_summary->removeWidget(metric);
    for (int i = 0; i < m_metrics.size(); ++i)
        m_summary->addWidget(m_metrics.at(i), i / perRow, i % perRow);

    for (QWidget *widget : {m_searchBox, static_cast<QWidget *>(m_categoryBox), static_cast<QWidget *>(m_periodBox)})
        m_filters->removeWidget(widget);
    // Stretch belongs to the grid's columns and outlives the widgets in them. Without this reset,
    // going from wide to narrow would leave columns 1 to 3 claiming a share of the width while the
    // fields are stacked in column 0.
    for (int c = 0; c < 4; ++c)
        m_filters->setColumnStretch(c, 0);
    // Four equal columns: the search takes two of them, each menu one. With the margins this
    // begins at a screen width of 752; below it the three stand one under another.
    if (available >= 720) {
        // The menus level with the field, under its label.
        m_filters->addWidget(m_searchBox, 0, 0, 1, 2);
        m_filters->addWidget(m_categoryBox, 0, 2, Qt::AlignBottom);
        m_filters->addWidget(m_periodBox, 0, 3, Qt::AlignBottom);
        for (int c = 0; c < 4; ++c)
            m_filters->setColumnStretch(c, 1);
    } else {
        m_filters->addWidget(m_searchBox, 0, 0);
        m_filters->addWidget(m_categoryBox, 1, 0);
        m_filters->addWidget(m_periodBox, 2, 0);
    }
    rebuildCards();
}

// Applies the filters as they are set at this moment and builds the cards of what passes. The time
// is read once, so all events are measured against the same end of the period.
void AuditLogScreen::rebuildCards()
{
    // (The events' times are the cloud's: so is the period's end.)
    const QDateTime now = m_clock->now().toDateTime().toUTC();
    m_shown.clear();
    for (const auto &event : m_workflow->events())
        if (event.matches(m_category, now, m_period, m_search->text()))
            m_shown.append(event);
    // Shown out of loaded, such as "12 / 340".
    m_countBadge->setText(QStringLiteral("%1 / %2").arg(m_shown.size()).arg(m_workflow->events().size()));
    // Comes before the early return below, so the old cards are gone when nothing matches, and an
    // earlier no-match line is gone when something does.
    clearLayout(m_cards);
    // Events are loaded but the filters let none through. This stays on the list page, where the
    // filters can be changed; an empty log has its own page.
    if (m_shown.isEmpty()) {
        auto *empty = new AppLabel(QStringLiteral("لا توجد عمليات تطابق البحث والفلاتر الحالية."), TextStyle::Body,
                                   TextTone::Secondary, m_listPage);
        empty->setObjectName(QStringLiteral("auditNoMatch"));
        m_cards->addWidget(empty);
        return;
    }
    for (const auto &event : std::as_const(m_shown))
        m_cards->addWidget(eventCard(event, m_listPage));
}

// Builds one card, closed or open according to m_expanded. The event is only read while the card
// is built; nothing in the card keeps a reference to it.
QWidget *AuditLogScreen::eventCard(const AuditEventViewData &event, QWidget *parent)
{
    const AppTheme &theme = AppTheme::current();
    const QColor color = eventColor(event);
    auto *card = new AppCard(parent, QMargins(14, 12, 14, 12));
    card->setObjectName(QStringLiteral("auditEventCard"));
    card->setClickable(true);
    // Identifies the card across rebuilds. An event without an id falls back to its action and
    // entity joined together, so two such events with the same action on the same entity share a
    // key and open and close together.
    const QString key = event.eventId.isEmpty() ? event.action + event.entityId : event.eventId;
    const bool expanded = m_expanded.contains(key);
    // The key is captured by value: rebuildCards() clears m_shown, and with it the event this card
    // was built from.
    connect(card, &AppCard::clicked, this, [this, key] {
        // remove() returns true when the key was there, so one click opens the card and the next
        // closes it.
        if (!m_expanded.remove(key))
            m_expanded.insert(key);
        rebuildCards();
    });
    auto *row = new QHBoxLayout();
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    icon->setPixmap(materialIcon(eventIcon(event), color, 26).pixmap(26, 26));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    auto *title = new AppLabel(event.actionLabel, TextStyle::TitleSmall, TextTone::Main, card);
    title->setObjectName(QStringLiteral("auditEventTitle"));
    texts->addWidget(title);
    auto *chips = new QHBoxLayout();
    chips->setSpacing(6);
    chips->addWidget(chip(auditCategoryLabel(event.category), color, false, card));
    chips->addWidget(chip(event.entityLabel, theme.secondaryText, false, card));
    // Shown in local time, while the period filter works with a UTC end. An event without a time
    // gets a dash.
    chips->addWidget(chip(event.time ? event.time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss"))
                                     : QStringLiteral("-"),
                          theme.secondaryText, true, card));
    chips->addStretch(1);
    texts->addLayout(chips);
    row->addLayout(texts, 1);
    card->body()->addLayout(row);
    // A closed card ends here, so the details of a long list are built only for the entries that
    // were opened.
    if (!expanded)
        return card;

    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    card->body()->addWidget(divider);
    // Without details the heading is left out too, but the ids below still appear.
    if (!event.details.isEmpty()) {
        card->body()->addWidget(new AppLabel(QStringLiteral("تفاصيل العملية"), TextStyle::Label, TextTone::Main, card));
        auto *grid = new QGridLayout();
        grid->setSpacing(12);
        // Either width is enough for two tiles a line. The new card has not been laid out yet, so
        // it is the screen's width that tells: 732 is 700 plus the two margins of 16.
        const int perLine = card->width() >= 700 || width() >= 732 ? 2 : 1;
        for (int i = 0; i < event.details.size(); ++i) {
            const auto &detail = event.details.at(i);
            auto *tile = new QWidget(card);
            tile->setObjectName(QStringLiteral("auditDetailTile"));
            auto *tileLayout = new QVBoxLayout(tile);
            tileLayout->setContentsMargins(10, 8, 10, 8);
            tileLayout->addWidget(new AppLabel(detail.label, TextStyle::BodySmall, TextTone::Secondary, tile));
            auto *value = new AppLabel(detail.value, TextStyle::Body, TextTone::Main, tile);
            value->setObjectName(QStringLiteral("auditDetailValue"));
            value->setWordWrap(true);
            if (detail.clamped) {
                // Wrapped anywhere and cut to a few lines inside the row; whole in the tooltip.
                value->setMaxLines(4);
            } else {
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            }
            // A long unbroken value (an id, a path) never widens the row beyond the card.
            value->setMinimumWidth(1);
            if (detail.technical)
                value->setLeftToRight(true);
            tileLayout->addWidget(value);
            // The selector names the tile, which keeps the background off the labels inside it.
            tile->setStyleSheet(QStringLiteral("#auditDetailTile { background: %1; border-radius: 12px; }")
                                    .arg(theme.chipBackground.name()));
            // With two a line, three details land in row 0 column 0, row 0 column 1 and row 1
            // column 0.
            grid->addWidget(tile, i / perLine, i % perLine);
        }
        card->body()->addLayout(grid);
    }
    // The ids flow onto further lines on a narrow window.
    auto *idRow = new QWidget(card);
    auto *ids = new FlowLayout(idRow, 6, 6);
    ids->setContentsMargins(0, 0, 0, 0);
    // The entity always has its chip, with a dash when the id is empty; the device and the event
    // are left out when they have none.
    ids->addWidget(
        chip(event.entityId.isEmpty() ? QStringLiteral("-") : event.entityId, theme.secondaryText, true, idRow));
    if (!event.deviceId.isEmpty())
        ids->addWidget(chip(event.deviceId, theme.secondaryText, true, idRow));
    if (!event.eventId.isEmpty())
        ids->addWidget(chip(event.eventId, theme.secondaryText, true, idRow));
    card->body()->addWidget(idRow);
    return card;
}

} // namespace corvane
