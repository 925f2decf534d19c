#pragma once

#include "platform/system_theme.h"

#include <QDBusVariant>

namespace corvane::platform {

// Follows the desktop's colour scheme through the settings portal; where no
// portal answers, the palette the style gives decides.
class PortalSystemTheme : public SystemTheme
{
    Q_OBJECT
public:
    explicit PortalSystemTheme(QObject *parent = nullptr);
    bool isDark() const override { return m_dark; }

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    bool m_dark = false;
};

} // namespace corvane::platform
