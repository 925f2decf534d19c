#pragma once

#include "core/api/router_row.h"
#include "core/lifetime_scope.h"
#include "core/providers/router_live_view_follower.h"
#include "core/router/v6_user_lifecycle.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <array>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;
class RouterLiveDashboardController;

enum class CardStatus { active, waiting, expired, disabled };
enum class CardFilter { all, active, waiting, expired, disabled, unprinted };
enum class CardSearchField { all, name, comment };

QString cardStatusLabel(CardStatus status);
quint32 cardStatusColor(CardStatus status);
QString cardStatusBadge(CardStatus status);
QString cardFilterLabel(CardFilter filter);
QString cardSearchFieldLabel(CardSearchField field);

// What a card shows of its stage.
struct CardInfo
{
    CardStatus status = CardStatus::waiting;
    std::optional<QString> profile;
    std::optional<QString> endTime;
    std::optional<QString> state;
};

// The cards tab without its widgets: the rows it holds (copied from the
// shared live view of the router), the card of each user, the filters, the
// search and the selection, and the loads with their generations. The tab
// registers as the live view's consumer "users" while it is visible, and
// follows the live view when a new one replaces it (a new connection).
class UsersTabState : public QObject
{
    Q_OBJECT
public:
    // Whether a card carries a print mark; none means no card does.
    using PrintMarks = std::function<bool(const QString &name)>;

    explicit UsersTabState(ProviderContainer &container, QObject *parent = nullptr);
    ~UsersTabState() override;

    static QString nameOf(const RouterRow &row);
    static QString keyOf(const RouterRow &row);
    static bool isDisabled(const RouterRow &row);
    // The same for a row the screens hold as a map.
    static QString nameOf(const QVariantMap &row) { return nameOf(RouterRow(row)); }
    static QString keyOf(const QVariantMap &row) { return keyOf(RouterRow(row)); }
    static CardInfo v6Info(const RouterRow &row);
    // `starts`: when each profile's package starts, from the profile rows;
    // `sessions`: the user's own, open and closed.
    static CardInfo v7Info(const QList<RouterRow> &rows, bool disabled, const PackageStarts &starts,
                           const QList<const RouterRow *> &sessions = {});
    // `sessions`: open and closed, of every user (v7 reads them).
    static QHash<QString, CardInfo> buildCardInfos(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                                                   const QList<RouterRow> &profiles, bool v7,
                                                   const QList<RouterRow> &sessions = {});

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<RouterRow> &users() const { return m_users; }
    const QList<RouterRow> &profiles() const { return m_profiles; }
    // The open sessions.
    const QList<RouterRow> &sessions() const { return m_sessions; }
    const QList<RouterRow> &assignments() const { return m_assignments; }
    CardInfo cardInfo(const RouterRow &row) const;
    CardInfo cardInfo(const QVariantMap &row) const { return cardInfo(RouterRow(row)); }
    const QSet<QString> &selection() const { return m_selection; }
    CardFilter statusFilter() const { return m_statusFilter; }
    const QString &profileFilter() const { return m_profileFilter; }
    const QString &searchText() const { return m_searchText; }
    CardSearchField searchField() const { return m_searchField; }
    bool isVisible() const { return m_visible; }
    int loadGeneration() const { return m_generation; }
    RouterLiveDashboardController *liveController() const { return m_live.view(); }
    void setPrintMarks(PrintMarks marks) { m_printMarks = std::move(marks); }
    bool isPrinted(const QString &name) const { return m_printMarks && m_printMarks(name); }

    // The indices (into users()) of the cards that pass the filters and the search, in list order.
    QList<int> filtered() const;
    int count(CardFilter filter) const;
    // Distinct non-empty profile names of the catalogue, sorted.
    QStringList profileNames() const;
    bool filtersActive() const;
    QList<QVariantMap> selectedUsers() const;

    void setVisible(bool visible);
    // The full load; never throws. A notice to show floats out through `notice`.
    QCoro::Task<void> load(bool showLoader = true);

    void setStatusFilter(CardFilter filter);
    void setProfileFilter(const QString &profile);
    void setSearchText(const QString &text);
    void setSearchField(CardSearchField field);
    void toggle(const RouterRow &row);
    void selectAll(const QList<int> &rows);
    // Unselects every card, shown or hidden by the filters.
    void clearSelection();
    void resetFilters();
    void setBusy(bool busy);
    // Replaces what the tab holds, as a finished load does (the card infos
    // built from the rows, `sessions` open and closed); the selection is cleared.
    void setLoaded(QList<RouterRow> users, QList<RouterRow> profiles, QList<RouterRow> sessions,
                   QList<RouterRow> assignments, bool v7);

Q_SIGNALS:
    void changed();
    // A floating message for the screen.
    void notice(const QString &text);
    // A floating message of a failure (a reload that kept the list as it was).
    void reloadFailed(const QString &text);

private:
    // What the filters and the search read of one card, derived once per
    // listing: its name, its card, and its searched texts in lower case.
    struct CardEntry
    {
        QString name;
        CardInfo info;
        QString nameText;
        QString commentText;
        // Every searched text of the "all" field, each on a line of its own.
        QString allText;
    };
    // Reads the profiles and the live lists, and takes them when the load is still the newest.
    QCoro::Task<void> fetch(int generation);
    void rebuildEntries();
    void copyLiveState();
    bool isV7() const;
    // The sessions of the live view that closed since it was last copied, as
    // closed rows (v7: a card used with a package that started when assigned
    // shows its use by them).
    bool noteClosedSessions(const QList<RouterRow> &open);
    QList<RouterRow> knownSessions() const { return m_sessions + m_closedSessions; }

    ProviderContainer &m_container;
    bool m_loading = true;
    bool m_shownLoad = false; // a load with the loader is in flight
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<RouterRow> m_users;
    QList<RouterRow> m_profiles;
    QList<RouterRow> m_sessions;
    // v7: the closed sessions the router listed at the last load, and those
    // seen closing in the live view since.
    QList<RouterRow> m_closedSessions;
    QList<RouterRow> m_assignments;
    QHash<QString, CardInfo> m_cardInfos;
    // One per row of m_users, in the same order.
    QList<CardEntry> m_entries;
    // Cards per status (indexed by CardStatus) of the listing.
    std::array<int, 4> m_statusCounts{};
    QSet<QString> m_selection;
    CardFilter m_statusFilter = CardFilter::all;
    QString m_profileFilter;
    QString m_searchText;
    CardSearchField m_searchField = CardSearchField::all;
    bool m_visible = false;
    int m_generation = 0;
    RouterLiveViewFollower m_live;
    PrintMarks m_printMarks;
    // Ends the loads under way when the tab goes.
    LifetimeScope m_scope;
};

} // namespace corvane
