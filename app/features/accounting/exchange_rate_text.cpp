/*
 * Converts dollar rates between text and exact decimals. Reading normalises digits and separators,
 * settles what a comma means and then checks the shape; writing places the point in the integer
 * units.
 */
#include "features/accounting/exchange_rate_text.h"

#include <QRegularExpression>

namespace corvane {

std::optional<ExactDecimal> exchangeRateFromText(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            cleaned.append(QChar(u'0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            cleaned.append(QChar(u'0' + (u - 0x06F0)));
        else if (u == 0x066B)
            cleaned.append(QLatin1Char('.'));
        else if (u == 0x066C)
            cleaned.append(QLatin1Char(','));
        else if (!c.isSpace())
            cleaned.append(c);
    }
    static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression decimalComma(QStringLiteral("^\\d+,\\d+$"));
    static const QRegularExpression plain(QStringLiteral("^\\d+(\\.\\d+)?$"));
    // The grouped form is tried first because "1,500" fits both patterns; the other order would
    // read it as 1.500.
    if (grouped.match(cleaned).hasMatch())
        cleaned.remove(QLatin1Char(','));
    else if (decimalComma.match(cleaned).hasMatch())
        cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    // Text such as "1,50,000" fits neither comma form, keeps its commas and is refused here.
    if (!plain.match(cleaned).hasMatch())
        return std::nullopt;
    const std::optional<ExactDecimal> rate = ExactDecimal::parse(cleaned);
    if (!rate || rate->compare(0) <= 0)
        return std::nullopt;
    return rate;
}

QString exchangeRateText(const ExactDecimal &rate)
{
    QString digits = QString::number(rate.units < 0 ? -rate.units : rate.units);
    if (rate.scale > 0) {
        // Padding to scale + 1 digits leaves one before the point: 5 units at scale 2 become
        // "005", then "0.05".
        digits = digits.rightJustified(rate.scale + 1, QLatin1Char('0'));
        digits.insert(digits.size() - rate.scale, QLatin1Char('.'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        if (digits.endsWith(QLatin1Char('.')))
            digits.chop(1);
    }
    return rate.units < 0 ? QStringLiteral("-") + digits : digits;
}

} // namespace corvane
