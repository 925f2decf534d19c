/*
 * Converts voucher data between router rows (variant maps), the in-memory structs and the JSON
 * that is stored. Reading is lenient: a missing or null value falls back to an unset optional, an
 * empty text or a default, and numbers and booleans are accepted where text is expected. A field
 * that should be a list but holds another type throws an ArgumentError. Each toJson and fromJson
 * pair shares its key names, so a key must be changed on both sides or stored data is no longer
 * found.
 */
#include "features/vouchers/voucher_models.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonValue>

namespace corvane {

namespace {

// A missing column and a null one both give nullopt, but an empty text counts as set. firstOf
// relies on that difference when it picks between columns.
std::optional<QString> variantText(const QVariantMap &row, const char *key)
{
    const auto it = row.constFind(QLatin1String(key));
    if (it == row.constEnd() || it->isNull() || !it->isValid())
        return std::nullopt;
    return it->toString();
}

// Peels off one argument per call until one is set; the `if constexpr` ends the recursion once no
// arguments are left. Set but empty still wins: for nullopt, "" and "5M" the result is "", not
// "5M".
template<typename... T>
std::optional<QString> firstOf(const std::optional<QString> &first, const T &...rest)
{
    if (first)
        return first;
    if constexpr (sizeof...(rest) > 0)
        return firstOf(rest...);
    return std::nullopt;
}

std::optional<QString> jsonText(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isString())
        return v.toString();
    // Seventeen significant digits are enough to read the same double back. Whole numbers stay
    // plain, so 5 gives "5", while 0.1 gives "0.10000000000000001".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects end here and are treated like a field that was not set.
    return std::nullopt;
}

QJsonValue json(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A missing key becomes an empty text, which parses to an invalid time, so missing and unreadable
// times both end at `readAt`. A text without a zone, as voucherLocalTimeText writes it, is read as
// local time.
QDateTime parseTime(const QJsonObject &json, const char *key, const QDateTime &readAt)
{
    const QDateTime t = QDateTime::fromString(jsonText(json, key).value_or(QString()), Qt::ISODateWithMs);
    return t.isValid() ? t : readAt;
}

QJsonArray requireArray(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // Absent and null mean an empty list; only a value that is present with another type is
    // refused.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw ArgumentError(QStringLiteral("قيمة غير صالحة للحقل %1.").arg(QLatin1String(key)));
    return v.toArray();
}

QStringList textList(const QJsonObject &json, const char *key)
{
    QStringList out;
    // An element that is neither text nor number becomes an empty string instead of being dropped,
    // so the list keeps its length and order.
    for (const QJsonValue &v : requireArray(json, key))
        out << (v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : QString());
    return out;
}

} // namespace

QString voucherLocalTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Both sides are trimmed first, so a blank rate counts as missing: "2M" and " 5M " give "2M/5M",
// "2M" and " " give "2M".
std::optional<QString> VoucherCredential::joinSpeed(const std::optional<QString> &rx, const std::optional<QString> &tx)
{
    const QString r = rx.value_or(QString()).trimmed();
    const QString t = tx.value_or(QString()).trimmed();
    if (r.isEmpty() && t.isEmpty())
        return std::nullopt;
    if (r.isEmpty())
        return t;
    if (t.isEmpty())
        return r;
    return r + QLatin1Char('/') + t;
}

// For each of the five optional texts the caller's value is tried first, then the row's columns in
// the order listed. An empty text from the caller therefore still hides the row's value; pass
// nullopt to let the row decide.
VoucherCredential VoucherCredential::fromUser(const QVariantMap &user, std::optional<QString> profile,
                                              std::optional<QString> price, std::optional<QString> validity,
                                              std::optional<QString> dataLimit, std::optional<QString> speed)
{
    VoucherCredential c;
    c.username = firstOf(variantText(user, "name"), variantText(user, "username")).value_or(QString());
    c.password = variantText(user, "password").value_or(QString());
    c.profile = firstOf(profile, variantText(user, "profile"), variantText(user, "actual-profile"));
    c.validity = firstOf(validity, variantText(user, "validity"));
    c.price = firstOf(price, variantText(user, "price"));
    c.dataLimit = firstOf(dataLimit, variantText(user, "transfer-limit"), variantText(user, "data-limit"),
                          variantText(user, "limit-bytes-total"));
    // The combined rate column is preferred. joinSpeed gives nullopt when both halves are blank,
    // which leaves the speed unset rather than empty.
    c.speed = firstOf(speed, variantText(user, "rate-limit"),
                      joinSpeed(variantText(user, "rate-limit-rx"), variantText(user, "rate-limit-tx")));
    c.comment = variantText(user, "comment");
    c.id = variantText(user, ".id");
    c.customerName = variantText(user, "customer-name");
    c.whatsapp = variantText(user, "whatsapp");
    return c;
}

QJsonObject VoucherCreatedBatch::toJson() const
{
    QJsonObject o;
    o.insert("id", id);
    o.insert("batchTag", batchTag);
    o.insert("createdAt", voucherLocalTimeText(createdAt));
    o.insert("comment", json(comment));
    QJsonArray list;
    for (const VoucherCredential &v : vouchers) {
        QJsonObject c;
        c.insert("username", v.username);
        c.insert("password", v.password);
        c.insert("profile", json(v.profile));
        c.insert("validity", json(v.validity));
        c.insert("price", json(v.price));
        c.insert("dataLimit", json(v.dataLimit));
        c.insert("speed", json(v.speed));
        c.insert("comment", json(v.comment));
        c.insert("id", json(v.id));
        list.append(c);
    }
    o.insert("vouchers", list);
    return o;
}

VoucherCreatedBatch VoucherCreatedBatch::fromJson(const QJsonObject &o, const QDateTime &readAt)
{
    VoucherCreatedBatch b;
    b.id = jsonText(o, "id").value_or(QString());
    b.batchTag = jsonText(o, "batchTag").value_or(QString());
    b.createdAt = parseTime(o, "createdAt", readAt);
    b.comment = jsonText(o, "comment");
    for (const QJsonValue &v : requireArray(o, "vouchers")) {
        // A list element that is not an object is skipped, so the other cards of the batch are
        // still read.
        if (!v.isObject())
            continue;
        const QJsonObject c = v.toObject();
        VoucherCredential card;
        card.username = jsonText(c, "username").value_or(QString());
        card.password = jsonText(c, "password").value_or(QString());
        card.profile = jsonText(c, "profile");
        card.validity = jsonText(c, "validity");
        card.price = jsonText(c, "price");
        card.dataLimit = jsonText(c, "dataLimit");
        card.speed = jsonText(c, "speed");
        card.comment = jsonText(c, "comment");
        card.id = jsonText(c, "id");
        b.vouchers.append(card);
    }
    return b;
}

QJsonObject VoucherPrintLogEntry::toJson() const
{
    QJsonObject o;
    o.insert("id", id);
    o.insert("createdAt", voucherLocalTimeText(createdAt));
    o.insert("templateId", templateId);
    o.insert("templateName", templateName);
    o.insert("usernames", QJsonArray::fromStringList(usernames));
    o.insert("batchTag", json(batchTag));
    o.insert("action", action);
    o.insert("filePath", json(filePath));
    o.insert("fileName", json(fileName));
    // An unknown size is written as null, which keeps it apart from a real size of 0 when the
    // entry is read back.
    o.insert("fileSizeBytes", fileSizeBytes ? QJsonValue(*fileSizeBytes) : QJsonValue(QJsonValue::Null));
    o.insert("profiles", QJsonArray::fromStringList(profiles));
    return o;
}

VoucherPrintLogEntry VoucherPrintLogEntry::fromJson(const QJsonObject &o, const QDateTime &readAt)
{
    VoucherPrintLogEntry e;
    // Milliseconds times 1000 puts the substitute id on the same microsecond scale as the ids from
    // VoucherStudioController::newMicrosId.
    e.id = jsonText(o, "id").value_or(QString::number(readAt.toMSecsSinceEpoch() * 1000));
    e.createdAt = parseTime(o, "createdAt", readAt);
    e.templateId = jsonText(o, "templateId").value_or(QString());
    e.templateName = jsonText(o, "templateName").value_or(QStringLiteral("قالب"));
    e.usernames = textList(o, "usernames");
    e.profiles = textList(o, "profiles");
    e.batchTag = jsonText(o, "batchTag");
    e.filePath = jsonText(o, "filePath");
    e.fileName = jsonText(o, "fileName");
    e.action = jsonText(o, "action").value_or(QStringLiteral("print"));
    // Going through text accepts both a JSON number and a numeric string: 2048 and "2048" give the
    // same size. A text that is not a whole number, such as "1.5", leaves the size unset.
    if (const auto size = jsonText(o, "fileSizeBytes")) {
        bool ok = false;
        const qint64 n = size->toLongLong(&ok);
        if (ok)
            e.fileSizeBytes = n;
    }
    return e;
}

} // namespace corvane
