#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// A point in time with microsecond precision: microseconds since the Unix
// epoch, plus whether it is meant as UTC or as local time (which decides only
// how it is written). Two timestamps compare by their instant.
class Timestamp
{
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicroseconds(qint64 micros, bool utc = true) { return Timestamp(micros, utc); }
    static Timestamp fromMilliseconds(qint64 millis, bool utc = true) { return Timestamp(millis * 1000, utc); }
    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp nowUtc();
    static Timestamp nowLocal();

    // Reads ISO-8601: "2024-05-01T10:20:30.123456Z", with an offset
    // ("+03:00", "+0300"), with a blank or "T" between date and time, with 0 to
    // 6 (more are cut) fraction digits, a date alone, or no zone (local time).
    // A time with a zone becomes UTC.
    static std::optional<Timestamp> parse(const QString &text);

    constexpr qint64 microsecondsSinceEpoch() const { return m_micros; }
    constexpr qint64 millisecondsSinceEpoch() const
    {
        return m_micros >= 0 ? m_micros / 1000 : -((-m_micros + 999) / 1000);
    }
    constexpr bool isUtc() const { return m_utc; }
    Timestamp toUtc() const { return Timestamp(m_micros, true); }
    Timestamp toLocal() const { return Timestamp(m_micros, false); }
    QDateTime toDateTime() const;

    // "2024-05-01T10:20:30.123Z" (UTC) or "2024-05-01T13:20:30.123" (local):
    // milliseconds always, the further three microsecond digits only when not zero.
    QString toIso8601() const;

    constexpr Timestamp addMicroseconds(qint64 micros) const { return Timestamp(m_micros + micros, m_utc); }
    constexpr Timestamp addMilliseconds(qint64 millis) const { return addMicroseconds(millis * 1000); }
    constexpr Timestamp addSeconds(qint64 seconds) const { return addMicroseconds(seconds * 1000000); }

    constexpr bool operator==(const Timestamp &other) const { return m_micros == other.m_micros; }
    constexpr std::strong_ordering operator<=>(const Timestamp &other) const { return m_micros <=> other.m_micros; }

private:
    constexpr Timestamp(qint64 micros, bool utc)
        : m_micros(micros)
        , m_utc(utc)
    {}
    qint64 m_micros = 0;
    bool m_utc = true;
};

} // namespace corvane
