#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvane {

class ProviderContainer;
struct SalesPoint;

// The router and store work of the cards tab's actions on selected cards
// and on one card: enable, disable, delete with the clean-up of sessions and
// assignments, assign or extend a profile, hand cards to a sales point, and
// read cards again before printing. Each throws the failure that ends it.
class UsersBulkActions
{
public:
    explicit UsersBulkActions(ProviderContainer &container);

    // The users read again from the router by name, in the given order, with
    // .id and password: the listing holds no passwords, and a card must
    // never be printed with an empty one. A user the router no longer has is
    // left out.
    QCoro::Task<QList<QVariantMap>> readForPrinting(QList<QVariantMap> users);

    // Sets `disabled` on each user, in order; the first failure ends the run.
    // A card without an id fails visibly before anything is sent.
    QCoro::Task<void> setDisabled(QList<QVariantMap> users, bool disabled);

    struct DeleteOutcome
    {
        int deleted = 0;
        int assignments = 0;
        int sessions = 0;
        QStringList failures; // "<name>: <failure>"
        // "حُذف 2 مستخدم • أخطاء 1" and the like.
        QString summary() const;
    };
    // Deletes each user after closing its active sessions and deleting its own
    // assignments (best effort, when asked and on v7 for assignments), and
    // forgets its local data and the VIP customers that hold the card. Each user's failure is counted separately.
    QCoro::Task<DeleteOutcome> deleteUsers(QList<QVariantMap> users, QList<QVariantMap> sessions,
                                           QList<QVariantMap> assignments, bool closeSessions, bool deleteAssignments);

    // v7: one new inactive assignment per user; otherwise each user gets the
    // profile activated at once.
    QCoro::Task<void> assignProfile(QList<QVariantMap> users, QString profile);

    // Why the cards cannot go to a sales point as they are: cards of different
    // profiles (each batch has one profile and one price), cards without a
    // profile, a price that is no valid amount, or cards already in stock.
    struct SalesPointHandOff
    {
        QString profile;
        QString price;
        std::optional<QString> refusal;
    };
    static SalesPointHandOff salesPointProfile(const QStringList &profiles, const QString &price);
    QCoro::Task<void> handToSalesPoint(QList<QVariantMap> users, QString profile, QString price, SalesPoint point);

    static QString nameOf(const QVariantMap &row);

private:
    bool isV7() const;
    // Removes every VIP customer whose card is `cardName`: the card is gone.
    QCoro::Task<void> forgetVipCustomers(QString cardName);
    QCoro::Task<QList<QVariantMap>> withIds(QList<QVariantMap> users);

    ProviderContainer &m_container;
};

} // namespace corvane
