#pragma once

#include "core/lifetime_scope.h"
#include "features/accounting/sales_point.h"
#include "features/users/users_bulk_actions.h"
#include "features/users/users_tab_state.h"
#include "features/vouchers/voucher_models.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;

// The router and store steps of the card actions, one call each. The
// application's implementation works over the provider container and the
// tab's state (makeUsersCardBackend); tests give their own. Each step throws
// the failure that ends it.
class UsersCardBackend
{
public:
    virtual ~UsersCardBackend() = default;

    // Whether a connection is open, and whether its router speaks v7.
    virtual bool hasProfile() const = 0;
    virtual bool isV7() const = 0;
    // The open connection's card login address and host (for printing).
    virtual QString voucherLoginUrl() const = 0;
    virtual QString host() const = 0;

    // Selected cards (the contracts of UsersBulkActions).
    virtual QCoro::Task<void> setDisabled(QList<QVariantMap> users, bool disabled) = 0;
    virtual QCoro::Task<UsersBulkActions::DeleteOutcome> deleteUsers(QList<QVariantMap> users,
                                                                     QList<QVariantMap> sessions,
                                                                     QList<QVariantMap> assignments, bool closeSessions,
                                                                     bool deleteAssignments) = 0;
    virtual QCoro::Task<void> assignProfile(QList<QVariantMap> users, QString profile) = 0;
    virtual QList<SalesPoint> activeSalesPoints() const = 0;
    virtual QCoro::Task<void> handToSalesPoint(QList<QVariantMap> users, QString profile, QString price,
                                               SalesPoint point) = 0;
    virtual QCoro::Task<QList<QVariantMap>> readForPrinting(QList<QVariantMap> users) = 0;

    // One card.
    // The router's monitor figures of the user (`reference` is its .id or name).
    virtual QCoro::Task<QVariantMap> monitor(QString reference) = 0;
    // The user's session rows, open and ended: every session the router keeps for it.
    virtual QCoro::Task<QList<QVariantMap>> sessionsOf(QString user) = 0;
    // The names of the users that have a session on the router, open or closed.
    virtual QCoro::Task<QSet<QString>> usersWithSessions() = 0;
    // The limitation rows the profile is linked to.
    virtual QCoro::Task<QList<QVariantMap>> profileLimitations(QString profile) = 0;
    // What the operator stored in the application for the user; empty without a connection.
    virtual QCoro::Task<QJsonObject> localMetadata(QString user) = 0;
    virtual QCoro::Task<void> addAssignment(QString profile, QString user, bool activateNow) = 0;
    virtual QCoro::Task<void> setAssignmentActive(QString id, bool active) = 0;
    virtual QCoro::Task<void> deleteAssignment(QString id) = 0;
    virtual QCoro::Task<void> clearPrintMark(QString name) = 0;
    // The printed marks (the voucher studio keeps them): whether a card was
    // printed, and `changed`, while `context` lives, whenever they may have changed.
    virtual bool isPrinted(const QString &) const { return false; }
    virtual void watchPrintMarks(QObject *, std::function<void()>) {}

    // The tab's list read again from the router.
    virtual QCoro::Task<void> reloadList(bool showLoader) = 0;
};

std::unique_ptr<UsersCardBackend> makeUsersCardBackend(ProviderContainer &container, UsersTabState &state);

// What the insights sheet of one card shows.
struct CardInsights
{
    QVariantMap user;
    CardInfo info;
    QVariantMap monitor;
    QList<QVariantMap> sessions;
    QList<QVariantMap> assignments;
    std::optional<QString> sessionsError;
    QJsonObject local;
    // The card's profile row, with the transfer limit of its limitations when the row has none.
    QVariantMap profile;
    bool v7 = false;
    bool canAdd = false;
};

// The card actions of the cards tab without their widgets: the sequences of
// router and store steps for the selected cards and for one card, the tab's
// busy flag while they run, the reload after a change, and the outcome text.
// The screen asks what it needs in its sheets, calls one of these and shows
// the outcome.
class UsersCardWorkflow : public QObject
{
    Q_OBJECT
public:
    UsersCardWorkflow(UsersTabState &state, std::unique_ptr<UsersCardBackend> backend, QObject *parent = nullptr);
    ~UsersCardWorkflow() override;

    UsersTabState &state() const { return m_state; }
    bool isV7() const { return m_backend->isV7(); }
    bool hasProfile() const { return m_backend->hasProfile(); }
    // The loaded profile row of that name, or an empty map.
    QVariantMap profileRow(const QString &name) const;

    // Gives the state the printed marks and calls `changed`, while `context`
    // lives, whenever they may have changed.
    void followPrintMarks(QObject *context, std::function<void()> changed);

    // Stops a gathering of insights or a preparation of printing after its
    // current step (the tab was hidden): nothing further is sent and it ends
    // as cancelled. A change goes on to its end and keeps the tab busy until
    // then, so that no second change starts over it.
    void cancel();

    // The runner of every change: busy, the change, the outcome, a reload
    // without the loader after a success.
    QCoro::Task<WorkflowOutcome> run(std::function<QCoro::Task<void>()> change, QString success);

    // Selected cards.
    QCoro::Task<WorkflowOutcome> setDisabled(QList<QVariantMap> users, bool disabled);
    // Reloads with the loader after it, success or not.
    QCoro::Task<WorkflowOutcome> deleteUsers(QList<QVariantMap> users, bool closeSessions, bool deleteAssignments);
    QCoro::Task<WorkflowOutcome> assignProfile(QList<QVariantMap> users, QString profile);

    struct SalesPointOffer
    {
        QList<SalesPoint> points;
        UsersBulkActions::SalesPointHandOff handOff;
        // Why the cards cannot go to a sales point; the offer is empty then.
        std::optional<WorkflowOutcome> refusal;
    };
    SalesPointOffer salesPointOffer(const QList<QVariantMap> &users) const;
    QCoro::Task<WorkflowOutcome> handToSalesPoint(QList<QVariantMap> users, SalesPointOffer offer, SalesPoint point);

    // The cards read again with their passwords for printing; a failure or
    // cards the router no longer has end in `refusal`.
    struct PrintJob
    {
        QList<VoucherCredential> credentials;
        QString loginUrl;
        QString host;
        std::optional<WorkflowOutcome> refusal;
    };
    QCoro::Task<PrintJob> preparePrint(QList<QVariantMap> users);
    // The waiting cards of the profile filter that pass the filters and the search.
    QList<QVariantMap> waitingCardsOfProfile() const;
    // Those of them nobody used, for printing: on v7 a package that starts
    // when assigned runs whether or not anybody logged in, so a card with a
    // session, open or closed, is left out. A failed read ends in `refusal`.
    struct WaitingCards
    {
        QList<QVariantMap> users;
        std::optional<WorkflowOutcome> refusal;
    };
    QCoro::Task<WaitingCards> unusedWaitingCardsOfProfile();

    // Gathers what the insights sheet of the card shows; none when cancelled.
    QCoro::Task<std::optional<CardInsights>> gatherInsights(QVariantMap row);
    QCoro::Task<WorkflowOutcome> addAssignment(QString name, QString profile, bool activateNow);
    // Why the assignment cannot be changed (a v6 router, a row without id), or none.
    std::optional<WorkflowOutcome> assignmentRefusal(const QVariantMap &assignment, bool forDelete) const;
    QCoro::Task<WorkflowOutcome> setAssignmentActive(QVariantMap assignment, bool active);
    QCoro::Task<WorkflowOutcome> deleteAssignment(QVariantMap assignment);
    QCoro::Task<void> clearPrintMark(QString name);
    // The tab's list read again with its loader (after a card saved in its own sheet).
    QCoro::Task<void> reloadList();

private:
    UsersTabState &m_state;
    std::unique_ptr<UsersCardBackend> m_backend;
    LifetimeScope m_scope;
    bool m_gathering = false;
};

} // namespace corvane
