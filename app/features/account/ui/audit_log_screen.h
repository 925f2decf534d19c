#pragma once

#include "core/lifetime_scope.h"
#include "features/account/audit_event_presenter.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class Clock;
class ProviderContainer;
class AuditLogWorkflow;

// The audit trail of the workspace on this device: a summary of counts,
// filters by text, section and period, and one expandable card per event.
// It only reads.
class AuditLogScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AuditLogScreen(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<void> refresh();
    void setQuery(const QString &text);
    void setCategory(AuditEventCategory category);
    void setPeriod(AuditEventPeriod period);
    // What the list shows now: the events passing the filters, in load order.
    const QList<AuditEventViewData> &shown() const { return m_shown; }
    int loadedCount() const;
    bool loading() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void rebuildCards();
    QWidget *eventCard(const AuditEventViewData &event, QWidget *parent);

    AuditLogWorkflow *m_workflow = nullptr;
    // The program's clock (corrected to the cloud's): the period ends now.
    std::shared_ptr<const Clock> m_clock;
    QList<AuditEventViewData> m_shown;
    AuditEventCategory m_category = AuditEventCategory::all;
    AuditEventPeriod m_period = AuditEventPeriod::all;
    QSet<QString> m_expanded;
    int m_lastWidthClass = -1;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_statePage = nullptr;
    AppLabel *m_stateTitle = nullptr;
    AppLabel *m_stateText = nullptr;
    QWidget *m_listPage = nullptr;
    QGridLayout *m_summary = nullptr;
    QList<QWidget *> m_metrics;
    QList<AppLabel *> m_metricValues;
    QGridLayout *m_filters = nullptr;
    QLineEdit *m_search = nullptr;
    // The search field under its label.
    QWidget *m_searchBox = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QComboBox *m_periodBox = nullptr;
    AppLabel *m_countBadge = nullptr;
    QVBoxLayout *m_cards = nullptr;
    // Ends the reloads started here when the screen goes.
    LifetimeScope m_scope;
};

} // namespace corvane
