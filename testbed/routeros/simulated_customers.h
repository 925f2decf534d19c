#pragma once

#include "testbed/routeros/router_menu_store.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <functional>
#include <optional>

namespace corvane::testbed {

// The customers of a simulated router's hotspot: they log in with its cards
// and use them up, writing what the router itself would write into the same
// menus the API and REST print (sessions, the cards' counters and profile
// assignments), so the application sees them as it would on a real router.
//
// A customer arrives on average every 60 / perMinute seconds. Most take an
// unused card that holds a profile (two in three of them one of the ten
// newest such cards, as freshly printed cards are the ones sold); now and
// then one logs in again with a card used before (here, or before the
// simulation began, as the seeded cards were) until its profile's limits are
// reached; with no unused card left, every customer does. A card holds one
// session at a time. A session grows in
// uptime and bytes and ends after a few minutes, or when the card's uptime
// limit, transfer limit or validity runs out. On v7 the card's assignment
// goes from "waiting" to "running-active", "running" between sessions, and
// "used" once a limit is reached (a package that starts when assigned is
// "running" from its assignment on, and its validity runs from then); on v6 the user's counters and last-seen
// grow, and its profile goes ("actual-profile" empty) once a limit is reached.
//
// Everything follows from the seed and the clock: `step()` moves the
// simulation to the clock's time, so a test with its own clock drives any
// stretch of simulated time; `start()` steps on a timer with the wall clock.
class SimulatedCustomers : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    struct Options
    {
        double perMinute = 0;
        quint32 seed = 1;
        // How often the running simulation steps.
        int stepMs = 2000;
    };
    // What the customers did since the simulation began.
    struct Tally
    {
        int sessionsStarted = 0;
        int sessionsEnded = 0;
        int cardsUsed = 0;   // cards logged in with for the first time
        int cardsUsedUp = 0; // cards whose profile's limits were reached
    };

    // `clock` gives the time in UTC; the wall clock when empty.
    SimulatedCustomers(RouterMenuStore &store, Options options, Clock clock = {}, QObject *parent = nullptr);

    void start();
    void stop();
    // Every arrival and session end due up to the clock's time now happens, in
    // order; the open sessions' counters are brought up to now.
    void step();
    const Tally &tally() const { return m_tally; }
    // The cards this simulation has logged in with, by user name.
    QStringList cardsUsed() const { return m_cardOrder; }

Q_SIGNALS:
    void stepped();

private:
    struct Card
    {
        QString user;
        QString profile;
        QString assignmentId;     // v7: the assignment the card runs on
        QDateTime validUntil;     // invalid: no end
        qint64 uptimeLimit = 0;   // seconds, 0: none
        qint64 transferLimit = 0; // bytes, 0: none
        qint64 uptimeUsed = 0;
        qint64 downloadUsed = 0;
        qint64 uploadUsed = 0;
        bool started = false; // logged in with before
        bool usedUp = false;
    };
    struct Session
    {
        QString user;
        QString id;
        QDateTime start;
        QDateTime end; // planned
        QString endCause;
        qint64 downloadRate = 0; // bytes a second
        qint64 uploadRate = 0;
    };

    QDateTime now() const;
    void arrive(const QDateTime &at);
    void scheduleNextArrival(const QDateTime &after);
    std::optional<QString> pickUnusedCard();
    std::optional<QString> pickCardAgain();
    // v7: an assignment that started when assigned and was never logged in
    // with: an unused card, though "running".
    bool unusedRunning(const RouterMenuStore::Row &assignment, const QSet<QString> &loggedIn) const;
    QSet<QString> usersLoggedIn() const;
    bool takeCard(const QString &user, Card &card);
    void login(Card &card, const QDateTime &at);
    // The session's counters at `at`, and on v6 the user's.
    void writeProgress(const Session &session, const QDateTime &at, bool ending);
    void endSession(qsizetype index);
    void expireIdleCards(const QDateTime &at);
    void useUp(Card &card);
    QString timeText(const QDateTime &at) const;
    QString root() const;

    RouterMenuStore &m_store;
    Options m_options;
    Clock m_clock;
    QRandomGenerator m_random;
    QTimer m_timer;
    std::optional<QDateTime> m_nextArrival;
    // The clock's time at the last step: a session closed behind the
    // customers' back ended by then.
    std::optional<QDateTime> m_lastStep;
    QHash<QString, Card> m_cards;
    QStringList m_known;     // every card in m_cards, in the order met
    QStringList m_cardOrder; // the cards first logged in with here
    QList<Session> m_sessions;
    Tally m_tally;
    int m_nasPort = 1000;
};

} // namespace corvane::testbed
