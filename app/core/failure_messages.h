#pragma once

#include "core/errors.h"

#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// A caught failure as the table sees it: its kind and code as classified
// where it was raised, and its own message.
struct Failure
{
    FailureKind kind = FailureKind::unknown;
    QString code{};
    QString message{};

    bool operator==(const Failure &other) const = default;
};

// Where a failure is shown. The sign-in screen words some failures for the
// person signing in; everything else (the sync status, the audit log, other
// screens) uses the general wording.
enum class FailureContext { general, signIn };

// The classification of a caught failure: the system's own errors carry
// their kind and code; anything else is `unknown` with its own text.
Failure failureOf(std::exception_ptr error);
Failure failureOf(const std::exception &error);

// The table's text for a failure's kind and code in that context (falling
// back to the general wording); none when the table has no entry.
std::optional<QString> tableText(const Failure &failure, FailureContext context = FailureContext::general);

// The operator's text for a failure: the table's text for its kind and code
// in that context (falling back to the general wording), else its own message.
QString failureText(const Failure &failure, FailureContext context = FailureContext::general);
QString failureText(std::exception_ptr error, FailureContext context = FailureContext::general);
QString failureText(const std::exception &error, FailureContext context = FailureContext::general);

// How a failure's own text is printed on one line: its message as it stands,
// or its printed form, where a state error reads "Bad state: " and its message.
enum class FailureLineForm { message, printed };

// One line of a failure's own text (not the table's): every run of white
// space becomes one blank, the ends are trimmed; `whenEmpty` when nothing is
// left. Controllers that keep a failure's text for their screens use this.
QString failureLine(std::exception_ptr failure, const QString &whenEmpty,
                    FailureLineForm form = FailureLineForm::message);
// The same for a text already taken from a failure.
QString failureLine(QString text, const QString &whenEmpty);

// A failure's line as the operator reads it: trimmed, without the printed
// form's leading "Bad state: ", "StateError: " or "ArgumentError: " (the
// first that matches).
QString withoutFailurePrefix(const QString &text);

} // namespace corvane
