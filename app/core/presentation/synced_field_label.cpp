#include "core/presentation/synced_field_label.h"

#include <QHash>

namespace corvane {

namespace {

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
    return labels().value(member);
}

QString editConflictNotice(const QStringList &members)
{
    QStringList names;
    for (const QString &member : members) {
        const QString label = syncedFieldLabel(member);
        names.append(label.isEmpty() ? member : label);
    }
    return QStringLiteral("تغيّر %1 من مكان آخر أثناء التعديل؛ اعتُمد تعديلك وحُفظت القيمة السابقة في سجل العمليات.")
        .arg(names.join(QStringLiteral("، ")));
}

} // namespace corvane
