/*
 * Decides whether an instant falls in a report's period and whether a record passes the point and
 * profile selection. Day ranges become half-open spans between two local midnights, so ranges of
 * consecutive days neither overlap nor leave a gap. The filter tests read keys normalized once at
 * construction, where an empty key means no filter.
 */
#include "features/accounting/reports/accounting_report_range.h"

#include <QDateTime>
#include <QTimeZone>

namespace corvane {

namespace {

Timestamp localMidnight(const QDate &day)
{
    // QDateTime moves a local time that a clock change skips forward to the
    // first valid instant.
    const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
    return Timestamp::fromMilliseconds(midnight.toMSecsSinceEpoch(), true);
}

} // namespace

const AccountingReportRange &AccountingReportRange::open()
{
    static const AccountingReportRange range;
    return range;
}

AccountingReportRange AccountingReportRange::localDays(const QDate &first, const QDate &last)
{
    // For 3 May to 3 May this gives 3 May 00:00 up to 4 May 00:00 local time; a calendar day is
    // added, not 24 hours.
    return AccountingReportRange(localMidnight(first), localMidnight(last.addDays(1)));
}

bool AccountingReportRange::contains(const Timestamp &time) const
{
    if (m_start && time < *m_start)
        return false;
    if (m_end && !(time < *m_end))
        return false;
    return true;
}

bool AccountingReportRange::hasOccurredByEnd(const Timestamp &time) const
{
    return !m_end || time < *m_end;
}

bool AccountingReportFilters::hasPointFilter() const
{
    return !m_pointKey.isEmpty();
}

bool AccountingReportFilters::hasProfileFilter() const
{
    return !m_profileKey.isEmpty();
}

QString AccountingReportFilters::pointFilter() const
{
    return m_pointKey;
}

bool AccountingReportFilters::matchesPoint(const QString &salesPointId) const
{
    return m_pointKey.isEmpty() || salesPointId == m_pointKey;
}

bool AccountingReportFilters::matchesProfile(const QString &profileName) const
{
    if (m_profileKey.isEmpty())
        return true;
    return profileName.trimmed().toLower() == m_profileKey;
}

} // namespace corvane
