#pragma once

#include "core/presentation/app_status_tone.h"
#include "features/resources/resource_definitions.h"

#include <QList>
#include <QPair>
#include <QVariantMap>

namespace corvane {

// How the resource screens show a record; shared by the record card and the
// details sheet, and by the editor for the direction of its inputs.
namespace resource_display {

// A RouterOS yes: the value's text, lower-cased, is "true", "yes" or "1".
bool isYes(const QVariant &value);
// The text of a record's value (booleans as "true"/"false"); empty when absent.
QString text(const QVariantMap &record, const QString &key);

// The card's title: the first present of name, user, profile, transaction-id,
// .id; else the definition's singular.
QString cardTitle(const ResourceDefinition &definition, const QVariantMap &record);
// The details sheet's title: as the card's, without transaction-id.
QString sheetTitle(const ResourceDefinition &definition, const QVariantMap &record);

// Values of these keys are technical and laid out left to right.
bool isTechnicalKey(const QString &key);
// An IPv4 address, or a text with ":" or "@".
bool isTechnicalTitle(const QString &title);
// Keys whose values a person named (a user, profile, group, customer, comment):
// shown as an isolated run in their own direction, never forced left to right.
bool isOperatorTextKey(const QString &key);
// A record's card title as the card shows it: an address or other technical
// title as a left-to-right run, any other as an isolated run of its own direction.
QString shownTitle(const ResourceDefinition &definition, const QVariantMap &record);
// A value as the details show it: formatValue's text as an isolated run of its
// own direction.
QString shownValue(const QString &key, const QVariant &value);
// A card's value pill: "label: value", the value as shownValue gives it.
QString shownPill(const ResourceDefinition &definition, const QString &key, const QVariant &value);

QString labelFor(const ResourceDefinition &definition, const QString &key);
// A limit of zero (any "-limit" key: "0", "0s", "00:00:00") reads "بدون حد".
QString formatValue(const QString &key, const QVariant &value);

// The keys whose value pills the card shows, in order (only keys with a non-empty value).
QStringList cardKeys(const ResourceDefinition &definition, const QVariantMap &record);
// The details sheet's entries: every key of the record but the secrets, in
// the row's own order (".id" among them).
QStringList detailKeys(const QVariantMap &record);

struct Badge
{
    QString label;
    AppStatusTone tone;
    QString emoji;
    bool disabled = false;
};
// A record's state as its card shows it: "معطّل", "نشطة" or "جاهز". Records of
// a kind that has no `active` of its own (profiles, limitations, their links,
// groups, NAS) are "نشطة" unless disabled. The screen's "نشطة" metric counts
// the same records.
Badge statusBadge(const QVariantMap &record, ResourceKind kind);
bool isActive(const QVariantMap &record, ResourceKind kind);

} // namespace resource_display

} // namespace corvane
