#pragma once

#include "core/lifetime_scope.h"
#include "widgets/ui/app_shell.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QScrollArea;
#include <QToolButton>
class QVBoxLayout;

namespace corvane {

class AccountingController;
class AccountingVipInvoices;
class AppCard;
struct VipInvoiceFigures;
class ProviderContainer;
class SalesPointBooksWorkflow;
struct WorkflowOutcome;

// The frame of every accounting page: the shell with its header actions, one
// scrolling column, and the accounting controller watched so that every change
// it announces redraws the page (coalesced into one redraw per turn of the
// event loop). Pages fill the column in `refresh()`.
class AccountingScreen : public QWidget
{
    Q_OBJECT
public:
    ~AccountingScreen() override;
    AccountingController &controller() const { return *m_controller; }
    // Held across the awaits of a flow, so a change of workspace meanwhile frees nothing under it.
    std::shared_ptr<AccountingController> controllerHandle() const { return m_controller; }
    ProviderContainer &container() const { return m_container; }
    // The column under the header, cleared by `clearContent()`.
    QVBoxLayout *content() const { return m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Redraws now (tests, and after the page changed its own filters).
    void refreshNow();
    // A redraw is scheduled for the next turn of the event loop (a change or a new width).
    bool refreshPending() const { return m_pending; }
    // The VIP invoices counted as income (voided ones included); empty unless
    // the page called watchVipInvoices().
    const QList<VipInvoiceFigures> &vipInvoices() const;

protected:
    explicit AccountingScreen(ProviderContainer &container, QWidget *parent = nullptr);
    // Pages that count VIP invoices: redraw on every change of them too.
    void watchVipInvoices();
    // Builds the shell; call once from the page's constructor, then refreshNow().
    void setUpShell(AppShell::Options options);
    // A header icon button; `run` is called on click.
    QToolButton *makeAction(const QString &icon, const QString &tooltip, std::function<void()> run);
    // A refresh button ("تحديث") that reloads the books; disabled while they load.
    QToolButton *makeRefreshAction(const QString &tooltip = QStringLiteral("تحديث"));
    virtual void refresh() = 0;
    // Removes everything from the column.
    void clearContent();
    // Hides the notice shown and shows `text` in a floating notice (only while shown).
    void message(const QString &text);
    // The same for a failure: the notice carries the error tone.
    void failureMessage(const QString &text);
    // `success` when the action went through, else `failure` with the error tone.
    void report(bool done, const QString &success, const QString &failure);
    // A workflow's text: plainly when it went through, else with the error tone.
    void report(const WorkflowOutcome &outcome);
    // The sales points' writes the page starts, over the books it shows.
    // Hiding the page ends the questions open; a change of workspace ends
    // them too (the answers were meant for the books asked about).
    // A flow awaits it through `m_scope` and reports the outcome it returns.
    SalesPointBooksWorkflow &booksWorkflow();
    void hideEvent(QHideEvent *event) override;
    // The width the page's content has (for the responsive rules).
    int contentWidth() const;
    void scheduleRefresh();
    void resizeEvent(QResizeEvent *event) override;
    // Called after a resize that crossed none of the rules: pages whose layout
    // follows the width return true from here to be redrawn.
    virtual bool followsWidth() const { return true; }

private:
    // A widget of the column by its names and place among its namesakes, and
    // how far under the top of the view it stood.
    struct ScrollAnchor
    {
        QString name;
        QString accessibleName;
        int ordinal = 0;
        int offset = 0;
    };
    std::optional<ScrollAnchor> anchorIn(QWidget *column, int scrolled) const;
    void keepScrolledPlace();
    void holdScrolledPlace();
    ProviderContainer &m_container;
    std::shared_ptr<AccountingController> m_controller;
    std::shared_ptr<AccountingVipInvoices> m_vipInvoices;
    SalesPointBooksWorkflow *m_books = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    QList<QPointer<QToolButton>> m_refreshButtons;
    bool m_pending = false;
    int m_lastWidth = -1;
    // The scroll position to keep across a rebuild of the column (-1: none).
    int m_heldScroll = -1;
    std::optional<ScrollAnchor> m_anchor;
    bool m_restoringScroll = false;

protected:
    // Ends the flows the page started when it goes: nothing after their step runs.
    LifetimeScope m_scope;
};

// A card with the blue-to-violet gradient, a tile with `icon`, the title and the text in white,
// then `moreTexts` under them; `trailing` stands beside the texts from 700 wide, else under them.
AppCard *accountingHeroCard(const QString &icon, const QString &title, const QString &text, QWidget *parent = nullptr,
                            const QList<QWidget *> &moreTexts = {}, QWidget *trailing = nullptr);

// The card a page shows while the books load: a running bar in its middle,
// the card at least `minimumHeight` high.
AppCard *accountingLoadingCard(int minimumHeight = 0);

// Children laid out in columns that fill each row exactly: the column count
// comes from the width, every item is (width − (columns − 1) × gap) ÷ columns
// wide; rows are as high as their tallest item, or `itemHeight` when set.
// Mirrors in a right-to-left layout.
class AccountingGrid : public QWidget
{
    Q_OBJECT
public:
    AccountingGrid(std::function<int(int width)> columns, int gap, int itemHeight = 0, QWidget *parent = nullptr);
    void addItem(QWidget *item);
    int columnCount() const;
    int columnsFor(int width) const { return std::max(1, m_columns(width)); }
    const QList<QWidget *> &items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool apply) const;
    std::function<int(int)> m_columns;
    int m_gap;
    int m_itemHeight;
    QList<QWidget *> m_items;
};

// Items side by side from `breakpoint` wide (the first at the start side),
// one above the other below it; follows every resize, so a page need not be
// rebuilt for its row to reflow.
class AccountingReflowRow : public QWidget
{
    Q_OBJECT
public:
    AccountingReflowRow(int breakpoint, int gap, QWidget *parent = nullptr);
    // `stretch` shares the width while side by side; `top` keeps the item at
    // its own height at the top of the row then.
    void addItem(QWidget *item, int stretch = 0, bool top = false);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(int width);
    QBoxLayout *m_row;
    int m_breakpoint;
    int m_gap;
    QList<QWidget *> m_top;
};

} // namespace corvane
