#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;
class RouterWatch;

enum class SessionFilter { active };

// The sessions tab without its widgets. On RouterOS v7 the active sessions
// of the router, paged on this side, searched by card name on the router
// when the search is submitted, selectable and closed with the router's
// close-session command, and kept current by a watch while the tab is shown.
// On RouterOS v6 a light view: the users whose active-session count is above
// zero, read from the users table every 30 seconds, never selectable.
class SessionsTabState : public QObject
{
    Q_OBJECT
public:
    static constexpr int watchIntervalMs = 2000;
    static constexpr int debounceMs = 400;
    static constexpr int v6PollMs = 30000;
    static const QStringList v7Properties;
    static const QStringList v6Properties;

    explicit SessionsTabState(ProviderContainer &container, QObject *parent = nullptr);
    ~SessionsTabState() override;

    // Row rules.
    static QString keyOf(const QVariantMap &row);
    static bool isActive(const QVariantMap &row);
    static bool isV6ActiveUserRow(const QVariantMap &row);
    static QVariantMap v6ActiveUserAsSession(const QVariantMap &user);

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool live() const { return m_live; }
    bool isVisible() const { return m_visible; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<QVariantMap> &rows() const { return m_rows; }
    const QSet<QString> &selection() const { return m_selection; }
    SessionFilter filter() const { return m_filter; }
    std::optional<SessionFilter> loadedFilter() const { return m_loadedFilter; }
    int pageSize() const { return m_pageSize; }
    // v7: how many active sessions the router listed at the last load, over all pages.
    int activeTotal() const { return m_activeTotal; }
    int pageIndex() const { return m_pageIndex; }
    int loadGeneration() const { return m_generation; }
    const QString &searchText() const { return m_search; }
    // Whether the active profile is RouterOS v6 (false without one).
    bool isV6() const;

    int activeSessionCount() const;
    // The indices (into rows()) of the active rows that pass the typed search.
    QList<int> filtered() const;

    void setVisible(bool visible);
    // Never throws; only the newest load counts.
    QCoro::Task<void> load(bool silent = false);
    void startLive();
    void pauseLive();

    void setSearchText(const QString &text);
    // Enter in the search: back to the first page and a load (v7 asks the router for that user only).
    QCoro::Task<void> submitSearch();
    QCoro::Task<void> changePage(int delta);
    QCoro::Task<void> setPageSize(int size);
    QCoro::Task<void> changeFilter(SessionFilter filter);
    void toggle(const QVariantMap &row);
    void selectAll();
    void clearSelection();

    // Why closing cannot start now (v6, nothing active selected); none when it can.
    std::optional<QString> closeRefusal() const;
    // The selected active rows, in list order.
    QList<QVariantMap> closeTargets() const;
    // Sends close-session for each target with an id; reports the outcome
    // through `notice` and reloads.
    QCoro::Task<void> closeSelected();

Q_SIGNALS:
    void changed();
    void notice(const QString &text, int seconds);
    // A notice that reports a failure.
    void failureNotice(const QString &text);

private:
    QCoro::Task<QList<QVariantMap>> fetch(int page, int size);
    // A v6 poll's silent load.
    QCoro::Task<void> poll();
    // Shown again: reloads what is on screen, then goes live.
    QCoro::Task<void> reshow();

    ProviderContainer &m_container;
    bool m_loading = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<QVariantMap> m_rows;
    QSet<QString> m_selection;
    SessionFilter m_filter = SessionFilter::active;
    std::optional<SessionFilter> m_loadedFilter;
    int m_pageSize = 20;
    int m_activeTotal = 0;
    int m_fetchedTotal = 0;
    int m_pageIndex = 0;
    QString m_search;
    bool m_live = false;
    bool m_visible = false;
    bool m_pollInFlight = false;
    int m_generation = 0;
    std::unique_ptr<RouterWatch> m_watch;
    QTimer m_poll;
    QTimer m_debounce;
    // Ends the loads and closings under way when the tab goes.
    LifetimeScope m_scope;
};

} // namespace corvane
