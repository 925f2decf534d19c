/*
 * Turns member names of synced records into Arabic labels and builds from them the sentence an
 * operator reads after a save replaced another change. One lookup table serves both functions: the
 * first returns a label or an empty string, the second falls back to the raw member name when the
 * label is empty, then adds the origin of the change as far as it is known. Nothing is kept
 * between calls except the table.
 */
#include "core/presentation/synced_field_label.h"

#include "core/presentation/display_text.h"

#include <QHash>

namespace corvane {

namespace {

// Filled on the first call and reused afterwards. Labels are not unique ("label" and "name" share
// one), so a label cannot be mapped back to its member.
const QHash<QString, QString> &labels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("customerName"), QStringLiteral("اسم العميل")},
        {QStringLiteral("comment"), QStringLiteral("الملاحظة")},
        {QStringLiteral("whatsapp"), QStringLiteral("واتساب")},
        {QStringLiteral("profile"), QStringLiteral("الباقة")},
        {QStringLiteral("profilePrice"), QStringLiteral("سعر الباقة")},
        {QStringLiteral("currencyCode"), QStringLiteral("العملة")},
        {QStringLiteral("expiryAt"), QStringLiteral("تاريخ الانتهاء")},
        {QStringLiteral("manualExpiryAt"), QStringLiteral("تاريخ الانتهاء اليدوي")},
        {QStringLiteral("expiryMode"), QStringLiteral("طريقة الانتهاء")},
        {QStringLiteral("location"), QStringLiteral("الموقع")},
        {QStringLiteral("phone"), QStringLiteral("الهاتف")},
        {QStringLiteral("notes"), QStringLiteral("ملاحظات")},
        {QStringLiteral("defaultCommissionBasisPoints"), QStringLiteral("نسبة العمولة")},
        {QStringLiteral("decimalDigits"), QStringLiteral("الخانات العشرية")},
        {QStringLiteral("address"), QStringLiteral("العنوان")},
        {QStringLiteral("host"), QStringLiteral("عنوان الراوتر")},
        {QStringLiteral("routerUserId"), QStringLiteral("معرف المستخدم في الراوتر")},
        {QStringLiteral("routerWaitingProfile"), QStringLiteral("الباقة المنتظرة")},
        {QStringLiteral("syncStatus"), QStringLiteral("حالة المزامنة مع الراوتر")},
        {QStringLiteral("port"), QStringLiteral("المنفذ")},
        {QStringLiteral("label"), QStringLiteral("الاسم")},
        {QStringLiteral("templateName"), QStringLiteral("القالب")},
        {QStringLiteral("value"), QStringLiteral("القيمة")},
        {QStringLiteral("password"), QStringLiteral("كلمة المرور")},
        {QStringLiteral("cardNumber"), QStringLiteral("رقم الكرت")},
        {QStringLiteral("enabled"), QStringLiteral("التفعيل")},
        {QStringLiteral("name"), QStringLiteral("الاسم")},
    };
    return labels;
}

} // namespace

QString syncedFieldLabel(const QString &member)
{
    // The match is exact and case-sensitive: "Phone" is not "phone" and gives an empty string.
    return labels().value(member);
}

QString editConflictNotice(const QStringList &members, const QString &by, std::optional<Timestamp> at)
{
    QStringList names;
    for (const QString &member : members) {
        const QString label = syncedFieldLabel(member);
        // A member without a label still shows up under its raw name: "phone" and "x1" read
        // "الهاتف، x1".
        names.append(label.isEmpty() ? member : label);
    }
    // Holds the device, the time, both or neither; the brackets are added only when there is
    // something to put in them.
    QStringList origin;
    if (!by.trimmed().isEmpty())
        origin.append(QStringLiteral("من ") + displayText(by.trimmed()));
    // Zero milliseconds since the epoch counts as an unknown time, so an unset timestamp is not
    // printed as a date around 1970.
    if (at && at->millisecondsSinceEpoch() != 0)
        origin.append(leftToRightRun(at->toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    const QString from =
        origin.isEmpty() ? QString() : QStringLiteral(" (") + origin.join(QStringLiteral("، ")) + QLatin1Char(')');
    // One arg() call with both strings fills %1 and %2 in a single pass; with chained calls, a
    // "%2" inside a member name would be replaced by the origin.
    return QStringLiteral("وصل تعديل آخر على %1%2 أثناء التعديل؛ اعتُمد تعديلك وحُفظت القيمة السابقة في سجل العمليات.")
        .arg(names.join(QStringLiteral("، ")), from);
}

} // namespace corvane
