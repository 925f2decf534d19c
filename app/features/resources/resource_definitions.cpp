/*
 * Builds the fixed catalogue of router resources that the generic list and edit screens work from.
 * The chained Field calls shape each property, define() joins them into one ResourceDefinition,
 * and makeDefinitions() sets the version and read-only flags before it stores the result. The list
 * is built once, on first use, and is shared from then on by reference. Lookups by kind use the
 * enum's number as an index, both into that list and into the kKinds table of names, emoji,
 * colours and subtitles. The order of ResourceKind, of the appends and of the table rows must
 * therefore stay the same.
 */
#include "features/resources/resource_definitions.h"

namespace corvane {

namespace {

// One editable field, shaped by chained calls:
// Field("name", "الاسم").required().byDefault("x").hint("...").
class Field
{
public:
    // The values are matched to ResourceField by position: key, label, kind, required, options,
    // hint, default. Reordering that struct's members means reordering this list. Hint and default
    // start as nullopt, so "none given" stays distinct from an empty text.
    Field(const QString &key, const QString &label, FieldKind kind = FieldKind::text)
        : m_field{key, label, kind, false, {}, std::nullopt, std::nullopt}
    {}
    // Like the other setters, returns the same object so that calls can be chained on a temporary.
    // The reference is good only until the end of the full expression, so the result has to be
    // copied out there, as the field lists and choice() do.
    Field &required()
    {
        m_field.required = true;
        return *this;
    }
    Field &byDefault(const QString &value)
    {
        m_field.defaultValue = value;
        return *this;
    }
    Field &hint(const QString &text)
    {
        m_field.hint = text;
        return *this;
    }
    // Has a meaning only for a select field; choice() sets the kind and the options together.
    Field &choices(const QStringList &options)
    {
        m_field.options = options;
        return *this;
    }
    // Left implicit on purpose of the lists below: it lets a Field chain stand beside note() and
    // disabled(), which already return ResourceField, in one QList<ResourceField>.
    operator ResourceField() const { return m_field; }

private:
    ResourceField m_field;
};

// The password kind is what ResourceField::isSecret() tests. The detail view sees only record
// keys, so a new key made here must also be added to isSecretKey() in resource_display.cpp to stay
// hidden there.
Field password(const QString &key, const QString &label)
{
    return Field(key, label, FieldKind::password);
}

// A select starts on `initial` among `options`.
Field choice(const QString &key, const QString &label, const QStringList &options, const QString &initial)
{
    // byDefault() and choices() return a reference to the temporary, and returning by value copies
    // it before the temporary ends. The default is matched by its text, not by its place among the
    // options.
    return Field(key, label, FieldKind::select).byDefault(initial).choices(options);
}

ResourceField note()
{
    return Field("comment", "ملاحظة", FieldKind::multiline);
}

ResourceField disabled()
{
    return Field("disabled", "معطّل", FieldKind::boolean);
}

// One definition's identity; the caller adds its fields, keys and flags.
ResourceDefinition define(ResourceKind kind, const QString &title, const QString &singular, const QString &path,
                          const QString &icon, QList<ResourceField> fields, QStringList searchKeys,
                          QStringList summaryKeys)
{
    // The three flags keep their default of false, so a kind is editable and offered on both
    // generations unless the caller changes them afterwards.
    ResourceDefinition d;
    d.kind = kind;
    d.title = title;
    d.singular = singular;
    d.path = path;
    d.icon = icon;
    // The lists are taken by value and moved on, so a braced list at the call site is not copied a
    // second time here.
    d.fields = std::move(fields);
    d.searchKeys = std::move(searchKeys);
    d.summaryKeys = std::move(summaryKeys);
    return d;
}

// Appends one definition per kind in the order of ResourceKind. resourceDefinition() finds a kind
// by position alone, so a definition added in the middle needs its enum value and its kKinds row
// at the same place.
QList<ResourceDefinition> makeDefinitions()
{
    QList<ResourceDefinition> all;

    // Search and summary keys name properties of the record, not form fields: "username" and
    // "profile" are used here although no field edits them.
    all.append(define(
        ResourceKind::users, "المستخدمون", "مستخدم", "/user-manager/user", "people",
        {
            Field("name", "اسم المستخدم").required(),
            password("password", "كلمة المرور"),
            Field("group", "المجموعة").byDefault("default"),
            Field("shared-users", "الجلسات المتزامنة").byDefault("1"),
            Field("caller-id", "Caller ID / MAC"),
            Field("attributes", "خصائص RADIUS", FieldKind::multiline).hint("مثال: Framed-IP-Address:192.168.1.10"),
            password("otp-secret", "مفتاح OTP"),
            note(),
            disabled(),
        },
        {"name", "username", "comment", "caller-id", "group", "profile"},
        {"profile", "group", "shared-users", "caller-id", "disabled"}));

    // The default of "starts-when" is "first-auth", the second option, so a new form does not
    // start on the first entry of the list.
    all.append(define(ResourceKind::profiles, "الباقات", "باقة", "/user-manager/profile", "inventory_2",
                      {
                          Field("name", "اسم الباقة").required(),
                          Field("name-for-users", "الاسم الظاهر للمستخدم"),
                          Field("validity", "الصلاحية").byDefault("unlimited").hint("مثال: 30d أو unlimited"),
                          choice("starts-when", "تبدأ عند", {"assigned", "first-auth"}, "first-auth"),
                          Field("override-shared-users", "تجاوز الجلسات المشتركة").byDefault("off"),
                          Field("price", "السعر").byDefault("0.00"),
                          note(),
                      },
                      {"name", "name-for-users", "comment"},
                      {"name-for-users", "validity", "price", "starts-when", "override-shared-users"}));

    // The starting values "0" and "00:00:00" of the "-limit" keys stand for no limit:
    // formatValue() in resource_display.cpp shows both as "بدون حد".
    all.append(define(ResourceKind::limitations, "القيود", "قيد", "/user-manager/limitation", "speed",
                      {
                          Field("name", "اسم القيد").required(),
                          Field("download-limit", "حد التنزيل بالبايت").byDefault("0"),
                          Field("upload-limit", "حد الرفع بالبايت").byDefault("0"),
                          Field("transfer-limit", "حد النقل الإجمالي بالبايت").byDefault("0"),
                          Field("uptime-limit", "حد وقت الاستخدام").byDefault("00:00:00"),
                          Field("rate-limit-rx", "سرعة RX").hint("مثال: 10M"),
                          Field("rate-limit-tx", "سرعة TX").hint("مثال: 2M"),
                          Field("rate-limit-burst-rx", "Burst RX"),
                          Field("rate-limit-burst-tx", "Burst TX"),
                          Field("rate-limit-burst-threshold-rx", "Burst threshold RX"),
                          Field("rate-limit-burst-threshold-tx", "Burst threshold TX"),
                          Field("rate-limit-burst-time-rx", "Burst time RX"),
                          Field("rate-limit-burst-time-tx", "Burst time TX"),
                          Field("rate-limit-min-rx", "Minimum RX"),
                          Field("rate-limit-min-tx", "Minimum TX"),
                          Field("rate-limit-priority", "الأولوية"),
                          choice("reset-counters-interval", "دورية تصفير العدادات",
                                 {"disabled", "hourly", "daily", "weekly", "monthly"}, "disabled"),
                          Field("reset-counters-start-time", "بداية تصفير العدادات"),
                          note(),
                      },
                      {"name", "comment"},
                      {"uptime-limit", "transfer-limit", "rate-limit-rx", "rate-limit-tx", "reset-counters-interval"}));

    // The shared secret is both a password field and required, which by the rule of
    // ResourceField::required binds only when a router is added.
    all.append(define(ResourceKind::routers, "أجهزة NAS / الراوترات", "راوتر", "/user-manager/router", "router",
                      {
                          Field("name", "الاسم").required(),
                          Field("address", "عنوان IP").required(),
                          password("shared-secret", "Shared Secret").required(),
                          choice("protocol", "البروتوكول", {"udp", "radsec"}, "udp"),
                          Field("coa-port", "منفذ CoA").byDefault("3799"),
                          note(),
                          disabled(),
                      },
                      {"name", "address", "ip-address", "comment"}, {"address", "protocol", "coa-port", "disabled"}));

    ResourceDefinition groups =
        define(ResourceKind::groups, "مجموعات المستخدمين", "مجموعة", "/user-manager/user/group", "groups",
               {
                   Field("name", "اسم المجموعة").required(),
                   Field("outer-auths", "طرق المصادقة الخارجية").hint("pap,chap,mschap2,eap-peap"),
                   Field("inner-auths", "طرق المصادقة الداخلية").hint("peap-mschap2,ttls-pap"),
                   Field("attributes", "خصائص RADIUS", FieldKind::multiline),
                   note(),
               },
               {"name", "comment"}, {"outer-auths", "inner-auths", "attributes"});
    // Must be set before the append, which stores a copy; a later change to the local would not
    // reach the list. With v7Only set, offeredOn(true) gives true and offeredOn(false) gives
    // false.
    groups.v7Only = true;
    all.append(groups);

    // Ties a profile to a limitation by their names, so both are required. The defaults cover all
    // seven days from 00:00:00 to 23:59:59, which makes an untouched link apply all week.
    all.append(define(
        ResourceKind::profileLimitations, "ربط الباقات بالقيود", "ربط باقة بقيد", "/user-manager/profile-limitation",
        "link",
        {
            Field("profile", "الباقة").required(),
            Field("limitation", "القيد").required(),
            Field("weekdays", "أيام الأسبوع").byDefault("sunday,monday,tuesday,wednesday,thursday,friday,saturday"),
            Field("from-time", "من الساعة").byDefault("00:00:00"),
            Field("till-time", "إلى الساعة").byDefault("23:59:59"),
            note(),
        },
        {"profile", "limitation", "comment"}, {"limitation", "weekdays", "from-time", "till-time"}));

    // "type-id" is required and has no default, so it has to be filled in, while "vendor-id"
    // starts at "0".
    ResourceDefinition attributes =
        define(ResourceKind::attributes, "خصائص RADIUS", "خاصية", "/user-manager/attribute", "data_object",
               {
                   Field("name", "الاسم").required(),
                   Field("vendor-id", "Vendor ID").byDefault("0"),
                   Field("type-id", "Type ID").required(),
                   choice("value-type", "نوع القيمة", {"hex", "ip-address", "ip6-prefix", "macro", "string", "uint32"},
                          "string"),
                   Field("packet-types", "أنواع الحزم").byDefault("access-accept"),
               },
               {"name", "vendor-id", "type-id"}, {"vendor-id", "type-id", "value-type", "packet-types"});
    attributes.v7Only = true;
    all.append(attributes);

    // Has no fields, since payments are only shown. labelFor() therefore finds no label in the
    // definition and takes those of the summary keys from its own fixed table.
    ResourceDefinition payments =
        define(ResourceKind::payments, "المدفوعات", "دفعة", "/user-manager/payment", "payments", {},
               {"user", "profile", "trans-status", "method"},
               {"user", "profile", "price", "currency", "trans-status", "method", "trans-start", "trans-end"});
    payments.readOnly = true;
    payments.v7Only = true;
    all.append(payments);

    ResourceDefinition customers =
        define(ResourceKind::legacyCustomers, "عملاء Corvane v6", "عميل", "/user-manager/user/group", "business",
               {
                   Field("login", "اسم الدخول").required(),
                   password("password", "كلمة المرور"),
                   Field("permissions", "الصلاحيات").byDefault("read-write"),
                   Field("currency", "العملة"),
                   note(),
               },
               {"login", "name", "comment"}, {"login", "permissions", "currency", "disabled"});
    // The reverse of v7Only: offeredOn(true) gives false and offeredOn(false) gives true.
    customers.v6Only = true;
    all.append(customers);
    return all;
}

// One kind's row of display text. The pointers refer to string literals, which live as long as the
// program, so nothing here owns or frees memory.
struct KindText
{
    ResourceKind kind;
    const char *name;
    const char *emoji;
    // Laid out as 0xAARRGGBB; the leading FF makes the colour opaque. Without it the alpha would
    // be 0 and the accent would be invisible.
    quint32 accent;
    const char *subtitle;
};

// Row n must describe the kind whose enum value is n, because textOf() indexes without comparing
// the kind member. Only resourceKindFromName() reads that member.
const KindText kKinds[] = {
    {ResourceKind::users, "users", "👤", 0xFF5B8CFF, "أدر حسابات المستخدمين وحالاتهم وباقاتهم من واجهة واضحة."},
    {ResourceKind::profiles, "profiles", "📦", 0xFF8B5CF6, "أنشئ الباقات ونظّم صلاحيتها وأسعارها وطريقة بدء الاستخدام."},
    {ResourceKind::limitations, "limitations", "🚦", 0xFFF59E0B,
     "اضبط السرعات وحدود البيانات ووقت الاستخدام وسياسات التصفير."},
    {ResourceKind::routers, "routers", "📡", 0xFF38BDF8, "أدر أجهزة NAS وأسرار RADIUS ومنافذ CoA من مكان واحد."},
    {ResourceKind::groups, "groups", "👥", 0xFF06B6D4, "نظّم مجموعات المستخدمين وطرق المصادقة وخصائص RADIUS."},
    {ResourceKind::profileLimitations, "profileLimitations", "🧩", 0xFF315EDB,
     "اربط كل باقة بالقيود المناسبة حسب الأيام والفترات الزمنية."},
    {ResourceKind::attributes, "attributes", "🧬", 0xFF8B5CF6, "أدر قاموس خصائص RADIUS والقيم المدعومة للحزم."},
    {ResourceKind::payments, "payments", "💳", 0xFFF59E0B, "راجع عمليات الدفع وحالاتها والمبالغ المرتبطة بالباقات."},
    {ResourceKind::legacyCustomers, "legacyCustomers", "🏢", 0xFF06B6D4,
     "أدر عملاء Corvane v6 وصلاحياتهم وإعداداتهم القديمة."},
};

// ResourceKind::limitations has the value 2 and so gets the third row. The kind must be one of the
// enumerators: a number cast from elsewhere would read outside the array.
const KindText &textOf(ResourceKind kind)
{
    return kKinds[int(kind)];
}

} // namespace

const QList<ResourceDefinition> &resourceDefinitions()
{
    // A local static is initialised once, on the first call, even when threads race for it.
    // References into the list stay good until the program shuts down, as the list is const.
    static const QList<ResourceDefinition> all = makeDefinitions();
    return all;
}

// Returns a reference into the shared list, so callers need not copy the definition to keep it.
const ResourceDefinition &resourceDefinition(ResourceKind kind)
{
    return resourceDefinitions().at(int(kind));
}

QString resourceKindName(ResourceKind kind)
{
    return QString::fromLatin1(textOf(kind).name);
}

// Compares whole names with case: "profileLimitations" is found, "profilelimitations" is not.
// Unknown or empty names give nullopt, which the caller has to handle.
std::optional<ResourceKind> resourceKindFromName(const QString &name)
{
    for (const KindText &k : kKinds) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

// Emoji and subtitles hold characters beyond Latin-1 and must be read as UTF-8; the plain ASCII
// names can use fromLatin1.
QString resourceEmoji(ResourceKind kind)
{
    return QString::fromUtf8(textOf(kind).emoji);
}

// fromRgba keeps the alpha byte of the table value. For users, 0xFF5B8CFF becomes red 91, green
// 140, blue 255 at full opacity.
QColor resourceAccent(ResourceKind kind)
{
    return QColor::fromRgba(textOf(kind).accent);
}

QString resourceSubtitle(ResourceKind kind)
{
    return QString::fromUtf8(textOf(kind).subtitle);
}

} // namespace corvane
