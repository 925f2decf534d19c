/*
 * Turns voucher templates, with their card fields and A4 page layouts, into JSON and back, and
 * supplies the built-in templates and the arithmetic of the card grid. Enumerators are stored by
 * name through the lists below, whose order ties them to the enums. Reading forgives a missing
 * value or an unknown name, but a number of the wrong JSON type throws ArgumentError, which ends
 * the whole fromJson call. VoucherTemplate::fromJson reads the fields, fills in the absent ones
 * from the standard set, then reads the page layout, whose counts are clamped last. Cell size,
 * card size, summary and validation are computed from the layout at each call and store nothing.
 */
#include "features/vouchers/voucher_template_models.h"

#include "core/presentation/plural_text.h"
#include "core/errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Position in these lists is the enumerator's integer value, in both directions, so their order
// must match the enums. The strings are also what stored templates hold: renaming one sends data
// saved under the old name to the reader's fallback.
const QStringList kKeyNames = {"username", "password", "profile", "price",        "validity", "dataLimit",
                               "speed",    "router",   "serial",  "customerName", "whatsapp", "qr"};
const QStringList kAlignNames = {"left", "right", "center", "justify", "start", "end"};
const QStringList kVerticalNames = {"top", "center", "bottom"};
const QStringList kOrientationNames = {"portrait", "landscape"};
const QStringList kSizingNames = {"fitGrid", "fixedSize"};
const QStringList kFitNames = {"stretch", "cover", "contain"};
const QStringList kCutNames = {"none", "border", "cornerMarks"};
const QStringList kFillNames = {"rowsFirst", "columnsFirst"};

// An enumeration read by value name, else the fallback.
template<typename E>
E enumValue(const QStringList &names, const QJsonValue &value, E fallback)
{
    // A value that is not a string falls back without an error, unlike number(), which throws on a
    // wrong type.
    if (!value.isString())
        return fallback;
    // The match is exact and case-sensitive, and the index becomes the enumerator: "center" is 2
    // in kAlignNames but 1 in kVerticalNames, so the list handed in must be the one that belongs
    // to E.
    const qsizetype i = names.indexOf(value.toString());
    return i < 0 ? fallback : E(i);
}

// Missing and null give the fallback; any other value that is not a number throws. So "x": null
// reads as the default, while "x": "0.1" raises ArgumentError naming the field.
double number(const QJsonObject &json, const char *key, double fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw ArgumentError(QStringLiteral("قيمة غير صالحة للحقل %1.").arg(QLatin1String(key)));
    return value.toDouble();
}

// Reads through number(), so a wrong type throws here too. The fraction is dropped towards zero:
// 4.9 gives 4 and -4.9 gives -4.
int integer(const QJsonObject &json, const char *key, int fallback)
{
    const double value = number(json, key, fallback);
    if (!std::isfinite(value))
        return fallback;
    // Bounded before the cast, because converting a double outside the range of int is undefined
    // behaviour; 1e9 still fits a 32-bit int.
    return int(std::clamp(std::trunc(value), -1e9, 1e9));
}

// Only a JSON false turns the flag off. Missing, null, 0 and the string "false" all read as true,
// so this suits flags whose default is on.
bool notFalse(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    return !(value.isBool() && !value.toBool());
}

// Numbers and booleans are accepted as text, so an id stored as 12 reads as "12". Arrays and
// objects give the fallback.
QString text(const QJsonObject &json, const char *key, const QString &fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (value.isString())
        return value.toString();
    // Seventeen significant digits are enough to tell any two doubles apart, at the price of long
    // forms: 0.1 becomes "0.10000000000000001".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return fallback;
}

// Keeps "not set" apart from "set but empty": missing or null gives nullopt, while "" gives a
// present, empty string. An array or object also counts as present and reads as empty.
std::optional<QString> optionalText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return text(json, key, {});
}

// The writing side of optionalText: nullopt becomes an explicit null, which reads back as nullopt.
QJsonValue optionalJson(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Height is the same 0.12 for all fields made here. What is not set, such as bold, alignment,
// prefix and rotation, keeps the defaults of VoucherFieldLayout.
VoucherFieldLayout makeField(VoucherFieldKey key, double x, double y, double width, double fontSize, bool visible,
                             quint32 color)
{
    VoucherFieldLayout f;
    f.key = key;
    f.x = x;
    f.y = y;
    f.width = width;
    f.fontSize = fontSize;
    f.height = 0.12;
    f.visible = visible;
    f.colorValue = color;
    return f;
}

// The twelve fields of a built-in from its profile, password, QR, left and username positions.
QList<VoucherFieldLayout> builtInLayout(double profileRow, double passwordRow, double qrRow, double left,
                                        double usernameRow, quint32 textColor = 0xFF18324A,
                                        quint32 secondaryColor = 0xFF18324A)
{
    using K = VoucherFieldKey;
    // The other positions hang off these five. For "sky" (left 0.46, profile row 0.66, username
    // row 0.25), price lands at x 0.75, validity at y 0.78 and customerName at y 0.13. The clamps
    // keep the two derived rows in bounds if a new design puts its username very high or its
    // profile row very low. Router, serial and qr ignore the theme colours.
    const double L = left, U = usernameRow, P = passwordRow, R = profileRow, Q = qrRow;
    return {
        makeField(K::username, L, U, 0.46, 17, true, textColor),
        makeField(K::password, L, P, 0.46, 16, true, textColor),
        makeField(K::profile, L, R, 0.27, 9, true, secondaryColor),
        makeField(K::price, L + 0.29, R, 0.18, 9, true, secondaryColor),
        makeField(K::validity, L, R + 0.12, 0.2, 9, true, secondaryColor),
        makeField(K::dataLimit, L + 0.22, R + 0.12, 0.25, 9, true, secondaryColor),
        makeField(K::speed, L, R + 0.22, 0.3, 8, false, secondaryColor),
        makeField(K::router, 0.05, 0.88, 0.35, 8, false, 0xFFFFFFFF),
        makeField(K::serial, 0.04, 0.05, 0.18, 8, false, 0xFFFFFFFF),
        makeField(K::customerName, L, std::clamp(U - 0.12, 0.02, 0.90), 0.46, 10, false, secondaryColor),
        makeField(K::whatsapp, L, std::clamp(R + 0.17, 0.02, 0.92), 0.46, 8, false, secondaryColor),
        makeField(K::qr, 0.08, Q, 0.2, 18, false, 0xFF172B4D),
    };
}

} // namespace

// Built once, on the first call, from the number of names in kKeyNames, in enum order. A new key
// therefore needs its name there and its label in voucherFieldLabel at the same position.
const QList<VoucherFieldKey> &allVoucherFieldKeys()
{
    static const QList<VoucherFieldKey> keys = [] {
        QList<VoucherFieldKey> out;
        for (int i = 0; i < kKeyNames.size(); ++i)
            out.append(VoucherFieldKey(i));
        return out;
    }();
    return keys;
}

// A value outside the list gives an empty string, as value() does for an index out of range; the
// other name functions below behave alike.
QString voucherFieldKeyName(VoucherFieldKey key)
{
    return kKeyNames.value(int(key));
}

// Unknown names give nullopt, so the caller picks its own default; VoucherFieldLayout::fromJson
// takes username.
std::optional<VoucherFieldKey> voucherFieldKeyFromName(const QString &name)
{
    const qsizetype i = kKeyNames.indexOf(name);
    if (i < 0)
        return std::nullopt;
    return VoucherFieldKey(i);
}

QString voucherFieldLabel(VoucherFieldKey key)
{
    // Same order as kKeyNames, since both are indexed by the key's integer value.
    static const QStringList labels = {"الاسم",  "الرمز",  "الباقة",  "السعر",      "الصلاحية", "الحجم",
                                       "السرعة", "الشبكة", "التسلسل", "اسم العميل", "واتساب",   "QR"};
    return labels.value(int(key));
}

QString voucherTextAlignName(VoucherTextAlign align)
{
    return kAlignNames.value(int(align));
}

QString voucherImageFitName(VoucherImageFit fit)
{
    return kFitNames.value(int(fit));
}

QString voucherCutStyleName(VoucherCutStyle style)
{
    return kCutNames.value(int(style));
}

// ---- fields

QJsonObject VoucherFieldLayout::toJson() const
{
    QJsonObject o;
    o.insert("key", voucherFieldKeyName(key));
    o.insert("x", x);
    o.insert("y", y);
    o.insert("width", width);
    o.insert("fontSize", fontSize);
    o.insert("height", height);
    o.insert("visible", visible);
    o.insert("bold", bold);
    // Widened to a signed 64-bit number so that an opaque colour stays positive: 0xFF172B4D is
    // written as 4279708493, which would not fit a signed 32-bit int.
    o.insert("colorValue", qint64(colorValue));
    o.insert("alignment", kAlignNames.value(int(alignment)));
    o.insert("prefix", prefix);
    o.insert("letterSpacing", letterSpacing);
    o.insert("rotationDegrees", rotationDegrees);
    o.insert("autoFit", autoFit);
    o.insert("verticalAlignment", kVerticalNames.value(int(verticalAlignment)));
    return o;
}

VoucherFieldLayout VoucherFieldLayout::fromJson(const QJsonObject &json)
{
    VoucherFieldLayout f;
    // A missing or unknown key is read as username and the entry is kept, not dropped.
    f.key = voucherFieldKeyFromName(json.value("key").toString()).value_or(VoucherFieldKey::username);
    f.x = number(json, "x", 0.1);
    f.y = number(json, "y", 0.1);
    f.width = number(json, "width", 0.5);
    f.fontSize = number(json, "fontSize", 12);
    f.height = number(json, "height", 0.12);
    // A field is visible, bold and fitted automatically unless the JSON explicitly says false.
    f.visible = notFalse(json, "visible");
    f.bold = notFalse(json, "bold");
    f.autoFit = notFalse(json, "autoFit");
    // The step through qint64 lets a colour stored as a signed 32-bit number work as well:
    // -15258803 wraps to 0xFF172B4D, the same as 4279708493.
    f.colorValue = quint32(qint64(number(json, "colorValue", double(0xFF172B4D))));
    f.alignment = enumValue(kAlignNames, json.value("alignment"), VoucherTextAlign::start);
    f.prefix = text(json, "prefix", {});
    f.letterSpacing = number(json, "letterSpacing", 0);
    f.rotationDegrees = number(json, "rotationDegrees", 0);
    f.verticalAlignment = enumValue(kVerticalNames, json.value("verticalAlignment"), VoucherVerticalAlignment::center);
    return f;
}

// The default set for templates that are not built in. VoucherTemplate::fromJson uses it whole
// when the JSON has no field list, and hidden, entry by entry, to complete a list that lacks some
// keys. It should hold one entry for each key, or a completed template would still miss one.
const QList<VoucherFieldLayout> &voucherStandardFields()
{
    using K = VoucherFieldKey;
    static const QList<VoucherFieldLayout> fields = {
        makeField(K::username, 0.43, 0.25, 0.5, 17, true, 0xFF172B4D),
        makeField(K::password, 0.43, 0.45, 0.5, 16, true, 0xFF172B4D),
        makeField(K::profile, 0.43, 0.66, 0.27, 9, true, 0xFF172B4D),
        makeField(K::price, 0.72, 0.66, 0.2, 9, true, 0xFF172B4D),
        makeField(K::validity, 0.43, 0.78, 0.2, 9, true, 0xFF172B4D),
        makeField(K::dataLimit, 0.65, 0.78, 0.27, 9, true, 0xFF172B4D),
        makeField(K::speed, 0.43, 0.88, 0.3, 8, false, 0xFF172B4D),
        makeField(K::router, 0.05, 0.86, 0.32, 8, false, 0xFFFFFFFF),
        makeField(K::serial, 0.05, 0.07, 0.2, 8, false, 0xFFFFFFFF),
        makeField(K::customerName, 0.43, 0.08, 0.5, 11, false, 0xFF172B4D),
        makeField(K::whatsapp, 0.43, 0.9, 0.5, 8, false, 0xFF172B4D),
        makeField(K::qr, 0.08, 0.34, 0.22, 18, false, 0xFF172B4D),
    };
    return fields;
}

// ---- page layout

VoucherPageLayout VoucherPageLayout::clamped() const
{
    VoucherPageLayout l = *this;
    l.columns = std::clamp(columns, 1, maxColumns);
    l.rows = std::clamp(rows, 1, maxRows);
    l.startCell = std::clamp(startCell, 0, maxStartCell);
    l.copiesPerVoucher = std::clamp(copiesPerVoucher, 1, maxCopies);
    return l;
}

// A4 in millimetres; landscape swaps the two sides, as sheetHeightMm does in step.
double VoucherPageLayout::sheetWidthMm() const
{
    return orientation == VoucherPageOrientation::portrait ? 210 : 297;
}

double VoucherPageLayout::sheetHeightMm() const
{
    return orientation == VoucherPageOrientation::portrait ? 297 : 210;
}

// May be zero or negative when the margins exceed the sheet; validationMessages reports that.
double VoucherPageLayout::availableWidthMm() const
{
    return sheetWidthMm() - marginLeftMm - marginRightMm;
}

double VoucherPageLayout::availableHeightMm() const
{
    return sheetHeightMm() - marginTopMm - marginBottomMm;
}

// Gaps lie only between cells, so there is one fewer than columns. Landscape with 4 columns and no
// margins or gaps gives 297 / 4 = 74.25 mm; with a 5 mm gap it gives (297 - 15) / 4 = 70.5 mm. The
// divisor is at least 1, so a count of zero cannot divide by zero.
double VoucherPageLayout::cellWidthMm() const
{
    return (availableWidthMm() - horizontalGapMm * (columns - 1)) / std::max(1, columns);
}

double VoucherPageLayout::cellHeightMm() const
{
    return (availableHeightMm() - verticalGapMm * (rows - 1)) / std::max(1, rows);
}

// The card's width and height in mm. A fixed size is returned as set, with the aspect ratio `a`
// (width over height) ignored; otherwise the card fills its cell, or is the largest one of ratio
// `a` that fits when the ratio is locked.
std::pair<double, double> VoucherPageLayout::resolvedCardSize(double a) const
{
    if (sizingMode == VoucherCardSizingMode::fixedSize)
        return {cardWidthMm, cardHeightMm};
    const double w = cellWidthMm();
    const double h = cellHeightMm();
    // A ratio of zero or less counts as unlocked, which also keeps the division below valid.
    if (lockAspectRatio && a > 0) {
        // At full cell width the card would be too tall, so the height decides. With ratio 1.75
        // and a cell of 74.25 × 42, 74.25 / 1.75 = 42.43 exceeds 42, and the card is 73.5 × 42. A
        // portrait cell of 52.5 × 59.4 needs only 30 of height, so the width decides: 52.5 × 30.
        if (w / a > h)
            return {h * a, h};
        return {w, w / a};
    }
    return {w, h};
}

QString VoucherPageLayout::summary(double a) const
{
    // The card size shown is the resolved one, so with a locked ratio it can be smaller than the
    // cell.
    const auto [w, h] = resolvedCardSize(a);
    return (orientation == VoucherPageOrientation::portrait ? QStringLiteral("عمودي") : QStringLiteral("أفقي")) +
           QStringLiteral(" • %1 × %2 = %3 • %4 × %5 مم")
               .arg(columns)
               .arg(rows)
               .arg(pluralText(columns * rows, plural::cards()))
               .arg(w, 0, 'f', 1)
               .arg(h, 0, 'f', 1);
}

// An empty list means the layout passed. The checks are independent, so one bad setting can yield
// several messages: margins larger than the sheet also leave no room for a cell.
QStringList VoucherPageLayout::validationMessages(double a) const
{
    QStringList out;
    if (columns < 1 || rows < 1)
        out << QStringLiteral("عدد الصفوف والأعمدة يجب أن يكون أكبر من صفر.");
    if (availableWidthMm() <= 0 || availableHeightMm() <= 0)
        out << QStringLiteral("الهوامش أكبر من مساحة الورقة.");
    if (cellWidthMm() <= 0 || cellHeightMm() <= 0)
        out << QStringLiteral("المسافات أو عدد الكروت لا يتركان مساحة صالحة للكرت.");
    const auto [w, h] = resolvedCardSize(a);
    // Mainly catches fixed sizes, since cards fitted to the grid come from the same space. Four
    // cards of 74.25 mm need 297 mm, which fits landscape but not the 210 mm of portrait. The 0.01
    // mm allowance keeps floating-point rounding from rejecting a grid that fills the sheet
    // exactly.
    if (w * columns + horizontalGapMm * (columns - 1) > availableWidthMm() + 0.01 ||
        h * rows + verticalGapMm * (rows - 1) > availableHeightMm() + 0.01)
        out << QStringLiteral("الشبكة تتجاوز المساحة المتاحة. قلل حجم الكرت أو العدد أو الهوامش والمسافات.");
    return out;
}

QJsonObject VoucherPageLayout::toJson() const
{
    QJsonObject o;
    o.insert("orientation", kOrientationNames.value(int(orientation)));
    o.insert("sizingMode", kSizingNames.value(int(sizingMode)));
    o.insert("columns", columns);
    o.insert("rows", rows);
    o.insert("cardWidthMm", cardWidthMm);
    o.insert("cardHeightMm", cardHeightMm);
    o.insert("lockAspectRatio", lockAspectRatio);
    o.insert("marginLeftMm", marginLeftMm);
    o.insert("marginRightMm", marginRightMm);
    o.insert("marginTopMm", marginTopMm);
    o.insert("marginBottomMm", marginBottomMm);
    o.insert("horizontalGapMm", horizontalGapMm);
    o.insert("verticalGapMm", verticalGapMm);
    o.insert("offsetXmm", offsetXmm);
    o.insert("offsetYmm", offsetYmm);
    o.insert("centerGrid", centerGrid);
    o.insert("imageFit", kFitNames.value(int(imageFit)));
    o.insert("cutStyle", kCutNames.value(int(cutStyle)));
    o.insert("cutLineWidthPt", cutLineWidthPt);
    o.insert("fillOrder", kFillNames.value(int(fillOrder)));
    o.insert("startCell", startCell);
    o.insert("copiesPerVoucher", copiesPerVoucher);
    return o;
}

// The defaults describe a full landscape sheet: 4 columns and 5 rows without margins give cells of
// 297 / 4 = 74.25 by 210 / 5 = 42 mm, the same as the default fixed card size.
VoucherPageLayout VoucherPageLayout::fromJson(const QJsonObject &json)
{
    VoucherPageLayout l;
    l.orientation = enumValue(kOrientationNames, json.value("orientation"), VoucherPageOrientation::landscape);
    l.sizingMode = enumValue(kSizingNames, json.value("sizingMode"), VoucherCardSizingMode::fitGrid);
    l.columns = integer(json, "columns", 4);
    l.rows = integer(json, "rows", 5);
    l.cardWidthMm = number(json, "cardWidthMm", 74.25);
    l.cardHeightMm = number(json, "cardHeightMm", 42);
    // The reverse of notFalse: only a JSON true locks the ratio, and a missing value leaves it
    // free.
    l.lockAspectRatio = json.value("lockAspectRatio").isBool() && json.value("lockAspectRatio").toBool();
    l.marginLeftMm = number(json, "marginLeftMm", 0);
    l.marginRightMm = number(json, "marginRightMm", 0);
    l.marginTopMm = number(json, "marginTopMm", 0);
    l.marginBottomMm = number(json, "marginBottomMm", 0);
    l.horizontalGapMm = number(json, "horizontalGapMm", 0);
    l.verticalGapMm = number(json, "verticalGapMm", 0);
    l.offsetXmm = number(json, "offsetXmm", 0);
    l.offsetYmm = number(json, "offsetYmm", 0);
    l.centerGrid = notFalse(json, "centerGrid");
    l.imageFit = enumValue(kFitNames, json.value("imageFit"), VoucherImageFit::cover);
    l.cutStyle = enumValue(kCutNames, json.value("cutStyle"), VoucherCutStyle::none);
    l.cutLineWidthPt = number(json, "cutLineWidthPt", 0.35);
    l.fillOrder = enumValue(kFillNames, json.value("fillOrder"), VoucherFillOrder::rowsFirst);
    l.startCell = integer(json, "startCell", 0);
    l.copiesPerVoucher = integer(json, "copiesPerVoucher", 1);
    // Clamping comes last so that stored counts out of range, such as 0 columns, reach the callers
    // as usable ones.
    return l.clamped();
}

// ---- templates

QList<VoucherTemplate> VoucherTemplate::builtIns()
{
    struct Row
    {
        const char *id;
        const char *name;
        const char *asset;
        double left, user, password, profile, qr;
        quint32 text, secondary;
    };
    // The initialisers follow the member order of Row: left, user, password, profile, qr. The
    // builtInLayout call below takes them in a different order, so a swapped pair of doubles would
    // compile without complaint.
    static const Row rows[] = {
        {"sky", "سماء فاتحة", "sky", 0.46, 0.25, 0.45, 0.66, 0.34, 0xFF18324A, 0xFF18324A},
        {"mint", "نعناع فاتح", "mint", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF124C45, 0xFF124C45},
        {"sunrise", "شروق فاتح", "sunrise", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF713C1D, 0xFF713C1D},
        {"minimal", "أبيض بسيط", "minimal", 0.40, 0.24, 0.45, 0.67, 0.33, 0xFF1A2433, 0xFF465366},
        {"lavender", "بنفسجي فاتح", "lavender", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF44316A, 0xFF44316A},
        {"ocean", "محيط فاتح", "ocean", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF123D57, 0xFF123D57},
        {"sand", "رملي فاتح", "sand", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF59462D, 0xFF59462D},
        {"rose", "وردي فاتح", "rose", 0.45, 0.24, 0.44, 0.65, 0.34, 0xFF653043, 0xFF653043},
    };
    QList<VoucherTemplate> out;
    for (const Row &r : rows) {
        VoucherTemplate t;
        // The prefix is part of the id that isBuiltInId compares: "builtin-sky" matches, "sky"
        // does not.
        t.id = QStringLiteral("builtin-") + QLatin1String(r.id);
        t.name = QString::fromUtf8(r.name);
        t.assetPath = QStringLiteral("assets/templates/%1.png").arg(QLatin1String(r.asset));
        t.aspectRatio = 1.75;
        t.fields = builtInLayout(r.profile, r.password, r.qr, r.left, r.user, r.text, r.secondary);
        t.isBuiltIn = true;
        out.append(t);
    }
    return out;
}

bool VoucherTemplate::isBuiltInId(const QString &id)
{
    // Collected once, because builtIns() creates all its templates anew each time.
    static const QStringList ids = [] {
        QStringList out;
        for (const VoucherTemplate &t : builtIns())
            out << t.id;
        return out;
    }();
    return ids.contains(id);
}

VoucherFieldLayout VoucherTemplate::field(VoucherFieldKey key) const
{
    for (const VoucherFieldLayout &f : fields) {
        if (f.key == key)
            return f;
    }
    // A key the template lacks yields a hidden placeholder, so callers need no check for absence;
    // nothing is added to the template itself.
    VoucherFieldLayout f;
    f.key = key;
    f.x = 0.1;
    f.y = 0.1;
    f.width = key == VoucherFieldKey::qr ? 0.22 : 0.6;
    f.fontSize = key == VoucherFieldKey::qr ? 18 : 12;
    f.visible = false;
    return f;
}

// Returns a changed copy and leaves this template untouched. The first field with the same key is
// replaced in place, keeping the order; without one, the layout is appended.
VoucherTemplate VoucherTemplate::withField(const VoucherFieldLayout &layout) const
{
    VoucherTemplate t = *this;
    for (VoucherFieldLayout &f : t.fields) {
        if (f.key == layout.key) {
            f = layout;
            return t;
        }
    }
    t.fields.append(layout);
    return t;
}

QJsonObject VoucherTemplate::toJson() const
{
    QJsonObject o;
    o.insert("id", id);
    o.insert("name", name);
    o.insert("assetPath", optionalJson(assetPath));
    o.insert("filePath", optionalJson(filePath));
    o.insert("aspectRatio", aspectRatio);
    QJsonArray f;
    for (const VoucherFieldLayout &field : fields)
        f.append(field.toJson());
    o.insert("fields", f);
    o.insert("paperPreset", QStringLiteral("a4"));
    o.insert("pageLayout", pageLayout.toJson());
    // Columns, rows and the cut-line flag repeat what pageLayout holds, in the flat form fromJson
    // reads when there is no pageLayout object. The flag is coarser: cornerMarks becomes true,
    // which that path reads back as border.
    o.insert("columns", pageLayout.columns);
    o.insert("rows", pageLayout.rows);
    o.insert("showCutLines", pageLayout.cutStyle != VoucherCutStyle::none);
    // Whatever is written counts as the operator's own template, even when the source was a
    // built-in; fromJson sets the same.
    o.insert("isBuiltIn", false);
    return o;
}

VoucherTemplate VoucherTemplate::fromJson(const QJsonObject &json)
{
    VoucherTemplate t;
    const QJsonValue fieldsValue = json.value("fields");
    // An empty array and a missing list differ: the empty array yields all the standard fields
    // hidden, the missing list yields them with their standard visibility.
    if (fieldsValue.isArray()) {
        for (const QJsonValue &v : fieldsValue.toArray()) {
            if (v.isObject())
                t.fields.append(VoucherFieldLayout::fromJson(v.toObject()));
        }
        for (const VoucherFieldLayout &standard : voucherStandardFields()) {
            const bool present = std::any_of(t.fields.begin(), t.fields.end(),
                                             [&](const VoucherFieldLayout &f) { return f.key == standard.key; });
            if (!present) {
                // Added hidden, so completing the list does not make a stored card show something
                // it did not list. A template stored with only username gains the other eleven
                // this way.
                VoucherFieldLayout hidden = standard;
                hidden.visible = false;
                t.fields.append(hidden);
            }
        }
    } else {
        t.fields = voucherStandardFields();
    }
    // Without a stored id, one is made from the clock: milliseconds since the epoch times 1000.
    t.id = text(json, "id", QString::number(QDateTime::currentMSecsSinceEpoch() * 1000));
    t.name = text(json, "name", QStringLiteral("قالب مخصص"));
    t.assetPath = optionalText(json, "assetPath");
    t.filePath = optionalText(json, "filePath");
    t.aspectRatio = number(json, "aspectRatio", 1.75);
    const QJsonValue page = json.value("pageLayout");
    if (page.isObject()) {
        t.pageLayout = VoucherPageLayout::fromJson(page.toObject());
    } else {
        // The flat form has no orientation, margins or card size, so those keep the defaults of
        // VoucherPageLayout.
        VoucherPageLayout l;
        l.columns = integer(json, "columns", 4);
        l.rows = integer(json, "rows", 5);
        const QJsonValue cut = json.value("showCutLines");
        // Here a missing flag means border, whereas a pageLayout object without cutStyle means
        // none.
        l.cutStyle = cut.isBool() && !cut.toBool() ? VoucherCutStyle::none : VoucherCutStyle::border;
        t.pageLayout = l.clamped();
    }
    t.isBuiltIn = false;
    return t;
}

// The template's visible fields become the ones enabled for printing; the remaining options, apart
// from valueOnly, keep their defaults.
VoucherPrintOptions VoucherPrintOptions::fromTemplate(const VoucherTemplate &tpl)
{
    VoucherPrintOptions o;
    for (const VoucherFieldLayout &f : tpl.fields) {
        if (f.visible)
            o.enabledFields.insert(f.key);
    }
    o.valueOnly = true;
    return o;
}

} // namespace corvane
