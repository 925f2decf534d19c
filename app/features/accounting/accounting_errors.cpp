/*
 * Builds the fixed texts for refused values and states of the books and throws them. Catching
 * ArgumentError takes in all of these except state() and refusal(), which throw StateError.
 */
#include "features/accounting/accounting_errors.h"

namespace corvane::accounting_errors {

void argument(const QString &message)
{
    throw ArgumentError(QStringLiteral("Invalid argument(s): ") + message);
}

void namedArgument(const QString &name, const QString &message, const QString &value)
{
    // The three texts are filled in by one call, so a "%1" inside the refused value stays as it
    // is.
    throw ArgumentError(QStringLiteral("Invalid argument (%1): %2: \"%3\"").arg(name, message, value));
}

void range(const QString &name, qint64 min, qint64 max, qint64 value)
{
    throw AccountingRangeError(QStringLiteral("RangeError (%1): Invalid value: Not in inclusive range %2..%3: %4")
                                   .arg(name)
                                   .arg(min)
                                   .arg(max)
                                   .arg(value));
}

void rangeMessage(const QString &name, const QString &message, qint64 value)
{
    throw AccountingRangeError(QStringLiteral("RangeError (%1): %2: %3").arg(name, message).arg(value));
}

void state(const QString &message)
{
    throw StateError(message);
}

void refusal(const QString &code, const QString &message)
{
    // Callers tell refusals apart by the code, so the message can change without affecting them.
    throw StateError(message, FailureKind::unknown, code);
}

void type(const QString &message)
{
    throw AccountingTypeError(QStringLiteral("TypeError: ") + message);
}

} // namespace corvane::accounting_errors
