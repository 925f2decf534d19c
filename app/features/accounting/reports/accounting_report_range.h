#pragma once

#include "core/timestamp.h"

#include <QDate>
#include <QString>

#include <optional>

namespace corvane {

// The period of a report: `start` included, `end` excluded, either bound
// optional. Comparisons are between instants (the zone a value is written in
// does not matter). A range whose start is not before its end holds nothing;
// it is not refused.
class AccountingReportRange
{
public:
    AccountingReportRange() = default;
    AccountingReportRange(std::optional<Timestamp> start, std::optional<Timestamp> end)
        : m_start(start)
        , m_end(end)
    {}

    // All periods.
    static const AccountingReportRange &open();
    // From local midnight of `first` to local midnight of the day after
    // `last`, held in UTC: a day that a clock change shortens or lengthens
    // keeps its 23 or 25 hours. A missing local midnight (a change at
    // midnight) is the first instant of that day.
    static AccountingReportRange localDays(const QDate &first, const QDate &last);

    const std::optional<Timestamp> &start() const { return m_start; }
    const std::optional<Timestamp> &end() const { return m_end; }
    bool isOpen() const { return !m_start && !m_end; }

    // start <= time < end, each bound only when present.
    bool contains(const Timestamp &time) const;
    // time < end; always true without an end. The start is not consulted.
    bool hasOccurredByEnd(const Timestamp &time) const;

    bool operator==(const AccountingReportRange &other) const = default;

private:
    std::optional<Timestamp> m_start;
    std::optional<Timestamp> m_end;
};

// The selection of a report: a period, optionally one sales point, optionally
// one profile. A blank point or profile filter selects all.
class AccountingReportFilters
{
public:
    AccountingReportFilters() = default;
    explicit AccountingReportFilters(AccountingReportRange range, std::optional<QString> salesPointId = std::nullopt,
                                     std::optional<QString> profileName = std::nullopt)
        : m_range(std::move(range))
        , m_salesPointId(std::move(salesPointId))
        , m_profileName(std::move(profileName))
        , m_pointKey(m_salesPointId ? m_salesPointId->trimmed() : QString())
        , m_profileKey(m_profileName ? m_profileName->trimmed().toLower() : QString())
    {}

    const AccountingReportRange &range() const { return m_range; }
    const std::optional<QString> &salesPointId() const { return m_salesPointId; }
    const std::optional<QString> &profileName() const { return m_profileName; }

    // Whether a point filter is set (present and not blank).
    bool hasPointFilter() const;
    // Whether a profile filter is set (present and not blank). Settlements
    // cover a whole sales point, so their figures are left out then.
    bool hasProfileFilter() const;
    // The trimmed point filter, empty when none.
    QString pointFilter() const;

    // The given id equals the trimmed filter exactly (case matters, the id is
    // not trimmed); true without a filter.
    bool matchesPoint(const QString &salesPointId) const;
    // Trimmed and lower-cased on both sides, equal; true without a filter.
    bool matchesProfile(const QString &profileName) const;

private:
    AccountingReportRange m_range;
    std::optional<QString> m_salesPointId;
    std::optional<QString> m_profileName;
    QString m_pointKey;   // trimmed
    QString m_profileKey; // trimmed, lower-cased
};

} // namespace corvane
