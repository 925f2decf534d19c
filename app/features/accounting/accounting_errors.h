#pragma once

#include "core/errors.h"

#include <QString>

namespace corvane {

// Failures of the books. The argument and range forms carry the field they
// name and the value that was refused in their text; their messages are the
// system's own texts and stay in the text unchanged, since the accounting
// screens look for some of them.

// A value outside its range, or a negative count.
class AccountingRangeError : public ArgumentError
{
public:
    using ArgumentError::ArgumentError;
};

// A stored value of the wrong JSON type (an amount that is not an object, a
// list that is not an array, a rate that is not a number).
class AccountingTypeError : public ArgumentError
{
public:
    using ArgumentError::ArgumentError;
};

namespace accounting_errors {

// "Invalid argument(s): <message>"
[[noreturn]] void argument(const QString &message);
// "Invalid argument (<name>): <message>: "<value>""
[[noreturn]] void namedArgument(const QString &name, const QString &message, const QString &value);
// "RangeError (<name>): Invalid value: Not in inclusive range <min>..<max>: <value>"
[[noreturn]] void range(const QString &name, qint64 min, qint64 max, qint64 value);
// "RangeError (<name>): <message>: <value>"
[[noreturn]] void rangeMessage(const QString &name, const QString &message, qint64 value);
[[noreturn]] void state(const QString &message);
// A state error whose code names the refusal, so screens choose their notice
// by the code ("sale-in-active-settlement", "voucher-in-use:session-active", ...).
[[noreturn]] void refusal(const QString &code, const QString &message);
[[noreturn]] void type(const QString &message);

} // namespace accounting_errors

} // namespace corvane
