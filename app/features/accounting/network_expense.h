#pragma once

#include "core/timestamp.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// Stored by name, in this order; `other` when unreadable.
enum class NetworkExpenseCategory { internet, equipment, maintenance, salaries, other };
QString networkExpenseCategoryName(NetworkExpenseCategory category);
// Stored by name; `none` when unreadable. Informative only.
enum class NetworkExpenseRecurrence { none, monthly };
QString networkExpenseRecurrenceName(NetworkExpenseRecurrence recurrence);

// One operating cost of the network. An expense is never edited.
struct NetworkExpense
{
    QString id;
    QString title;
    QString payee;
    QString reason;
    Money amount; // above zero
    Timestamp expenseDate;
    // Rials paid for one unit of the expense's currency, kept as the exact
    // decimal that was typed or stored (never a binary fraction).
    std::optional<ExactDecimal> exchangeRateToYer;
    NetworkExpenseCategory category = NetworkExpenseCategory::other;
    NetworkExpenseRecurrence recurrence = NetworkExpenseRecurrence::none;
    QString note;

    // Checks id and title, payee and reason, then the amount.
    static NetworkExpense checked(NetworkExpense draft);
    QJsonObject toJson() const;
    static NetworkExpense fromJson(const QJsonObject &json);

    // The expense in rials: a YER amount as it is; a USD amount with a rate
    // converted exactly to whole rials, halves away from zero; otherwise none.
    std::optional<Money> amountInYer() const;
};

} // namespace corvane
