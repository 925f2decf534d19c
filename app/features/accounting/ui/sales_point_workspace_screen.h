#pragma once

#include "core/lifetime_scope.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_stock_filter.h"
#include "features/accounting/ui/accounting_screen.h"

#include <QCoroTask>
#include <QList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AccountingGrid;
class AppLabel;
class StatusBadge;

// One sales point's stock of cards: counts, a search, state and profile
// filters and one card per voucher; leads to the point's statement. The
// toolbar stays while the cards under it follow every keystroke.
class SalesPointWorkspaceScreen : public AccountingScreen
{
    Q_OBJECT
public:
    SalesPointWorkspaceScreen(ProviderContainer &container, QString salesPointId, QWidget *parent = nullptr);

    QLineEdit *searchEdit() const { return m_search; }
    QComboBox *profileBox() const { return m_profile; }
    void setFilter(SalesPointStockFilter filter);
    SalesPointStockFilter filter() const { return m_filter; }
    void resetFilters();
    // The usernames of the cards shown, in order.
    QStringList shownUsernames() const;
    int shownCount() const { return m_shownCount; }
    void openStatement();
    // The point's stock checked against the active router (see
    // SalesPointBooksWorkflow::reconcileOnEntry).
    QCoro::Task<void> reconcileStock();

protected:
    void refresh() override;

private:
    void buildPage(const SalesPoint &point);
    void teardown();
    void refreshCards();
    // The point's cards still in state sold whose sales are all reversed
    // (not put back in stock): no sale any more, counted among the others.
    QSet<QString> saleReversedCards();
    QString m_salesPointId;
    SalesPointStockFilter m_filter = SalesPointStockFilter::all;
    QString m_chosenProfile;
    bool m_pageBuilt = false;
    bool m_wideToolbar = false;
    int m_shownCount = 0;
    QLineEdit *m_search = nullptr;
    QComboBox *m_profile = nullptr;
    QList<QPushButton *> m_chips;
    StatusBadge *m_resultBadge = nullptr;
    QWidget *m_top = nullptr; // hero, stats, error card
    QVBoxLayout *m_topColumn = nullptr;
    AppLabel *m_heading = nullptr;
    QWidget *m_cards = nullptr; // grid or empty state
    QVBoxLayout *m_cardsColumn = nullptr;
};

// Opening a sales point: its workspace, and once, after the first frame, the
// check of its stock against the connected router, so that cards the router
// shows as used are booked as sales before the operator looks at the stock.
class SalesPointEntryScreen : public QWidget
{
    Q_OBJECT
public:
    SalesPointEntryScreen(ProviderContainer &container, QString salesPointId, QWidget *parent = nullptr);
    SalesPointWorkspaceScreen *workspace() const { return m_workspace; }
    bool reconciliationStarted() const { return m_started; }

Q_SIGNALS:
    // The check ran (or was skipped); tests wait on it.
    void reconciliationFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> reconcileOnEntry();
    ProviderContainer &m_container;
    QString m_salesPointId;
    SalesPointWorkspaceScreen *m_workspace;
    bool m_started = false;
    LifetimeScope m_scope;
};

} // namespace corvane
