/*
 * Offers the dark setting as a value to query and a signal to follow, with an implementation whose
 * value is set by hand.
 */
#pragma once

#include "platform/platform_export.h"

#include <QObject>

namespace corvane::platform {

// Whether the desktop asks for dark windows.
class CORVANE_PLATFORM_EXPORT SystemTheme : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *pluginName = "system_theme";
    using QObject::QObject;
    virtual bool isDark() const = 0;

Q_SIGNALS:
    void changed(bool dark);
};

class CORVANE_PLATFORM_EXPORT FixedSystemTheme : public SystemTheme
{
    Q_OBJECT
public:
    explicit FixedSystemTheme(bool dark, QObject *parent = nullptr)
        : SystemTheme(parent)
        , m_dark(dark)
    {}
    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        // Setting the value it already has emits nothing. Otherwise the field changes first, so a
        // slot that calls isDark() sees the new value.
        if (dark == m_dark)
            return;
        m_dark = dark;
        Q_EMIT changed(dark);
    }

private:
    bool m_dark;
};

} // namespace corvane::platform
