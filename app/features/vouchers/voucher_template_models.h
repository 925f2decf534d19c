#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corvane {

enum class VoucherFieldKey {
    username,
    password,
    profile,
    price,
    validity,
    dataLimit,
    speed,
    router,
    serial,
    customerName,
    whatsapp,
    qr
};
enum class VoucherPaperPreset { a4 };
enum class VoucherPageOrientation { portrait, landscape };
enum class VoucherCardSizingMode { fitGrid, fixedSize };
enum class VoucherImageFit { stretch, cover, contain };
enum class VoucherCutStyle { none, border, cornerMarks };
enum class VoucherFillOrder { rowsFirst, columnsFirst };
enum class VoucherVerticalAlignment { top, center, bottom };
// A field's text alignment, stored by name.
enum class VoucherTextAlign { left, right, center, justify, start, end };

inline size_t qHash(VoucherFieldKey key, size_t seed = 0) noexcept
{
    return ::qHash(int(key), seed);
}

// Every key, in declaration order.
const QList<VoucherFieldKey> &allVoucherFieldKeys();
// The value name ("username") and its reverse (nullopt for an unknown name).
QString voucherFieldKeyName(VoucherFieldKey key);
std::optional<VoucherFieldKey> voucherFieldKeyFromName(const QString &name);
// The operator's label of a key ("الاسم", ..., "QR").
QString voucherFieldLabel(VoucherFieldKey key);
QString voucherTextAlignName(VoucherTextAlign align);
QString voucherImageFitName(VoucherImageFit fit);
QString voucherCutStyleName(VoucherCutStyle style);

// One field on a card: box in fractions of the card from its top-left corner,
// font size and letter spacing for a card 430 points wide.
struct VoucherFieldLayout
{
    VoucherFieldKey key = VoucherFieldKey::username;
    double x = 0.1;
    double y = 0.1;
    double width = 0.5;
    double fontSize = 12;
    double height = 0.12;
    bool visible = true;
    bool bold = true;
    quint32 colorValue = 0xFF172B4D;
    VoucherTextAlign alignment = VoucherTextAlign::start;
    QString prefix;
    double letterSpacing = 0;
    double rotationDegrees = 0;
    bool autoFit = true;
    VoucherVerticalAlignment verticalAlignment = VoucherVerticalAlignment::center;

    QJsonObject toJson() const;
    // Fails with an ArgumentError when a number is of the wrong kind.
    static VoucherFieldLayout fromJson(const QJsonObject &json);
    bool operator==(const VoucherFieldLayout &) const = default;
};

// How cards sit on one A4 sheet; lengths in millimetres. Counts are kept in
// their ranges by `clamped` (every reader and every change goes through it).
struct VoucherPageLayout
{
    VoucherPageOrientation orientation = VoucherPageOrientation::landscape;
    VoucherCardSizingMode sizingMode = VoucherCardSizingMode::fitGrid;
    int columns = 4;
    int rows = 5;
    double cardWidthMm = 74.25;
    double cardHeightMm = 42;
    bool lockAspectRatio = false;
    double marginLeftMm = 0;
    double marginRightMm = 0;
    double marginTopMm = 0;
    double marginBottomMm = 0;
    double horizontalGapMm = 0;
    double verticalGapMm = 0;
    double offsetXmm = 0;
    double offsetYmm = 0;
    bool centerGrid = true;
    VoucherImageFit imageFit = VoucherImageFit::cover;
    VoucherCutStyle cutStyle = VoucherCutStyle::none;
    double cutLineWidthPt = 0.35;
    VoucherFillOrder fillOrder = VoucherFillOrder::rowsFirst;
    int startCell = 0;
    int copiesPerVoucher = 1;

    static constexpr int maxColumns = 12;
    static constexpr int maxRows = 20;
    static constexpr int maxStartCell = 239;
    static constexpr int maxCopies = 100;

    // This layout with the counts clamped to their ranges.
    VoucherPageLayout clamped() const;

    double sheetWidthMm() const;
    double sheetHeightMm() const;
    double availableWidthMm() const;
    double availableHeightMm() const;
    double cellWidthMm() const;
    double cellHeightMm() const;
    std::pair<double, double> resolvedCardSize(double aspectRatio) const;
    int cardsPerPage() const { return columns * rows; }
    QString summary(double aspectRatio) const;
    QStringList validationMessages(double aspectRatio) const;

    QJsonObject toJson() const;
    static VoucherPageLayout fromJson(const QJsonObject &json);
    bool operator==(const VoucherPageLayout &) const = default;
};

struct VoucherTemplate
{
    QString id;
    QString name;
    std::optional<QString> assetPath;
    std::optional<QString> filePath;
    double aspectRatio = 1.75;
    QList<VoucherFieldLayout> fields;
    VoucherPaperPreset paperPreset = VoucherPaperPreset::a4;
    VoucherPageLayout pageLayout;
    bool isBuiltIn = false;

    static QList<VoucherTemplate> builtIns();
    static bool isBuiltInId(const QString &id);
    // The first field with `key`, else a hidden default layout.
    VoucherFieldLayout field(VoucherFieldKey key) const;
    // This template with the field of `key` replaced (appended when missing).
    VoucherTemplate withField(const VoucherFieldLayout &layout) const;

    QJsonObject toJson() const;
    static VoucherTemplate fromJson(const QJsonObject &json);
    bool operator==(const VoucherTemplate &) const = default;
};

// The twelve field layouts an imported template starts with.
const QList<VoucherFieldLayout> &voucherStandardFields();

// The options of one print run.
struct VoucherPrintOptions
{
    QSet<VoucherFieldKey> enabledFields;
    bool valueOnly = true;

    static VoucherPrintOptions fromTemplate(const VoucherTemplate &tpl);
    bool isEnabled(VoucherFieldKey key) const { return enabledFields.contains(key); }
};

} // namespace corvane
