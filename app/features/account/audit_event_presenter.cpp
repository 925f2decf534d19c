/*
 * Turns a stored audit event, a JSON object, into the texts and rows the operator reads, and
 * decides whether it passes the chosen filters. fromMap picks the category and labels, then builds
 * the detail rows: formatDetail words ordinary details one at a time, while a sync_conflict goes
 * through conflictRows and conflictValue. It also joins codes, labels and raw values into one
 * lower-case search text, which matches() searches after the category and period tests. A key
 * without a label is shown as it is among ordinary details, but left out of a conflict's members.
 */
#include "features/account/audit_event_presenter.h"

#include "core/data/sync_key_registry.h"
#include "core/json_text.h"
#include "core/presentation/synced_field_label.h"
#include "core/presentation/display_text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace corvane {

namespace {

// Built on the first call and kept for the run. An action missing here is shown by its raw code,
// so a new one needs its entry; categoryFor, isCorrection and needsAttention in fromMap test
// action codes separately and may need it too.
const QHash<QString, QString> &actionLabels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("sales_point_created"), QStringLiteral("تم إنشاء نقطة بيع")},
        {QStringLiteral("sales_point_updated"), QStringLiteral("تم تعديل نقطة بيع")},
        {QStringLiteral("sales_point_deleted"), QStringLiteral("تم حذف نقطة بيع")},
        {QStringLiteral("voucher_batch_registered"), QStringLiteral("تم تسجيل دفعة كروت")},
        {QStringLiteral("voucher_sale_detected"), QStringLiteral("تم اكتشاف بيع كرت")},
        {QStringLiteral("voucher_sale_reversed"), QStringLiteral("تم عكس بيع كرت")},
        {QStringLiteral("voucher_inventory_rearmed"), QStringLiteral("تمت إعادة الكرت للمخزون")},
        {QStringLiteral("sales_point_settlement_closed"), QStringLiteral("تم إقفال تسوية نقطة بيع")},
        {QStringLiteral("sales_point_settlement_reversed"), QStringLiteral("تم عكس تسوية نقطة بيع")},
        {QStringLiteral("sales_point_payment_recorded"), QStringLiteral("تم تسجيل دفعة لنقطة بيع")},
        {QStringLiteral("sales_point_payment_reversed"), QStringLiteral("تم عكس دفعة نقطة بيع")},
        {QStringLiteral("vip_renewal_started"), QStringLiteral("بدأ تجديد VIP")},
        {QStringLiteral("vip_renewal_succeeded"), QStringLiteral("نجح تجديد VIP")},
        {QStringLiteral("vip_renewal_failed"), QStringLiteral("فشل تجديد VIP")},
        {QStringLiteral("vip_invoice_created"), QStringLiteral("تم إنشاء فاتورة VIP")},
        {QStringLiteral("vip_payment_recorded"), QStringLiteral("تم تسجيل سداد VIP")},
        {QStringLiteral("vip_payment_reversed"), QStringLiteral("تم عكس سداد VIP")},
        {QStringLiteral("sync_complete"), QStringLiteral("اكتملت المزامنة")},
        {QStringLiteral("sync_failed"), QStringLiteral("فشلت المزامنة")},
        {QStringLiteral("sync_conflict"), QStringLiteral("تعارض مزامنة: اعتُمد التعديل الأحدث")},
        {QStringLiteral("sync_remote_refused"), QStringLiteral("رُفضت نسخة وصلت من السحابة")},
        {QStringLiteral("backup_created"), QStringLiteral("تم إنشاء نسخة احتياطية")},
        {QStringLiteral("backup_restored"), QStringLiteral("تمت استعادة نسخة احتياطية")},
        {QStringLiteral("backup_restored_elsewhere"), QStringLiteral("استُبدلت البيانات بنسخة احتياطية من جهاز آخر")},
        {QStringLiteral("automatic_backup_failed"), QStringLiteral("فشل النسخ الاحتياطي التلقائي")},
    };
    return labels;
}

// Used by fromMap only when SyncKeyRegistry has no name for the record. A type missing here is
// shown by its raw code.
const QHash<QString, QString> &entityLabels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("sales_point"), QStringLiteral("نقطة بيع")},
        {QStringLiteral("voucher_batch"), QStringLiteral("دفعة كروت")},
        {QStringLiteral("voucher_stock_item"), QStringLiteral("كرت مخزون")},
        {QStringLiteral("voucher_stock_rearm"), QStringLiteral("إعادة كرت للمخزون")},
        {QStringLiteral("voucher_sale"), QStringLiteral("بيع كرت")},
        {QStringLiteral("voucher_sale_reversal"), QStringLiteral("عكس بيع كرت")},
        {QStringLiteral("sales_point_settlement"), QStringLiteral("تسوية نقطة بيع")},
        {QStringLiteral("sales_point_settlement_reversal"), QStringLiteral("عكس تسوية نقطة بيع")},
        {QStringLiteral("sales_point_payment"), QStringLiteral("دفعة نقطة بيع")},
        {QStringLiteral("sales_point_payment_reversal"), QStringLiteral("عكس دفعة نقطة بيع")},
        {QStringLiteral("vip_renewal"), QStringLiteral("تجديد VIP")},
        {QStringLiteral("vip_invoice"), QStringLiteral("فاتورة VIP")},
        {QStringLiteral("vip_payment"), QStringLiteral("سداد VIP")},
        {QStringLiteral("vip_payment_reversal"), QStringLiteral("عكس سداد VIP")},
        {QStringLiteral("sync"), QStringLiteral("مزامنة")},
        {QStringLiteral("backup"), QStringLiteral("نسخة احتياطية")},
        {QStringLiteral("preference"), QStringLiteral("إعداد")},
        {QStringLiteral("router_profile"), QStringLiteral("راوتر")},
        {QStringLiteral("router_credential"), QStringLiteral("كلمة مرور راوتر")},
        {QStringLiteral("notification_settings"), QStringLiteral("إعدادات الإشعارات")},
        {QStringLiteral("whatsapp_business_settings"), QStringLiteral("إعدادات واتساب للأعمال")},
        {QStringLiteral("workspace_restore"), QStringLiteral("استعادة مساحة العمل")},
        {QStringLiteral("voucher_template"), QStringLiteral("قالب كروت")},
        {QStringLiteral("vip_customer"), QStringLiteral("عميل VIP")},
    };
    return labels;
}

// Serves two callers with different rules for a missing key: detailLabel shows the raw key, while
// readableLabel returns an empty text and the conflict views then hide the member. Adding a key
// here can therefore make a member appear in conflicts as well.
const QHash<QString, QString> &detailLabels()
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("name"), QStringLiteral("الاسم")},
        {QStringLiteral("enabled"), QStringLiteral("مفعلة")},
        {QStringLiteral("commissionBasisPoints"), QStringLiteral("نسبة العمولة")},
        {QStringLiteral("batchTag"), QStringLiteral("معرف الدفعة")},
        {QStringLiteral("salesPointId"), QStringLiteral("معرف نقطة البيع")},
        {QStringLiteral("routerId"), QStringLiteral("معرف الراوتر")},
        {QStringLiteral("profileName"), QStringLiteral("الباقة")},
        {QStringLiteral("quantity"), QStringLiteral("الكمية")},
        {QStringLiteral("newStockItems"), QStringLiteral("الكروت الجديدة")},
        {QStringLiteral("unitPrice"), QStringLiteral("سعر الكرت")},
        {QStringLiteral("username"), QStringLiteral("اسم المستخدم")},
        {QStringLiteral("saleId"), QStringLiteral("معرف عملية البيع")},
        {QStringLiteral("voucherId"), QStringLiteral("معرف الكرت")},
        {QStringLiteral("grossAmount"), QStringLiteral("إجمالي البيع")},
        {QStringLiteral("commissionAmount"), QStringLiteral("العمولة")},
        {QStringLiteral("networkNetAmount"), QStringLiteral("صافي الشبكة")},
        {QStringLiteral("detectionSource"), QStringLiteral("مصدر الاكتشاف")},
        {QStringLiteral("soldAt"), QStringLiteral("وقت البيع")},
        {QStringLiteral("stockState"), QStringLiteral("حالة المخزون")},
        {QStringLiteral("inventoryRestored"), QStringLiteral("تمت إعادة المخزون")},
        {QStringLiteral("saleReversalId"), QStringLiteral("معرف عكس البيع")},
        {QStringLiteral("previousLifecycleId"), QStringLiteral("دورة البيع السابقة")},
        {QStringLiteral("newLifecycleId"), QStringLiteral("دورة البيع الجديدة")},
        {QStringLiteral("routerVerifiedAt"), QStringLiteral("وقت التحقق من RouterOS")},
        {QStringLiteral("verificationSource"), QStringLiteral("مصدر تحقق RouterOS")},
        {QStringLiteral("rearmedAt"), QStringLiteral("وقت إعادة الكرت للمخزون")},
        {QStringLiteral("settlementId"), QStringLiteral("معرف التسوية")},
        {QStringLiteral("periodStart"), QStringLiteral("بداية فترة التسوية")},
        {QStringLiteral("periodEnd"), QStringLiteral("نهاية فترة التسوية")},
        {QStringLiteral("amount"), QStringLiteral("المبلغ")},
        {QStringLiteral("method"), QStringLiteral("طريقة السداد")},
        {QStringLiteral("paidAt"), QStringLiteral("وقت السداد")},
        {QStringLiteral("paymentId"), QStringLiteral("معرف الدفعة الأصلية")},
        {QStringLiteral("reversedAt"), QStringLiteral("وقت العكس")},
        {QStringLiteral("grossSales"), QStringLiteral("إجمالي المبيعات")},
        {QStringLiteral("networkNetDue"), QStringLiteral("المستحق للشبكة")},
        {QStringLiteral("initialReceivedAmount"), QStringLiteral("المستلم عند الإقفال")},
        {QStringLiteral("receivedAmount"), QStringLiteral("المبلغ المستلم")},
        {QStringLiteral("outstandingAmount"), QStringLiteral("الرصيد المتبقي")},
        {QStringLiteral("inventoryValueAtClose"), QStringLiteral("قيمة المخزون عند الإقفال")},
        {QStringLiteral("saleCount"), QStringLiteral("عدد المبيعات")},
        {QStringLiteral("profileCount"), QStringLiteral("عدد الباقات")},
        {QStringLiteral("customerId"), QStringLiteral("معرف العميل")},
        {QStringLiteral("renewalId"), QStringLiteral("معرف التجديد")},
        {QStringLiteral("invoiceNumber"), QStringLiteral("رقم الفاتورة")},
        {QStringLiteral("invoiceId"), QStringLiteral("معرف الفاتورة")},
        {QStringLiteral("cardNumber"), QStringLiteral("رقم الكرت")},
        {QStringLiteral("status"), QStringLiteral("الحالة")},
        {QStringLiteral("error"), QStringLiteral("الخطأ")},
        {QStringLiteral("reason"), QStringLiteral("السبب")},
        {QStringLiteral("record"), QStringLiteral("السجل")},
        {QStringLiteral("item"), QStringLiteral("العنصر")},
        {QStringLiteral("fields"), QStringLiteral("الحقول المختلفة")},
        {QStringLiteral("keptValue"), QStringLiteral("القيمة المعتمدة")},
        {QStringLiteral("keptAt"), QStringLiteral("وقت التعديل المعتمد")},
        {QStringLiteral("keptBy"), QStringLiteral("جهاز التعديل المعتمد")},
        {QStringLiteral("replacedValue"), QStringLiteral("القيمة المستبدلة")},
        {QStringLiteral("replacedAt"), QStringLiteral("وقت التعديل المستبدل")},
        {QStringLiteral("replacedBy"), QStringLiteral("جهاز التعديل المستبدل")},
        {QStringLiteral("message"), QStringLiteral("الرسالة")},
    };
    return labels;
}

// Gives the moment in UTC, or nothing for blank or unreadable text. Text without an offset is
// taken by Qt as local time before the conversion. Callers go back to local time for display.
std::optional<QDateTime> parseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

// Words one member of a whole entry for conflictValue, which has already dropped null members and
// those without a label.
QString memberText(const QString &field, const QJsonValue &value)
{
    // Tested before the value is looked at, so a secret is masked whatever its type.
    if (isSecretMember(field))
        return secretMask;
    // The compact form keeps a nested value on one line, which matters because conflictRows tells
    // long values from lists of members by their line breaks.
    if (value.isObject() || value.isArray())
        return QString::fromUtf8(value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("نعم") : QStringLiteral("لا");
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("-");
    const QString text = jsonText(value);
    // The ending is case-sensitive, so "soldAt" is read as a time and "format" is not. A text that
    // does not parse as a time falls through and is shown as it stands.
    if (field.endsWith(QLatin1String("At")))
        if (const auto time = parseTime(text))
            return leftToRightRun(time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Each value in its own direction, so that a list of them reads in order.
    return text.trimmed().isEmpty() ? QStringLiteral("-") : displayText(text);
}

// The usual text form: numbers and texts as written, a list as its items'
// texts between brackets.
QString valueText(const QJsonValue &value)
{
    // Nested lists recurse: [true, [false]] becomes "[true, [false]]".
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items.append(valueText(item));
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return jsonText(value);
}

// An integer from a number (truncated) or a decimal text; `fallback` otherwise.
qint64 integerOf(const QJsonValue &value, qint64 fallback = 0)
{
    // Qt keeps a JSON integer as a 64-bit number, and the variant hands it over whole. Going
    // through double would lose units above 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (value.isDouble()) {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        // Truncation goes toward zero, so 2.7 gives 2 and -2.7 gives -2.
        return static_cast<qint64>(std::trunc(value.toDouble()));
    }
    bool ok = false;
    // The whole text must be an integer: "12" gives 12, while "12.5" gives the fallback.
    const qint64 parsed = jsonText(value).toLongLong(&ok);
    return ok ? parsed : fallback;
}

// Besides a real boolean, the texts "true", "1" and "yes" in any case count as true, and so does
// the number 1; everything else is false.
bool asBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString text = valueText(value).toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

// Writes an amount kept in minor units. With minorUnits -123456, two digits and the code "usd",
// the magnitude 123456 splits into 1234 and 56, which gives "-1,234.56 USD". An empty code leaves
// the number alone.
QString formatMoney(const QJsonObject &money)
{
    const qint64 minor = integerOf(money.value(QLatin1String("minorUnits")));
    // Missing digits count as 2, and the clamp turns 9 into 6 and -1 into 0. That keeps scale
    // between 1 and 1000000, so it cannot overflow and the divisions below never divide by zero.
    const int digits =
        static_cast<int>(std::clamp<qint64>(integerOf(money.value(QLatin1String("decimalDigits")), 2), 0, 6));
    const QString code = jsonText(money.value(QLatin1String("currencyCode"))).trimmed().toUpper();
    // Whole and fraction parts in integers: no rounding of large amounts.
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    const bool negative = minor < 0;
    // Negated as an unsigned number because the smallest qint64 has no positive counterpart:
    // negating it while signed would overflow, while here it gives 2^63.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(minor) : static_cast<quint64>(minor);
    const quint64 whole = magnitude / static_cast<quint64>(scale);
    const quint64 fraction = magnitude % static_cast<quint64>(scale);
    // A fixed locale, so the digits and the comma grouping do not change with the system's
    // language.
    QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qulonglong>(whole));
    // The fraction is padded with zeros to its full width: 5 minor units with two digits is
    // "0.05", not "0.5". With no digits there is no point at all.
    if (digits > 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, digits, 10, QLatin1Char('0'));
    if (negative)
        text.prepend(QLatin1Char('-'));
    return code.isEmpty() ? text : text + QLatin1Char(' ') + code;
}

// The raw form for searching, not the shown one. Money goes in as its JSON, so "123456" finds the
// amount that is displayed as "1,234.56".
QString searchValue(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return valueText(value);
}

} // namespace

QString auditCategoryLabel(AuditEventCategory category)
{
    // There is no default case, so a compiler can warn when a new category has no label. `other`
    // shares the return below, which also answers a value outside the enumeration.
    switch (category) {
    case AuditEventCategory::all: return QStringLiteral("الكل");
    case AuditEventCategory::accounting: return QStringLiteral("المحاسبة ونقاط البيع");
    case AuditEventCategory::vip: return QStringLiteral("VIP");
    case AuditEventCategory::syncBackup: return QStringLiteral("المزامنة والنسخ");
    case AuditEventCategory::other: break;
    }
    return QStringLiteral("أخرى");
}

QString auditPeriodLabel(AuditEventPeriod period)
{
    // Built like the category labels; thirtyDays takes the return after the switch.
    switch (period) {
    case AuditEventPeriod::all: return QStringLiteral("كل الفترات");
    case AuditEventPeriod::today: return QStringLiteral("اليوم");
    case AuditEventPeriod::sevenDays: return QStringLiteral("آخر 7 أيام");
    case AuditEventPeriod::thirtyDays: break;
    }
    return QStringLiteral("آخر 30 يومًا");
}

QString AuditEventPresenter::actionLabel(const QString &action)
{
    // An empty action gets a wording of its own, since the fallback below would show nothing.
    if (action.isEmpty())
        return QStringLiteral("عملية غير معروفة");
    return actionLabels().value(action, action);
}

QString AuditEventPresenter::entityLabel(const QString &entityType)
{
    if (entityType.isEmpty())
        return QStringLiteral("غير محدد");
    return entityLabels().value(entityType, entityType);
}

// The first rule that matches wins, so their order decides events that fit several. A
// sync_conflict on a vip_customer is filed under VIP and one on a sales_point under accounting;
// only the conflicts left over reach the sync category.
AuditEventCategory AuditEventPresenter::categoryFor(const QString &action, const QString &entityType)
{
    if (action.startsWith(QLatin1String("vip_")) || entityType.startsWith(QLatin1String("vip_")))
        return AuditEventCategory::vip;
    if (action.startsWith(QLatin1String("sales_point_")) || action.startsWith(QLatin1String("voucher_")))
        return AuditEventCategory::accounting;
    // Whole names rather than prefixes: "voucher_template" is not in the list, so a sync_conflict
    // on a template goes on to the sync category.
    static const QStringList accountingTypes{
        QStringLiteral("sales_point"),
        QStringLiteral("voucher_batch"),
        QStringLiteral("voucher_stock_item"),
        QStringLiteral("voucher_stock_rearm"),
        QStringLiteral("voucher_sale"),
        QStringLiteral("voucher_sale_reversal"),
        QStringLiteral("sales_point_settlement"),
        QStringLiteral("sales_point_settlement_reversal"),
        QStringLiteral("sales_point_payment"),
        QStringLiteral("sales_point_payment_reversal"),
    };
    if (accountingTypes.contains(entityType))
        return AuditEventCategory::accounting;
    // Only the action counts here. "automatic_backup_" needs its own test because such an action
    // does not start with "backup_".
    if (action.startsWith(QLatin1String("sync_")) || action.startsWith(QLatin1String("backup_")) ||
        action.startsWith(QLatin1String("automatic_backup_")))
        return AuditEventCategory::syncBackup;
    return AuditEventCategory::other;
}

QString AuditEventPresenter::detailLabel(const QString &key)
{
    return detailLabels().value(key, key);
}

// Decides by parts of the key's name, not by its value. The key is lowered first, so "batchTag"
// meets "batchtag" and "settlementId" or "paidAt" meet the short endings.
bool AuditEventPresenter::isTechnicalDetail(const QString &key)
{
    const QString lower = key.toLower();
    return lower.endsWith(QLatin1String("id")) || lower.contains(QLatin1String("username")) ||
           lower.contains(QLatin1String("number")) || lower.contains(QLatin1String("router")) ||
           lower.contains(QLatin1String("batchtag")) || lower.contains(QLatin1String("source")) ||
           lower.endsWith(QLatin1String("at")) || lower.contains(QLatin1String("date"));
}

bool AuditEventPresenter::isCorrection(const QString &action)
{
    // Listed in full because a rearmed voucher is a correction too, though its action does not end
    // in "_reversed". A new kind of reversal has to be added by hand.
    static const QStringList corrections{
        QStringLiteral("voucher_sale_reversed"), QStringLiteral("voucher_inventory_rearmed"),
        QStringLiteral("sales_point_settlement_reversed"), QStringLiteral("sales_point_payment_reversed"),
        QStringLiteral("vip_payment_reversed")};
    return corrections.contains(action);
}

// Tries the value's shape first, then rules for particular keys, then times and booleans, and last
// the plain text. A key's rule returns at once, so the later fallbacks do not apply to it. Blank
// text ends as "-".
QString AuditEventPresenter::formatDetail(const QString &key, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject map = value.toObject();
        // Money is known by its members and not by its key, so any detail holding both is
        // formatted as an amount; decimalDigits may be missing.
        if (map.contains(QLatin1String("minorUnits")) && map.contains(QLatin1String("currencyCode")))
            return formatMoney(map);
        // Indented by two blanks.
        QString text = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Indented)).trimmed();
        QStringList lines = text.split(QLatin1Char('\n'));
        // Qt indents JSON by four blanks a level, so halving the leading run gives two: 8 becomes
        // 4. Blanks inside the line are left alone.
        for (QString &line : lines) {
            int spaces = 0;
            while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
                ++spaces;
            line = QString(spaces / 2, QLatin1Char(' ')) + line.mid(spaces);
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (key == QLatin1String("commissionBasisPoints")) {
        const qint64 points = integerOf(value);
        // A hundred basis points make one percent: 1200 reads "12%", while 1250 has a remainder
        // and reads "12.50%".
        if (points % 100 == 0)
            return QString::number(points / 100) + QLatin1Char('%');
        return QString::number(static_cast<double>(points) / 100.0, 'f', 2) + QLatin1Char('%');
    }
    // These two go through asBool, so a flag stored as "1" or "yes" also reads as a yes; the
    // general boolean rule below takes only real booleans.
    if (key == QLatin1String("enabled") || key == QLatin1String("inventoryRestored"))
        return asBool(value) ? QStringLiteral("نعم") : QStringLiteral("لا");
    if (key == QLatin1String("method") || key == QLatin1String("status")) {
        // This branch returns by itself and never reaches the "-" at the end, so a missing value
        // is handled here.
        if (value.isNull() || value.isUndefined())
            return QStringLiteral("-");
        static const QHash<QString, QString> methods{{QStringLiteral("cash"), QStringLiteral("نقدًا")},
                                                     {QStringLiteral("bankTransfer"), QStringLiteral("تحويل بنكي")},
                                                     {QStringLiteral("electronic"), QStringLiteral("دفع إلكتروني")},
                                                     {QStringLiteral("other"), QStringLiteral("أخرى")}};
        static const QHash<QString, QString> statuses{{QStringLiteral("pending"), QStringLiteral("قيد الانتظار")},
                                                      {QStringLiteral("succeeded"), QStringLiteral("ناجح")},
                                                      {QStringLiteral("failed"), QStringLiteral("فشل")},
                                                      {QStringLiteral("unpaid"), QStringLiteral("مستحق")},
                                                      {QStringLiteral("partial"), QStringLiteral("سداد جزئي")},
                                                      {QStringLiteral("paid"), QStringLiteral("مسدد")},
                                                      {QStringLiteral("voided"), QStringLiteral("ملغاة")}};
        const QString text = valueText(value);
        // The key picks the table, and a code missing from it is shown as stored.
        return (key == QLatin1String("method") ? methods : statuses).value(text, text);
    }
    // Looser than it looks: "updatedBy" contains "date" as well. A value that does not parse as a
    // time goes on to the rules below and is shown as text.
    if (key.endsWith(QLatin1String("At")) || key.toLower().contains(QLatin1String("date"))) {
        if (const auto time = parseTime(valueText(value)))
            return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("نعم") : QStringLiteral("لا");
    const QString text = valueText(value);
    if (!text.trimmed().isEmpty())
        return text;
    return QStringLiteral("-");
}

// Falls back to the raw name. conflictValue calls it only after readableLabel has found a label,
// so the fallback does not show there.
QString AuditEventPresenter::fieldLabel(const QString &field)
{
    const QString label = readableLabel(field);
    return label.isEmpty() ? field : label;
}

// An empty result means the member is not meant for the operator, and the conflict views skip it.
// The synced label wins when both sources know the field.
QString AuditEventPresenter::readableLabel(const QString &field)
{
    if (const QString label = syncedFieldLabel(field); !label.isEmpty())
        return label;
    return detailLabels().value(field);
}

// Takes three stored shapes: a whole entry as JSON, an entry cut short, and lines of "member:
// value". The first two give one line of members joined by commas; the last keeps its lines, and
// text of no known shape passes through line by line.
QString AuditEventPresenter::conflictValue(const QString &stored)
{
    const QString trimmed = stored.trimmed();
    // A whole entry (one device removed it, the other changed it): its members.
    if (trimmed.startsWith(QLatin1Char('{'))) {
        QList<QPair<QString, QJsonValue>> members;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
        bool cut = false;
        // JSON that was cut does not parse and leaves no object, which is what sends it to the
        // pattern below.
        if (document.isObject()) {
            const QJsonObject entry = document.object();
            for (auto it = entry.begin(); it != entry.end(); ++it)
                members.append({it.key(), it.value()});
        } else {
            // Stored cut short ("…"): the members that arrived whole.
            static const QRegularExpression member(QStringLiteral(
                R"re("([A-Za-z_][A-Za-z0-9_]*)":("(?:[^"\\]|\\.)*"|-?[0-9.eE+]+|true|false|null)(?=[,}]))re"));
            // The pattern wants a comma or a closing brace after the value, so one that was cut is
            // not taken for whole. In {"name":"A","quantity":12… the name is kept, and 12 is
            // dropped because it may be the start of 125.
            for (auto it = member.globalMatch(trimmed); it.hasNext();) {
                const auto match = it.next();
                // Wrapped in brackets so that a lone value forms a JSON document; the parser then
                // undoes the escapes and gives the value its type.
                const QJsonDocument one =
                    QJsonDocument::fromJson(QStringLiteral("[%1]").arg(match.captured(2)).toUtf8());
                // The number part of the pattern is loose: 1.2.3 matches it but is not JSON, so it
                // is dropped here.
                if (one.isArray() && !one.array().isEmpty())
                    members.append({match.captured(1), one.array().first()});
            }
            cut = true;
        }
        // An empty object, or text that only begins with a brace, has no members and goes on to
        // the line handling below.
        if (!members.isEmpty()) {
            QStringList parts;
            for (const auto &[field, value] : members) {
                // Null members and those without a label are hidden; when that leaves none, the
                // entry reads "-".
                if (value.isNull() || value.isUndefined() || readableLabel(field).isEmpty())
                    continue;
                parts.append(fieldLabel(field) + QStringLiteral(": ") + memberText(field, value));
            }
            QString text = parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("، "));
            // The mark at the end tells the operator that the entry had more members than could be
            // read.
            return cut ? text + QStringLiteral("…") : text;
        }
    }
    // "member: value" lines, one per member that differs.
    static const QRegularExpression memberLine(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*): (.*)$"));
    QStringList lines;
    for (const QString &line : stored.split(QLatin1Char('\n'))) {
        const auto match = memberLine.match(line);
        // A single setting's value is usually not of the "member: value" form; such a line is kept
        // unchanged.
        if (!match.hasMatch()) {
            lines.append(line);
            continue;
        }
        const QString field = match.captured(1);
        // What the program keeps for itself (an id, a creation time) says nothing to the operator.
        if (readableLabel(field).isEmpty())
            continue;
        // A sales point's commission is kept in basis points and read as a percentage.
        const bool commission = field == QLatin1String("defaultCommissionBasisPoints");
        // The secret test comes first, so a masked field's value is never formatted. The
        // commission is stored under another key than the one formatDetail knows, so that key is
        // passed instead: "1250" comes out as "12.50%".
        const QString value = isSecretMember(field) ? secretMask
                              : commission          ? formatDetail(QStringLiteral("commissionBasisPoints"),
                                                                   QJsonValue(match.captured(2).trimmed().toLongLong()))
                                                    : displayText(match.captured(2));
        lines.append(fieldLabel(field) + QStringLiteral(": ") + value);
    }
    // Reached with no lines when each of them named a member that is hidden.
    return lines.isEmpty() ? QStringLiteral("-") : lines.join(QLatin1Char('\n'));
}

namespace {

// A conflict's details in the order the operator reads them: the record and
// its item, the members that differ, then what was kept and what it
// replaced, each with the device and the time of its change.
QList<AuditEventDetailRow> conflictRows(const QJsonObject &details, const QString &recordLabel, const QString &entityId)
{
    const auto text = [&](const char *key) { return jsonText(details.value(QLatin1String(key))).trimmed(); };
    // To the second, so that the later of the two shows; two changes within
    // one second show their milliseconds too.
    const auto keptAt = parseTime(text("keptAt"));
    const auto replacedAt = parseTime(text("replacedAt"));
    // Changes at 10:15:30.120 and 10:15:30.450 look alike to the second, so both get milliseconds.
    // Equal moments do not, because milliseconds would not tell them apart either.
    const bool sameSecond =
        keptAt && replacedAt && *keptAt != *replacedAt && keptAt->toSecsSinceEpoch() == replacedAt->toSecsSinceEpoch();
    const QString format =
        sameSecond ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // A device without a name reads as "another device", and a time that could not be read leaves
    // the name alone.
    const auto when = [&](const char *by, const std::optional<QDateTime> &time) {
        QString who = text(by);
        who = who.isEmpty() ? QStringLiteral("جهاز آخر") : displayText(who);
        return time ? who + QStringLiteral("، ") + leftToRightRun(time->toLocalTime().toString(format)) : who;
    };
    QList<AuditEventDetailRow> rows;
    QString record = text("record");
    // A single setting names itself by its key: the record's kind says more.
    if (record.isEmpty() || record == entityId)
        record = recordLabel;
    // The third member of a row marks a technical detail, which fromMap sets by isTechnicalDetail
    // and conflict rows leave false. The fourth says that the value may be cut to the row.
    rows.append({QStringLiteral("السجل"), record, false, false});
    if (!text("item").isEmpty())
        rows.append({QStringLiteral("العنصر"), displayText(text("item")), false, true});
    QStringList fields;
    // The separator is the Arabic comma and a blank, so the stored list must use the same one.
    // Fields without a label are skipped, and the row is left out when none remain.
    for (const QString &field : text("fields").split(QStringLiteral("، "), Qt::SkipEmptyParts))
        if (const QString label = AuditEventPresenter::readableLabel(field.trimmed()); !label.isEmpty())
            fields.append(label);
    if (!fields.isEmpty())
        rows.append({QStringLiteral("الحقول المختلفة"), fields.join(QStringLiteral("، ")), false, true});
    // A record's members one a line are read in full (a long value is cut
    // where it is kept); a single value may run long and is cut to the row.
    const auto value = [&](const QString &label, const char *key) {
        const QString shown = AuditEventPresenter::conflictValue(text(key));
        return AuditEventDetailRow{label, shown, false, !shown.contains(QLatin1Char('\n'))};
    };
    rows.append(value(QStringLiteral("القيمة المعتمدة"), "keptValue"));
    rows.append({QStringLiteral("التعديل المعتمد"), when("keptBy", keptAt), false, true});
    rows.append(value(QStringLiteral("القيمة المستبدلة"), "replacedValue"));
    rows.append({QStringLiteral("التعديل المستبدل"), when("replacedBy", replacedAt), false, true});
    return rows;
}

} // namespace

// The raw action and type codes drive the category and the choice of rows; the labels are only for
// showing and searching. The search text is put together last because it needs those results.
AuditEventViewData AuditEventPresenter::fromMap(const QJsonObject &event)
{
    AuditEventViewData view;
    view.action = jsonText(event.value(QLatin1String("action"))).trimmed();
    const QString entityType = jsonText(event.value(QLatin1String("entityType"))).trimmed();
    const QJsonValue detailsValue = event.value(QLatin1String("details"));
    // Details that are not an object count as none, so the event still gets its heading and search
    // text.
    const QJsonObject details = detailsValue.isObject() ? detailsValue.toObject() : QJsonObject();
    view.category = categoryFor(view.action, entityType);
    view.actionLabel = actionLabel(view.action);
    view.eventId = jsonText(event.value(QLatin1String("id")));
    view.entityId = jsonText(event.value(QLatin1String("entityId")));
    // A record a feature named ("عملاء VIP") is called so, not by its storage kind.
    const QString named = SyncKeyRegistry::recordLabel(entityType, view.entityId);
    view.entityLabel = named.isEmpty() ? entityLabel(entityType) : named;
    if (view.action == QLatin1String("sync_conflict")) {
        view.details = conflictRows(details, view.entityLabel, view.entityId);
    } else {
        // A QJsonObject is walked in the order of its keys, so ordinary rows come sorted by raw
        // key. That order would scatter the two sides of a conflict, which is why conflictRows
        // lays out its own.
        for (auto it = details.begin(); it != details.end(); ++it)
            view.details.append(
                {detailLabel(it.key()), formatDetail(it.key(), it.value()), isTechnicalDetail(it.key()), false});
    }
    // Left empty when the text cannot be read; the event then shows only while no period is
    // chosen.
    view.time = parseTime(jsonText(event.value(QLatin1String("createdAt"))));
    view.deviceId = jsonText(event.value(QLatin1String("deviceId")));
    // Exact actions, not a test for "_failed", because a conflict and a refused copy count too. A
    // new failure has to be added here to stand out.
    view.needsAttention =
        view.action == QLatin1String("sync_failed") || view.action == QLatin1String("sync_conflict") ||
        view.action == QLatin1String("sync_remote_refused") ||
        view.action == QLatin1String("automatic_backup_failed") || view.action == QLatin1String("vip_renewal_failed");

    QStringList parts;
    // Both the raw codes and their labels go in, so "sync_failed" and its Arabic wording find the
    // same event. Empty parts are skipped so that they leave no double blanks.
    for (const QString &part : {view.eventId, view.action, view.actionLabel, auditCategoryLabel(view.category),
                                entityType, view.entityLabel, view.entityId, view.deviceId})
        if (!part.isEmpty())
            parts.append(part);
    // Keys go in as stored and not as their labels, so searching for a detail's displayed label
    // does not find it by its key.
    for (auto it = details.begin(); it != details.end(); ++it)
        parts.append(it.key());
    for (auto it = details.begin(); it != details.end(); ++it)
        parts.append(searchValue(it.value()));
    // Lowered to agree with matches(), which lowers the query; the two must change together.
    view.searchText = parts.join(QLatin1Char(' ')).toLower();
    return view;
}

// The category, the period and the query must all agree. Cheap tests come first, and the text is
// searched only for events that pass them.
bool AuditEventViewData::matches(AuditEventCategory selected, const QDateTime &now, AuditEventPeriod period,
                                 const QString &query) const
{
    if (selected != AuditEventCategory::all && selected != category)
        return false;
    if (period != AuditEventPeriod::all) {
        // An event without a time cannot be placed in a period, so it is left out rather than
        // guessed at.
        if (!time)
            return false;
        const QDateTime local = time->toLocalTime();
        const QDateTime localNow = now.toLocalTime();
        switch (period) {
        case AuditEventPeriod::today:
            // The local calendar day, not the last 24 hours: at 00:10 an event from 23:50 the
            // evening before is already gone.
            if (local.date() != localNow.date())
                return false;
            break;
        case AuditEventPeriod::sevenDays:
            // 604800 seconds are 7 × 86400, counted back from this moment and not from midnight.
            // An event exactly that old still shows, and there is no upper bound for one dated
            // later than now.
            if (local < localNow.addSecs(-604800))
                return false;
            break;
        case AuditEventPeriod::thirtyDays:
            // The same rolling window with 30 × 86400 = 2592000 seconds.
            if (local < localNow.addSecs(-2592000))
                return false;
            break;
        // Not reached, because the test around the switch excludes it; it keeps the switch
        // complete.
        case AuditEventPeriod::all: break;
        }
    }
    // The query is looked for as one phrase, not word by word, so the blanks inside it count. An
    // empty query matches.
    const QString q = query.trimmed().toLower();
    return q.isEmpty() || searchText.contains(q);
}

} // namespace corvane
