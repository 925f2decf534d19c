#pragma once

#include "core/presentation/app_status_tone.h"
#include "core/lifetime_scope.h"
#include "core/workflow_outcome.h"
#include "features/dashboard/notification_settings.h"

#include <QCoroTask>
#include <QMap>
#include <QWidget>

#include <memory>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace corvane {

class BackgroundMonitorController;
class BillingReminderSettingsSection;
class NotificationMonitoringWorkflow;
class NotificationSettingsController;
class ProviderContainer;
class SwitchSettingTile;
class ValueSettingTile;
class VipReminders;

// When VIP expiry notifications appear, whether a failed VIP router
// synchronisation raises an alert, the two VIP WhatsApp templates and the
// billing reminders; rescheduling and a test notification on demand; the
// paused background monitoring. Every failure is shown on the page.
class NotificationMonitoringSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationMonitoringSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~NotificationMonitoringSettingsScreen() override;

    static QList<int> chipDays() { return {7, 5, 3, 1, 0}; }
    bool showsLoadingPage() const;
    QPlainTextEdit *preExpiryField() const { return m_preExpiry; }
    QPlainTextEdit *expiryDayField() const { return m_expiryDay; }
    BillingReminderSettingsSection *billingSection() const { return m_billing; }
    // The last notice the page showed.
    const QString &lastNotice() const { return m_lastNotice; }

    // Stores a copy of the settings; a failure is shown, never thrown. True when stored.
    QCoro::Task<bool> saveSettings(NotificationSettings settings);
    QCoro::Task<void> saveMessagesAndSchedule();
    QCoro::Task<void> requestAndTest();

private:
    void rebuild();
    void scheduleMessageInitialization();
    void toggleChip(int days, bool selected);
    void pickTime();
    // A save started from a control: its failure is shown by `saveSettings`.
    QCoro::Task<void> store(NotificationSettings settings);
    void showNotice(const QString &text, AppStatusTone tone = AppStatusTone::neutral);
    void showOutcome(const WorkflowOutcome &outcome);
    void hideEvent(QHideEvent *event) override;

    ProviderContainer &m_container;
    std::unique_ptr<NotificationMonitoringWorkflow> m_workflow;
    std::shared_ptr<NotificationSettingsController> m_settings;
    std::shared_ptr<BackgroundMonitorController> m_monitor;
    std::shared_ptr<VipReminders> m_vip;
    bool m_filled = false;
    bool m_fillScheduled = false;
    QString m_lastNotice;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_mainPage = nullptr;
    QLabel *m_overviewTitle = nullptr;
    QWidget *m_overviewPills = nullptr;
    QList<class HeroPill *> m_pills;
    SwitchSettingTile *m_enabled = nullptr;
    SwitchSettingTile *m_syncAlert = nullptr;
    ValueSettingTile *m_time = nullptr;
    QMap<int, QPushButton *> m_chips;
    QPlainTextEdit *m_preExpiry = nullptr;
    QPlainTextEdit *m_expiryDay = nullptr;
    BillingReminderSettingsSection *m_billing = nullptr;
    QBoxLayout *m_actions = nullptr;
    QBoxLayout *m_overviewRow = nullptr;
    // Ends the page's saves and tests under way when the page goes.
    LifetimeScope m_scope;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace corvane
