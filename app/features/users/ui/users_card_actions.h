#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QWidget;

namespace corvane {

class AppLabel;
struct CardInfo;
class ModalSheet;
class ProviderContainer;
class UsersBulkActions;
class UsersTabState;

// What the cards tab does with selected cards and with one card: the
// selection panel and its six actions, the card menu (statistics, edit,
// clearing the print mark), the insights sheet with the card's assignments,
// and printing through the voucher print sheet. Every router or store change
// runs through one runner that holds the tab busy, reports in a floating
// message and reloads the list.
class UsersCardActions : public QObject
{
    Q_OBJECT
public:
    UsersCardActions(ProviderContainer &container, UsersTabState &state, QWidget *screen);
    ~UsersCardActions() override;

    // The panel shown while cards are selected.
    QWidget *selectionPanel() const { return m_panel; }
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
    void clearPrintMark(const QVariantMap &row);

    // The runner of every change: busy, the action, a floating message, a reload.
    QCoro::Task<void> runBulk(std::function<QCoro::Task<void>()> action, QString success);

private:
    QCoro::Task<void> runDelete(QList<QVariantMap> users);
    QCoro::Task<void> runAssign(QList<QVariantMap> users);
    QCoro::Task<void> runPrint(QList<QVariantMap> users, std::optional<QString> tag);
    QCoro::Task<void> runSalesPoint(QList<QVariantMap> users);
    QCoro::Task<void> runInsights(QVariantMap row);
    QCoro::Task<void> runAddAssignment(QString name);
    QCoro::Task<void> runEdit(std::optional<QVariantMap> row);
    ModalSheet *makeInsightsSheet(const QVariantMap &row, const CardInfo &info, const QVariantMap &monitor,
                                  const QList<QVariantMap> &sessions, const QList<QVariantMap> &assignments,
                                  const std::optional<QString> &sessionsError, const QJsonObject &local, bool v7,
                                  bool canAdd);
    void message(const QString &text, int seconds = 4);
    bool isV7() const;
    QVariantMap profileRow(const QString &name) const;

    ProviderContainer &m_container;
    UsersTabState &m_state;
    QPointer<QWidget> m_screen;
    std::unique_ptr<UsersBulkActions> m_actions;
    QWidget *m_panel;
    AppLabel *m_panelTitle;
    QList<QPushButton *> m_buttons;
};

} // namespace corvane
