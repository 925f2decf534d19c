/*
 * Keeps a scrolling page of cards in step with watched accounting data, and supplies the sizing
 * and card pieces such pages are built from. A change in the data, the theme or, where a page
 * follows it, the width goes through scheduleRefresh() to refreshNow(), which calls the page's own
 * refresh(). clearContent() swaps in an empty column for a rebuild, and the anchor and held scroll
 * value shared by the scrolling methods carry the reader's place across the swap. setUpShell() has
 * to run before clearContent(), because it makes the scroll area that the latter works on. The
 * grid and the reflow row arrange their children by the width they are given, not by the screen's.
 */
#include "features/accounting/ui/accounting_screen.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/providers/edit_conflicts.h"
#include "core/providers/providers.h"
#include "core/workflow_outcome.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_router_id.h"
#include "features/accounting/accounting_vip_invoices.h"
#include "features/accounting/sales_point_books_workflow.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLayout>
#include <QLayoutItem>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace corvane {

AccountingScreen::AccountingScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    m_controller = container.watch(accountingControllerProvider, this, [this] {
        // Read into a local first, so that the old controller is still in m_controller for the
        // comparison below. A notification that brings the same controller keeps the open
        // questions and only redraws.
        auto controller = m_container.read(accountingControllerProvider);
        // Another workspace's books: the questions open were about the ones
        // before, and what the flows under way end with is not told here.
        if (controller != m_controller) {
            m_scope.cancel();
            // The books workflow was built on the old controller. Clearing the pointer along with
            // the object makes booksWorkflow() build a new one on the next call.
            delete std::exchange(m_books, nullptr);
        }
        m_controller = std::move(controller);
        scheduleRefresh();
    });
    // The column takes its colours from the theme as it is built (icons, chips):
    // a switch of light and dark rebuilds it. The page builds itself the first time.
    followTheme(this, [this, built = false]() mutable {
        if (std::exchange(built, true))
            scheduleRefresh();
    });
}

AccountingScreen::~AccountingScreen() = default;

// Built on first use and kept until the controller is replaced. The reference must not be held
// beyond that, since the object behind it is deleted then.
SalesPointBooksWorkflow &AccountingScreen::booksWorkflow()
{
    if (!m_books) {
        // The router a stock check reads: the one connected when it starts.
        auto router = [&container = m_container] {
            const auto app = container.read(appControllerProvider);
            // Without an app controller the check gets an empty SalesPointRouter rather than a
            // null dereference.
            return app ? SalesPointRouter{app->client(), accountingStockRouterId(*app)} : SalesPointRouter{};
        };
        m_books =
            new SalesPointBooksWorkflow(SalesPointBooksBackend::of(m_controller, editConflictRecorder(m_container),
                                                                   std::move(router), editConflictReader(m_container)),
                                        this);
    }
    return *m_books;
}

// Leaving the page cancels what the books workflow has under way but keeps the object, so the next
// call of booksWorkflow() returns the same one.
void AccountingScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_books)
        m_books->cancel();
}

// Separate from the constructor, so only a screen that calls this watches the invoices and is
// redrawn when they change. Until then vipInvoices() gives an empty list.
void AccountingScreen::watchVipInvoices()
{
    m_vipInvoices = m_container.watch(accountingVipInvoicesProvider, this, [this] {
        m_vipInvoices = m_container.read(accountingVipInvoicesProvider);
        scheduleRefresh();
    });
}

// The static list gives the returned reference something to refer to while no invoices are held.
// Otherwise it refers into the object in m_vipInvoices, which the watch callback replaces, so read
// it afresh in each refresh.
const QList<VipInvoiceFigures> &AccountingScreen::vipInvoices() const
{
    static const QList<VipInvoiceFigures> none;
    return m_vipInvoices ? m_vipInvoices->invoices() : none;
}

void AccountingScreen::setUpShell(AppShell::Options options)
{
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("accountingScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("accountingContent"));
    inner->setAutoFillBackground(false);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(0, 0, 0, 24);
    m_content->setSpacing(20);
    m_scroll->setWidget(inner);
    // Connected once here: the scroll bar belongs to the scroll area, which outlives the columns
    // that clearContent() swaps.
    keepScrolledPlace();
    AppShell::fillPage(this, m_scroll, std::move(options));
}

// The button is returned without a parent; the caller has to place it in a layout or give it one.
// The click is tied to this screen as its context, so it no longer calls run once the screen is
// gone.
QToolButton *AccountingScreen::makeAction(const QString &icon, const QString &tooltip, std::function<void()> run)
{
    auto *button = new QToolButton;
    // The icon is drawn in a theme colour, so it has to be made again on a theme change. The
    // button is the owner of this follower, which therefore ends with it.
    followTheme(button, [button, icon] { button->setIcon(materialIcon(icon, AppTheme::current().mainText, 22)); });
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [run = std::move(run)] { run(); });
    return button;
}

QToolButton *AccountingScreen::makeRefreshAction(const QString &tooltip)
{
    auto *button = makeAction(QStringLiteral("refresh"), tooltip, [this] { runDetached(controller().reload()); });
    button->setObjectName(QStringLiteral("refreshAction"));
    // Remembered so that refreshNow() can disable the button while the controller is loading. The
    // list holds QPointers, as a button may be deleted before the screen.
    m_refreshButtons.append(button);
    return button;
}

void AccountingScreen::refreshNow()
{
    // Cleared before refresh() runs: a timer already queued then finds nothing to do, and a change
    // reported during the refresh can schedule another one.
    m_pending = false;
    for (const QPointer<QToolButton> &button : std::as_const(m_refreshButtons))
        if (button)
            button->setEnabled(!controller().loading());
    refresh();
}

// Gathers the requests made before control returns to the event loop into one refresh: three
// changes in a row set one timer and rebuild the column once.
void AccountingScreen::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending)
            refreshNow();
    });
}

void AccountingScreen::clearContent()
{
    // A fresh column: the old one goes with everything in it. The place the
    // reader had is held (see keepScrolledPlace()) rather than lost with it.
    const int scrolled = m_heldScroll >= 0 ? m_heldScroll : m_scroll->verticalScrollBar()->value();
    // What the reader sees at the top stays where it stands, wherever the
    // rebuilt column places it (a section above that grows or appears moves
    // nothing in sight). A hold still running keeps the anchor it has.
    if (m_heldScroll < 0 || !m_anchor)
        m_anchor = anchorIn(m_scroll->widget(), scrolled);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("accountingContent"));
    inner->setAutoFillBackground(false);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(0, 0, 0, 24);
    m_content->setSpacing(20);
    {
        // Swapping the column scrolls to the top; that is not the reader's move.
        const QScopedValueRollback restoring(m_restoringScroll, true);
        // takeWidget() hands the old column over to this code. It is hidden at once but deleted
        // later, because the rebuild may have been started by a signal from a widget inside it.
        if (QWidget *old = m_scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        // Set before the new column goes in, so that range changes caused by setWidget() already
        // find the place to hold. A reader at the top has nothing to hold, hence -1.
        m_heldScroll = scrolled > 0 ? scrolled : -1;
        m_scroll->setWidget(inner);
    }
    // The new column is still empty here, so this mostly sets the starting point; range changes
    // repeat it as the cards are added.
    holdScrolledPlace();
    // The column's grids settle over more than one pass; the anchor is put back after them too.
    QTimer::singleShot(0, this, [this] { holdScrolledPlace(); });
}

namespace {

// The named widgets of a column in the order they were built, each with its
// name, its accessible name and how many before it share both.
template<typename Visit>
void forEachNamed(QWidget *column, Visit visit)
{
    QHash<QString, int> seen;
    for (QWidget *widget : column->findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty())
            continue;
        // The null character keeps the two parts apart, so "ab" with "c" is not taken for "a" with
        // "bc". Two widgets that share both names get the ordinals 0 and 1, which tells repeated
        // rows apart.
        const QString key = widget->objectName() + QChar(0) + widget->accessibleName();
        const int ordinal = seen.value(key);
        seen.insert(key, ordinal + 1);
        // A visitor that returns false ends the walk.
        if (!visit(widget, ordinal))
            return;
    }
}

} // namespace

// Notes a widget and its distance from the top edge of the view, so that holdScrolledPlace() can
// find its counterpart in the rebuilt column. Gives nothing when the page is at the top or no
// named widget qualifies; the plain scroll value is then held instead.
std::optional<AccountingScreen::ScrollAnchor> AccountingScreen::anchorIn(QWidget *column, int scrolled) const
{
    if (!column || scrolled <= 0)
        return std::nullopt;
    // The row the reader acted on, when the focus is still in it (a button
    // of a sale row, back from its sheet): the first named widget around the
    // focus that says which record it shows.
    QWidget *acted = nullptr;
    for (QWidget *w = QApplication::focusWidget(); w && w != column && column->isAncestorOf(w); w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->accessibleName().isEmpty()) {
            acted = w;
            break;
        }
    const int viewHeight = m_scroll->viewport()->height();
    if (acted) {
        const int top = acted->mapTo(column, QPoint(0, 0)).y();
        // A focused row out of sight is no guide to what is being read. With the view from 300 to
        // 800, a row at 250 of height 40 ends at 290 and is dropped, while one of height 60
        // reaches 310 and counts.
        if (top + acted->height() <= scrolled || top >= scrolled + viewHeight)
            acted = nullptr;
    }
    std::optional<ScrollAnchor> found;
    int best = std::numeric_limits<int>::max();
    forEachNamed(column, [&](QWidget *widget, int ordinal) {
        if (acted) {
            if (widget != acted)
                return true;
            // The offset is negative when the row starts above the edge: a row at 250 with the
            // page scrolled to 300 gives -50.
            found = ScrollAnchor{widget->objectName(), widget->accessibleName(), ordinal,
                                 widget->mapTo(column, QPoint(0, 0)).y() - scrolled};
            return false;
        }
        // Visibility is asked relative to the column, so this also works while the screen itself
        // is hidden.
        if (!widget->isVisibleTo(column) || widget->height() <= 0)
            return true;
        const int top = widget->mapTo(column, QPoint(0, 0)).y();
        // The first named widget that starts in sight; an outer one before the ones inside it.
        if (top >= scrolled && top < best) {
            best = top;
            found = ScrollAnchor{widget->objectName(), widget->accessibleName(), ordinal, top - scrolled};
        }
        return true;
    });
    return found;
}

void AccountingScreen::keepScrolledPlace()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The new column grows in steps as its layout settles (grids that take
    // their height from the width need more than one pass): every time the
    // range changes the held place is put back, as far as the range allows.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) { holdScrolledPlace(); });
    // The reader scrolling, or the page bringing something into view, ends the hold.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) {
        m_heldScroll = -1;
        m_anchor.reset();
    });
    // Catches scrolling done by setValue(), which triggers no action. A value equal to the held
    // one cut to the range is not counted as a move: with 900 held and a maximum of 600, arriving
    // at 600 keeps the hold.
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_restoringScroll && m_heldScroll >= 0 &&
            value != std::min(m_heldScroll, m_scroll->verticalScrollBar()->maximum())) {
            m_heldScroll = -1;
            m_anchor.reset();
        }
    });
}

// Finds the anchor's counterpart in the present column, works out the scroll value that puts it
// back at its old offset, and applies it. It may run any number of times while the layout settles,
// and does nothing once the hold has ended.
void AccountingScreen::holdScrolledPlace()
{
    if (m_heldScroll < 0)
        return;
    if (m_anchor && m_scroll->widget()) {
        QWidget *column = m_scroll->widget();
        // Brings the widget positions up to date before they are measured below.
        if (QLayout *layout = column->layout())
            layout->activate();
        forEachNamed(column, [&](QWidget *widget, int ordinal) {
            if (ordinal != m_anchor->ordinal || widget->objectName() != m_anchor->name ||
                widget->accessibleName() != m_anchor->accessibleName)
                return true;
            // Placed only once it is shown and laid out; until then the place held stands.
            if (widget->isVisibleTo(column) && widget->height() > 0)
                m_heldScroll = std::max(0, widget->mapTo(column, QPoint(0, 0)).y() - m_anchor->offset);
            return false;
        });
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Tells the valueChanged handler that this move is not the reader's. The rollback restores the
    // earlier value, so a call from within clearContent() leaves the flag set there.
    const QScopedValueRollback restoring(m_restoringScroll, true);
    // Only the bar's value is cut to the range; m_heldScroll keeps the full one, so a later,
    // larger range can still reach it.
    bar->setValue(std::min(m_heldScroll, bar->maximum()));
}

// Shown only while the screen is visible, so a flow that ends after the reader has left says
// nothing.
void AccountingScreen::message(const QString &text)
{
    if (isVisible())
        Toast::show(this, text);
}

void AccountingScreen::failureMessage(const QString &text)
{
    // The books' failure lines are printed forms; the operator reads the message.
    if (isVisible())
        Toast::error(this, withoutFailurePrefix(text));
}

void AccountingScreen::report(bool done, const QString &success, const QString &failure)
{
    if (done)
        message(success);
    else
        failureMessage(failure);
}

// A cancelled flow, or one without text, ends silently. Any other outcome that is not done is
// shown as a failure.
void AccountingScreen::report(const WorkflowOutcome &outcome)
{
    if (outcome.isCancelled() || outcome.text.isEmpty())
        return;
    if (outcome.isDone())
        message(outcome.text);
    else
        failureMessage(outcome.text);
}

int AccountingScreen::contentWidth() const
{
    // Uses the viewport, which leaves out the space a scroll bar takes; without a scroll area the
    // screen's own width stands in. The result is capped at 1500, so on very wide windows the
    // cards stop growing.
    const int width = m_scroll ? m_scroll->viewport()->width() : this->width();
    return std::min(width, 1500);
}

void AccountingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a new width matters: a change of height alone moves no column, and rebuilding for it
    // would be wasted work.
    if (event->size().width() != m_lastWidth) {
        m_lastWidth = event->size().width();
        if (followsWidth())
            scheduleRefresh();
    }
}

AppCard *accountingLoadingCard(int minimumHeight)
{
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("loadingCard"));
    card->setMinimumHeight(minimumHeight);
    auto *bar = new QProgressBar;
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(240);
    card->body()->addStretch(1);
    card->body()->addWidget(bar, 0, Qt::AlignCenter);
    card->body()->addStretch(1);
    return card;
}

AppCard *accountingHeroCard(const QString &icon, const QString &title, const QString &text, QWidget *parent,
                            const QList<QWidget *> &moreTexts, QWidget *trailing)
{
    auto *card = new AppCard(parent, QMargins(22, 22, 22, 22));
    card->setObjectName(QStringLiteral("hero"));
    QLinearGradient gradient(QPointF(1, 0), QPointF(0, 1));
    // In this mode the points are fractions of the card, so the gradient runs from the top right
    // corner to the bottom left at any size.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor::fromRgba(0xFF5B8CFF));
    gradient.setColorAt(1, QColor::fromRgba(0xFF7C63F4));
    card->setGradient(gradient);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    auto *tile = new IconTile(56, card);
    tile->setIcon(icon, Qt::white);
    tile->setFill(QColor(255, 255, 255, 46));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *heading = new AppLabel(title, TextStyle::TitleLarge, TextTone::Fixed, card);
    heading->setObjectName(QStringLiteral("heroTitle"));
    // Fixed white, because the gradient behind it is the same in light and dark.
    heading->setFixedColor(Qt::white);
    heading->setWeight(QFont::Black);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    if (!text.isEmpty()) {
        auto *body = new AppLabel(text, TextStyle::Body, TextTone::Fixed, card);
        body->setObjectName(QStringLiteral("heroText"));
        body->setFixedColor(QColor(255, 255, 255, 214));
        body->setWordWrap(true);
        texts->addWidget(body);
    }
    for (QWidget *more : moreTexts)
        texts->addWidget(more);
    // With nothing beside the texts, they go straight into the row and no reflow is needed.
    if (!trailing) {
        row->addLayout(texts, 1);
        card->body()->addLayout(row);
        return card;
    }
    auto *textBlock = new QWidget(card);
    textBlock->setLayout(texts);
    // A layout set on a widget gets the style's margins, which would push the texts out of line
    // with the tile.
    texts->setContentsMargins(0, 0, 0, 0);
    // From a width of 700 the trailing widget stands beside the texts; below that it goes under
    // them.
    auto *reflow = new AccountingReflowRow(700, 16, card);
    reflow->setObjectName(QStringLiteral("heroReflow"));
    reflow->addItem(textBlock, 1);
    reflow->addItem(trailing, 0, true);
    row->addWidget(reflow, 1);
    card->body()->addLayout(row);
    return card;
}

// A positive itemHeight fixes the height of each row; with 0 or less, a row is as tall as its
// tallest item.
AccountingGrid::AccountingGrid(std::function<int(int)> columns, int gap, int itemHeight, QWidget *parent)
    : QWidget(parent)
    , m_columns(std::move(columns))
    , m_gap(gap)
    , m_itemHeight(itemHeight)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AccountingGrid::addItem(QWidget *item)
{
    item->setParent(this);
    m_items.append(item);
    // A widget given a new parent is hidden by Qt, so it has to be shown again. Its place is set
    // in resizeEvent(), through arrange().
    item->show();
    updateGeometry();
}

int AccountingGrid::columnCount() const
{
    return columnsFor(width());
}

int AccountingGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize AccountingGrid::sizeHint() const
{
    // Before the first layout the grid has no width, so 600 stands in to get a height from.
    const int width = this->width() > 0 ? this->width() : 600;
    return {width, arrange(width, false)};
}

QSize AccountingGrid::minimumSizeHint() const
{
    // Sets no lower bound, so the surrounding layout may make the grid narrower than its items
    // would ask for.
    return {0, 0};
}

void AccountingGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width(), true);
}

// Works out the total height for a width and, with apply, also places the items. Measuring and
// placing share this code so that the height reported to the layout matches the one used.
// columnsFor() must give at least 1, as it is both the divisor and the step of the loop.
int AccountingGrid::arrange(int width, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // The gaps come off first: 1000 wide with 3 columns and a gap of 20 gives (1000 - 40) / 3 =
    // 320 for each item.
    const int itemWidth = std::max(1, (width - (columns - 1) * m_gap) / columns);
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (int start = 0; start < m_items.size(); start += columns) {
        int rowHeight = m_itemHeight;
        if (rowHeight <= 0) {
            for (int i = start; i < std::min<int>(start + columns, m_items.size()); ++i) {
                QWidget *item = m_items[i];
                const int height =
                    item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height();
                // The items of a row share one height, so that their cards line up at the bottom.
                rowHeight = std::max({rowHeight, height, item->minimumHeight()});
            }
        }
        if (apply) {
            for (int i = start; i < std::min<int>(start + columns, m_items.size()); ++i) {
                const int column = i - start;
                int x = column * (itemWidth + m_gap);
                // Counts from the right edge in a right-to-left layout: at 1000 wide with items of
                // 320, the first column starts at 680 instead of 0.
                if (mirrored)
                    x = width - x - itemWidth;
                m_items[i]->setGeometry(x, y, itemWidth, rowHeight);
            }
        }
        y += rowHeight + m_gap;
    }
    // Takes off the gap added after the last row: two rows of 100 with a gap of 20 add up to 240
    // and give 220.
    return y - m_gap;
}

AccountingReflowRow::AccountingReflowRow(int breakpoint, int gap, QWidget *parent)
    : QWidget(parent)
    , m_row(new QBoxLayout(QBoxLayout::TopToBottom, this))
    , m_breakpoint(breakpoint)
    , m_gap(gap)
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(std::min(gap, 12));
}

void AccountingReflowRow::addItem(QWidget *item, int stretch, bool top)
{
    m_row->addWidget(item, stretch);
    if (top)
        m_top.append(item);
    // Applied after each addition, since the alignment of a top item depends on whether the row is
    // stacked at that moment.
    apply(width());
}

bool AccountingReflowRow::stacked() const
{
    return m_row->direction() == QBoxLayout::TopToBottom;
}

void AccountingReflowRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply(event->size().width());
}

// With a breakpoint of 700 and a gap of 16, a width of 699 stacks the items 12 apart and a width
// of 700 sets them side by side 16 apart.
void AccountingReflowRow::apply(int width)
{
    const bool wide = width >= m_breakpoint;
    m_row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_row->setSpacing(wide ? m_gap : std::min(m_gap, 12));
    // Top alignment is wanted only side by side. When stacked it is cleared, so that the item
    // fills the cell the layout gives it.
    for (QWidget *item : std::as_const(m_top))
        m_row->setAlignment(item, wide ? Qt::AlignTop : Qt::Alignment());
}

} // namespace corvane
