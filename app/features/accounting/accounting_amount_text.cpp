/*
 * Converts between typed or stored numbers and whole-number amounts without floating-point
 * arithmetic on the way. Products and powers of ten are worked out in 128 bits, divideRounded does
 * the rounding of quotients, and fitted brings results back to 64 bits or reports none. Typed
 * amounts go through normalizedDigits first and then either become minor units or are tidied for
 * editing. Percentages go through ExactDecimal instead, which keeps an integer and a decimal
 * scale.
 */
#include "features/accounting/accounting_amount_text.h"

#include <QLocale>

#include <cmath>

namespace corvane {

namespace {

// __int128 is a GCC and Clang extension; the __extension__ mark keeps pedantic builds from warning
// about it.
__extension__ using Int128 = __int128;

constexpr Int128 kInt64Max = std::numeric_limits<qint64>::max();

// An exponent of zero or less gives 1. The largest power that fits in 128 signed bits is 10^38.
Int128 power10(int exponent)
{
    Int128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// numerator / divisor rounded to a whole number, halves away from zero.
Int128 divideRounded(Int128 numerator, Int128 divisor)
{
    const bool negative = numerator < 0;
    const Int128 magnitude = negative ? -numerator : numerator;
    const Int128 result = (magnitude + divisor / 2) / divisor;
    return negative ? -result : result;
}

// The range is symmetric: the lowest 64-bit value is refused too, so a result can be negated
// without overflow.
std::optional<qint64> fitted(Int128 value)
{
    if (value > kInt64Max || value < -kInt64Max)
        return std::nullopt;
    return qint64(value);
}

// Replaces one character with one character, so positions and length stay the same. U+0663, for
// instance, is three past U+0660 and becomes "3".
QString normalizedDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u == 0x066B)
            c = QLatin1Char('.');
        else if (u == 0x066C)
            c = QLatin1Char(',');
    }
    return out;
}

// QChar::isDigit would also accept digits of other scripts, which the arithmetic on u'0' in parse
// cannot read.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Drops the sign, which callers add themselves. For 1234567 a comma goes in where six and then
// three digits remain, giving "1,234,567".
QString groupThousands(qint64 value)
{
    // Negating as unsigned is defined even for the lowest 64-bit value, where a signed negation
    // would overflow.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(QLatin1Char(','));
        out.append(digits[i]);
    }
    return out;
}

// Fewer decimals means rounding: 1235 from 3 decimals to 2 is 123.5 and becomes 124.
qint64 rescaleMinorUnits(qint64 minor, int from, int to)
{
    if (from == to)
        return minor;
    if (to > from)
        return qint64(Int128(minor) * power10(to - from));
    return qint64(divideRounded(minor, power10(from - to)));
}

// Also true for an empty text, which is how ".125" counts as having a whole part of zero.
bool allZeros(QStringView digits)
{
    for (const QChar c : digits) {
        if (c != u'0' && c != u'.' && c != u',')
            return false;
    }
    return true;
}

qsizetype digitsAfter(const QString &text, qsizetype separator)
{
    return text.size() - separator - 1;
}

} // namespace

// Collects the digits on both sides of the point into one mantissa and tracks the point as a
// scale: "12.5" becomes 125 with scale 1. An exponent then only shifts that scale.
std::optional<ExactDecimal> ExactDecimal::parse(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString mantissa;
    qsizetype wholeDigits = 0, fractionDigits = 0;
    while (i < text.size() && isAsciiDigit(text[i])) {
        mantissa.append(text[i++]);
        ++wholeDigits;
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && isAsciiDigit(text[i])) {
            mantissa.append(text[i++]);
            ++fractionDigits;
        }
    }
    if (wholeDigits + fractionDigits == 0)
        return std::nullopt;
    qint64 exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        const qsizetype start = i;
        while (i < text.size() && isAsciiDigit(text[i])) {
            // Further exponent digits are consumed but no longer counted, which keeps the number
            // from overflowing.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // Strip leading zeros; the value is mantissa × 10^(exponent - fractionDigits).
    qsizetype first = 0;
    // One digit always stays, so that zero is left as "0".
    while (first < mantissa.size() - 1 && mantissa[first] == u'0')
        ++first;
    mantissa = mantissa.mid(first);
    qint64 scale = qint64(fractionDigits) - exponent;
    // Trailing fraction zeros go, so "1.50" and "1.5" both become 15 with scale 1 and compare
    // equal. Zeros of a whole number stay, as the scale must not fall below zero here.
    while (scale > 0 && mantissa.size() > 1 && mantissa.endsWith(QLatin1Char('0'))) {
        mantissa.chop(1);
        --scale;
    }
    if (mantissa == QLatin1String("0"))
        return ExactDecimal{0, 0};
    // Keep 18 fraction digits at most; finer digits are rounded.
    if (scale > 18) {
        const qint64 drop = scale - 18;
        // Such a value is below a tenth of the last kept place and rounds to zero. When drop
        // equals the size, the first digit still decides: 6e-19 has nothing kept but rounds up to
        // one unit at scale 18.
        if (drop >= mantissa.size() + 1)
            return ExactDecimal{0, 0};
        const QString kept = mantissa.left(mantissa.size() - drop);
        const bool up = mantissa[mantissa.size() - drop] >= u'5';
        mantissa = kept.isEmpty() ? QStringLiteral("0") : kept;
        scale = 18;
        if (mantissa.size() > 18)
            return std::nullopt;
        qint64 units = mantissa.toLongLong() + (up ? 1 : 0);
        return ExactDecimal{negative ? -units : units, int(scale)};
    }
    if (mantissa.size() > 18)
        return std::nullopt;
    Int128 units = mantissa.toLongLong();
    // A positive exponent is multiplied out: "12e3" has scale -3 and becomes 12000 with scale 0.
    // The digit count is checked first, so the product stays within 18 digits.
    if (scale < 0) {
        if (-scale + mantissa.size() > 18)
            return std::nullopt;
        units *= power10(int(-scale));
        scale = 0;
    }
    if (units > kInt64Max)
        return std::nullopt;
    return ExactDecimal{negative ? -qint64(units) : qint64(units), int(scale)};
}

// The shortest text makes 0.1 exactly one tenth instead of its long binary expansion. Infinities,
// NaN and values that parse refuses become zero.
ExactDecimal ExactDecimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return {};
    const QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    return parse(text).value_or(ExactDecimal{});
}

// Goes through text so that the conversion rounds once, where dividing two doubles could round
// more than once. 5 at scale 3 is padded to "0005" and reads as "0.005".
double ExactDecimal::toDouble() const
{
    const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
    QString digits = QString::number(magnitude);
    if (scale > 0) {
        while (digits.size() <= scale)
            digits.prepend(QLatin1Char('0'));
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    if (units < 0)
        digits.prepend(QLatin1Char('-'));
    return digits.toDouble();
}

std::optional<qint64> ExactDecimal::scaledRounded(int shift) const
{
    if (shift >= scale) {
        // Anything but zero times 10^19 or more is beyond 64 bits, so the product need not be
        // formed.
        if (shift - scale > 18)
            return units == 0 ? std::optional<qint64>(0) : std::nullopt;
        return fitted(Int128(units) * power10(shift - scale));
    }
    // 1.005 is 1005 at scale 3; with a shift of 2 it is divided by 10, and 100.5 rounds to 101.
    return fitted(divideRounded(units, power10(scale - shift)));
}

// Multiplies in full before the single division, so rounding happens once. 12.5 times 999 with two
// factor digits is 124875 / 1000, which rounds to 125.
std::optional<qint64> ExactDecimal::multipliedRounded(qint64 factor, int factorDigits) const
{
    return fitted(divideRounded(Int128(units) * factor, power10(scale + factorDigits)));
}

// Scales the whole number up instead of rounding the decimal, so 100.001 is above 100.
int ExactDecimal::compare(qint64 whole) const
{
    const Int128 left = units;
    const Int128 right = Int128(whole) * power10(scale);
    return left < right ? -1 : (left > right ? 1 : 0);
}

int accountingCurrencyDecimalDigits(const QString &currencyCode, int fallback)
{
    const QString code = currencyCode.trimmed().toUpper();
    if (code == QLatin1String("OMR"))
        return 3;
    if (code == QLatin1String("YER"))
        return 0;
    if (code == QLatin1String("SAR") || code == QLatin1String("AED") || code == QLatin1String("USD"))
        return 2;
    return fallback;
}

int accountingCurrencyDisplayDecimalDigits(const QString &currencyCode)
{
    return currencyCode.trimmed().toUpper() == QLatin1String("YER") ? 0 : 2;
}

// The sign comes from the rescaled amount, so -4 at 3 decimals, which rounds to zero at 2, shows
// "0.00" without a minus.
QString accountingMoneyNumberText(const Money &money)
{
    const int shown = accountingCurrencyDisplayDecimalDigits(money.currencyCode());
    const qint64 rescaled = rescaleMinorUnits(money.minorUnits(), money.decimalDigits(), shown);
    const quint64 magnitude = rescaled < 0 ? quint64(0) - quint64(rescaled) : quint64(rescaled);
    const quint64 divisor = quint64(power10(shown));
    QString text = groupThousands(qint64(magnitude / divisor));
    // Padded to the full width: 105 at 2 decimals is "1.05", not "1.5".
    if (shown > 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % divisor, shown, 10, QLatin1Char('0'));
    if (rescaled < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString accountingMoneyText(const Money &money)
{
    return accountingMoneyNumberText(money) + QLatin1Char(' ') + money.currencyCode();
}

std::optional<qint64> accountingMinorUnitsFromText(const QString &input, int n)
{
    if (n < 0 || n > 6)
        return std::nullopt;
    const QString normalized = normalizedDigits(input.trimmed());
    QString text;
    for (const QChar c : normalized) {
        if (isAsciiDigit(c) || c == u'.' || c == u',' || c == u'+' || c == u'-')
            text.append(c);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Only a minus that comes first among the kept characters makes the amount negative.
    const bool negative = text.startsWith(QLatin1Char('-'));
    text.remove(QLatin1Char('+'));
    text.remove(QLatin1Char('-'));
    if (text.isEmpty() || std::none_of(text.begin(), text.end(), isAsciiDigit))
        return std::nullopt;

    const qsizetype lastPoint = text.lastIndexOf(QLatin1Char('.'));
    const qsizetype lastComma = text.lastIndexOf(QLatin1Char(','));
    qsizetype separator = -1;
    // With both marks present the later one is the decimal point: "1.234,56" reads as 1234.56.
    if (lastPoint >= 0 && lastComma >= 0) {
        separator = std::max(lastPoint, lastComma);
    } else if (lastPoint >= 0 || lastComma >= 0) {
        const qsizetype at = std::max(lastPoint, lastComma);
        const qsizetype following = digitsAfter(text, at);
        // A lone comma marks at most two decimals, even for a currency with three. At 3 decimals
        // "1,234" is 1234 while "1.234" is a fraction.
        const qsizetype limit = lastPoint >= 0 ? n : std::min(n, 2);
        if (following >= 1 && following <= limit)
            separator = at;
        // A grouping mark cannot follow a whole part of zero: "0.125" is a fraction.
        else if (following >= 1 && allZeros(QStringView(text).left(at)))
            separator = at;
    }
    QString whole = separator >= 0 ? text.left(separator) : text;
    QString fraction = separator >= 0 ? text.mid(separator + 1) : QString();
    // Marks still left in the whole part are grouping and are dropped.
    whole.remove(QLatin1Char('.'));
    whole.remove(QLatin1Char(','));
    fraction.remove(QLatin1Char('.'));
    fraction.remove(QLatin1Char(','));

    qint64 wholeValue = 0;
    if (!whole.isEmpty()) {
        bool ok = false;
        wholeValue = whole.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Only the first digit cut off decides the rounding.
    bool roundUp = false;
    if (fraction.size() > n) {
        roundUp = fraction[n] >= u'5';
        fraction.truncate(n);
    }
    while (fraction.size() < n)
        fraction.append(QLatin1Char('0'));
    const qint64 fractionValue = fraction.isEmpty() ? 0 : fraction.toLongLong();
    // The carry runs into the whole part by plain addition: "0.995" at 2 decimals is 99 + 1 = 100.
    // The sign is applied last, so halves move away from zero.
    const Int128 result = Int128(wholeValue) * power10(n) + fractionValue + (roundUp ? 1 : 0);
    return fitted(negative ? -result : result);
}

// Unlike accountingMinorUnitsFromText, the first "." is always the decimal point and commas are
// always grouping. Surplus decimals are cut, not rounded: "1.239" at 2 decimals stays "1.23".
QString accountingAmountEditingText(const QString &input, int n, bool forceFraction)
{
    if (n < 0 || n > 6)
        return input;
    const QString normalized = normalizedDigits(input);
    qsizetype firstVisible = 0;
    while (firstVisible < normalized.size() && normalized[firstVisible].isSpace())
        ++firstVisible;
    const bool negative = firstVisible < normalized.size() && normalized[firstVisible] == u'-';
    QString text;
    for (const QChar c : normalized) {
        if (isAsciiDigit(c) || c == u'.' || c == u',')
            text.append(c);
    }
    if (text.isEmpty())
        return QString();
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString whole = point >= 0 ? text.left(point) : text;
    QString fraction = point >= 0 ? text.mid(point + 1) : QString();
    whole.remove(QLatin1Char(','));
    bool ok = false;
    // An empty whole part, as in ".5", does not convert and is shown as 0.
    qint64 wholeValue = whole.toLongLong(&ok);
    if (!ok)
        wholeValue = 0;
    const QString sign = negative ? QStringLiteral("-") : QString();
    const QString grouped = groupThousands(wholeValue);
    if (n == 0)
        return sign + grouped;
    fraction.remove(QLatin1Char('.'));
    fraction.remove(QLatin1Char(','));
    fraction.truncate(n);
    if (forceFraction) {
        while (fraction.size() < n)
            fraction.append(QLatin1Char('0'));
    }
    // A point just typed is kept even with no digits after it, so that "12." can be continued.
    if (point >= 0 || forceFraction)
        return sign + grouped + QLatin1Char('.') + fraction;
    return sign + grouped;
}

std::optional<int> commissionBasisPointsFromText(const QString &input)
{
    QString text = input.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto value = ExactDecimal::parse(text);
    // The range is tested on the exact value, before rounding: "100.001" is refused although it
    // would round to 10000.
    if (!value || value->compare(0) < 0 || value->compare(100) > 0)
        return std::nullopt;
    const auto basisPoints = value->scaledRounded(2);
    if (!basisPoints)
        return std::nullopt;
    return int(*basisPoints);
}

// The sign is split off first because -50 / 100 is 0 and would lose it; -50 gives "-0.5%". The
// remainder picks the shortest form: 1250 gives "12.5%", 1205 gives "12.05%".
QString commissionBasisPointsText(int basisPoints)
{
    const QString sign = basisPoints < 0 ? QStringLiteral("-") : QString();
    const int magnitude = std::abs(basisPoints);
    if (magnitude % 100 == 0)
        return sign + QString::number(magnitude / 100) + QLatin1Char('%');
    if (magnitude % 10 == 0)
        return sign + QStringLiteral("%1.%2%").arg(magnitude / 100).arg(magnitude % 100 / 10);
    return sign + QStringLiteral("%1.%2%").arg(magnitude / 100).arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString accountingRatioText(std::optional<double> percent)
{
    if (!percent)
        return QStringLiteral("—");
    // Whole percentages show no decimals; others show one, so 33.333 becomes "33.3%".
    if (std::floor(*percent) == *percent)
        return QString::number(*percent, 'f', 0) + QLatin1Char('%');
    return QString::number(*percent, 'f', 1) + QLatin1Char('%');
}

} // namespace corvane
