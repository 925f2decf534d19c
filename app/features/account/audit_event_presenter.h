#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The filter sections of the audit log; `all` is a filter value only.
enum class AuditEventCategory { all, accounting, vip, syncBackup, other };
// The filter periods of the audit log.
enum class AuditEventPeriod { all, today, sevenDays, thirtyDays };

QString auditCategoryLabel(AuditEventCategory category);
QString auditPeriodLabel(AuditEventPeriod period);

// One presented detail of an event; a technical value reads left to right.
struct AuditEventDetailRow
{
    QString label;
    QString value;
    bool technical = false;
    // A value that may run long (what a conflict kept or replaced): shown in
    // a few lines cut to the row's width, read whole in its tooltip.
    bool clamped = false;

    bool operator==(const AuditEventDetailRow &) const = default;
};

// One audit event as the operator reads it.
struct AuditEventViewData
{
    QString eventId;
    QString action;
    QString actionLabel;
    AuditEventCategory category = AuditEventCategory::other;
    QString entityLabel;
    QString entityId;
    std::optional<QDateTime> time; // UTC
    QString deviceId;
    QList<AuditEventDetailRow> details;
    QString searchText; // lower case
    bool needsAttention = false;

    // Whether the event stays in the list under these filters; `now` is the
    // moment the list is built.
    bool matches(AuditEventCategory selected, const QDateTime &now, AuditEventPeriod period,
                 const QString &query) const;
};

// Turns a stored audit event (LocalAppDatabase::loadAuditEvents) into Arabic
// labels, a category and formatted details: the system's audit vocabulary.
// Codes the tables do not know are shown as they are. Pure.
class AuditEventPresenter
{
public:
    static AuditEventViewData fromMap(const QJsonObject &event);
    static QString actionLabel(const QString &action);
    static QString entityLabel(const QString &entityType);
    static AuditEventCategory categoryFor(const QString &action, const QString &entityType);
    static QString detailLabel(const QString &key);
    static QString formatDetail(const QString &key, const QJsonValue &value);
    static bool isTechnicalDetail(const QString &key);
    // Reversals and corrections of the summary.
    static bool isCorrection(const QString &action);
    // A member of a synced record as the operator knows it ("customerName": "اسم العميل"), else the member's name.
    static QString fieldLabel(const QString &field);
    // The member's label, or nothing for a member the operator does not know (an id, a creation time).
    static QString readableLabel(const QString &field);
    // What a sync conflict kept or replaced, as the operator reads it: the
    // members it names by their labels, a whole entry as its members, no
    // secret shown.
    static QString conflictValue(const QString &stored);
};

} // namespace corvane
