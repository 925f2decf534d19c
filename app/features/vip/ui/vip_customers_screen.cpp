/*
 * Shows the VIP customers as one scrolling page: a header of widgets (summary, analytics,
 * selection bar, search, filters) above a grid of painted panels. Customers come from a
 * VipCustomersWorkflow; its changed signal marks the derived data dirty and queues a rebuild,
 * which recomputes reminder states and billing snapshots, replaces the header and hands the
 * filtered rows to the list model. Typing in the search box takes a shorter path that refreshes
 * the rows and keeps the header. A hit on a panel comes back as a customer id and an action code,
 * and longer actions run as detached coroutines that ask, call the workflow and then report the
 * outcome. The selection is a set of ids shared by pointer with the model, so it outlives
 * filtering and reloading of the list.
 */
#include "features/vip/ui/vip_customers_screen.h"

#include "core/presentation/plural_text.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "core/presentation/visual_analytics.h"
#include "core/providers/providers.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/visual_analytics_charts.h"
#include "core/theme/app_theme.h"
#include "features/vip/ui/vip_billing_sheet.h"
#include "features/vip/ui/vip_card_grid.h"
#include "features/vip/ui/vip_customer_card_delegate.h"
#include "features/vip/ui/vip_editor_sheet.h"
#include "features/vip/vip_billing_summary.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "platform/plugin_registry.h"
#include "platform/url_launcher.h"
#include "widgets/ui/floating_action_dock.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The label wraps by default, so long Arabic sentences grow downwards instead of widening the
// page. The screen's own title is made without this helper because it has to stay on one line.
AppLabel *label(const QString &text, TextStyle style, TextTone tone = TextTone::Main, QWidget *parent = nullptr)
{
    auto *l = new AppLabel(text, style, tone, parent);
    l->setWordWrap(true);
    return l;
}

// The icon colour has to match the fill: the on-primary colour on a filled button, the primary
// colour on a plain one. An empty text marks the button as icon-only, so callers that pass no text
// set a tooltip to say what it does.
QPushButton *button(const QString &text, const QString &icon, bool filled, QWidget *parent = nullptr)
{
    auto *b = new QPushButton(text, parent);
    b->setIcon(materialIcon(icon, filled ? AppTheme::current().onPrimaryText : AppTheme::current().scheme.primary, 18));
    if (filled)
        b->setProperty("variant", QStringLiteral("filled"));
    if (text.isEmpty())
        b->setProperty("iconOnly", true);
    b->setMinimumHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The division drops the fraction towards zero: 7 days and 23 hours gives 7, and an expiry 12
// hours ago gives 0, not -1. A result of 0 therefore does not tell past from future, and callers
// have to compare the two times themselves.
qint64 wholeDaysUntil(const Timestamp &expiry, const Timestamp &now)
{
    return (expiry.microsecondsSinceEpoch() - now.microsecondsSinceEpoch()) / 86400000000LL;
}

// Reminders and days left are judged at the program's time.
Timestamp programNow(const VipCustomersWorkflow *workflow)
{
    // The backend's clock decides, with the local clock used when the workflow has no backend.
    // Anything judged by time on this screen should take its time from here, or the panels and the
    // filters could disagree.
    return workflow->backend() ? workflow->backend()->now() : Timestamp::nowLocal();
}

// False for a customer without an expiry date and for one whose expiry is now or past. As whole
// days are compared, anything under 8 full days counts: 7 days and 23 hours left is near, exactly
// 8 days is not.
bool isNear(const VipCustomer &c, const Timestamp &now)
{
    const std::optional<Timestamp> e = c.expiryAt();
    return e && *e > now && wholeDaysUntil(*e, now) <= 7;
}

} // namespace

// Passing a null backend makes the other constructor create the one that works on the container.
VipCustomersScreen::VipCustomersScreen(ProviderContainer &container, QWidget *parent)
    : VipCustomersScreen(container, nullptr, parent)
{}

// Builds the fixed frame once: title bar, scroll area, loading view and the two floating buttons.
// What depends on the customers is left to rebuild(), which runs last because it uses nearly all
// of these widgets. A backend passed in without a parent becomes a child of the screen; one that
// has a parent stays with it.
VipCustomersScreen::VipCustomersScreen(ProviderContainer &container, VipCustomersBackend *backend, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_model(std::make_unique<VipCustomerListModel>())
{
    setObjectName(QStringLiteral("VipCustomersScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // The screen itself must be able to hold the keyboard focus: showEvent() takes it for a pushed
    // page, and rebuild() parks it here while the header is exchanged.
    setFocusPolicy(Qt::StrongFocus);
    // The model keeps a pointer to this very set, not a copy, so a change of m_selected is what
    // isSelected() sees next. Change the set in place or assign to it, and never replace it with
    // another object without calling setSelection() again.
    m_model->setSelection(&m_selected);
    if (!backend)
        backend = new ContainerVipCustomersBackend(container, this);
    else if (!backend->parent())
        backend->setParent(this);
    m_workflow = new VipCustomersWorkflow(backend, this);
    // A save never takes away the package a card runs on unasked.
    m_workflow->setReplaceRunningQuestion(
        // The router steps that ask run on after a screen that went: it is not asked then.
        [this, token = m_scope.token()](QString running, QString chosen) -> QCoro::Task<bool> {
            // This test comes before the first use of the screen. Answering false refuses the
            // replacement, so a question nobody can see never removes the running package.
            if (token.ownerGone())
                co_return false;
            // The wording depends on the choice: without a chosen package the user is warned that
            // saving deletes the running one, otherwise that it is deleted and the chosen one
            // assigned instead.
            const QString text =
                QStringLiteral("الكرت يعمل الآن على الباقة ") + displayText(running) +
                (chosen.isEmpty() ? QStringLiteral(". الحفظ بدون باقة سيحذف هذه الباقة الجارية من RouterOS.")
                                  : QStringLiteral(". الحفظ سيحذفها من RouterOS ويُسند الباقة ") + displayText(chosen) +
                                        QStringLiteral(" بدلًا منها.")) +
                QStringLiteral(" هل تريد استبدال الباقة الجارية؟");
            co_return co_await m_scope.step([&] {
                return ConfirmDialog::run(this, QStringLiteral("استبدال الباقة الجارية"), text,
                                          QStringLiteral("استبدال الباقة"), true);
            });
        });
    // The flag is needed besides the size test in rebuild(): a customer whose expiry was edited
    // leaves the list as long as before, and only the flag tells that the cached states are out of
    // date.
    connect(m_workflow, &VipCustomersWorkflow::changed, this, [this] {
        m_dataDirty = true;
        scheduleRebuild();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 10, 16, 6);
    // The page reads from right to left, so the arrow for going back points to the right.
    m_backButton = button(QString(), QStringLiteral("arrow_forward"), false, bar);
    m_backButton->setObjectName(QStringLiteral("vipBackButton"));
    m_backButton->setToolTip(QStringLiteral("رجوع"));
    // Hidden until showEvent() knows whether the screen was pushed on top of another page.
    m_backButton->setVisible(false);
    connect(m_backButton, &QPushButton::clicked, this, [this] { goBack(); });
    barRow->addWidget(m_backButton);
    // One line, cut with its tooltip when narrow: a wrapping title would make
    // the page as tall as its whole list, scrolled inside the tab's own frame.
    auto *title = new AppLabel(QStringLiteral("عملاء VIP"), TextStyle::TitleLarge, TextTone::Main, bar);
    title->setElided(true);
    barRow->addWidget(title, 1);
    auto *templates = button(QString(), QStringLiteral("chat"), false, bar);
    templates->setObjectName(QStringLiteral("vipTemplatesButton"));
    templates->setToolTip(QStringLiteral("قوالب رسائل واتساب"));
    connect(templates, &QPushButton::clicked, this, [this] { runDetached(editMessages()); });
    m_refreshButton = button(QString(), QStringLiteral("refresh"), false, bar);
    m_refreshButton->setObjectName(QStringLiteral("vipRefreshProfilesButton"));
    m_refreshButton->setToolTip(QStringLiteral("تحديث الباقات"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { runDetached(loadProfiles()); });
    barRow->addWidget(templates);
    barRow->addWidget(m_refreshButton);
    outer->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("vipScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll, 1);
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("vipPage"));
    m_column = new QVBoxLayout(m_page);
    m_column->setSpacing(12);
    // An empty placeholder that holds the header's place in the column. rebuild() exchanges the
    // header with replaceWidget(), which needs a widget already sitting there.
    m_header = new QWidget(m_page);
    m_column->addWidget(m_header);
    m_grid = new VipCardGrid(*m_model, m_page);
    m_column->addWidget(m_grid);
    m_column->addStretch(1);
    m_scroll->setWidget(m_page);
    // The hit kind crosses as an int and onHit() casts it back to the delegate's enum.
    connect(m_grid, &VipCardGrid::hit, this,
            [this](const QString &id, VipCustomerCardDelegate::Hit what, QPoint pos) { onHit(id, int(what), pos); });

    // Shares the outer layout with the scroll area at the same stretch. rebuild() shows exactly
    // one of the two, so whichever is visible fills the space under the bar.
    m_loadingView = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(m_loadingView);
    auto *progress = new QProgressBar(m_loadingView);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(220);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    outer->addWidget(m_loadingView, 1);

    m_addButton = button(QStringLiteral("عميل VIP جديد"), QStringLiteral("person_add"), true, this);
    m_addButton->setObjectName(QStringLiteral("vipAddButton"));
    connect(m_addButton, &QPushButton::clicked, this, [this] { runDetached(openEditor()); });
    m_adoptButton = button(QStringLiteral("إضافة VIP قديم"), QStringLiteral("link"), true, this);
    m_adoptButton->setObjectName(QStringLiteral("vipAdoptButton"));
    // The second argument tells the editor that the card already exists, so the same sheet serves
    // both new customers and cards that are taken over.
    connect(m_adoptButton, &QPushButton::clicked, this, [this] { runDetached(openEditor(std::nullopt, true)); });
    for (QPushButton *action : {m_addButton, m_adoptButton})
        action->setMinimumSize(150, 42);
    m_dock = new FloatingActionDock(this, m_scroll, FloatingActionDock::Placement::centre);
    m_dock->addButton(m_addButton);
    m_dock->addButton(m_adoptButton);

    // The first rebuild settles what is visible before the packages are asked for, so the screen
    // shows either the loading view or the list while that request runs.
    rebuild();
    runDetached(loadProfiles());
}

// Defined here because the unique_ptr to the list model needs the complete type of the model in
// order to delete it.
VipCustomersScreen::~VipCustomersScreen() = default;

// messageShown is emitted only when the toast reports that it showed something, so a listener is
// not told of an outcome that stayed silent.
void VipCustomersScreen::notify(const WorkflowOutcome &outcome)
{
    if (Toast::outcome(this, outcome))
        Q_EMIT messageShown(outcome.text);
}

// Needs both a navigator around the screen and a place above its home page. Shown directly in a
// tab the answer is false, and the back button, the own background and goBack() all follow from
// that.
bool VipCustomersScreen::isPushed() const
{
    const PageNavigator *navigator = PageNavigator::of(this);
    return navigator && navigator->isAboveHome(this);
}

// False means that nothing was left, so the caller can handle the back request in another way.
bool VipCustomersScreen::goBack()
{
    if (!isPushed())
        return false;
    return PageNavigator::of(this)->goBack();
}

// Whether the screen is pushed is asked at each show, as the same screen can be shown at home or
// above it. Focus is taken only when pushed and when neither the screen nor a child already has
// it; otherwise showing the page again would pull the cursor out of a field in use.
void VipCustomersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const bool pushed = isPushed();
    m_backButton->setVisible(pushed);
    if (pushed && !hasFocus() && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

// A pushed page paints the background itself; at home that is left to whatever surrounds the
// screen.
void VipCustomersScreen::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!isPushed())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPageBackground(painter, QRectF(rect()), AppTheme::current().dark());
}

// Joins the requests made within one pass of the event loop: ten changed signals in a row lead to
// one rebuild. The timer is bound to the screen, so it does not fire once the screen is gone.
void VipCustomersScreen::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that arrives while it runs can queue the next
        // one instead of being swallowed.
        m_rebuildQueued = false;
        rebuild();
    });
}

// For callers that need the page up to date on return. Setting the dirty flag forces the states
// and snapshots to be read again even if no change was signalled, which matters when only the time
// has moved on.
void VipCustomersScreen::rebuildNow()
{
    m_rebuildQueued = false;
    m_dataDirty = true;
    rebuild();
}

void VipCustomersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The header picks its layout from the width, but building it for every pixel of a resize
    // would be wasteful. 895 to 905 rebuilds because it crosses the 900 limit that rebuild() uses
    // for its margins, 1000 to 1030 does not, and 1000 to 1050 does because the step is over 40.
    if ((event->oldSize().width() >= 900) != (event->size().width() >= 900) ||
        std::abs(event->oldSize().width() - event->size().width()) > 40)
        scheduleRebuild();
}

// A full rebuild rather than refreshRows(), because the checked look of the filter chips is set
// when the header is built.
void VipCustomersScreen::setFilter(Filter filter)
{
    m_filter = filter;
    rebuild();
}

void VipCustomersScreen::setSearch(const QString &text)
{
    m_search = text;
    // setText() does not emit textEdited, so this does not call back into the search handler. The
    // comparison keeps the cursor where it is when the text is already the same.
    if (m_searchEdit && m_searchEdit->text() != text)
        m_searchEdit->setText(text);
    refreshRows();
}

// Rebuilds the header too, since the selection bar appears with the first selected customer, goes
// with the last one and shows the count in between.
void VipCustomersScreen::setSelected(const QString &id, bool selected)
{
    if (selected)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    rebuild();
}

// Works on the customers that pass the filter and the search; others keep their selection. With
// three shown and two of them selected, the first call selects the third and the next call clears
// all three. With none shown nothing changes.
void VipCustomersScreen::toggleSelectAll()
{
    const QList<VipCustomer> shown = filtered();
    const bool all =
        std::all_of(shown.begin(), shown.end(), [&](const VipCustomer &c) { return m_selected.contains(c.id); });
    for (const VipCustomer &c : shown) {
        if (all)
            m_selected.remove(c.id);
        else
            m_selected.insert(c.id);
    }
    rebuild();
}

// Gives positions in the workflow's customer list, not copies, so the same number also finds the
// entry in m_derived. The original order is kept. While the list is loading the result is empty.
QList<int> VipCustomersScreen::filteredIndexes() const
{
    QList<int> out;
    if (m_workflow->loading())
        return out;
    const QList<VipCustomer> all = m_workflow->customers();
    // m_derived runs parallel to the customer list, so it may be indexed only when both have the
    // same length. Otherwise the state of each customer is worked out on the spot, more slowly but
    // by the same rules.
    const bool cached = m_derived.size() == all.size();
    const QString query = m_search.trimmed().toLower();
    const Timestamp now = programNow(m_workflow);
    for (int i = 0; i < all.size(); ++i) {
        const VipCustomer &c = all[i];
        const VipReminderAction action = cached ? m_derived[i].reminder.action : c.reminderState(now).action;
        bool pass = true;
        // The filters are not a partition: a customer can be ready for a reminder and also expire
        // soon, and then shows under both. Filter::all leaves pass at true.
        switch (m_filter) {
        case Filter::all: break;
        case Filter::ready: pass = VipCustomer::isReady(action); break;
        case Filter::waiting:
            pass = action == VipReminderAction::tooEarly || action == VipReminderAction::waitingForExpiry;
            break;
        case Filter::expiring: pass = cached ? m_derived[i].near : isNear(c, now); break;
        case Filter::completed: pass = action == VipReminderAction::completed; break;
        }
        if (!pass)
            continue;
        // The search narrows what the filter let through. A part of the name, card number,
        // WhatsApp number, package or comment is enough, regardless of case; a query of spaces
        // only is trimmed to nothing and matches everyone.
        if (!query.isEmpty()) {
            const bool found = c.displayName().contains(query, Qt::CaseInsensitive) ||
                               c.cardNumber.contains(query, Qt::CaseInsensitive) ||
                               c.whatsapp.contains(query, Qt::CaseInsensitive) ||
                               c.profile.contains(query, Qt::CaseInsensitive) ||
                               (c.comment && c.comment->contains(query, Qt::CaseInsensitive));
            if (!found)
                continue;
        }
        out.append(i);
    }
    return out;
}

// Returns copies, so the result stays valid when the workflow changes its list afterwards.
// toggleSelectAll() relies on this to act on what is shown.
QList<VipCustomer> VipCustomersScreen::filtered() const
{
    QList<VipCustomer> out;
    if (m_workflow->loading())
        return out;
    const QList<VipCustomer> all = m_workflow->customers();
    for (int i : filteredIndexes())
        out.append(all.at(i));
    return out;
}

// Works out once per data change what filters, counters and panels would otherwise compute again
// for each customer at each keystroke. Entry i of m_derived belongs to customer i of the list,
// while the snapshots are found by customer id.
void VipCustomersScreen::refreshDerived()
{
    m_dataDirty = false;
    const QList<VipCustomer> all = m_workflow->customers();
    QList<QString> ids;
    ids.reserve(all.size());
    for (const VipCustomer &c : all)
        ids.append(c.id);
    // The snapshots of all customers are asked for in one call instead of one call per panel.
    m_snapshots = m_workflow->cardSnapshots(ids);
    // One reading of the clock for the whole pass, so two customers with the same expiry cannot
    // land on different sides of a limit.
    const Timestamp now = programNow(m_workflow);
    m_derived.clear();
    m_derived.reserve(all.size());
    for (const VipCustomer &c : all)
        m_derived.append({c.reminderState(now), c.remainingExpiryDays(now), isNear(c, now)});
}

// The light path used while typing: it replaces the model's rows and adjusts the count, the
// select-all button and the empty card, but leaves the header alone, so the search field keeps its
// focus and cursor.
void VipCustomersScreen::refreshRows()
{
    // During a reload the rows already in the model stay as they are; clearing them would empty
    // the page and lose the scroll position.
    if (m_workflow->loading())
        return;
    const QList<VipCustomer> all = m_workflow->customers();
    // Guards the indexing below: the positions come from the customer list, so m_derived must be
    // just as long.
    if (m_derived.size() != all.size())
        refreshDerived();
    QList<VipCardRow> rows;
    const QList<int> shown = filteredIndexes();
    rows.reserve(shown.size());
    // A customer without a snapshot gets a default-constructed one from value(), so a missing
    // billing entry does not drop the panel.
    for (int i : shown)
        rows.append({all[i], m_derived[i].reminder, m_snapshots.value(all[i].id), m_derived[i].days});
    // Taken before the rows are moved into the model, as the list must not be relied on
    // afterwards.
    const int count = int(rows.size());
    m_model->setRows(std::move(rows));
    // These header widgets exist only once rebuild() has got past the loading view, and
    // setSearch() may be called earlier; hence the null checks.
    if (m_countLabel)
        m_countLabel->setText(pluralText(count, plural::customers()));
    if (m_selectAllButton)
        m_selectAllButton->setEnabled(count > 0);
    if (m_emptyCard)
        m_emptyCard->setVisible(count == 0);
    // Comes after setRows(), because the space the grid needs follows from the number of rows.
    m_grid->relayout();
}

bool VipCustomersScreen::offersExpirySync(const VipCustomer &customer) const
{
    return m_workflow->offersExpirySync(customer);
}

// Brings the whole page up to date in a fixed order: visibility and enabled states, derived data,
// a new header built beside the old one, the exchange of the two, and last the rows. The header is
// built from scratch, so whatever must survive a rebuild (search text, filter, selection, focus,
// cursor) is kept outside it or carried over by hand.
void VipCustomersScreen::rebuild()
{
    // The list read again (a change that came from the cloud) stays in sight
    // as it was until the new one is in: only the first read shows the
    // loading view, so the page never loses the place it was scrolled to.
    const bool loading = m_workflow->loading() && !m_listShown;
    if (!loading)
        m_listShown = true;
    // Hidden with the focus in it, the list would hand the focus on and scroll to it.
    if (loading && m_scroll->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    m_scroll->setVisible(!loading);
    m_loadingView->setVisible(loading);
    m_addButton->setVisible(!loading);
    m_adoptButton->setVisible(!loading);
    m_addButton->setEnabled(!m_workflow->busy());
    m_adoptButton->setEnabled(!m_workflow->busy());
    m_refreshButton->setEnabled(!m_workflow->loadingProfiles());
    // Nothing is built under the loading view, so the placeholder or the previous header stays in
    // place.
    if (loading)
        return;
    // The same limit as in resizeEvent(); change both together, or crossing it with a small resize
    // would leave the old margins.
    const bool wide = width() >= 900;
    m_column->setContentsMargins(wide ? 24 : 14, 12, wide ? 24 : 14, 12);

    const QList<VipCustomer> all = m_workflow->customers();
    if (m_dataDirty || m_derived.size() != all.size())
        refreshDerived();
    const QHash<QString, VipBillingCardSnapshot> &snapshots = m_snapshots;

    // Header widgets are rebuilt; the panels are painted by the grid.
    auto *header = new QWidget(m_page);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const AppTheme &theme = AppTheme::current();

    // The counters cover all customers, not just those that pass the filter and the search, so the
    // summary stays put while the user narrows the list.
    int ready = 0, near = 0, undated = 0, reversedSum = 0;
    QHash<VipBillingCardState, int> states;
    QMap<QString, int> profileCounts;
    for (int i = 0; i < all.size(); ++i) {
        const VipCustomer &c = all[i];
        const VipReminderAction action = m_derived[i].reminder.action;
        if (VipCustomer::isReady(action))
            ++ready;
        if (m_derived[i].near)
            ++near;
        if (!c.expiryAt())
            ++undated;
        // Trimming makes "Gold" and "Gold " one package, and customers without a package share one
        // named entry instead of an empty bar label.
        const QString profile = c.profile.trimmed().isEmpty() ? QStringLiteral("بدون باقة") : c.profile.trimmed();
        ++profileCounts[profile];
    }
    for (const VipBillingCardSnapshot &s : snapshots) {
        ++states[s.state];
        reversedSum += s.reversedPaymentCount;
    }

    // Heading panel.
    auto *hero = new AppCard(header);
    hero->setObjectName(QStringLiteral("vipHero"));
    QLinearGradient gradient(0, 0, 1, 1);
    // In object mode the points 0,0 and 1,1 are corners of the painted shape, so the gradient runs
    // across the whole panel at any size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, theme.scheme.primaryContainer);
    gradient.setColorAt(1, theme.shared().cardSurface);
    hero->setGradient(gradient);
    // The visible width less the side margins set above, 2 x 24 or 2 x 14, and at least 320. A
    // wide viewport of 1000 gives 952. The limits 560, 820 and 520 further down compare against
    // this value to choose rows or columns.
    const int heroWidth = std::max(320, m_scroll->viewport()->width() - (wide ? 48 : 28));
    auto *heroBox = new QBoxLayout(heroWidth < 560 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    heroBox->setSpacing(18);
    auto *titleRow = new QHBoxLayout;
    auto *badge = new QLabel(hero);
    badge->setPixmap(materialIcon(QStringLiteral("workspace_premium"), theme.onPrimaryText, 26).pixmap(26, 26));
    badge->setFixedSize(46, 46);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:%1; border-radius:14px;").arg(theme.scheme.primary.name()));
    titleRow->addWidget(badge);
    auto *titles = new QVBoxLayout;
    auto *heroTitle = label(QStringLiteral("إدارة عملاء VIP"), TextStyle::Title, TextTone::Main, hero);
    heroTitle->setWeight(QFont::Bold);
    titles->addWidget(heroTitle);
    auto *heroSub = label(QStringLiteral("التجديد والتنبيهات والمزامنة في مكان واحد"), TextStyle::BodySmall,
                          TextTone::Secondary, hero);
    heroSub->setMaxLines(2);
    titles->addWidget(heroSub);
    titleRow->addLayout(titles, 1);
    heroBox->addLayout(titleRow, 1);
    auto *metricsRow = new QHBoxLayout;
    metricsRow->setSpacing(heroWidth < 560 ? 8 : 18);
    // A braced list needs elements of one type, so the customer count is cast to int to match the
    // other two counters.
    for (const auto &[name, value, object] :
         {std::tuple{QStringLiteral("العملاء"), int(all.size()), "vipHeroCustomers"},
          std::tuple{QStringLiteral("جاهز"), ready, "vipHeroReady"},
          std::tuple{QStringLiteral("قريب"), near, "vipHeroNear"}}) {
        auto *metric = new QWidget(hero);
        auto *mc = new QVBoxLayout(metric);
        mc->setContentsMargins(0, 0, 0, 0);
        auto *valueLabel = label(QString::number(value), TextStyle::Headline, TextTone::Main, metric);
        valueLabel->setObjectName(QLatin1String(object));
        valueLabel->setWeight(QFont::Bold);
        valueLabel->setAlignment(Qt::AlignCenter);
        mc->addWidget(valueLabel);
        auto *nameLabel = label(name, TextStyle::BodySmall, TextTone::Secondary, metric);
        nameLabel->setAlignment(Qt::AlignCenter);
        mc->addWidget(nameLabel);
        // With room to spare each number gets a fixed width and the title takes the rest; in the
        // narrow layout the stretch of 1 shares the row equally instead.
        if (heroWidth >= 560)
            metric->setFixedWidth(128);
        metricsRow->addWidget(metric, heroWidth < 560 ? 1 : 0);
    }
    heroBox->addLayout(metricsRow);
    hero->body()->addLayout(heroBox);
    column->addWidget(hero);

    // Visual analytics.
    if (!m_workflow->billingLoading() && !all.isEmpty()) {
        auto *panel = new AppCard(header);
        panel->setObjectName(QStringLiteral("vipAnalytics"));
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(panel);
        icon->setPixmap(materialIcon(QStringLiteral("insights"), QColor::fromRgba(0xFF5B8CFF), 22).pixmap(22, 22));
        head->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *t = label(QStringLiteral("التحليل المرئي لـ VIP"), TextStyle::TitleSmall, TextTone::Main, panel);
        t->setWeight(QFont::Bold);
        texts->addWidget(t);
        texts->addWidget(label(QStringLiteral("الحالة المالية وتوزيع العملاء على الباقات بدون جمع العملات المختلفة."),
                               TextStyle::BodySmall, TextTone::Secondary, panel));
        head->addLayout(texts, 1);
        panel->body()->addLayout(head);
        // Each slice carries the count twice, as the size of its arc and as its text. value()
        // gives 0 for a state no snapshot has, so the legend keeps all four entries.
        const QList<VisualAnalyticsSlice> slices{
            {QStringLiteral("مسدد"), double(states.value(VipBillingCardState::settled)), QColor::fromRgba(0xFF22C55E),
             QString::number(states.value(VipBillingCardState::settled))},
            {QStringLiteral("سداد جزئي"), double(states.value(VipBillingCardState::partial)),
             QColor::fromRgba(0xFFF59E0B), QString::number(states.value(VipBillingCardState::partial))},
            {QStringLiteral("مستحق"), double(states.value(VipBillingCardState::due)), QColor::fromRgba(0xFFEF4444),
             QString::number(states.value(VipBillingCardState::due))},
            {QStringLiteral("لا حركة"), double(states.value(VipBillingCardState::noActivity)),
             QColor::fromRgba(0xFF06B6D4), QString::number(states.value(VipBillingCardState::noActivity))},
        };
        const bool side = heroWidth >= 820;
        auto *blocks = new QBoxLayout(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        blocks->setSpacing(side ? 32 : 24);
        auto *left = new QWidget(panel);
        auto *leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        auto *donut =
            new VisualAnalyticsDonut(slices, QString::number(all.size()), QStringLiteral("عميل VIP"), 205, left);
        leftColumn->addWidget(donut);
        leftColumn->addWidget(new VisualAnalyticsLegend(slices, true, left));
        // The chart keeps its width and the package bars, added with a stretch of 1, take up the
        // remainder.
        if (side)
            left->setFixedWidth(300);
        blocks->addWidget(left);
        auto *right = new QWidget(panel);
        auto *rightColumn = new QVBoxLayout(right);
        rightColumn->setContentsMargins(0, 0, 0, 0);
        rightColumn->addWidget(
            label(QStringLiteral("أكثر الباقات استخدامًا"), TextStyle::BodySmall, TextTone::Main, right));
        QList<std::pair<QString, int>> counted;
        for (auto it = profileCounts.begin(); it != profileCounts.end(); ++it)
            counted.append({it.key(), it.value()});
        // The map hands the packages over sorted by name, and the stable sort keeps that order
        // among equal counts. Packages with 5, 3 and 3 customers therefore do not swap places from
        // one rebuild to the next.
        std::stable_sort(counted.begin(), counted.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        QList<VisualAnalyticsBarItem> bars;
        for (const auto &[name, count] : counted)
            bars.append({displayText(name), double(count), pluralText(count, plural::customers()),
                         QColor::fromRgba(0xFF8B5CF6)});
        rightColumn->addWidget(
            new VisualAnalyticsBarList(bars, QStringLiteral("لا توجد باقات مرتبطة بعملاء VIP بعد."), 6, right));
        auto *chipsHost = new QWidget(right);
        auto *chips = new FlowLayout(chipsHost, 8, 8);
        // One colour serves the whole chip: solid for the text, and with an alpha of 30 and 90 for
        // background and border. The placeholders %2 to %4 occur twice in the style, and each
        // arg() call fills both places.
        const auto addChip = [&](const QString &iconName, const QString &text, quint32 rgba) {
            const QColor color = QColor::fromRgba(rgba);
            auto *chip = new QPushButton(materialIcon(iconName, color, 16), text, chipsHost);
            chip->setFlat(true);
            chip->setStyleSheet(
                QStringLiteral("QPushButton { color:%1; font-weight:bold; background: rgba(%2,%3,%4,30); "
                               "border:1px solid rgba(%2,%3,%4,90); border-radius: 12px; padding: 4px 10px; }")
                    .arg(color.name())
                    .arg(color.red())
                    .arg(color.green())
                    .arg(color.blue()));
            chips->addWidget(chip);
        };
        // The texts are the forms for one, two, a few, many and none, in that order, as Arabic
        // needs a different wording for each. Keep the order when changing a text.
        addChip(QStringLiteral("notifications_active"),
                pluralText(ready, {QStringLiteral("عميل واحد جاهز للتذكير"), QStringLiteral("عميلان جاهزان للتذكير"),
                                   QStringLiteral("%1 عملاء جاهزون للتذكير"), QStringLiteral("%1 جاهز للتذكير"),
                                   QStringLiteral("لا عملاء جاهزون للتذكير")}),
                0xFFF59E0B);
        addChip(QStringLiteral("calendar_month"),
                pluralText(near, {QStringLiteral("عميل واحد ينتهي قريبًا"), QStringLiteral("عميلان ينتهيان قريبًا"),
                                  QStringLiteral("%1 عملاء ينتهون قريبًا"), QStringLiteral("%1 عميل ينتهي قريبًا"),
                                  QStringLiteral("لا أحد ينتهي قريبًا")}),
                0xFFEF4444);
        addChip(QStringLiteral("event_busy"),
                pluralText(undated, {QStringLiteral("عميل واحد بدون تاريخ"), QStringLiteral("عميلان بدون تاريخ"),
                                     QStringLiteral("%1 عملاء بدون تاريخ"), QStringLiteral("%1 عميل بدون تاريخ"),
                                     QStringLiteral("كل العملاء لهم تاريخ")}),
                0xFF06B6D4);
        // Unlike the three chips above, which also word the zero case, this one appears only when
        // there are reversed payments to report.
        if (reversedSum > 0)
            addChip(QStringLiteral("undo"), pluralText(reversedSum, plural::reversedPayments()), 0xFFEF4444);
        rightColumn->addWidget(chipsHost);
        blocks->addWidget(right, 1);
        panel->body()->addLayout(blocks);
        column->addWidget(panel);
    }

    // Selection bar.
    if (!m_selected.isEmpty()) {
        auto *selection = new AppCard(header, QMargins(14, 10, 14, 10));
        selection->setObjectName(QStringLiteral("vipSelectionBar"));
        auto *box = new QBoxLayout(heroWidth >= 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        auto *count =
            label(pluralText(m_selected.size(), {QStringLiteral("عميل واحد محدد"), QStringLiteral("عميلان محددان"),
                                                 QStringLiteral("%1 عملاء محددون"), QStringLiteral("%1 عميل محدد")}),
                  TextStyle::Body, TextTone::Main, selection);
        count->setWeight(QFont::Bold);
        box->addWidget(count, 1);
        auto *print = button(QStringLiteral("طباعة المحدد"), QStringLiteral("print"), true, selection);
        print->setObjectName(QStringLiteral("vipPrintSelected"));
        print->setEnabled(!m_workflow->busy());
        connect(print, &QPushButton::clicked, this, [this] { runDetached(printSelected()); });
        auto *clear = button(QStringLiteral("إلغاء التحديد"), QStringLiteral("close"), false, selection);
        clear->setObjectName(QStringLiteral("vipClearSelection"));
        // The rebuild is queued, so the header that owns this button is exchanged after the click
        // has been handled.
        connect(clear, &QPushButton::clicked, this, [this] {
            m_selected.clear();
            scheduleRebuild();
        });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(print);
        buttons->addWidget(clear);
        box->addLayout(buttons);
        selection->body()->addLayout(box);
        column->addWidget(selection);
    }

    // Search and filters.
    auto *search = new QLineEdit(header);
    search->setObjectName(QStringLiteral("vipSearch"));
    search->setPlaceholderText(QStringLiteral("بحث بالاسم أو رقم الكرت أو واتساب أو الباقة"));
    search->addAction(materialIcon(QStringLiteral("search"), theme.secondaryText, 18), QLineEdit::LeadingPosition);
    // The text lives in m_search and not in the field, which is a new one after each rebuild.
    search->setText(m_search);
    search->setMinimumHeight(40);
    // textEdited reports only what the user types, not setText(). Refreshing just the rows keeps
    // this field alive under the user's fingers; a rebuild here would replace it at each
    // keystroke.
    connect(search, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_search = text;
        refreshRows();
    });
    column->addWidget(search);
    auto *chipsHost = new QWidget(header);
    // The search and the filters change the view as they are used.
    FieldEdits::setTakesEffectAtOnce(search);
    FieldEdits::setTakesEffectAtOnce(chipsHost);
    auto *chipRow = new FlowLayout(chipsHost, 8, 8);
    const QList<std::pair<Filter, QString>> filters{{Filter::all, QStringLiteral("الكل")},
                                                    {Filter::ready, QStringLiteral("جاهز للإرسال")},
                                                    {Filter::waiting, QStringLiteral("انتظار")},
                                                    {Filter::expiring, QStringLiteral("ينتهي قريبًا")},
                                                    {Filter::completed, QStringLiteral("مكتمل")}};
    for (const auto &[value, text] : filters) {
        auto *chip = new QPushButton(text, chipsHost);
        chip->setObjectName(QStringLiteral("vipFilter%1").arg(int(value)));
        chip->setCheckable(true);
        chip->setChecked(value == m_filter);
        if (value == m_filter)
            chip->setProperty("variant", QStringLiteral("filled"));
        // The value is copied into the handler because the binding refers to a list that ends with
        // this call, while the click comes later.
        connect(chip, &QPushButton::clicked, this, [this, f = value] {
            m_filter = f;
            scheduleRebuild();
        });
        chipRow->addWidget(chip);
    }
    column->addWidget(chipsHost);
    auto *countRow = new QHBoxLayout;
    // Empty for now; refreshRows() fills in the number at the end, and again whenever the search
    // changes.
    auto *countLabel = label(QString(), TextStyle::Body, TextTone::Main, header);
    countLabel->setObjectName(QStringLiteral("vipCount"));
    countLabel->setWeight(QFont::Bold);
    countRow->addWidget(countLabel, 1);
    auto *selectAll = button(QStringLiteral("تحديد الكل"), QStringLiteral("select_all"), false, header);
    selectAll->setObjectName(QStringLiteral("vipSelectAll"));
    connect(selectAll, &QPushButton::clicked, this, [this] { toggleSelectAll(); });
    countRow->addWidget(selectAll);
    column->addLayout(countRow);

    {
        // Built even when there are customers, because a search can empty the list without a new
        // header. refreshRows() decides whether it is seen.
        auto *empty = new AppCard(header);
        empty->setObjectName(QStringLiteral("vipEmpty"));
        auto *icon = new QLabel(empty);
        icon->setPixmap(materialIcon(QStringLiteral("workspace_premium"), theme.scheme.primary, 56).pixmap(56, 56));
        icon->setAlignment(Qt::AlignCenter);
        empty->body()->addWidget(icon);
        auto *title =
            label(QStringLiteral("لا يوجد عملاء VIP في هذه القائمة"), TextStyle::Title, TextTone::Main, empty);
        title->setAlignment(Qt::AlignCenter);
        title->setWeight(QFont::Bold);
        empty->body()->addWidget(title);
        auto *hint = label(QStringLiteral("أضف العميل، حدد رقم الكرت والباقة وتاريخ الانتهاء ورقم واتساب."),
                           TextStyle::Body, TextTone::Secondary, empty);
        hint->setAlignment(Qt::AlignCenter);
        empty->body()->addWidget(hint);
        column->addWidget(empty);
        m_emptyCard = empty;
    }
    // These two may point to the new header already, but m_searchEdit must still be the old field
    // until its focus and cursor have been read below.
    m_countLabel = countLabel;
    m_selectAllButton = selectAll;

    // Read before the focus is moved to the screen a few lines down; after that the old field
    // would report that it has none.
    const bool hadFocus = m_searchEdit && m_searchEdit->hasFocus();
    const int cursor = m_searchEdit ? m_searchEdit->cursorPosition() : 0;
    // The new header shows at once, before the old one goes, so the page
    // never lays out without one (its height would shrink for a moment, and
    // the scroll would be pulled up with it).
    // A control of the old header that holds the focus (a chip clicked
    // before) would hand it on as it goes, and the scroll area would scroll
    // to bring the next one into view: the screen takes it in place.
    if (m_header->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // replaceWidget() returns the layout item of the old widget and leaves it to the caller, hence
    // the delete. The widget itself is not deleted by this.
    delete m_column->replaceWidget(m_header, header);
    header->show();
    m_header->hide();
    // Deleted later and not at once, because a rebuild can run inside a signal of a widget in the
    // old header, as it does for the select-all button.
    m_header->deleteLater();
    m_header = header;
    m_searchEdit = search;
    // Puts the user back where typing was interrupted, for example when a change of the data
    // rebuilds the page in the middle of a word.
    if (hadFocus) {
        search->setFocus();
        search->setCursorPosition(cursor);
    }
    // Last, because it writes to the count label, button and empty card of the new header.
    refreshRows();
}

// Turns a hit on a painted panel into an action. The customer is looked up again by id, so the
// action works on the present data, and a hit on a customer who has since been removed does
// nothing.
void VipCustomersScreen::onHit(const QString &id, int what, QPoint globalPos)
{
    const std::optional<VipCustomer> customer = m_workflow->customerById(id);
    if (!customer)
        return;
    switch (VipCustomerCardDelegate::Hit(what)) {
    case VipCustomerCardDelegate::Hit::checkBox: setSelected(id, !m_selected.contains(id)); break;
    case VipCustomerCardDelegate::Hit::reminder:
        // Judged again at the time of the click: the panel was painted earlier, and the customer
        // may have become ready or stopped being so since.
        if (VipCustomer::isReady(customer->reminderState(programNow(m_workflow)).action))
            runDetached(sendReminder(*customer));
        break;
    case VipCustomerCardDelegate::Hit::billing: runDetached(openBilling(*customer)); break;
    case VipCustomerCardDelegate::Hit::print:
        // printSelected() prints whatever is selected, so printing one card first makes it the
        // whole selection. Earlier choices are dropped.
        m_selected = {id};
        runDetached(printSelected());
        break;
    case VipCustomerCardDelegate::Hit::menu: {
        auto *menu = new QMenu(this);
        // popup() returns at once while the menu is still open, so the menu lives on the heap and
        // deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setLayoutDirection(Qt::RightToLeft);
        // The handlers hold their own copy of the customer, since the local one is gone by the
        // time an entry is chosen.
        menu->addAction(QStringLiteral("تعديل"), this, [this, c = *customer] { runDetached(openEditor(c)); });
        if (offersExpirySync(*customer))
            menu->addAction(customer->expiryMode == VipExpiryMode::manual
                                ? QStringLiteral("إلغاء التاريخ اليدوي واعتماد الراوتر")
                                : QStringLiteral("تحديث الانتهاء من الراوتر"),
                            this, [this, c = *customer] { runDetached(syncExpiryFromRouter(c)); });
        menu->addAction(QStringLiteral("إعادة دورة التنبيهات"), this, [this, id] { runDetached(resetReminders(id)); });
        menu->addAction(QStringLiteral("سحب الكرت من VIP"), this, [this, c = *customer] { runDetached(withdraw(c)); });
        menu->popup(globalPos);
        break;
    }
    case VipCustomerCardDelegate::Hit::none: break;
    }
}

// Runs at start and from the refresh button. The rebuild at the end reads loadingProfiles() again
// and so sets the button's enabled state, whether the load succeeded or not.
QCoro::Task<void> VipCustomersScreen::loadProfiles()
{
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->loadProfiles(); });
    notify(notice);
    scheduleRebuild();
    Q_EMIT profilesLoaded();
}

// Serves three cases: a new customer (no customer given), an existing card taken over
// (existingCard) and an edit. The customer is passed by value because the coroutine goes on after
// its caller has returned, when a reference could point to nothing.
QCoro::Task<void> VipCustomersScreen::openEditor(std::optional<VipCustomer> customer, bool existingCard)
{
    const std::optional<VipEditorResult> result = co_await m_scope.step([&] {
        return VipEditorSheet::run(this, *m_workflow, customer, existingCard, m_workflow->profiles(),
                                   m_workflow->loadingProfiles(), m_workflow->routerIsV6());
    });
    // A cancelled sheet ends here without a message and without actionFinished, so that signal
    // stands for an attempted save, successful or not.
    if (!result)
        co_return;
    // The customer as it was before the edit goes along with the result, so the workflow can tell
    // a new entry from a changed one.
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->save(*result, customer); });
    notify(notice);
    rebuild();
    Q_EMIT actionFinished();
}

// Asks first, then withdraws. The choice to delete the user on the router as well is offered only
// to customers that have a router user id, and it is ticked from the start.
QCoro::Task<void> VipCustomersScreen::withdraw(VipCustomer customer)
{
    const bool hasRouterUser = customer.routerUserId.has_value();
    auto *sheet =
        new ModalSheet(this, QStringLiteral("سحب ") + displayText(customer.displayName()) + QStringLiteral(" من VIP"));
    sheet->setObjectName(QStringLiteral("vipWithdrawSheet"));
    sheet->setKind(ModalSheet::Kind::question);
    sheet->body()->addWidget(
        label(QStringLiteral("سيتم سحب الكرت من قائمة VIP وحذف سجله المحلي."), TextStyle::Body, TextTone::Main, sheet));
    QCheckBox *removeOnRouter = nullptr;
    if (hasRouterUser) {
        removeOnRouter = new QCheckBox(QStringLiteral("حذف المستخدم وإسناداته من RouterOS أيضًا"), sheet);
        removeOnRouter->setObjectName(QStringLiteral("vipWithdrawRouter"));
        removeOnRouter->setChecked(true);
        sheet->body()->addWidget(removeOnRouter);
    }
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("تأكيد السحب"), ModalSheet::ActionRole::destructive)
        ->setObjectName(QStringLiteral("vipWithdrawConfirm"));
    bool onRouter = false;
    // The box is read as the sheet finishes and not after the wait, so nothing depends on the
    // sheet still existing then. Capturing onRouter by reference works because the suspended
    // coroutine keeps its locals.
    connect(sheet, &ModalSheet::finished, this,
            [&onRouter, removeOnRouter](int) { onRouter = removeOnRouter && removeOnRouter->isChecked(); });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    if (answer != ModalSheet::accepted)
        co_return;
    const WorkflowOutcome notice =
        co_await m_scope.step([&] { return m_workflow->withdraw(customer, onRouter && hasRouterUser); });
    // A withdrawn customer must leave the selection as well, or the bar would go on counting an id
    // that has no panel. After a failure the customer is still there and stays selected.
    if (!notice.isFailure())
        m_selected.remove(customer.id);
    notify(notice);
    rebuild();
    Q_EMIT actionFinished();
}

// Two steps with a pause between them: the workflow opens the message, then the user says whether
// it was really sent, as the program cannot see what happens in WhatsApp.
QCoro::Task<void> VipCustomersScreen::sendReminder(VipCustomer customer)
{
    const VipCustomersWorkflow::ReminderStart start = m_workflow->startReminder(customer);
    notify(start.notice);
    // If nothing was opened there is nothing to confirm; the notice shown above has already told
    // why.
    if (!start.opened)
        co_return;
    auto *sheet = new ModalSheet(this, QStringLiteral("تأكيد الإرسال"));
    sheet->setObjectName(QStringLiteral("vipReminderConfirm"));
    sheet->body()->addWidget(label(QStringLiteral("بعد الرجوع من واتساب: هل أرسلت الرسالة بالفعل؟"), TextStyle::Body,
                                   TextTone::Main, sheet));
    // Result codes of this sheet: the code given to an action is what run() returns when that
    // action is chosen.
    constexpr int restore = 2, notSent = 3, sent = 4;
    sheet->addAction(QStringLiteral("استعادة الافتراضي"), ModalSheet::ActionRole::secondary, restore)
        ->setObjectName(QStringLiteral("vipReminderRestore"));
    sheet->addAction(QStringLiteral("لا"), ModalSheet::ActionRole::secondary, notSent)
        ->setObjectName(QStringLiteral("vipReminderNo"));
    sheet->addAction(QStringLiteral("نعم، تم الإرسال"), ModalSheet::ActionRole::primary, sent)
        ->setObjectName(QStringLiteral("vipReminderYes"));
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    // Whatever is not a clear yes or a restore counts as not sent, including a sheet closed
    // without an answer. A reminder is thus never recorded as sent by accident.
    const VipReminderAnswer reply = answer == restore ? VipReminderAnswer::restoreDefaults
                                    : answer == sent  ? VipReminderAnswer::sent
                                                      : VipReminderAnswer::notSent;
    // preExpiry comes from the start and is not worked out again, so the answer is booked on the
    // reminder that was opened even if the expiry passes while the question waits.
    const WorkflowOutcome notice =
        co_await m_scope.step([&] { return m_workflow->finishReminder(customer, start.preExpiry, reply); });
    notify(notice);
}

// The workflow turns the selected ids into a job or returns none. Its notice is shown in both
// cases, as a job can come with a remark too.
QCoro::Task<void> VipCustomersScreen::printSelected()
{
    WorkflowOutcome notice;
    const std::optional<VipPrintJob> job = m_workflow->printJob(m_selected, &notice);
    notify(notice);
    if (!job)
        co_return;
    const std::optional<QString> tag = job->tag;
    co_await m_scope.step(
        [&] { return VoucherPrintSheet::showSheet(this, m_container, tag, job->loginUrl, job->host, job->cards); });
}

// Reached from the panel menu only when offersExpirySync() allows it for this customer. The page
// is rebuilt after a failure too, so it shows what the workflow now holds.
QCoro::Task<void> VipCustomersScreen::syncExpiryFromRouter(VipCustomer customer)
{
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->syncExpiryFromRouter(customer); });
    notify(notice);
    rebuild();
    Q_EMIT actionFinished();
}

// Takes the id alone, by value, so that it stays valid while the coroutine waits.
QCoro::Task<void> VipCustomersScreen::resetReminders(QString customerId)
{
    const WorkflowOutcome notice = co_await m_scope.step([&] { return m_workflow->resetReminderHistory(customerId); });
    notify(notice);
}

// Edits both message templates and the transfer account in one sheet, and saves them in one call
// so they take effect together.
QCoro::Task<void> VipCustomersScreen::editMessages()
{
    auto *sheet = new ModalSheet(this, QStringLiteral("قوالب رسائل VIP"));
    sheet->setObjectName(QStringLiteral("vipTemplatesSheet"));
    sheet->setPanelWidth(620);
    auto *pre = new FormField(QStringLiteral("رسالة قبل الانتهاء بـ5 أيام"), {}, FormField::Kind::multiLine, sheet);
    pre->setObjectName(QStringLiteral("vipTemplatePre"));
    pre->setText(m_workflow->preExpiryMessage());
    pre->textEdit()->setMinimumHeight(90);
    auto *day = new FormField(QStringLiteral("رسالة يوم الانتهاء"), {}, FormField::Kind::multiLine, sheet);
    day->setObjectName(QStringLiteral("vipTemplateDay"));
    day->setText(m_workflow->expiryMessage());
    day->textEdit()->setMinimumHeight(130);
    sheet->body()->addWidget(pre);
    sheet->body()->addWidget(day);
    // The names in braces are written out literally for the user to copy into a template; they are
    // not filled in here.
    sheet->body()->addWidget(
        label(QStringLiteral("المتغيرات: {name} اسم العميل، {card} رقم الكرت، {profile} الباقة، {price} "
                             "سعر الباقة، {expiry} تاريخ الانتهاء، {notice_date} تاريخ الإشعار، "
                             "{days} الأيام المتبقية، {whatsapp} الرقم."),
              TextStyle::BodySmall, TextTone::Secondary, sheet));
    // The transfer account named by the built-in expiry-day message.
    const VipPaymentAccount account = m_workflow->paymentAccount();
    auto *wallet = new FormField(QStringLiteral("خدمة التحويل (للرسالة الافتراضية)"), {}, FormField::Kind::text, sheet);
    wallet->setText(account.walletService);
    auto *number = new FormField(QStringLiteral("رقم الحساب"), {}, FormField::Kind::text, sheet);
    number->setText(account.accountNumber);
    number->setLeftToRight();
    auto *holder = new FormField(QStringLiteral("اسم صاحب الحساب"), {}, FormField::Kind::text, sheet);
    holder->setText(account.accountHolder);
    auto *accountRow = new QHBoxLayout;
    accountRow->addWidget(wallet);
    accountRow->addWidget(number);
    accountRow->addWidget(holder);
    sheet->body()->addLayout(accountRow);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    // Saved only when the messages fit what the other devices accept, as every note does.
    QPushButton *save = sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::other);
    save->setObjectName(QStringLiteral("vipTemplatesSave"));
    save->setProperty("variant", QStringLiteral("filled"));
    // The sheet is accepted only from here, after both messages pass their checks. When one fails
    // the sheet stays open with the text still in it.
    connect(save, &QPushButton::clicked, sheet, [sheet, pre, day] {
        if (validateAll({pre, day}))
            sheet->accept();
    });
    QString preText, dayText;
    VipPaymentAccount typed;
    // As in withdraw(), the fields are copied when the sheet finishes. They are copied on cancel
    // as well, but then the return below discards them.
    connect(sheet, &ModalSheet::finished, this, [&](int) {
        preText = pre->text();
        dayText = day->text();
        // Filled by position: service, account number, holder. Reordering the fields of
        // VipPaymentAccount would mix them up here without a compile error.
        typed = {wallet->text(), number->text(), holder->text()};
    });
    const int answer = co_await m_scope.step([&] { return ModalSheet::run(sheet); });
    if (answer != ModalSheet::accepted)
        co_return;
    const WorkflowOutcome notice =
        co_await m_scope.step([&] { return m_workflow->saveMessages(preText, dayText, typed); });
    notify(notice);
}

// The customer is held by value in the coroutine for as long as the sheet is open. The sheet works
// on this screen's workflow, so changes it makes there reach the page through the changed signal.
QCoro::Task<void> VipCustomersScreen::openBilling(VipCustomer customer)
{
    co_await m_scope.step([&] { return VipBillingSheet::show(this, m_container, *m_workflow, customer); });
}

} // namespace corvane
