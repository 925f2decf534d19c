#pragma once

#include "core/lifetime_scope.h"
#include "features/dashboard/notification_settings.h"
#include "widgets/ui/app_card.h"

#include <QCoroTask>

#include <functional>

class QPlainTextEdit;

namespace corvane {

class SwitchSettingTile;
class ValueSettingTile;
class InlineMessage;

// The payment reminders of unpaid VIP invoices: whether they apply, whether
// they go out automatically through WhatsApp Business, their schedule and
// their template. Each change stores a copy of the settings of the last
// `setSettings` with the one changed field through `onChanged`. It stores the
// settings only; nothing in the application sends reminders from them.
class BillingReminderSettingsSection : public AppCard
{
    Q_OBJECT
public:
    using OnChanged = std::function<QCoro::Task<bool>(NotificationSettings)>;

    static QStringList templateVariables();

    BillingReminderSettingsSection(NotificationSettings settings, OnChanged onChanged,
                                   std::function<void()> openWhatsApp, QWidget *parent = nullptr);
    void setSettings(const NotificationSettings &settings);
    const NotificationSettings &settings() const { return m_settings; }
    QPlainTextEdit *templateField() const { return m_template; }

    // The field's text trimmed (the default template when empty), stored.
    QCoro::Task<void> saveTemplate();

private:
    void editNumber(const QString &title, int value, int lowerBound,
                    std::function<NotificationSettings(const NotificationSettings &, int)> change);
    void store(NotificationSettings settings);

    NotificationSettings m_settings;
    OnChanged m_onChanged;
    SwitchSettingTile *m_enabled;
    SwitchSettingTile *m_automatic;
    InlineMessage *m_mode;
    ValueSettingTile *m_firstDelay;
    ValueSettingTile *m_interval;
    ValueSettingTile *m_maxCount;
    ValueSettingTile *m_time;
    QPlainTextEdit *m_template;
    // Ends a template save under way when the section goes.
    LifetimeScope m_scope;
};

} // namespace corvane
