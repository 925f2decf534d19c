#pragma once

#include "core/diagnostics/app_diagnostics.h"
#include "core/lifetime_scope.h"
#include "core/presentation/app_status_tone.h"

#include <QWidget>

#include <functional>

#include <memory>

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace corvane {

class AppController;
class DiagnosticsWorkflow;
class ProviderContainer;
class AppCard;
class StatusBadge;
class MeasuredColumnLayout;

// The state of the active router connection, a manual connection test, the
// diagnostics events of this device newest first, and their export.
class DiagnosticsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DiagnosticsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~DiagnosticsScreen() override;

    const QList<DiagnosticEntry> &entries() const { return m_entries; }
    bool loading() const { return m_loading; }
    bool testing() const { return m_testing; }

    void reload();
    void clearLog();
    void testConnection();
    void exportReport();
    void exportEvents();
    void copyEntry(const DiagnosticEntry &entry);

    // The report's content (no credentials).
    static QVariantMap reportFor(const AppController &controller);
    // "2025-03-07 09:05:02" in the entry's local time.
    static QString timeText(const Timestamp &at);
    // The one line put on the clipboard for an entry.
    static QString copyText(const DiagnosticEntry &entry);

    // The event cards built so far, from the top: the rest are built as the
    // list is scrolled towards them.
    int builtCards() const { return m_built; }

    // As many entries as a reload shows.
    static constexpr int shownLimit = 500;
    // Event cards built at once, on opening and for each step of scrolling.
    static constexpr int cardsPerStep = 25;

Q_SIGNALS:
    void reloaded();
    // The list shown changed: after a reload or after new entries were added at its top.
    void listChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool wantsTwoColumns() const;
    void followOverviewWidth();
    QCoro::Task<void> reloadTask();
    QCoro::Task<void> testTask();
    QCoro::Task<void> clearTask();
    // The report (with the connection's details) or the events.
    QCoro::Task<void> exportTask(bool report);
    void refreshOverview();
    bool m_twoColumns = false;
    void refreshEvents();
    QWidget *eventCard(const DiagnosticEntry &entry);
    void takeCardAt(int index);
    void buildMoreCards();
    void onEntryRecorded(const DiagnosticEntry &entry);
    void addNewEntries();
    // Makes `change` to the list and scrolls by as much as it moved the
    // spot under the pointer (the top of the view without one), so that what
    // the operator is looking at stays where it was.
    void keepSpotInPlace(const std::function<void()> &change);
    void notice(const QString &message, AppStatusTone tone = AppStatusTone::neutral);

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    std::shared_ptr<AppDiagnostics> m_diagnostics;
    DiagnosticsWorkflow *m_workflow;
    QList<DiagnosticEntry> m_entries;
    bool m_loading = true;
    bool m_testing = false;
    // The test button had the focus when a test disabled it: it gets it back at the end.
    bool m_testHadFocus = false;
    quint64 m_reloadGeneration = 0;
    // New entries of the log not yet on the list, oldest first; a burst goes on in one step.
    QList<DiagnosticEntry> m_newEntries;
    QTimer *m_gather = nullptr;
    int m_built = 0;

    AppCard *m_overview = nullptr;
    QVBoxLayout *m_overviewBody = nullptr;
    QPushButton *m_testButton = nullptr;
    StatusBadge *m_countBadge = nullptr;
    QWidget *m_eventsArea = nullptr;
    MeasuredColumnLayout *m_eventsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    // Ends the flows started here when the screen goes: nothing after them runs.
    LifetimeScope m_scope;
};

} // namespace corvane
