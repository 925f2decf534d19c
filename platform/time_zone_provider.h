/*
 * Answers which time zone is local, as a name and as a QTimeZone, behind an interface with an
 * implementation pinned to one zone.
 */
#pragma once

#include "platform/platform_export.h"

#include <QString>
#include <QTimeZone>

namespace corvane::platform {

class CORVANE_PLATFORM_EXPORT TimeZoneProvider
{
public:
    static constexpr const char *pluginName = "time_zone";
    virtual ~TimeZoneProvider() = default;
    // The IANA name of the local time zone ("Asia/Baghdad"); "UTC" when unknown.
    virtual QString localTimeZoneName() const = 0;
    virtual QTimeZone localTimeZone() const = 0;
};

class CORVANE_PLATFORM_EXPORT FixedTimeZoneProvider : public TimeZoneProvider
{
public:
    explicit FixedTimeZoneProvider(QByteArray ianaId)
        : m_zone(ianaId)
    {}
    // Read back from the zone built in the constructor, so the name and localTimeZone() cannot
    // disagree.
    QString localTimeZoneName() const override { return QString::fromUtf8(m_zone.id()); }
    QTimeZone localTimeZone() const override { return m_zone; }

private:
    QTimeZone m_zone;
};

} // namespace corvane::platform
