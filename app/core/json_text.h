#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace corvane {

// JSON values as text. Every module that turns a JSON value into text goes
// through these, so one value (an id above all) reads as the same string
// everywhere: an integer as its exact decimal digits however large it is, any
// other number in its shortest round-trip form, never rounded to a double.

// The one canonical JSON text of a value: object keys sorted by UTF-16 code
// unit at every depth, lists in their order, no blanks, non-ASCII written as
// it is. Integers stay integers (Qt's JSON keeps an integral number as an
// integer); other numbers are written in their shortest round-trip form.
// Equal payloads give identical text, so stored payloads compare as strings.
QString canonicalJson(const QJsonValue &value);
QString canonicalJson(const QJsonObject &object);
// Whether two objects have the same `canonicalJson` text, `except` a member
// of theirs left out, without writing either text (a long list is compared
// where it lies).
bool sameCanonicalJson(const QJsonObject &a, const QJsonObject &b, const QString &except = {});

// The text form of a JSON value as the lenient readers take it: a string as
// it is, a number or boolean as written in canonical JSON, a list or object
// as its canonical text, and the empty text for null or a missing value.
QString jsonText(const QJsonValue &value);

// As jsonText for a string, number or boolean; the empty text for anything
// else, for fields where a list or an object is no answer at all.
QString jsonScalarText(const QJsonValue &value);

// The text form parsed as a decimal integer; none when it is not one.
std::optional<qint64> jsonInteger(const QJsonValue &value);

// Whether a member of a record holds a secret (a password, a secret, a
// token): such a value is never written into a log or shown as text.
bool isSecretMember(const QString &name);
// What stands in a log or on screen for a secret's value.
inline const QString secretMask = QStringLiteral("••••");
// `value` (the member `name` of a record, when it is one) as a log may keep
// it: every secret in it, at any depth, masked.
QJsonValue withoutSecrets(const QJsonValue &value, const QString &name = {});

// An editor's changes laid over a record as stored now: the members that
// differ between `opened` (what the editor started from) and `edited` taken
// from `edited`, the rest from `current`. What another device changed while
// the editor was open stays.
QJsonObject rebasedObject(const QJsonObject &opened, const QJsonObject &edited, const QJsonObject &current);
// The members the editor changed that also changed meanwhile, to another
// value than the editor's: the save overwrites them (a conflict).
QStringList overlappingEdits(const QJsonObject &opened, const QJsonObject &edited, const QJsonObject &current,
                             const QStringList &ignored = {});

} // namespace corvane
