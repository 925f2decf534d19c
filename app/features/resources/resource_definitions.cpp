#include "features/resources/resource_definitions.h"

namespace corvane {

namespace {

ResourceField field(const QString &key, const QString &label, FieldKind kind = FieldKind::text, bool required = false,
                    std::optional<QString> defaultValue = std::nullopt, std::optional<QString> hint = std::nullopt,
                    QStringList options = {})
{
    return ResourceField{key, label, kind, required, std::move(options), std::move(hint), std::move(defaultValue)};
}

ResourceField note()
{
    return field(QStringLiteral("comment"), QStringLiteral("ملاحظة"), FieldKind::multiline);
}

QList<ResourceDefinition> makeDefinitions()
{
    QList<ResourceDefinition> all;
    const auto none = std::nullopt;

    ResourceDefinition users;
    users.kind = ResourceKind::users;
    users.title = QStringLiteral("المستخدمون");
    users.singular = QStringLiteral("مستخدم");
    users.path = QStringLiteral("/user-manager/user");
    users.icon = QStringLiteral("people");
    users.fields = {
        field("name", QStringLiteral("اسم المستخدم"), FieldKind::text, true),
        field("password", QStringLiteral("كلمة المرور"), FieldKind::password),
        field("group", QStringLiteral("المجموعة"), FieldKind::text, false, QStringLiteral("default")),
        field("shared-users", QStringLiteral("الجلسات المتزامنة"), FieldKind::text, false, QStringLiteral("1")),
        field("caller-id", QStringLiteral("Caller ID / MAC")),
        field("attributes", QStringLiteral("خصائص RADIUS"), FieldKind::multiline, false, none,
              QStringLiteral("مثال: Framed-IP-Address:192.168.1.10")),
        field("otp-secret", QStringLiteral("مفتاح OTP"), FieldKind::password),
        note(),
        field("disabled", QStringLiteral("معطّل"), FieldKind::boolean),
    };
    users.searchKeys = {"name", "username", "comment", "caller-id", "group", "profile"};
    users.summaryKeys = {"profile", "group", "shared-users", "caller-id", "disabled"};
    all.append(users);

    ResourceDefinition profiles;
    profiles.kind = ResourceKind::profiles;
    profiles.title = QStringLiteral("الباقات");
    profiles.singular = QStringLiteral("باقة");
    profiles.path = QStringLiteral("/user-manager/profile");
    profiles.icon = QStringLiteral("inventory_2");
    profiles.fields = {
        field("name", QStringLiteral("اسم الباقة"), FieldKind::text, true),
        field("name-for-users", QStringLiteral("الاسم الظاهر للمستخدم")),
        field("validity", QStringLiteral("الصلاحية"), FieldKind::text, false, QStringLiteral("unlimited"),
              QStringLiteral("مثال: 30d أو unlimited")),
        field("starts-when", QStringLiteral("تبدأ عند"), FieldKind::select, false, QStringLiteral("first-auth"), none,
              {QStringLiteral("assigned"), QStringLiteral("first-auth")}),
        field("override-shared-users", QStringLiteral("تجاوز الجلسات المشتركة"), FieldKind::text, false,
              QStringLiteral("off")),
        field("price", QStringLiteral("السعر"), FieldKind::text, false, QStringLiteral("0.00")),
        note(),
    };
    profiles.searchKeys = {"name", "name-for-users", "comment"};
    profiles.summaryKeys = {"name-for-users", "validity", "price", "starts-when", "override-shared-users"};
    all.append(profiles);

    ResourceDefinition limitations;
    limitations.kind = ResourceKind::limitations;
    limitations.title = QStringLiteral("القيود");
    limitations.singular = QStringLiteral("قيد");
    limitations.path = QStringLiteral("/user-manager/limitation");
    limitations.icon = QStringLiteral("speed");
    limitations.fields = {
        field("name", QStringLiteral("اسم القيد"), FieldKind::text, true),
        field("download-limit", QStringLiteral("حد التنزيل بالبايت"), FieldKind::text, false, QStringLiteral("0")),
        field("upload-limit", QStringLiteral("حد الرفع بالبايت"), FieldKind::text, false, QStringLiteral("0")),
        field("transfer-limit", QStringLiteral("حد النقل الإجمالي بالبايت"), FieldKind::text, false,
              QStringLiteral("0")),
        field("uptime-limit", QStringLiteral("حد وقت الاستخدام"), FieldKind::text, false, QStringLiteral("00:00:00")),
        field("rate-limit-rx", QStringLiteral("سرعة RX"), FieldKind::text, false, none, QStringLiteral("مثال: 10M")),
        field("rate-limit-tx", QStringLiteral("سرعة TX"), FieldKind::text, false, none, QStringLiteral("مثال: 2M")),
        field("rate-limit-burst-rx", QStringLiteral("Burst RX")),
        field("rate-limit-burst-tx", QStringLiteral("Burst TX")),
        field("rate-limit-burst-threshold-rx", QStringLiteral("Burst threshold RX")),
        field("rate-limit-burst-threshold-tx", QStringLiteral("Burst threshold TX")),
        field("rate-limit-burst-time-rx", QStringLiteral("Burst time RX")),
        field("rate-limit-burst-time-tx", QStringLiteral("Burst time TX")),
        field("rate-limit-min-rx", QStringLiteral("Minimum RX")),
        field("rate-limit-min-tx", QStringLiteral("Minimum TX")),
        field("rate-limit-priority", QStringLiteral("الأولوية")),
        field("reset-counters-interval", QStringLiteral("دورية تصفير العدادات"), FieldKind::select, false,
              QStringLiteral("disabled"), none,
              {QStringLiteral("disabled"), QStringLiteral("hourly"), QStringLiteral("daily"), QStringLiteral("weekly"),
               QStringLiteral("monthly")}),
        field("reset-counters-start-time", QStringLiteral("بداية تصفير العدادات")),
        note(),
    };
    limitations.searchKeys = {"name", "comment"};
    limitations.summaryKeys = {"uptime-limit", "transfer-limit", "rate-limit-rx", "rate-limit-tx",
                               "reset-counters-interval"};
    all.append(limitations);

    ResourceDefinition routers;
    routers.kind = ResourceKind::routers;
    routers.title = QStringLiteral("أجهزة NAS / الراوترات");
    routers.singular = QStringLiteral("راوتر");
    routers.path = QStringLiteral("/user-manager/router");
    routers.icon = QStringLiteral("router");
    routers.fields = {
        field("name", QStringLiteral("الاسم"), FieldKind::text, true),
        field("address", QStringLiteral("عنوان IP"), FieldKind::text, true),
        field("shared-secret", QStringLiteral("Shared Secret"), FieldKind::password, true),
        field("protocol", QStringLiteral("البروتوكول"), FieldKind::select, false, QStringLiteral("udp"), none,
              {QStringLiteral("udp"), QStringLiteral("radsec")}),
        field("coa-port", QStringLiteral("منفذ CoA"), FieldKind::text, false, QStringLiteral("3799")),
        note(),
        field("disabled", QStringLiteral("معطّل"), FieldKind::boolean),
    };
    routers.searchKeys = {"name", "address", "ip-address", "comment"};
    routers.summaryKeys = {"address", "protocol", "coa-port", "disabled"};
    all.append(routers);

    ResourceDefinition groups;
    groups.kind = ResourceKind::groups;
    groups.title = QStringLiteral("مجموعات المستخدمين");
    groups.singular = QStringLiteral("مجموعة");
    groups.path = QStringLiteral("/user-manager/user/group");
    groups.icon = QStringLiteral("groups");
    groups.v7Only = true;
    groups.fields = {
        field("name", QStringLiteral("اسم المجموعة"), FieldKind::text, true),
        field("outer-auths", QStringLiteral("طرق المصادقة الخارجية"), FieldKind::text, false, none,
              QStringLiteral("pap,chap,mschap2,eap-peap")),
        field("inner-auths", QStringLiteral("طرق المصادقة الداخلية"), FieldKind::text, false, none,
              QStringLiteral("peap-mschap2,ttls-pap")),
        field("attributes", QStringLiteral("خصائص RADIUS"), FieldKind::multiline),
        note(),
    };
    groups.searchKeys = {"name", "comment"};
    groups.summaryKeys = {"outer-auths", "inner-auths", "attributes"};
    all.append(groups);

    ResourceDefinition links;
    links.kind = ResourceKind::profileLimitations;
    links.title = QStringLiteral("ربط الباقات بالقيود");
    links.singular = QStringLiteral("ربط باقة بقيد");
    links.path = QStringLiteral("/user-manager/profile-limitation");
    links.icon = QStringLiteral("link");
    links.fields = {
        field("profile", QStringLiteral("الباقة"), FieldKind::text, true),
        field("limitation", QStringLiteral("القيد"), FieldKind::text, true),
        field("weekdays", QStringLiteral("أيام الأسبوع"), FieldKind::text, false,
              QStringLiteral("sunday,monday,tuesday,wednesday,thursday,friday,saturday")),
        field("from-time", QStringLiteral("من الساعة"), FieldKind::text, false, QStringLiteral("00:00:00")),
        field("till-time", QStringLiteral("إلى الساعة"), FieldKind::text, false, QStringLiteral("23:59:59")),
        note(),
    };
    links.searchKeys = {"profile", "limitation", "comment"};
    links.summaryKeys = {"limitation", "weekdays", "from-time", "till-time"};
    all.append(links);

    ResourceDefinition attributes;
    attributes.kind = ResourceKind::attributes;
    attributes.title = QStringLiteral("خصائص RADIUS");
    attributes.singular = QStringLiteral("خاصية");
    attributes.path = QStringLiteral("/user-manager/attribute");
    attributes.icon = QStringLiteral("data_object");
    attributes.v7Only = true;
    attributes.fields = {
        field("name", QStringLiteral("الاسم"), FieldKind::text, true),
        field("vendor-id", QStringLiteral("Vendor ID"), FieldKind::text, false, QStringLiteral("0")),
        field("type-id", QStringLiteral("Type ID"), FieldKind::text, true),
        field("value-type", QStringLiteral("نوع القيمة"), FieldKind::select, false, QStringLiteral("string"), none,
              {QStringLiteral("hex"), QStringLiteral("ip-address"), QStringLiteral("ip6-prefix"),
               QStringLiteral("macro"), QStringLiteral("string"), QStringLiteral("uint32")}),
        field("packet-types", QStringLiteral("أنواع الحزم"), FieldKind::text, false, QStringLiteral("access-accept")),
    };
    attributes.searchKeys = {"name", "vendor-id", "type-id"};
    attributes.summaryKeys = {"vendor-id", "type-id", "value-type", "packet-types"};
    all.append(attributes);

    ResourceDefinition payments;
    payments.kind = ResourceKind::payments;
    payments.title = QStringLiteral("المدفوعات");
    payments.singular = QStringLiteral("دفعة");
    payments.path = QStringLiteral("/user-manager/payment");
    payments.icon = QStringLiteral("payments");
    payments.readOnly = true;
    payments.v7Only = true;
    payments.searchKeys = {"user", "profile", "trans-status", "method"};
    payments.summaryKeys = {"user",         "profile", "price",       "currency",
                            "trans-status", "method",  "trans-start", "trans-end"};
    all.append(payments);

    ResourceDefinition customers;
    customers.kind = ResourceKind::legacyCustomers;
    customers.title = QStringLiteral("عملاء Corvane v6");
    customers.singular = QStringLiteral("عميل");
    customers.path = QStringLiteral("/user-manager/user/group");
    customers.icon = QStringLiteral("business");
    customers.v6Only = true;
    customers.fields = {
        field("login", QStringLiteral("اسم الدخول"), FieldKind::text, true),
        field("password", QStringLiteral("كلمة المرور"), FieldKind::password),
        field("permissions", QStringLiteral("الصلاحيات"), FieldKind::text, false, QStringLiteral("read-write")),
        field("currency", QStringLiteral("العملة")),
        note(),
    };
    customers.searchKeys = {"login", "name", "comment"};
    customers.summaryKeys = {"login", "permissions", "currency", "disabled"};
    all.append(customers);
    return all;
}

struct KindText
{
    ResourceKind kind;
    const char *name;
    const char *emoji;
    quint32 accent;
    const char *subtitle;
};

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

const KindText &textOf(ResourceKind kind)
{
    return kKinds[int(kind)];
}

} // namespace

const QList<ResourceDefinition> &resourceDefinitions()
{
    static const QList<ResourceDefinition> all = makeDefinitions();
    return all;
}

const ResourceDefinition &resourceDefinition(ResourceKind kind)
{
    return resourceDefinitions().at(int(kind));
}

QString resourceKindName(ResourceKind kind)
{
    return QString::fromLatin1(textOf(kind).name);
}

std::optional<ResourceKind> resourceKindFromName(const QString &name)
{
    for (const KindText &k : kKinds) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

QString resourceEmoji(ResourceKind kind)
{
    return QString::fromUtf8(textOf(kind).emoji);
}

QColor resourceAccent(ResourceKind kind)
{
    return QColor::fromRgba(textOf(kind).accent);
}

QString resourceSubtitle(ResourceKind kind)
{
    return QString::fromUtf8(textOf(kind).subtitle);
}

} // namespace corvane
