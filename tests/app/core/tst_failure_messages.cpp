// The one path from a failure to the operator's text: the classification
// where a failure is raised (cloud answers by status and code fields, router
// failures by code and status, the system's own errors by what the thrower
// names) and the table of texts.
#include "core/diagnostics/app_diagnostics.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/lifetime_scope.h"
#include "core/presentation/display_text.h"
#include "core/sync/cloud_client.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <stdexcept>

using namespace corvane;

namespace {

// Expected texts are written out here and not read from the table under test, so a changed wording
// shows up as a failing row. The General and SignIn forms differ because failureText() words a
// failure by its context.
const QString rateGeneral = QStringLiteral("تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد إرسال رمز التحقق.");
const QString rateSignIn = QStringLiteral("تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد المحاولة.");
const QString codeGeneral = QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا وحاول مرة أخرى.");
const QString codeSignIn = QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا ثم أعد المحاولة.");
// The general text gives the migration's path and the sign-in text only its file name, so renaming
// that file touches both.
const QString policyGeneral =
    QStringLiteral("تعذر إنشاء مساحة المزامنة بسبب إعدادات Supabase. شغّل ملف "
                   "supabase/migrations/202607220002_workspace_rls_hotfix.sql من SQL Editor ثم سجّل الدخول مجددًا.");
const QString policySignIn = QStringLiteral("إعداد Supabase يمنع إنشاء مساحة المزامنة. شغّل ملف "
                                            "202607220002_workspace_rls_hotfix.sql في SQL Editor ثم سجّل الدخول مجددًا.");
// There is no general form: outside sign-in a rejected password is expected to show the cloud's
// own message.
const QString credentialsSignIn =
    QStringLiteral("البريد أو كلمة المرور غير صحيحة. تأكد من البيانات أو أنشئ حسابًا جديدًا.");
// Expected only for the cloud's transport failure during sign-in. An unreachable router keeps its
// own text in both contexts.
const QString unreachableSignIn =
    QStringLiteral("تعذر الوصول إلى خدمة المزامنة. تحقق من الإنترنت وDNS ثم أعد المحاولة.");

// Keeps the JSON types of the values: a code written as 400 is sent as a number and one written as
// "42501" as a string, and the rows below use both.
QByteArray body(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// A task that fails after it has been started. The exception pointer is taken by value because the
// coroutine's frame must own it: the caller's temporary is gone by the time the task resumes.
QCoro::Task<void> failing(std::exception_ptr error)
{
    // Even a zero delay goes through the event loop, so the throw does not happen inside the call
    // that started the task.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    std::rethrow_exception(error);
}

} // namespace

// The data tables carry FailureKind as a column type, which Qt has to know as a meta type. The
// macro must stand outside any namespace.
Q_DECLARE_METATYPE(corvane::FailureKind)

class FailureMessagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An HTTP error answer of the cloud: the status and the body's code
    // fields decide; the message's words never do.
    void cloudAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("general"); // empty: the cloud's own message
        QTest::addColumn<QString>("signIn");  // empty: the cloud's own message

        // The numeric code only repeats the HTTP status; error_code holds the meaning.
        QTest::newRow("wrong password")
            << 400 << body({{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}})
            << FailureKind::credentialsRejected << QString() << credentialsSignIn;
        QTest::newRow("unconfirmed e-mail")
            << 400 << body({{"code", 400}, {"error_code", "email_not_confirmed"}, {"msg", "Email not confirmed"}})
            << FailureKind::emailNotConfirmed
            << QStringLiteral("البريد الإلكتروني غير مؤكد. افتح رسالة تأكيد الحساب أولًا ثم سجّل الدخول.")
            << QStringLiteral("يجب تأكيد البريد الإلكتروني من الرسالة المرسلة إليك أولًا.");
        // Only the sign-in context has a text of its own for this kind. Elsewhere the cloud's
        // "User already registered" is shown.
        QTest::newRow("registered")
            << 422 << body({{"code", 422}, {"error_code", "user_already_exists"}, {"msg", "User already registered"}})
            << FailureKind::accountExists << QString()
            << QStringLiteral("هذا البريد مسجل بالفعل. استخدم تسجيل الدخول.");
        QTest::newRow("e-mail rate code")
            << 429 << body({{"code", 429}, {"error_code", "over_email_send_rate_limit"}, {"msg", "slow down"}})
            << FailureKind::rateLimited << rateGeneral << rateSignIn;
        // For 429 the status is enough: without any code field the kind and both texts equal those
        // of the row above.
        QTest::newRow("429 without a code")
            << 429 << body({{"message", "Too many"}}) << FailureKind::rateLimited << rateGeneral << rateSignIn;
        // This row and the next share status 403, so the status cannot decide between them; the
        // code fields do.
        QTest::newRow("expired code")
            << 403 << body({{"code", 403}, {"error_code", "otp_expired"}, {"msg", "Token has expired or is invalid"}})
            << FailureKind::codeRejected << codeGeneral << codeSignIn;
        // Here the code is a string that carries the meaning itself, with no error_code beside it,
        // and the null hint must not disturb the reading.
        QTest::newRow("row policy") << 403
                                    << body({{"code", "42501"},
                                             {"message",
                                              "new row violates row-level security policy for table workspaces"},
                                             {"hint", QJsonValue()}})
                                    << FailureKind::workspaceDenied << policyGeneral << policySignIn;
        // The words of the old text rules, without a code that means them.
        QTest::newRow("words alone") << 500 << body({{"message", "otp expired: rate limit, 42501, not trusted"}})
                                     << FailureKind::unknown << QString() << QString();
        // P0001 says only that a function raised an error. The words "device is not trusted"
        // therefore do not make this deviceNotTrusted; raisedFailures_data() has a row where the
        // thrower sets that kind.
        QTest::newRow("raised by a function") << 400 << body({{"code", "P0001"}, {"message", "device is not trusted"}})
                                              << FailureKind::unknown << QString() << QString();
        // A message that consists of a known reason code counts as a code and not as words, so the
        // same P0001 now gives cloudRefusal and a text from the table.
        QTest::newRow("reason code of a function")
            << 400 << body({{"code", "P0001"}, {"message", "FRESH_VERIFICATION_REQUIRED"}}) << FailureKind::cloudRefusal
            << QStringLiteral("انتهت مهلة التحقق. اطلب رمزًا جديدًا وأعد التحقق.")
            << QStringLiteral("انتهت مهلة التحقق. اطلب رمزًا جديدًا وأعد التحقق.");
        // The reason code has to be the whole message. Behind "please retry: " it is only part of
        // a sentence, so the kind stays unknown and the message is shown as it came.
        QTest::newRow("reason code inside a sentence")
            << 400 << body({{"code", "P0001"}, {"message", "please retry: CLOUD_FILES_REMAIN_RETRY"}})
            << FailureKind::unknown << QString() << QString();
        // A body that cannot be parsed still has to give an exception with the right status; both
        // texts are then that exception's own message.
        QTest::newRow("not json") << 502 << QByteArray("<html>Bad gateway</html>") << FailureKind::unknown << QString()
                                  << QString();
    }
    void cloudAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(FailureKind, kind);
        QFETCH(QString, general);
        QFETCH(QString, signIn);
        // Takes just a status and a body, so the classification is checked without sending a
        // request.
        const CloudException error = CloudClient::answerError(status, body);
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.statusCode(), status);
        QCOMPARE(failureText(error), general.isEmpty() ? error.message() : general);
        QCOMPARE(failureText(error, FailureContext::signIn), signIn.isEmpty() ? error.message() : signIn);
    }

    // Failures raised here: their kinds and the texts they end in.
    void raisedFailures_data()
    {
        // The row number selects the failure built in the switch of raisedFailures(), so the two
        // must be kept in step. In rows 0, 2, 4, 5 and 6 the general text is also the message the
        // failure is raised with, which checks that it comes through unchanged.
        QTest::addColumn<int>("row");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("general");
        QTest::addColumn<QString>("signIn");
        const QString own = QStringLiteral("لم يتم إنشاء مساحة عمل صالحة للحساب.");
        const QString refused = QStringLiteral("بيانات الدخول غير صحيحة أو صلاحية REST API غير متاحة للحساب.");
        const QString cloudDown = QStringLiteral("تعذر الوصول إلى Supabase: Connection refused");
        const QString routerDown = QStringLiteral("تعذر الوصول إلى RouterOS API عبر Relay على المنفذ 8728.");
        QTest::newRow("own state error") << 0 << FailureKind::unknown << QString() << own << own;
        // The kind picks the text: the error is raised with a shorter message, and the table's
        // longer one, which also says to request a new code, replaces it.
        QTest::newRow("classified state error")
            << 1 << FailureKind::codeRejected << QString() << codeGeneral << codeSignIn;
        // A router's refusal reads as an Arabic sentence with the router's own
        // words after it; the client's own Arabic text stands as it is.
        QTest::newRow("REST 401") << 2 << FailureKind::credentialsRejected << QString() << refused << refused;
        // Only the router's own words pass through displayText(), not the Arabic sentence before
        // them. The expectation makes the same call, so the row does not depend on how
        // displayText() marks up its input.
        const QString wrongPassword = QStringLiteral("رفض الراوتر اسم المستخدم أو كلمة المرور. رد الراوتر: ") +
                                      displayText(QStringLiteral("invalid user name or password (6)"));
        QTest::newRow("API-AUTH") << 3 << FailureKind::credentialsRejected << QStringLiteral("API-AUTH")
                                  << wrongPassword << wrongPassword;
        // Rows 10 and 11 bring the same refusal by two routes, the API and REST, and must end in
        // the same text.
        const QString trapped = QStringLiteral("رفض الراوتر تنفيذ العملية. رد الراوتر: ") +
                                displayText(QStringLiteral("failure: user with the same name already exists"));
        QTest::newRow("API-TRAP") << 10 << FailureKind::unknown << QStringLiteral("API-TRAP") << trapped << trapped;
        QTest::newRow("REST trap") << 11 << FailureKind::unknown << QStringLiteral("REST-TRAP") << trapped << trapped;
        QTest::newRow("API-TIMEOUT") << 4 << FailureKind::timedOut << QStringLiteral("API-TIMEOUT")
                                     << QStringLiteral("انتهت المهلة.") << QStringLiteral("انتهت المهلة.");
        QTest::newRow("cloud unreachable")
            << 5 << FailureKind::unreachable << QStringLiteral("network_error") << cloudDown << unreachableSignIn;
        // Only the cloud's transport failure gets the sync service's words.
        QTest::newRow("router unreachable")
            << 6 << FailureKind::unreachable << QStringLiteral("API-CONNECT") << routerDown << routerDown;
        // The kind set by the thrower wins over what the code would give: P0001 with these words
        // is unknown in cloudAnswers_data(). The code itself stays P0001.
        QTest::newRow("refusal re-kinded") << 7 << FailureKind::deviceNotTrusted << QStringLiteral("P0001")
                                           << QStringLiteral("انتهت صلاحية تذكر هذا الجهاز. سجّل الدخول بالبريد وكلمة "
                                                             "المرور ورمز التحقق.")
                                           << QStringLiteral("انتهت صلاحية تذكر هذا الجهاز. سجّل الدخول من جديد.");
        QTest::newRow("plain exception") << 8 << FailureKind::unknown << QString() << QStringLiteral("disk full")
                                         << QStringLiteral("disk full");
        // Any value can be thrown in C++. One that is not an exception has no message, so a fixed
        // text takes its place.
        QTest::newRow("not an exception") << 9 << FailureKind::unknown << QString() << QStringLiteral("خطأ غير معروف.")
                                          << QStringLiteral("خطأ غير معروف.");
    }
    void raisedFailures()
    {
        QFETCH(int, row);
        QFETCH(FailureKind, kind);
        QFETCH(QString, code);
        QFETCH(QString, general);
        QFETCH(QString, signIn);
        std::exception_ptr error;
        switch (row) {
        case 0: error = std::make_exception_ptr(StateError(general)); break;
        case 1:
            error = std::make_exception_ptr(
                StateError(QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته."), FailureKind::codeRejected));
            break;
        // There is no code in the data, so the status 401 is what marks the credentials as
        // rejected.
        case 2: error = std::make_exception_ptr(RouterOsException(general, QVariant(), 401)); break;
        case 3:
            error =
                std::make_exception_ptr(RouterApiFailure(code, QStringLiteral("invalid user name or password (6)")));
            break;
        case 10:
            // As the API client passes on the engine's failure: its text keeps the code.
            error = std::make_exception_ptr(RouterOsException(
                RouterApiFailure(code, QStringLiteral("failure: user with the same name already exists")).message(),
                QVariantMap{{QStringLiteral("code"), code}}));
            break;
        case 11:
            // Unlike case 10, the message is the router's words alone, and the code is found only
            // in the data map.
            error = std::make_exception_ptr(
                RouterOsException(QStringLiteral("failure: user with the same name already exists"),
                                  QVariantMap{{QStringLiteral("code"), code}}, 400));
            break;
        case 4:
            // Built exactly like case 6. Only the code in the map differs, and it alone makes this
            // timedOut and the other unreachable.
            error = std::make_exception_ptr(RouterOsException(general, QVariantMap{{QStringLiteral("code"), code}}));
            break;
        // No HTTP answer arrived, hence status 0 and a code that names the transport failure.
        case 5: error = std::make_exception_ptr(CloudException(general, 0, code)); break;
        case 6:
            error = std::make_exception_ptr(RouterOsException(general, QVariantMap{{QStringLiteral("code"), code}}));
            break;
        case 7:
            error = std::make_exception_ptr(CloudException(QStringLiteral("device is not trusted"), 400, code)
                                                .withKind(FailureKind::deviceNotTrusted));
            break;
        case 8: error = std::make_exception_ptr(std::runtime_error("disk full")); break;
        // Row 9: an int does not derive from std::exception, so a handler for that type would miss
        // it.
        default: error = std::make_exception_ptr(42); break;
        }
        // Kind and code are compared before the texts, so a failing row shows whether the
        // classification or the wording is wrong.
        const Failure failure = failureOf(error);
        QCOMPARE(failure.kind, kind);
        QCOMPARE(failure.code, code);
        // Here failureText() gets the exception pointer, while cloudAnswers() hands it the
        // exception itself; both ways must lead to the table.
        QCOMPARE(failureText(error), general);
        QCOMPARE(failureText(error, FailureContext::signIn), signIn);
    }

    // One line of a failure's own text, as controllers keep it: white space
    // collapsed, the fallback for nothing, and the printed form of a state
    // error only where asked for.
    void failureLines_data()
    {
        // An index into the array in failureLines(), so reordering that array breaks the rows.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QString>("line");
        QTest::newRow("state error, its message") << 0 << false << QStringLiteral("two lines here");
        // The printed form puts "Bad state: " before a state error's message. The next row shows
        // that an argument error gets no such prefix even when printed.
        QTest::newRow("state error, printed") << 0 << true << QStringLiteral("Bad state: two lines here");
        QTest::newRow("argument error, printed as it stands") << 1 << true << QStringLiteral("رقم غير صالح");
        QTest::newRow("foreign exception") << 2 << false << QStringLiteral("disk full");
        // A message of white space alone collapses to nothing and counts as missing, just like a
        // thrown value without a message.
        QTest::newRow("only blanks") << 3 << false << QStringLiteral("fallback");
        QTest::newRow("not an exception") << 4 << true << QStringLiteral("fallback");
    }
    void failureLines()
    {
        QFETCH(int, which);
        QFETCH(bool, printed);
        QFETCH(QString, line);
        // The inputs hold line breaks, tabs and outer blanks on purpose: "two\n  lines\t here "
        // must become "two lines here", with each run of white space reduced to one space and the
        // ends trimmed.
        const std::exception_ptr failures[] = {
            std::make_exception_ptr(StateError(QStringLiteral("two\n  lines\t here "))),
            std::make_exception_ptr(ArgumentError(QStringLiteral(" رقم\nغير صالح "))),
            std::make_exception_ptr(std::runtime_error("  disk   full ")),
            std::make_exception_ptr(std::runtime_error(" \n\t ")),
            std::make_exception_ptr(42),
        };
        QCOMPARE(failureLine(failures[which], QStringLiteral("fallback"),
                             printed ? FailureLineForm::printed : FailureLineForm::message),
                 line);
    }

    // A coroutine nobody awaits: its failure goes to the log and, worded by
    // the table, to the caller's handler.
    void detachedFailuresAreLoggedAndWorded()
    {
        // The diagnostics instance is shared by the whole process, so the checks count from its
        // present size and not from zero.
        const qsizetype before = AppDiagnostics::instance().entries().size();
        QString shown;
        runDetached(failing(std::make_exception_ptr(CloudException(QStringLiteral("slow down"), 429))),
                    [&shown](const QString &text) { shown = text; });
        // Runs the event loop until the handler has been called. The handler writes to shown by
        // reference, so the test must not go on before that.
        QTRY_COMPARE(shown, rateGeneral);
        const auto entries = AppDiagnostics::instance().entries();
        QCOMPARE(entries.size(), before + 1);
        QCOMPARE(entries.last().category, QStringLiteral("task"));
        QCOMPARE(entries.last().code, QStringLiteral("TASK-FAILED"));
        // The log keeps the failure's own words, while the handler above received the table's text
        // for status 429.
        QCOMPARE(entries.last().message, QStringLiteral("slow down"));

        // Without a handler the failure is still logged, and nothing escapes.
        runDetached(failing(std::make_exception_ptr(std::runtime_error("lost"))));
        QTRY_COMPARE(AppDiagnostics::instance().entries().size(), before + 2);
        QCOMPARE(AppDiagnostics::instance().entries().last().message, QStringLiteral("lost"));

        // A task whose owner went ended as cancelled: no failure, no word, no log.
        bool called = false;
        runDetached(failing(std::make_exception_ptr(WorkflowCancelled())),
                    [&called](const QString &) { called = true; });
        // A missing log entry cannot be waited for, so a second failure started later serves as a
        // marker. Once "after" is logged and the count is exactly one higher, the cancelled task
        // has had its turn and added nothing.
        runDetached(failing(std::make_exception_ptr(std::runtime_error("after"))));
        QTRY_COMPARE(AppDiagnostics::instance().entries().size(), before + 3);
        QCOMPARE(AppDiagnostics::instance().entries().last().message, QStringLiteral("after"));
        QVERIFY(!called);
    }
};

// The delayed tasks and QTRY_COMPARE need an event loop but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(FailureMessagesTest)
#include "tst_failure_messages.moc"
