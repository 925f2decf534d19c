#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QPushButton;
class QWidget;

namespace corvane {

class AppLabel;
struct CardInfo;
class ModalSheet;
class ProviderContainer;
class UsersCardWorkflow;
class UsersTabState;
struct WorkflowOutcome;
struct CardInsights;

// What the cards tab does with selected cards and with one card: the
// selection panel and its six actions, the card menu (statistics, edit,
// clearing the print mark), the insights sheet with the card's assignments,
// and printing through the voucher print sheet. The sheets gather what the
// operator chose; the card workflow runs the router and store steps, and the
// outcome shows in a floating message.
class UsersCardActions : public QObject
{
    Q_OBJECT
public:
    UsersCardActions(ProviderContainer &container, UsersTabState &state, QWidget *screen);
    ~UsersCardActions() override;

    // The panel shown while cards are selected and while an action on
    // selected cards runs (the screen shows it in its header's place).
    QWidget *selectionPanel() const { return m_panel; }
    bool panelShown() const { return m_panelShown; }
    QPushButton *panelButton(const QString &text) const;
    void refreshPanel();

    // The selection's actions; each asks what it needs in a sheet first.
    void setDisabled(bool disabled);
    void deleteSelected();
    void assignProfile();
    void printSelected();
    // The waiting cards of the profile filter that pass the current filters and search.
    void printWaitingProfile();
    void handToSalesPoint();
    // One card's actions.
    void openMenu(const QVariantMap &row, const QPoint &globalPos);
    void openInsights(const QVariantMap &row);
    void editUser(const QVariantMap &row);
    // The add form of a new user.
    void addUser();
    void clearPrintMark(const QVariantMap &row);
    // Stops a running gathering of insights (the tab is hidden); a change runs on.
    void cancel();

    UsersCardWorkflow &workflow() const { return *m_workflow; }

Q_SIGNALS:
    void panelShownChanged(bool shown);

private:
    // Runs an action on `cards` selected cards and shows its outcome; the
    // panel stays while it runs.
    QCoro::Task<void> act(int cards, std::function<QCoro::Task<WorkflowOutcome>()> action);
    QCoro::Task<void> runDelete(QList<QVariantMap> users);
    QCoro::Task<void> runAssign(QList<QVariantMap> users);
    QCoro::Task<void> runPrint(QList<QVariantMap> users, std::optional<QString> tag);
    QCoro::Task<void> runPrintWaiting(QString profile);
    QCoro::Task<void> runSalesPoint(QList<QVariantMap> users);
    QCoro::Task<void> runInsights(QVariantMap row);
    // One action of the open insights sheet: the sheet stays open, busy while
    // it runs, and shows the card gathered again after it.
    QCoro::Task<void> runInsightsAction(QPointer<ModalSheet> sheet, QVariantMap row,
                                        std::function<QCoro::Task<WorkflowOutcome>()> action);
    QCoro::Task<WorkflowOutcome> askAddAssignment(QString name);
    QCoro::Task<void> runEdit(std::optional<QVariantMap> row);
    QCoro::Task<void> runClearPrintMark(QString name);
    QWidget *insightsContent(ModalSheet *sheet, const CardInsights &insights);
    void show(const WorkflowOutcome &outcome);
    void message(const QString &text, int seconds = 4);

    ProviderContainer &m_container;
    UsersTabState &m_state;
    QPointer<QWidget> m_screen;
    UsersCardWorkflow *m_workflow;
    QWidget *m_panel;
    AppLabel *m_panelTitle;
    QList<QPushButton *> m_buttons;
    QProgressBar *m_progress;
    bool m_panelShown = false;
    // The cards the running action works on; none while none runs.
    int m_actingOn = 0;
    // Ends the sheets and steps of the actions when the tab goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
