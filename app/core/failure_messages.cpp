/*
 * Turns a caught failure into the text an operator reads. failureOf reduces an exception to a
 * kind, a code and a message; tableText looks these up in one constant table, first for the asked
 * context and then for the general one; failureText shows the failure's own message when no entry
 * fits. The failureLine functions take a separate path that bypasses the table and puts the
 * failure's own words on one line, and withoutFailurePrefix strips a printed prefix again. The
 * table is constant, so calls share no changing state and need no order.
 */
#include "core/failure_messages.h"

#include "core/presentation/display_text.h"
#include "platform/secure_key_value_store.h"

#include <QRegularExpression>

#include <array>

namespace corvane {

namespace {

// One row of the table. The pointers refer to string literals, which live as long as the program,
// so the table can be constexpr and owns nothing.
struct Entry
{
    FailureKind kind;
    // Every row of kind `unknown` names a code. A row of that kind with an empty code would match
    // all unclassified failures and hide their own messages behind one sentence.
    const char16_t *code; // empty: any code of the kind
    FailureContext context;
    const char16_t *text;
    // The failure's own message follows the text as its detail: a router's
    // refusal in the router's own words (often English).
    bool withDetail = false;
};

// The one table of operator texts for classified failures. A kind missing
// here shows the failure's own message (the system's own errors are already
// worded for the operator where they are raised).
constexpr std::array entries{
    // The account status, the sync centre and the audit log.
    Entry{FailureKind::rateLimited, u"", FailureContext::general,
          u"تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد إرسال رمز التحقق."},
    Entry{FailureKind::codeRejected, u"", FailureContext::general,
          u"رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا وحاول مرة أخرى."},
    Entry{FailureKind::challengeExpired, u"", FailureContext::general,
          u"انتهت مهلة التحقق من تسجيل الدخول. أدخل البريد وكلمة المرور من جديد."},
    Entry{FailureKind::deviceNotTrusted, u"", FailureContext::general,
          u"انتهت صلاحية تذكر هذا الجهاز. سجّل الدخول بالبريد وكلمة المرور ورمز التحقق."},
    Entry{FailureKind::emailNotConfirmed, u"", FailureContext::general,
          u"البريد الإلكتروني غير مؤكد. افتح رسالة تأكيد الحساب أولًا ثم سجّل الدخول."},
    Entry{FailureKind::workspaceDenied, u"", FailureContext::general,
          u"تعذر إنشاء مساحة المزامنة بسبب إعدادات Supabase. شغّل ملف "
          u"supabase/migrations/202607220002_workspace_rls_hotfix.sql من SQL Editor ثم سجّل الدخول مجددًا."},
    // Refusals of the account functions of the cloud project, by their reason code.
    Entry{FailureKind::cloudRefusal, u"TRANSFER_WORKSPACE_OWNERSHIP_FIRST", FailureContext::general,
          u"توجد مساحة عمل تملكها وتضم أعضاء آخرين. انقل ملكيتها قبل حذف الحساب."},
    Entry{FailureKind::cloudRefusal, u"PLATFORM_OWNER_REQUIRES_HANDOVER", FailureContext::general,
          u"هذا حساب مالك المنصة. يلزم تسليم صلاحية إدارة المنصة قبل حذفه."},
    Entry{FailureKind::cloudRefusal, u"FRESH_VERIFICATION_REQUIRED", FailureContext::general,
          u"انتهت مهلة التحقق. اطلب رمزًا جديدًا وأعد التحقق."},
    Entry{FailureKind::cloudRefusal, u"CLOUD_FILES_REMAIN_RETRY", FailureContext::general,
          u"وصلت ملفات سحابية جديدة أثناء التنظيف. أعد محاولة الحذف."},

    // The device's fingerprint or Windows Hello check, by the platform's outcome code.
    Entry{FailureKind::localAuthentication, u"noBiometricsEnrolled", FailureContext::general,
          u"لا توجد بصمة مسجلة. أضف بصمة من إعدادات Android أو Windows Hello ثم أعد المحاولة."},
    Entry{FailureKind::localAuthentication, u"noBiometricHardware", FailureContext::general,
          u"لا توجد بصمة/Windows Hello متاحة على الجهاز أو أن العتاد غير متاح مؤقتًا."},
    Entry{FailureKind::localAuthentication, u"biometricHardwareTemporarilyUnavailable", FailureContext::general,
          u"لا توجد بصمة/Windows Hello متاحة على الجهاز أو أن العتاد غير متاح مؤقتًا."},
    Entry{FailureKind::localAuthentication, u"noCredentialsSet", FailureContext::general,
          u"فعّل قفل الشاشة أو PIN/Windows Hello في إعدادات الجهاز أولًا."},
    Entry{FailureKind::localAuthentication, u"temporaryLockout", FailureContext::general,
          u"تم قفل التحقق مؤقتًا بسبب محاولات فاشلة. افتح الجهاز بالرمز ثم أعد المحاولة."},
    Entry{FailureKind::localAuthentication, u"biometricLockout", FailureContext::general,
          u"تم قفل التحقق مؤقتًا بسبب محاولات فاشلة. افتح الجهاز بالرمز ثم أعد المحاولة."},
    Entry{FailureKind::localAuthentication, u"authInProgress", FailureContext::general,
          u"طلب التحقق قيد التنفيذ بالفعل."},
    Entry{FailureKind::localAuthentication, u"userCanceled", FailureContext::general,
          u"تم إلغاء التحقق بالبصمة أو Windows Hello."},
    Entry{FailureKind::localAuthentication, u"systemCanceled", FailureContext::general,
          u"تم إلغاء التحقق بالبصمة أو Windows Hello."},
    Entry{FailureKind::localAuthentication, u"timeout", FailureContext::general,
          u"تم إلغاء التحقق بالبصمة أو Windows Hello."},
    Entry{FailureKind::localAuthentication, u"uiUnavailable", FailureContext::general,
          u"تعذر فتح نافذة التحقق. حدّث التطبيق وتأكد من إعداد سمة Android المتوافقة."},

    // The sign-in screen (the codes: the cloud's own, not a router's).
    Entry{FailureKind::credentialsRejected, u"invalid_credentials", FailureContext::signIn,
          u"البريد أو كلمة المرور غير صحيحة. تأكد من البيانات أو أنشئ حسابًا جديدًا."},
    Entry{FailureKind::emailNotConfirmed, u"", FailureContext::signIn,
          u"يجب تأكيد البريد الإلكتروني من الرسالة المرسلة إليك أولًا."},
    Entry{FailureKind::accountExists, u"", FailureContext::signIn, u"هذا البريد مسجل بالفعل. استخدم تسجيل الدخول."},
    Entry{FailureKind::rateLimited, u"", FailureContext::signIn,
          u"تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد المحاولة."},
    Entry{FailureKind::codeRejected, u"", FailureContext::signIn,
          u"رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا ثم أعد المحاولة."},
    Entry{FailureKind::challengeExpired, u"", FailureContext::signIn,
          u"انتهت مهلة التحقق. ارجع وسجّل الدخول بالبريد وكلمة المرور من جديد."},
    Entry{FailureKind::deviceNotTrusted, u"", FailureContext::signIn,
          u"انتهت صلاحية تذكر هذا الجهاز. سجّل الدخول من جديد."},
    Entry{FailureKind::workspaceDenied, u"", FailureContext::signIn,
          u"إعداد Supabase يمنع إنشاء مساحة المزامنة. شغّل ملف 202607220002_workspace_rls_hotfix.sql في "
          u"SQL Editor ثم سجّل الدخول مجددًا."},
    Entry{FailureKind::unreachable, u"network_error", FailureContext::signIn,
          u"تعذر الوصول إلى خدمة المزامنة. تحقق من الإنترنت وDNS ثم أعد المحاولة."},

    // A router's refusals: an Arabic sentence, the router's own words after it.
    Entry{FailureKind::credentialsRejected, u"API-AUTH", FailureContext::general,
          u"رفض الراوتر اسم المستخدم أو كلمة المرور.", true},
    Entry{FailureKind::unknown, u"API-TRAP", FailureContext::general, u"رفض الراوتر تنفيذ العملية.", true},
    Entry{FailureKind::unknown, u"REST-TRAP", FailureContext::general, u"رفض الراوتر تنفيذ العملية.", true},

    // Refusals of the books, by the code the accounting raised them with (the
    // reports' sale reversal and the return of a reversed sale's card to stock).
    Entry{FailureKind::unknown, u"sale-in-active-settlement", FailureContext::general,
          u"هذه العملية موجودة داخل تسوية فعالة. اعكس التسوية من كشف حساب نقطة البيع أولًا ثم أعد محاولة عكس البيع."},
    Entry{FailureKind::unknown, u"sale-changed", FailureContext::general,
          u"تغيرت بيانات عملية البيع أثناء التنفيذ. حدّث الشاشة ثم أعد المحاولة."},
    Entry{FailureKind::unknown, u"voucher-in-use:session-active", FailureContext::general,
          u"هناك جلسة Corvane نشطة لهذا الكرت. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:session-ended", FailureContext::general,
          u"استُخدم الكرت في جلسة Corvane انتهت بعد تسليمه، فالكرت مستخدم. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v7-assignment-active", FailureContext::general,
          u"يوجد User Profile نشط للكرت في RouterOS v7. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v7-assignment-started", FailureContext::general,
          u"بدأت باقة الكرت في RouterOS v7 بتسجيل دخول، فالكرت مستخدم. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v7-assignment-start-unknown", FailureContext::general,
          u"بدأت باقة الكرت في RouterOS v7 ولم يعد الراوتر يعرض الباقة لمعرفة متى تبدأ. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v7-assignment-used-unknown-time", FailureContext::general,
          u"يوجد User Profile مستخدم في RouterOS v7 بدون وقت موثوق. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v7-assignment-used-after-reversal", FailureContext::general,
          u"يوجد User Profile استخدم بعد وقت عكس البيع في RouterOS v7. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v6-user-active", FailureContext::general,
          u"مستخدم Corvane v6 ما زال نشطًا. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v6-user-uptime", FailureContext::general,
          u"عداد uptime-used في Corvane v6 ما زال موجبًا. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v6-user-last-seen-unknown-time", FailureContext::general,
          u"قيمة last-seen في Corvane v6 غير قابلة للتحقق بأمان. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-in-use:v6-user-last-seen-after-reversal", FailureContext::general,
          u"قيمة last-seen في Corvane v6 أحدث من وقت عكس البيع. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"sale-other-router", FailureContext::general,
          u"عملية البيع مرتبطة براوتر آخر. لم تتم إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"sale-not-reversed", FailureContext::general,
          u"يجب عكس عملية البيع أولًا قبل إعادة الكرت للمخزون."},
    Entry{FailureKind::unknown, u"voucher-not-sold", FailureContext::general,
          u"حالة الكرت الحالية لا تسمح بإعادته إلى المخزون. حدّث البيانات وتحقق من دورة البيع."},
};

// Looks in exactly one context; the fallback to the general wording is tableText's work. The
// result points into the constant table, so it stays valid, and is null when no row fits.
const Entry *find(const Failure &failure, FailureContext context)
{
    // Remembers the row without a code while the scan goes on, because a row naming the exact code
    // may stand further down. The order of the two kinds of row therefore does not matter.
    const Entry *anyCode = nullptr;
    for (const Entry &entry : entries) {
        if (entry.kind != failure.kind || entry.context != context)
            continue;
        // Codes are compared whole and case-sensitively: "timeout" finds its localAuthentication
        // row, "Timeout" does not and ends with the failure's own message.
        const QString code = QString::fromUtf16(entry.code);
        if (code.isEmpty()) {
            // With two rows without a code for the same kind and context, the first one counts.
            if (!anyCode)
                anyCode = &entry;
        } else if (code == failure.code) {
            return &entry;
        }
    }
    // A failure with an empty code can only end here, since a row that names a code never equals
    // it.
    return anyCode;
}

} // namespace

Failure failureOf(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so the types
    // can be tried in turn. This one comes first because it alone supplies a kind and a code for
    // the table.
    if (const auto *own = dynamic_cast<const CorvaneError *>(&error))
        return {own->kind(), own->code(), own->message()};
    // The kind `unknown` with an empty code matches no row, so failureText shows this message
    // unchanged.
    if (const auto *storage = dynamic_cast<const platform::SecureStorageError *>(&error))
        return {FailureKind::unknown, {}, storage->message()};
    return {FailureKind::unknown, {}, QString::fromUtf8(error.what())};
}

// The pointer must hold an exception: rethrowing a null exception_ptr is undefined. The exception
// is thrown again only because its type cannot be inspected through the pointer, and it does not
// leave this function.
Failure failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Caught by reference, the object keeps its real type, which the casts in the other
        // overload depend on; catching by value would slice it to std::exception.
        return failureOf(e);
    } catch (...) {
    }
    // Reached when something not derived from std::exception was thrown, such as an int, which has
    // no message to take.
    return {FailureKind::unknown, {}, QStringLiteral("خطأ غير معروف.")};
}

std::optional<QString> tableText(const Failure &failure, FailureContext context)
{
    const Entry *entry = find(failure, context);
    // The sign-in context holds only the rows worded differently there. For example
    // credentialsRejected with the code "API-AUTH" finds nothing under signIn, whose row wants
    // "invalid_credentials", and gets the router's sentence from the general rows. The reverse
    // does not happen: accountExists has a row for signIn only, so in the general context it gives
    // none.
    if (!entry && context != FailureContext::general)
        entry = find(failure, FailureContext::general);
    if (!entry)
        return std::nullopt;
    QString text = QString::fromUtf16(entry->text);
    if (entry->withDetail) {
        // The engine's form "[API-TRAP] <message>" loses its code.
        QString detail = failure.message.trimmed();
        // The code is cut off because the operator needs only the words: with the code "API-TRAP",
        // "[API-TRAP] no such item" becomes "no such item". The test for an empty code keeps a
        // message that really begins with "[] " whole.
        const QString codePrefix = QLatin1Char('[') + failure.code + QStringLiteral("] ");
        if (!failure.code.isEmpty() && detail.startsWith(codePrefix))
            detail = detail.mid(codePrefix.size()).trimmed();
        // The same code may stand at the end instead: "no such item [API-TRAP]" loses its last 11
        // characters, the blank and the brackets included.
        const QString codeSuffix = QStringLiteral(" [") + failure.code + QLatin1Char(']');
        if (!failure.code.isEmpty() && detail.endsWith(codeSuffix))
            detail.chop(codeSuffix.size());
        // Nothing is added when no words are left or when they equal the table's sentence, which
        // would then be read twice. Only the detail goes through displayText, not the table's own
        // text.
        if (!detail.isEmpty() && detail != text)
            text += QStringLiteral(" رد الراوتر: ") + displayText(detail);
    }
    return text;
}

QString failureText(const Failure &failure, FailureContext context)
{
    // The fallback is the message exactly as raised: neither its code nor its white space is
    // touched here.
    return tableText(failure, context).value_or(failure.message);
}

QString failureText(std::exception_ptr error, FailureContext context)
{
    return failureText(failureOf(error), context);
}

QString failureText(const std::exception &error, FailureContext context)
{
    return failureText(failureOf(error), context);
}

// Takes the message straight from the exception, so neither kind, code nor context plays a part.
// As in failureOf, the pointer must not be null when the printed form is asked for, because it is
// rethrown.
QString failureLine(std::exception_ptr failure, const QString &whenEmpty, FailureLineForm form)
{
    QString text = failureMessage(failure, QString());
    if (form == FailureLineForm::printed) {
        // Rethrown only to learn whether the type is StateError; any other type is swallowed by
        // the last handler and keeps its text without a prefix.
        try {
            std::rethrow_exception(failure);
        } catch (const StateError &) {
            // The prefix goes on before the blanks are tidied. A state error with an empty message
            // thus gives "Bad state:" and not `whenEmpty`.
            text.prepend(QStringLiteral("Bad state: "));
        } catch (...) {
        }
    }
    return failureLine(std::move(text), whenEmpty);
}

QString failureLine(QString text, const QString &whenEmpty)
{
    // Static, so the pattern is built once, on the first call, and reused.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Replacing before trimming turns line breaks and tabs into blanks too: " a\n\t b " becomes "
    // a b " and then "a b".
    text = text.replace(spaces, QStringLiteral(" ")).trimmed();
    return text.isEmpty() ? whenEmpty : text;
}

// Removes at most one prefix, since the first match returns: "Bad state: StateError: x" gives
// "StateError: x". The match is case-sensitive.
QString withoutFailurePrefix(const QString &text)
{
    // Trimmed first, because a leading blank would keep startsWith from seeing the prefix.
    QString trimmed = text.trimmed();
    for (const QLatin1String prefix :
         {QLatin1String("Bad state: "), QLatin1String("StateError: "), QLatin1String("ArgumentError: ")})
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size()).trimmed();
    return trimmed;
}

} // namespace corvane
