#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The router's own objects that one generic screen lists and edits.
enum class ResourceKind {
    users,
    profiles,
    limitations,
    routers,
    groups,
    profileLimitations,
    attributes,
    payments,
    legacyCustomers,
};

enum class FieldKind { text, password, number, boolean, select, multiline };

// One editable property of a resource.
struct ResourceField
{
    QString key;
    QString label;
    FieldKind kind = FieldKind::text;
    bool required = false; // for a password field: only when adding
    QStringList options;   // choices of a select field
    std::optional<QString> hint;
    std::optional<QString> defaultValue;

    // Password and secret fields are sent exactly as typed: blanks in a
    // secret are part of it.
    bool isSecret() const { return kind == FieldKind::password; }
};

// One resource kind: its menu (in v7 terms; the v6 client maps it), titles,
// the properties searched and summarised, and its editable fields.
struct ResourceDefinition
{
    ResourceKind kind = ResourceKind::users;
    QString title;
    QString singular;
    QString path;
    QString icon; // a Material icon name
    QList<ResourceField> fields;
    bool readOnly = false;
    bool v7Only = false;
    bool v6Only = false;
    QStringList searchKeys;
    QStringList summaryKeys;

    // Whether the kind exists on a router of this generation.
    bool offeredOn(bool v7) const { return v7 ? !v6Only : !v7Only; }
};

// The nine definitions, in the order of ResourceKind.
const QList<ResourceDefinition> &resourceDefinitions();
const ResourceDefinition &resourceDefinition(ResourceKind kind);

// The name a screen argument uses for a kind ("profiles", "profileLimitations", ...), and back.
QString resourceKindName(ResourceKind kind);
std::optional<ResourceKind> resourceKindFromName(const QString &name);

// How the screens show a kind.
QString resourceEmoji(ResourceKind kind);
QColor resourceAccent(ResourceKind kind);
QString resourceSubtitle(ResourceKind kind);

} // namespace corvane
