// The kit's awaitable prompts inside a real window offscreen: each one returns
// control at once (no nested event loop) and resumes with the operator's
// answer, or with nothing when dismissed or torn down.
#include "support/declined_question.h"
#include "support/test_support.h"

#include "core/detached_task.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"

#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;

namespace {

// The window that the prompts open over. It lives on the test's stack, so it goes, with any
// children it still has, when the test returns.
struct Window
{
    Window()
    {
        root.resize(800, 600);
        root.show();
        // QApplication::focusWidget() reports focus in the active window only, and several tests
        // read it, so showing the window is not enough.
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
    QWidget root;
};

// Runs `task` to its end in the background, keeping what it returns.
template<typename T>
struct Answer
{
    // Empty until the task has finished. Where T is itself an optional, the outer level says that
    // the prompt returned and the inner one what was answered. It must be reset before another
    // start(), or a wait on it succeeds at once with the old answer.
    std::optional<T> value;
    // Returns as soon as the task first suspends. The result is written through the pointer to
    // this object, so the Answer must outlive the task.
    void start(QCoro::Task<T> task)
    {
        // The pointer and the task are parameters, not captures: a coroutine keeps its parameters
        // in its own frame, whereas captures stay in the lambda object, which is gone at the end
        // of this statement while the task still waits.
        runDetached([](Answer *self, QCoro::Task<T> waited) -> QCoro::Task<void> {
            self->value = co_await waited;
        }(this, std::move(task)));
    }
};

// Finds a button by its exact text, in child order, and gives null when there is none. The texts
// passed in must therefore match the prompt's buttons to the letter.
QPushButton *button(QWidget *parent, const QString &text)
{
    for (QPushButton *push : parent->findChildren<QPushButton *>())
        if (push->text() == text)
            return push;
    return nullptr;
}

} // namespace

class TestDialogPrompts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void choice_data()
    {
        // An empty text switches the row from clicking to pressing the key; the rows that click
        // leave the key at 0.
        QTest::addColumn<QString>("answer"); // a button's text, or empty for `key`
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected"); // -1: nothing chosen
        QTest::newRow("first") << QStringLiteral("دمج") << 0 << 0;
        QTest::newRow("second") << QStringLiteral("استبدال كامل") << 0 << 1;
        QTest::newRow("cancel") << QStringLiteral("إلغاء") << 0 << -1;
        QTest::newRow("escape") << QString() << int(Qt::Key_Escape) << -1;
        // Return takes the safe choice, never the one that wipes data.
        QTest::newRow("return") << QString() << int(Qt::Key_Return) << 0;
    }
    // Checks the open question first (styling, default button, focus), then answers it by click or
    // key and waits for the coroutine to resume.
    void choice()
    {
        QFETCH(QString, answer);
        QFETCH(int, key);
        QFETCH(int, expected);
        Window window;
        Answer<std::optional<int>> chosen;
        chosen.start(ChoicePrompt::run(&window.root, QStringLiteral("طريقة الاستعادة"), QStringLiteral("كيف؟"),
                                       {QStringLiteral("دمج"), QStringLiteral("استبدال كامل")}, 1));
        // Control is back here while the question is open.
        QVERIFY(!chosen.value);
        ModalSheet *sheet = ModalSheet::openOver(&window.root);
        QVERIFY(sheet);
        // The 1 passed to run() is the index of the option that wipes data: the second button must
        // look dangerous and must not be the default.
        QCOMPARE(button(sheet, QStringLiteral("استبدال كامل"))->property("variant").toString(),
                 QStringLiteral("danger"));
        QVERIFY(!button(sheet, QStringLiteral("استبدال كامل"))->isDefault());
        // Focus starts on the harmless option, which is what makes Return choose index 0.
        QCOMPARE(QApplication::focusWidget(), button(sheet, QStringLiteral("دمج")));
        if (answer.isEmpty())
            QTest::keyClick(window.root.focusWidget(), Qt::Key(key));
        else
            button(sheet, answer)->click();
        QTRY_VERIFY(chosen.value);
        // The outer optional is known to be set here; value_or turns "nothing chosen" into -1,
        // which cannot be mistaken for the first option's 0.
        QCOMPARE(chosen.value->value_or(-1), expected);
    }

    // A question whose texts are temporaries built inside the awaited expression
    // (a conditional picking a heap string, as the screens write them), declined
    // each way an operator can: the asking coroutine resumes once, with false or
    // nothing, and its texts are destroyed once (the sanitizer build checks).
    void declinedQuestionWithTemporaries_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<test::Decline>("how");
        // Three prompts declined in three ways give nine rows.
        for (const QString &prompt : {QStringLiteral("confirm"), QStringLiteral("text"), QStringLiteral("choice")})
            for (test::Decline how : {test::Decline::cancelButton, test::Decline::escape, test::Decline::backdrop})
                QTest::newRow(qPrintable(prompt + QLatin1Char(' ') + test::declineName(how))) << prompt << how;
    }
    // One coroutine asks whichever prompt the row names and reduces its answer to a single flag,
    // so the checks after it are the same for all three.
    void declinedQuestionWithTemporaries()
    {
        QFETCH(QString, prompt);
        QFETCH(test::Decline, how);
        Window window;
        // Long enough to live on the heap, never in a small-string buffer.
        const auto heapName = [] { return QStringLiteral("باقة شهرية مع اسم طويل ").repeated(4); };
        // Always true; it is there so that the conditionals below build their strings as
        // temporaries within the awaited expression.
        const bool named = true;
        std::optional<bool> declined;
        // This lambda does capture, by reference, so it is kept in a named variable: it and the
        // locals it refers to must still exist when the coroutine resumes.
        auto ask = [&]() -> QCoro::Task<void> {
            if (prompt == QLatin1String("confirm")) {
                const bool sure = co_await ConfirmDialog::run(
                    &window.root, QStringLiteral("حذف"),
                    QStringLiteral("حذف «") + (named ? heapName() : QStringLiteral("-")) + QStringLiteral("»؟"),
                    QStringLiteral("حذف"), true);
                // Stored inverted, so that true means declined here as in the two other branches.
                // The optional stays empty until the coroutine has resumed.
                declined = !sure;
            } else if (prompt == QLatin1String("text")) {
                const auto typed = co_await TextPrompt::run(&window.root, named ? heapName() : QString(),
                                                            QStringLiteral("الاسم"), named ? heapName() : QString());
                declined = !typed.has_value();
            } else {
                const auto chosen =
                    co_await ChoicePrompt::run(&window.root, QStringLiteral("اختيار"), named ? heapName() : QString(),
                                               {named ? heapName() : QString(), QStringLiteral("استبدال")}, 1);
                declined = !chosen.has_value();
            }
        };
        runDetached(ask());
        ModalSheet *sheet = nullptr;
        // The assignment is inside the condition, so each retry looks the sheet up again. Waiting
        // for isOpen() as well keeps the test from declining a sheet that is not open yet.
        QTRY_VERIFY((sheet = ModalSheet::openOver(&window.root)) && sheet->isOpen());
        QVERIFY(test::decline(sheet, how));
        QTRY_VERIFY(declined.has_value());
        QVERIFY(*declined);
        // Once the answer has arrived, no sheet may be left over the window.
        QCOMPARE(ModalSheet::openOver(&window.root), nullptr);
    }

    void confirmReturn_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("answer");
        QTest::newRow("plain question") << false << QStringLiteral("متابعة") << true;
        QTest::newRow("destructive question") << true << QStringLiteral("إلغاء") << false;
    }
    // Return is sent to the button that has focus at the start, so the focus decides the answer: a
    // plain question gives true through its confirm button, a destructive one gives false through
    // cancel.
    void confirmReturn()
    {
        QFETCH(bool, destructive);
        QFETCH(QString, focused);
        QFETCH(bool, answer);
        Window window;
        Answer<bool> confirmed;
        confirmed.start(ConfirmDialog::run(&window.root, QStringLiteral("تأكيد"), QStringLiteral("هل تريد المتابعة؟"),
                                           QStringLiteral("متابعة"), destructive));
        QVERIFY(ModalSheet::openOver(&window.root));
        auto *focus = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(focus);
        QCOMPARE(focus->text(), focused);
        QTest::keyClick(focus, Qt::Key_Return);
        QTRY_VERIFY(confirmed.value);
        QCOMPARE(*confirmed.value, answer);
    }

    // Asks twice with the same Answer: first accepting an edited text with Return, then cancelling
    // after typing.
    void text()
    {
        Window window;
        Answer<std::optional<QString>> typed;
        typed.start(TextPrompt::run(&window.root, QStringLiteral("اسم القالب"), QStringLiteral("الاسم"),
                                    QStringLiteral("قالب مخصص")));
        QVERIFY(!typed.value);
        ModalSheet *sheet = ModalSheet::openOver(&window.root);
        QVERIFY(sheet);
        auto *field = sheet->findChild<FormField *>();
        QCOMPARE(field->text(), QStringLiteral("قالب مخصص"));
        field->setText(QStringLiteral("  1-Day  "));
        // The key goes to the field's inner editor, where an operator's Return would land, and not
        // to a button.
        QTest::keyClick(field->edit(), Qt::Key_Return);
        QTRY_VERIFY(typed.value);
        // As typed: trimming is the caller's choice.
        QCOMPARE(*typed.value, std::optional<QString>(QStringLiteral("  1-Day  ")));

        // Without the reset, the wait further down would pass at once on the first answer.
        typed.value.reset();
        typed.start(TextPrompt::run(&window.root, QStringLiteral("اسم"), QStringLiteral("الاسم"), QString()));
        sheet = ModalSheet::openOver(&window.root);
        sheet->findChild<FormField *>()->setText(QStringLiteral("لا يُحفظ"));
        button(sheet, QStringLiteral("إلغاء"))->click();
        QTRY_VERIFY(typed.value);
        // The outer optional is set and the inner one empty: the prompt has returned, and the text
        // typed before cancelling is dropped.
        QCOMPARE(*typed.value, std::optional<QString>());
    }

    // Covers both ways a dialog can end, by its own result and by being destroyed while the
    // coroutine still waits for it.
    void dialogResultAndTearDown()
    {
        Window window;
        Answer<int> result;
        auto *dialog = new QDialog(&window.root);
        result.start(runDialog(dialog));
        QVERIFY(!result.value);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        dialog->accept();
        QTRY_VERIFY(result.value);
        QCOMPARE(*result.value, int(QDialog::Accepted));
        // The dialog still exists after its result has arrived; deleting it is left to the code
        // that created it.
        delete dialog;

        // A dialog destroyed while open (its window closing) resumes as rejected.
        result.value.reset();
        auto *doomed = new QDialog(&window.root);
        result.start(runDialog(doomed));
        // Sets the stored result to Accepted before the dialog is destroyed, so the expected
        // Rejected has to come from the teardown and cannot simply be read from the dialog.
        doomed->setResult(QDialog::Accepted);
        delete doomed;
        QTRY_VERIFY(result.value);
        QCOMPARE(*result.value, int(QDialog::Rejected));
    }

    // Runs save and open in turn over one window, ending each round only when its file dialog is
    // gone.
    void filePicker()
    {
        Window window;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("report.pdf"));
        Answer<QString> path;
        path.start(
            FilePrompt::save(&window.root, QStringLiteral("حفظ ملف PDF"), target, QStringLiteral("PDF (*.pdf)")));
        QVERIFY(!path.value);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.root.findChild<QFileDialog *>()));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(target);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(path.value);
        QCOMPARE(*path.value, target);
        // The next round searches the window for a QFileDialog again, and one not yet destroyed
        // could be found in place of the new one.
        QTRY_VERIFY(!window.root.findChild<QFileDialog *>());

        // Cancelled: empty.
        path.value.reset();
        path.start(FilePrompt::open(&window.root, QStringLiteral("اختر صورة"), QStringLiteral("Images (*.png)")));
        QTRY_VERIFY((dialog = window.root.findChild<QFileDialog *>()));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->reject();
        QTRY_VERIFY(path.value);
        QVERIFY(path.value->isEmpty());
        QTRY_VERIFY(!window.root.findChild<QFileDialog *>());

        // A bare name, or none, opens in the user's documents (else home)
        // folder, not in the folder the program was started from: here a
        // folder of its own, whichever folder the test itself was started
        // from (the home folder included).
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Follows the same order as the expected behaviour: the documents folder if it exists,
        // otherwise home.
        if (documents.isEmpty() || !QFileInfo(documents).isDir())
            documents = QDir::homePath();
        const QString startedIn = QDir::currentPath();
        // The current folder belongs to the whole process, so it is put back even when a check
        // below returns early. The guard is declared after the temporary folder and so runs before
        // that folder is removed.
        const auto backAgain = qScopeGuard([&] { QDir::setCurrent(startedIn); });
        QVERIFY(QDir::setCurrent(dir.path()));
        // If the two folders were the same, the loop below could not tell the documents folder
        // from the one the program was started in.
        QVERIFY(QDir(documents) != QDir::current());
        // The bare file name goes through save, the empty string through open, which is given no
        // name at all.
        for (const QString &proposed : {QStringLiteral("Corvane_Backup_1.cvbackup"), QString()}) {
            path.value.reset();
            if (proposed.isEmpty())
                path.start(FilePrompt::open(&window.root, QStringLiteral("اختيار نسخة"), QStringLiteral("*.cvbackup")));
            else
                path.start(
                    FilePrompt::save(&window.root, QStringLiteral("حفظ نسخة"), proposed, QStringLiteral("*.cvbackup")));
            QTRY_VERIFY((dialog = window.root.findChild<QFileDialog *>()));
            // Compared as QDir objects, so that two spellings of one folder count as equal.
            QCOMPARE(QDir(dialog->directory()), QDir(documents));
            dialog->reject();
            QTRY_VERIFY(path.value);
            QVERIFY(path.value->isEmpty());
            QTRY_VERIFY(!window.root.findChild<QFileDialog *>());
        }
    }
};

QTEST_MAIN(TestDialogPrompts)
#include "tst_dialog_prompts.moc"
