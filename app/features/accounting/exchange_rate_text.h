#pragma once

#include "features/accounting/accounting_amount_text.h"

#include <QString>

#include <optional>

namespace corvane {

// The price of one US dollar in Yemeni rials as the operator typed it, read
// like every amount field: Western, Arabic-Indic and Persian digits; "٫" or a
// lone "," as the decimal point; a "," (or "٬") followed by exactly three
// digits groups thousands, so "1,500" is fifteen hundred and "1,5" one and a
// half. None for anything else, and for a rate that is not above zero.
std::optional<ExactDecimal> exchangeRateFromText(const QString &text);

// The rate as it will be stored: "1500", "1500.25".
QString exchangeRateText(const ExactDecimal &rate);

} // namespace corvane
