#pragma once

#include "features/accounting/money.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// A decimal number held exactly as it was written: units / 10^scale.
struct ExactDecimal
{
    qint64 units = 0;
    int scale = 0; // 0..18

    // An optional sign, digits with an optional fraction after ".", and an
    // optional exponent ("e" or "E", signed). None for anything else,
    // including "inf" and "nan", and for values that do not fit.
    static std::optional<ExactDecimal> parse(QStringView text);
    // The decimal that the double's shortest round-trip text writes.
    static ExactDecimal fromDouble(double value);
    double toDouble() const;

    // value × 10^shift, rounded to a whole number with halves away from zero;
    // none when it does not fit in 64 bits.
    std::optional<qint64> scaledRounded(int shift) const;
    // value × factor / 10^factorDigits, rounded the same way.
    std::optional<qint64> multipliedRounded(qint64 factor, int factorDigits) const;
    // -1, 0 or 1 as the value is below, equal to or above `whole`.
    int compare(qint64 whole) const;
    bool operator==(const ExactDecimal &other) const = default;
};

// Stored decimals of a currency code (after trimming and upper-casing):
// OMR 3, YER 0, SAR, AED and USD 2, any other `fallback`.
int accountingCurrencyDecimalDigits(const QString &currencyCode, int fallback = 2);
// Shown decimals: OMR 2, YER 0, any other 2.
int accountingCurrencyDisplayDecimalDigits(const QString &currencyCode);

// The shown number of an amount: grouped by three with ",", "." before the
// fraction, "-" in front of a negative amount, rescaled to the shown decimals
// of its currency with halves away from zero.
QString accountingMoneyNumberText(const Money &money);
// The shown number, a blank and the currency code.
QString accountingMoneyText(const Money &money);

// Reads a typed amount at `decimalDigits` (0..6) into minor units. Western,
// Arabic-Indic and Persian digits, "." "," "٫" "٬" are read; everything else
// is dropped. A text without any digit is none (a lone point included).
// A lone "." is a decimal point when 1 to N digits follow it; with more it is
// a grouping mark, except after a whole part of zero ("0.125", ".125"), which
// cannot be a group: there it is the decimal point and the fraction is rounded
// (0.125 at 2 decimals reads as 13). Halves round away from zero.
std::optional<qint64> accountingMinorUnitsFromText(const QString &text, int decimalDigits);
// The cleaned text of an amount field while it is typed.
QString accountingAmountEditingText(const QString &text, int decimalDigits, bool forceFraction = false);

// A typed percentage (0..100, "," read as ".") as exact basis points, halves
// away from zero: "12,5" gives 1250, "1.005" gives 101. None when it is not a
// finite number or out of range.
std::optional<int> commissionBasisPointsFromText(const QString &text);
// "10%", "12.5%", "12.34%".
QString commissionBasisPointsText(int basisPoints);
// "—" for none, "60%", "33.3%".
QString accountingRatioText(std::optional<double> percent);

} // namespace corvane
