#pragma once

#include "features/vip/vip_billing_summary.h"
#include "features/vip/vip_customer.h"
#include "features/vip/vip_customers_workflow.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class FloatingActionDock;
class ProviderContainer;
class VipCardGrid;
class VipCustomerListModel;

// The operator's VIP customers of the active router: heading with counts, the
// visual analytics of billing states, profiles and reminders, search, filter
// chips, selection for printing, and one panel per customer with its actions.
// The flows behind the actions run in the VIP workflow; the screen gathers the
// operator's input and shows the outcome. Pushed over another page (the More
// tile, the dashboard) it offers a way back: its back arrow, Esc, Alt+Left and
// the mouse's back button.
class VipCustomersScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Filter { all, ready, waiting, expiring, completed };

    explicit VipCustomersScreen(ProviderContainer &container, QWidget *parent = nullptr);
    // Over a given backend (tests).
    VipCustomersScreen(ProviderContainer &container, VipCustomersBackend *backend, QWidget *parent = nullptr);
    ~VipCustomersScreen() override;

    // The filtered customers, in the store's order.
    QList<VipCustomer> filtered() const;
    const QList<QVariantMap> &profiles() const { return m_workflow->profiles(); }
    const QSet<QString> &selectedIds() const { return m_selected; }
    bool isBusy() const { return m_workflow->busy(); }
    VipCustomersWorkflow *workflow() const { return m_workflow; }
    // The back arrow shown while the screen is pushed over another page.
    QPushButton *backButton() const { return m_backButton; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    void setSearch(const QString &text);
    void toggleSelectAll();
    void setSelected(const QString &id, bool selected);
    VipCardGrid *grid() const { return m_grid; }
    VipCustomerListModel *model() const { return m_model.get(); }
    // Builds the view now instead of on the next turn of the event loop.
    void rebuildNow();

    // The actions (also behind the panels' buttons and menus).
    QCoro::Task<void> loadProfiles();
    QCoro::Task<void> openEditor(std::optional<VipCustomer> customer = std::nullopt, bool existingCard = false);
    QCoro::Task<void> withdraw(VipCustomer customer);
    QCoro::Task<void> sendReminder(VipCustomer customer);
    QCoro::Task<void> printSelected();
    QCoro::Task<void> syncExpiryFromRouter(VipCustomer customer);
    QCoro::Task<void> editMessages();
    QCoro::Task<void> openBilling(VipCustomer customer);
    QCoro::Task<void> resetReminders(QString customerId);

    // Whether the panel menu offers the switch to the router's expiry.
    bool offersExpirySync(const VipCustomer &customer) const;

Q_SIGNALS:
    // A floating notice was shown.
    void messageShown(const QString &text);
    void profilesLoaded();
    void actionFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    // Reminder states and account summaries of every customer, worked out once
    // per change of the stored data, not per keystroke.
    void refreshDerived();
    // The filtered panels, the count and the empty state.
    void refreshRows();
    // The empty card, shown, never ends under the floating buttons as the
    // page rests: where its bottom edge would cross them it reaches down to
    // the page's bottom edge, so they lie over it (scrolled to its end, the
    // room under the content holds them clear of it).
    QList<int> filteredIndexes() const;
    void rebuildHeader(bool wide);
    void onHit(const QString &id, int what, QPoint globalPos);
    void notify(const WorkflowOutcome &outcome);

    // Pushed over another page of a navigator (not its home).
    bool isPushed() const;
    bool goBack();

    ProviderContainer &m_container;
    VipCustomersWorkflow *m_workflow = nullptr;
    std::unique_ptr<VipCustomerListModel> m_model;
    Filter m_filter = Filter::all;
    QString m_search;
    QSet<QString> m_selected;
    struct Derived
    {
        VipReminderState reminder;
        std::optional<int> days;
        bool near = false;
    };
    QList<Derived> m_derived;
    QHash<QString, VipBillingCardSnapshot> m_snapshots;
    bool m_dataDirty = true;
    // The list has been shown once: a later read keeps it in sight.
    bool m_listShown = false;
    AppLabel *m_countLabel = nullptr;
    QPushButton *m_selectAllButton = nullptr;
    QWidget *m_emptyCard = nullptr;
    FloatingActionDock *m_dock = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_loadingView = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    VipCardGrid *m_grid = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_adoptButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_backButton = nullptr;
    bool m_rebuildQueued = false;
    // Ends the screen's sheets and steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
