/*
 * Writes JSON values as canonical text, and compares, reads, masks and merges them by shared
 * rules. A recursive writer appends to one string and sorts the keys of each object it meets. The
 * comparison walks two values side by side under the same rules and calls the writer just for
 * numbers. The readers that give a text or an integer go through the writer for anything that is
 * neither a string nor null, so a number reads alike in them. The functions for edits work on
 * three states of a record, member by member, and treat a missing member as a value of its own.
 */
#include "core/json_text.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// Whether a character of the text needs an escape (or a look at its
// neighbour): most texts need none and are copied whole.
bool needsEscaping(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate only sends the text to the slow path: there a proper pair is copied
        // unchanged and a lone one is escaped.
        if (u < 0x20 || u == u'"' || u == u'\\' || c.isSurrogate())
            return true;
    }
    return false;
}

void appendString(QString &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append(QLatin1Char('"'));
    if (!needsEscaping(text)) {
        out.append(text);
        out.append(QLatin1Char('"'));
        return;
    }
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out.append(QLatin1String("\\\"")); continue;
        case u'\\': out.append(QLatin1String("\\\\")); continue;
        case u'\b': out.append(QLatin1String("\\b")); continue;
        case u'\f': out.append(QLatin1String("\\f")); continue;
        case u'\n': out.append(QLatin1String("\\n")); continue;
        case u'\r': out.append(QLatin1String("\\r")); continue;
        case u'\t': out.append(QLatin1String("\\t")); continue;
        default: break;
        }
        bool escape = u < 0x20;
        if (c.isHighSurrogate())
            escape = !(i + 1 < size && text.at(i + 1).isLowSurrogate());
        else if (c.isLowSurrogate())
            escape = !(i > 0 && text.at(i - 1).isHighSurrogate());
        if (escape) {
            out.append(QLatin1String("\\u"));
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(QLatin1Char(hex[(u >> shift) & 0xF]));
        } else {
            out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
}

// Shortest round-trip digits, laid out the way JSON writers of script
// languages do: plain notation from 1e-6 up to below 1e21, otherwise an
// exponent; an integral value keeps ".0" so it still reads as a double.
QString doubleText(double value)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value))
        return QStringLiteral("null");
    // Negative zero equals zero, so only the sign bit tells the two apart.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // The shortest scientific form of a double takes at most 24 characters, so the conversion
    // cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    // sci is "[-]d[.ddd]e[+-]xx"
    const bool negative = sci.front() == '-';
    const auto ePos = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    }
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    // For 1234.5, sci is 1.2345e+03: the digits are 12345, k is 5 and n is 4, so the point falls
    // after the fourth digit.
    const int n = exponent + 1; // position of the decimal point relative to the digits
    std::string out;
    if (negative)
        out += '-';
    // No digit stands behind the point: 1500 has the digits 15 and n = 4, so two zeros are added
    // and it reads 1500.0.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, size_t(n));
        out += '.';
        out.append(digits, size_t(n));
    } else if (-6 < n && n <= 0) {
        // Below one, -n zeros follow the point: 0.00015 has the digits 15 and n = -3. The smallest
        // power of ten written this way is 1e-6, where n is -5.
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // The exponent is written anew from n, without the padding zero of sci: 1.5e-07 becomes
        // 1.5e-7, and 1e21 becomes 1e+21.
        out += digits.front();
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

bool isInteger(const QJsonValue &value)
{
    // Qt keeps numbers read or made as integers apart from doubles.
    return value.toVariant().typeId() == QMetaType::LongLong;
}

// Appends to `out` and calls itself for each element and member, so the recursion goes as deep as
// the value is nested.
void appendValue(QString &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append(QLatin1String("null")); break;
    case QJsonValue::Bool: out.append(value.toBool() ? QLatin1String("true") : QLatin1String("false")); break;
    case QJsonValue::Double:
        // An integer must not pass through a double, which is exact only up to 2^53:
        // 9007199254740993 would come out ending in 2.
        if (isInteger(value))
            out.append(QString::number(value.toInteger()));
        else
            out.append(doubleText(value.toDouble()));
        break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append(QLatin1Char('['));
        bool first = true;
        for (const QJsonValue &element : array) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            appendValue(out, element);
        }
        out.append(QLatin1Char(']'));
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // QString's ordering is by UTF-16 code unit, a proper prefix first.
        // Each key is read out of the object once, not on every comparison.
        QVarLengthArray<std::pair<QString, QJsonValue>, 32> members;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members.append({it.key(), it.value()});
        // Keys in an object are unique, so no two members compare equal and the order is fully
        // determined.
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.append(QLatin1Char('{'));
        bool first = true;
        for (const auto &[key, member] : std::as_const(members)) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            appendString(out, key);
            out.append(QLatin1Char(':'));
            appendValue(out, member);
        }
        out.append(QLatin1Char('}'));
        break;
    }
    }
}

} // namespace

QString canonicalJson(const QJsonValue &value)
{
    QString out;
    out.reserve(256);
    appendValue(out, value);
    // A long text grew in steps: the room it has left over is given back.
    if (out.capacity() - out.size() > 1024 * 1024)
        out.squeeze();
    return out;
}

QString canonicalJson(const QJsonObject &object)
{
    return canonicalJson(QJsonValue(object));
}

namespace {

bool sameCanonical(const QJsonValue &a, const QJsonValue &b)
{
    // Null and Undefined are both written as null, so they count as one kind here.
    const auto kind = [](QJsonValue::Type type) { return type == QJsonValue::Undefined ? QJsonValue::Null : type; };
    if (kind(a.type()) != kind(b.type()))
        return false;
    switch (a.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return true;
    case QJsonValue::Bool: return a.toBool() == b.toBool();
    // Numbers are compared as written, which keeps an integer 5 (text 5) apart from a double 5
    // (text 5.0).
    case QJsonValue::Double: {
        QString x, y;
        appendValue(x, a);
        appendValue(y, b);
        return x == y;
    }
    case QJsonValue::String: return a.toString() == b.toString();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameCanonical(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: return sameCanonicalJson(a.toObject(), b.toObject());
    }
    return false;
}

} // namespace

bool sameCanonicalJson(const QJsonObject &a, const QJsonObject &b, const QString &except)
{
    // Counting without the excepted member lets one loop over `a` suffice: with equal counts and
    // every counted member of `a` found in `b`, `b` can hold no further one. Three members
    // including the excepted one match two without it.
    const auto counted = [&](const QJsonObject &object) {
        return object.size() - (!except.isEmpty() && object.contains(except) ? 1 : 0);
    };
    if (counted(a) != counted(b))
        return false;
    // The same objects seen as CBOR maps (sharing their data): a text is
    // compared where it lies, where reading it as a QString would copy it
    // (a customer list held as one text is tens of megabytes).
    const QCborMap cborA = QCborMap::fromJsonObject(a);
    const QCborMap cborB = QCborMap::fromJsonObject(b);
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        if (!except.isEmpty() && it.key() == except)
            continue;
        const auto other = b.constFind(it.key());
        if (other == b.constEnd())
            return false;
        if (it.value().isString() && other.value().isString()) {
            // The distance from the start of the object serves as the index into its CBOR map,
            // which holds because both list the same members in the same order.
            const QCborValue x = (cborA.constBegin() + (it - a.constBegin())).value();
            const QCborValue y = (cborB.constBegin() + (other - b.constBegin())).value();
            if (x != y)
                return false;
        } else if (!sameCanonical(it.value(), other.value())) {
            return false;
        }
    }
    return true;
}

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::String: return value.toString();
    default: return canonicalJson(value);
    }
}

QString jsonScalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool: return jsonText(value);
    default: return {};
    }
}

// Blanks around the number are allowed, so 42 and the string " 42 " both give 42. A fraction, a
// number written with .0 or an exponent, a boolean, an empty text and a value beyond 64 bits give
// none.
std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    bool ok = false;
    const qint64 number = jsonText(value).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

bool isSecretMember(const QString &name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("secret")) ||
           lower.contains(QLatin1String("token"));
}

QJsonValue withoutSecrets(const QJsonValue &value, const QString &name)
{
    // The name is checked before the kind of value, so a list or object under a secret's name is
    // replaced whole by one mask. An empty or null secret stays visible as such.
    if (!name.isEmpty() && isSecretMember(name) && !jsonText(value).isEmpty())
        return secretMask;
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withoutSecrets(it.value(), it.key());
        return object;
    }
    if (value.isArray()) {
        // Elements have no name of their own: a plain string in a list is kept, while objects
        // inside it are masked by their members' names.
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = withoutSecrets(*it);
        return array;
    }
    return value;
}

QStringList overlappingEdits(const QJsonObject &opened, const QJsonObject &edited, const QJsonObject &current,
                             const QStringList &ignored)
{
    // Members the editor removed are only in `opened`, so they are added. One that is only in
    // `current` needs no look, as the editor did not change it.
    QStringList members = edited.keys();
    for (const QString &member : opened.keys())
        if (!edited.contains(member))
            members.append(member);
    QStringList out;
    for (const QString &member : std::as_const(members)) {
        if (ignored.contains(member))
            continue;
        // A missing member reads as Undefined, so adding or removing one counts as a change.
        // Opened 1, edited 2 and current 3 is reported; with current 1 or 2 it is not.
        const QJsonValue before = opened.value(member);
        const QJsonValue after = edited.value(member);
        const QJsonValue now = current.value(member);
        if (after != before && now != before && now != after)
            out.append(member);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QJsonObject rebasedObject(const QJsonObject &opened, const QJsonObject &edited, const QJsonObject &current)
{
    QJsonObject out = current;
    QStringList members = edited.keys();
    // A member in both lists comes up twice, which is harmless: the second pass sets or removes
    // the same thing again.
    members.append(opened.keys());
    for (const QString &member : std::as_const(members)) {
        if (edited.value(member) == opened.value(member))
            continue;
        // A member set to null is stored as null; only one missing from `edited` is removed.
        // Opened {a:1, b:1}, edited {a:2} and current {a:1, b:1, c:3} give {a:2, c:3}.
        if (edited.contains(member))
            out.insert(member, edited.value(member));
        else
            out.remove(member);
    }
    return out;
}

} // namespace corvane
