/*
 * Checks expenses, maps them to and from their stored JSON and values them in rials. Reading ends
 * in checked, so a stored record must meet the same rules as one passed there directly, while
 * toJson writes the fields without checking them. The rate kept with each expense is what
 * amountInYer later converts with.
 */
#include "features/accounting/network_expense.h"

#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"

namespace corvane {

using namespace accounting_json;

// These names are the stored form, and fromJson finds them again in its own list, so a new or
// renamed category has to change in both places.
QString networkExpenseCategoryName(NetworkExpenseCategory category)
{
    switch (category) {
    case NetworkExpenseCategory::internet: return QStringLiteral("internet");
    case NetworkExpenseCategory::equipment: return QStringLiteral("equipment");
    case NetworkExpenseCategory::maintenance: return QStringLiteral("maintenance");
    case NetworkExpenseCategory::salaries: return QStringLiteral("salaries");
    case NetworkExpenseCategory::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

QString networkExpenseRecurrenceName(NetworkExpenseRecurrence recurrence)
{
    return recurrence == NetworkExpenseRecurrence::monthly ? QStringLiteral("monthly") : QStringLiteral("none");
}

// Takes and returns the expense by value so that it can wrap a construction, as in fromJson. The
// first broken rule decides which error is raised; zero and negative amounts both fail.
NetworkExpense NetworkExpense::checked(NetworkExpense e)
{
    if (isBlank(e.id) || isBlank(e.title))
        accounting_errors::argument(QStringLiteral("Expense id and title must not be empty."));
    if (isBlank(e.payee) || isBlank(e.reason))
        accounting_errors::argument(QStringLiteral("Expense payee and reason must not be empty."));
    if (e.amount.minorUnits() <= 0)
        accounting_errors::argument(QStringLiteral("Expense amount must be greater than zero."));
    return e;
}

QJsonObject NetworkExpense::toJson() const
{
    // A missing rate is written as an explicit null, which fromJson reads the same way as an
    // absent key. A present one goes out as a number because the reader refuses text.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("payee"), payee},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("amount"), amount.toJson()},
                       {QStringLiteral("expenseDate"), utcText(expenseDate)},
                       {QStringLiteral("exchangeRateToYer"),
                        exchangeRateToYer ? QJsonValue(exchangeRateToYer->toDouble()) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("category"), networkExpenseCategoryName(category)},
                       {QStringLiteral("recurrence"), networkExpenseRecurrenceName(recurrence)},
                       {QStringLiteral("note"), note}};
}

NetworkExpense NetworkExpense::fromJson(const QJsonObject &json)
{
    std::optional<ExactDecimal> rate;
    const QJsonValue rateValue = json.value(QLatin1StringView("exchangeRateToYer"));
    if (!rateValue.isNull() && !rateValue.isUndefined()) {
        // A rate of another type stops the read instead of being dropped, since a dollar expense
        // without its rate has no rial value.
        if (!rateValue.isDouble())
            accounting_errors::type(QStringLiteral("\"exchangeRateToYer\" is not a JSON number"));
        rate = ExactDecimal::fromDouble(rateValue.toDouble());
    }
    // This zero timestamp stays when the date is absent, null or does not parse, so a bad date
    // alone does not reject the record here.
    Timestamp date = Timestamp::fromMicroseconds(0, true);
    const QJsonValue dateValue = json.value(QLatin1StringView("expenseDate"));
    if (!dateValue.isNull() && !dateValue.isUndefined()) {
        if (const auto parsed = parseUtcTime(readText(json, QLatin1StringView("expenseDate"))))
            date = *parsed;
    }
    // The results of readEnum are cast straight to the enums, so the order of each name list has
    // to match the enumerators' values.
    return checked(NetworkExpense{
        .id = readText(json, QLatin1StringView("id")),
        .title = readText(json, QLatin1StringView("title")),
        .payee = readText(json, QLatin1StringView("payee")),
        .reason = readText(json, QLatin1StringView("reason")),
        .amount = readAmount(json, QLatin1StringView("amount")),
        .expenseDate = date,
        .exchangeRateToYer = rate,
        .category = NetworkExpenseCategory(readEnum(json, QLatin1StringView("category"),
                                                    {"internet", "equipment", "maintenance", "salaries", "other"}, 4)),
        .recurrence = NetworkExpenseRecurrence(readEnum(json, QLatin1StringView("recurrence"), {"none", "monthly"}, 0)),
        .note = readText(json, QLatin1StringView("note")),
    });
}

std::optional<Money> NetworkExpense::amountInYer() const
{
    // A rial amount ignores the rate and keeps its own scale, whereas a converted one has scale 0;
    // Money adds the two only when the scales agree.
    if (amount.currencyCode() == QLatin1String("YER"))
        return amount;
    // None means the rial value is unknown, which callers must tell apart from zero.
    if (amount.currencyCode() != QLatin1String("USD") || !exchangeRateToYer)
        return std::nullopt;
    // minor / 10^digits × rate, exactly, to whole rials.
    const auto rials = exchangeRateToYer->multipliedRounded(amount.minorUnits(), amount.decimalDigits());
    if (!rials)
        return std::nullopt;
    // For example, 1250 at two digits is 12.50 dollars, and a rate of 1500 makes it 18750 rials.
    return Money(*rials, QStringLiteral("YER"), 0);
}

} // namespace corvane
