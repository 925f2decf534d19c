// The one modal sheet: who may close it and how, the busy lock, the focus it
// keeps and the result it reports, inside a real window offscreen.
#include "support/test_support.h"

#include "main/ui/corvane_app.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/dialog_prompts.h"
#include "widgets/ui/list_escape.h"
#include "widgets/ui/modal_sheet.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// A window with a button under the sheet.
struct Window
{
    // Shows a real window and waits until it is active: QApplication::focusWidget() is null
    // without an active window, and most tests below read it.
    Window()
    {
        auto *column = new QVBoxLayout(&root);
        behind = new QPushButton(QStringLiteral("خلف"), &root);
        column->addWidget(behind);
        // The size matters to the tests that click near the corner, which must hit the backdrop
        // and not the panel.
        root.resize(800, 600);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
    // Owns the button as a child, so destroying the window destroys `behind` too.
    QWidget root;
    // Passed as the sheet's anchor: the sheet covers the whole window of the widget it is given,
    // not the widget alone.
    QPushButton *behind;
};

// The three ways the operator can leave a sheet; the tables below run through each of them.
enum class Way { escape, backdrop, cancelAction };

} // namespace

// Lets the enum travel through QVariant, which the test table's columns use. It has to stand
// outside the namespace and before the first use.
Q_DECLARE_METATYPE(Way)

class TestModalSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // One Escape press is offered as a shortcut to the window and then to
    // each widget up from the focus, all with the press's time. A list that
    // closes on one of them leaves the later ones without a pop-up: the press
    // still counts as the list's, so nothing under the list goes with it. The
    // next press, with no list open, is the page's again.
    void anEscapeThatClosedAListStaysTheLists()
    {
        QWidget window;
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("عند الإسناد"), QStringLiteral("عند أول دخول")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Must come before the list opens, or its first Escape would not be watched; the answer is
        // of no use yet.
        escapeClosedAList(); // starts watching
        // Sends the offer straight to one object with a chosen time, so two events can belong to
        // one press or to two. sendEvent() delivers at once, so the event can live on the stack.
        const auto offer = [](QObject *to, quint64 time) {
            QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
            override.setTimestamp(time);
            QCoreApplication::sendEvent(to, &override);
        };
        combo->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        offer(combo->view(), 1000);
        // The list closes between two offers of the same press, which is the case under test.
        combo->hidePopup();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // No list is open now, but the time is the same 1000, so the press must still count as the
        // list's.
        offer(combo, 1000);
        QVERIFY(escapeClosedAList());
        // A later time makes it a new press, and the earlier answer must not stick to it.
        offer(combo, 2000);
        QVERIFY(!escapeClosedAList());
    }

    void dismissal_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("dismissable");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("closes");
        const QList<std::pair<const char *, Way>> ways = {
            {"escape", Way::escape}, {"backdrop", Way::backdrop}, {"cancel", Way::cancelAction}};
        // Three ways by three states give nine rows; the sheet closes only when it is dismissable
        // and not busy.
        for (const auto &[name, way] : ways) {
            QTest::addRow("%s, dismissable", name) << way << true << false << true;
            QTest::addRow("%s, not dismissable", name) << way << false << false << false;
            QTest::addRow("%s, busy", name) << way << true << true << false;
        }
    }
    void dismissal()
    {
        QFETCH(Way, way);
        QFETCH(bool, dismissable);
        QFETCH(bool, busy);
        QFETCH(bool, closes);
        Window window;
        // A closed sheet is deleted on its own. QPointer turns null then, which lets the test wait
        // for it without holding a dangling pointer.
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("حذف الكرت"));
        auto *cancel = sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("حذف"), ModalSheet::ActionRole::destructive);
        sheet->setDismissable(dismissable);
        sheet->setBusy(busy);
        QSignalSpy finished(sheet.data(), &ModalSheet::finished);
        sheet->open();
        // The sheet itself fills the window and the panel is only a part of it, so a click beside
        // the panel is still a click on the sheet.
        QCOMPARE(sheet->geometry(), window.root.rect());
        switch (way) {
        // The key goes to whatever has the focus in the window, as a real press would, and must
        // find its way to the sheet from there.
        case Way::escape: QTest::keyClick(window.root.focusWidget(), Qt::Key_Escape); break;
        case Way::backdrop: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); break;
        case Way::cancelAction:
            // Where closing is refused the button is disabled, and click() on a disabled button
            // does nothing.
            QCOMPARE(cancel->isEnabled(), closes);
            cancel->click();
            break;
        }
        // The result is reported during the action itself, so the count can be read without
        // waiting.
        QCOMPARE(finished.count(), closes ? 1 : 0);
        QCOMPARE(sheet->isOpen(), !closes);
        if (closes) {
            QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::rejected));
            // Deletion comes after the signal, hence the wait here and not above.
            QTRY_VERIFY(!sheet);
        } else {
            // The owner still closes it.
            sheet->finish(ModalSheet::accepted);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::accepted));
        }
    }

    // Takes one sheet from free to busy and back, and then shows which actions close it.
    void busyLocksTheActionsAndTheBody()
    {
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("دفعة"));
        // Fields are made with the panel as parent and then placed in the body's layout, the
        // pattern used throughout these tests.
        auto *amount = new QLineEdit(sheet->panel());
        sheet->body()->addWidget(amount);
        auto *save = sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::primary);
        auto *cancel = sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        auto *copy = sheet->addAction(QStringLiteral("نسخ"), ModalSheet::ActionRole::other);
        QSignalSpy finished(sheet, &ModalSheet::finished);
        sheet->open();
        // Opening puts the focus in the first field, not on a button.
        QCOMPARE(QApplication::focusWidget(), amount);
        sheet->setBusy(true);
        for (QPushButton *button : {save, cancel, copy})
            QVERIFY(!button->isEnabled());
        // The field that had the focus is disabled along with the buttons, so typing cannot change
        // what is being saved.
        QVERIFY(!amount->isEnabled());
        // dismiss() answers false when it is refused, so a caller can tell that the sheet is still
        // there.
        QVERIFY(!sheet->dismiss());
        // Escape still reaches the sheet, and is refused.
        QTest::keyClick(window.root.focusWidget(), Qt::Key_Escape);
        QVERIFY(sheet->isOpen());
        sheet->setBusy(false);
        for (QPushButton *button : {save, cancel, copy})
            QVERIFY(button->isEnabled());
        QVERIFY(amount->isEnabled());
        // An action of its own does not close it; a primary one does, once.
        copy->click();
        // The role decides: `other` leaves the sheet open after its click, while `primary`
        // finishes it as accepted.
        QVERIFY(sheet->isOpen());
        save->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::accepted));
        // A second finish must not report again. The pointer is still used here, so deletion must
        // not happen within the first finish.
        sheet->finish(ModalSheet::rejected);
        QCOMPARE(finished.count(), 1);
    }

    void coversTheWindowAndHoldsTheFocus()
    {
        Window window;
        int behindClicks = 0;
        // Counts clicks that get through to the button, which must stay at zero.
        QObject::connect(window.behind, &QPushButton::clicked, [&behindClicks] { ++behindClicks; });
        auto *sheet = new ModalSheet(window.behind);
        auto *field = new QLineEdit(sheet->panel());
        sheet->body()->addWidget(field);
        sheet->addAction(QStringLiteral("تم"), ModalSheet::ActionRole::primary);
        // Without this the click on the backdrop below would close the sheet, and the rest of the
        // test needs it open.
        sheet->setDismissable(false);
        // Gives the focus to the button before opening, so there is a place for it to return to at
        // the end.
        window.behind->setFocus();
        sheet->open();
        // openOver() takes any widget of the window and finds the sheet that covers it.
        QCOMPARE(ModalSheet::openOver(window.behind), sheet);
        // A click over the button under the sheet lands on the sheet.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, window.behind->geometry().center());
        QCOMPARE(behindClicks, 0);
        // A widget under the sheet asks for the focus while the sheet is open; the sheet must take
        // it back.
        window.behind->setFocus();
        // Either the sheet or something inside it may hold the focus; which one is left open.
        QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == sheet);
        // It follows the window's size.
        window.root.resize(500, 400);
        QTRY_COMPARE(sheet->geometry(), window.root.rect());
        // The panel keeps at least 48 free in all: in a window 500 wide it may be no wider than
        // 452.
        QVERIFY(sheet->panel()->width() <= 500 - 48);
        sheet->finish(ModalSheet::accepted);
        // Once finished, the sheet no longer counts as open, even if its deletion is still to
        // come.
        QVERIFY(!ModalSheet::openOver(window.behind));
        QCOMPARE(QApplication::focusWidget(), window.behind);
    }

    // Return takes the default action, and a destructive one never is it.
    void returnNeverTakesADestructiveAction_data()
    {
        QTest::addColumn<bool>("withPrimary");
        QTest::addColumn<bool>("askedDefault"); // the caller marks the destructive action default
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("result");
        // With no primary action, the focus and Return both fall to cancel, so a hasty Return
        // deletes nothing.
        QTest::newRow("cancel and delete") << false << false << QStringLiteral("إلغاء") << int(ModalSheet::rejected);
        QTest::newRow("delete asked to be default")
            << false << true << QStringLiteral("إلغاء") << int(ModalSheet::rejected);
        // With a primary action present, Return takes that one, although the destructive button
        // was marked default.
        QTest::newRow("beside a primary") << true << true << QStringLiteral("نقل") << int(ModalSheet::accepted);
    }
    void returnNeverTakesADestructiveAction()
    {
        QFETCH(bool, withPrimary);
        QFETCH(bool, askedDefault);
        QFETCH(QString, focused);
        QFETCH(int, result);
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("حذف الكرت"));
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        if (withPrimary)
            sheet->addAction(QStringLiteral("نقل"), ModalSheet::ActionRole::primary);
        // The action's own result is 9, so the final comparison would show it if Return ever took
        // this button.
        QPushButton *remove = sheet->addAction(QStringLiteral("حذف"), ModalSheet::ActionRole::destructive, 9);
        // Set before open(), so the sheet has to undo it by the time it is shown; isDefault() is
        // checked for that below.
        if (askedDefault)
            remove->setDefault(true);
        QSignalSpy finished(sheet, &ModalSheet::finished);
        sheet->open();
        // The focused button is the one Return is sent to, so its text tells which action would be
        // taken.
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(button);
        QCOMPARE(button->text(), focused);
        QVERIFY(!remove->isDefault());
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }

    void runReportsTheResult()
    {
        Window window;
        auto *sheet = new ModalSheet(window.behind, QStringLiteral("تأكيد"));
        sheet->addAction(QStringLiteral("لا"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("نعم"), ModalSheet::ActionRole::primary);
        // The last argument is the result this action reports in place of the one its role would
        // give.
        sheet->addAction(QStringLiteral("لاحقًا"), ModalSheet::ActionRole::secondary, 7);
        // The next statement blocks until the sheet closes, so the click is queued first and runs
        // once the event loop turns. With the sheet as context, the timer does nothing if the
        // sheet is gone.
        QTimer::singleShot(0, sheet, [sheet] {
            const auto buttons = sheet->panel()->findChildren<QPushButton *>();
            for (QPushButton *button : buttons)
                if (button->text() == QStringLiteral("لاحقًا"))
                    button->click();
        });
        // run() opens the sheet itself and hands back the clicked action's own 7, unchanged.
        QCOMPARE(test::run(ModalSheet::run(sheet)), 7);
    }

    // Any field the operator changed makes leaving ask; "إلغاء" on the
    // question keeps the sheet with the edit, "تجاهل التعديلات" leaves. A
    // field typed back to what it was, one not shown, or one the program
    // filled, leaves at once.
    void anEditedFieldAsksBeforeLeaving_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("asks");
        // The name of the field serves both as the row's name and as the branch taken in the test.
        for (const char *kind : {"line edit", "text edit", "spin box", "drop-down", "date", "check box"})
            QTest::newRow(kind) << QString::fromLatin1(kind) << true;
        QTest::newRow("typed back") << QStringLiteral("typed back") << false;
        QTest::newRow("filled by the program") << QStringLiteral("program") << false;
        QTest::newRow("hidden field") << QStringLiteral("hidden field") << false;
        // An empty string matches no branch below, so the form is left as it was opened.
        QTest::newRow("nothing") << QString() << false;
    }
    void anEditedFieldAsksBeforeLeaving()
    {
        QFETCH(QString, edit);
        QFETCH(bool, asks);
        Window window;
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("عميل"));
        QWidget *panel = sheet->panel();
        auto *line = new QLineEdit(QStringLiteral("أحمد"), panel);
        auto *text = new QPlainTextEdit(QStringLiteral("ملاحظة"), panel);
        auto *spin = new QSpinBox(panel);
        auto *box = new QComboBox(panel);
        box->addItems({QStringLiteral("OMR"), QStringLiteral("YER")});
        auto *date = new QDateEdit(QDate(2026, 1, 1), panel);
        auto *check = new QCheckBox(QStringLiteral("مفعّل"), panel);
        // Hidden before the sheet opens, so the operator never sees it and has no edit of it to
        // lose.
        auto *hidden = new QLineEdit(panel);
        hidden->hide();
        // The element type is spelled out because the pointers have different types and could not
        // be deduced to one.
        for (QWidget *field : std::initializer_list<QWidget *>{line, text, spin, box, date, check, hidden})
            sheet->body()->addWidget(field);
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("حفظ"), ModalSheet::ActionRole::primary);
        QSignalSpy finished(sheet.data(), &ModalSheet::finished);
        sheet->open();
        QCOMPARE(QApplication::focusWidget(), line);
        if (edit == QLatin1String("line edit")) {
            QTest::keyClicks(line, QStringLiteral(" Ali"));
        } else if (edit == QLatin1String("typed back")) {
            // One letter in and out again leaves the old value, so a mere flag for a touched field
            // would wrongly ask.
            QTest::keyClicks(line, QStringLiteral("y"));
            QTest::keyClick(line, Qt::Key_Backspace);
        } else if (edit == QLatin1String("program")) {
            // These change the values after opening without any key or click. Comparing with the
            // values at opening would take them for edits, so the sheet must also know who made
            // the change.
            line->setText(QStringLiteral("سالم"));
            box->setCurrentIndex(1);
        } else if (edit == QLatin1String("text edit")) {
            QTest::keyClicks(text, QStringLiteral(" x"));
        } else if (edit == QLatin1String("spin box")) {
            // Up takes the spin box from its initial 0 to 1.
            QTest::keyClick(spin, Qt::Key_Up);
        } else if (edit == QLatin1String("drop-down")) {
            // Down moves the closed drop-down from its first entry to the second.
            QTest::keyClick(box, Qt::Key_Down);
        } else if (edit == QLatin1String("date")) {
            QTest::keyClick(date, Qt::Key_Up);
        } else if (edit == QLatin1String("check box")) {
            QTest::keyClick(check, Qt::Key_Space);
        } else if (edit == QLatin1String("hidden field")) {
            // The keys are sent straight to the widget, so its text does change; being hidden is
            // what keeps it from counting.
            QTest::keyClicks(hidden, QStringLiteral("x"));
        }
        // Checked before Escape, so a failure tells a wrong idea of the edits from a wrong
        // reaction to them.
        QCOMPARE(sheet->edited(), asks);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (!asks) {
            QCOMPARE(finished.count(), 1);
            QTRY_VERIFY(!sheet);
            return;
        }
        // The question is a sheet of its own on top of the first. It is found by its title, and
        // the result is null until it is open.
        const auto question = [&window] {
            ModalSheet *top = ModalSheet::openOver(&window.root);
            return top && top->title() == QStringLiteral("تجاهل التعديلات؟") ? top : nullptr;
        };
        QTRY_VERIFY(question());
        QVERIFY(sheet->askingToLeave());
        // Uses question() without a check, so it may be called only after the wait has found the
        // question.
        const auto answer = [&](const QString &text) {
            for (QPushButton *button : question()->panel()->findChildren<QPushButton *>())
                if (button->text() == text)
                    button->click();
        };
        // Cancel here refuses to leave: the question goes, and the sheet, its edit and the pending
        // result stay as they were.
        answer(QStringLiteral("إلغاء"));
        QTRY_VERIFY(!sheet->askingToLeave());
        QVERIFY(sheet->isOpen());
        QCOMPARE(finished.count(), 0);
        QVERIFY(sheet->edited());
        // With the question gone, the first sheet is the top one again.
        QCOMPARE(ModalSheet::openOver(&window.root), sheet.data());

        // Leaving by code asks just as Escape did, since the edit is still there.
        sheet->dismiss();
        QTRY_VERIFY(question());
        answer(QStringLiteral("تجاهل التعديلات"));
        QTRY_VERIFY(!sheet);
        // Two attempts to leave, one of them taken back, give one result in all.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::rejected));
    }

    // A sheet marked clean after its work was kept, a save, and a sheet that
    // answers for its own edits: none of them asks.
    void leavingWithoutEditsOrBySavingDoesNotAsk()
    {
        Window window;
        // Opens a fresh sheet with one empty field, handed back through the pointer argument. A
        // QPointer is returned because the sheet deletes itself later.
        const auto open = [&window](QLineEdit **field) {
            auto *sheet = new ModalSheet(window.behind, QStringLiteral("نقطة بيع"));
            *field = new QLineEdit(sheet->panel());
            sheet->body()->addWidget(*field);
            sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
            sheet->open();
            return QPointer<ModalSheet>(sheet);
        };
        QLineEdit *field = nullptr;
        QPointer<ModalSheet> kept = open(&field);
        QTest::keyClicks(field, QStringLiteral("Shop"));
        QVERIFY(kept->edited());
        // Its work kept, the sheet stays open: the fields read clean again.
        kept->markClean();
        // The text is still "Shop"; what moved is the state that edits are measured against.
        QVERIFY(!kept->edited());
        // True means that it closed at once, with no question in between.
        QVERIFY(kept->dismiss());
        QTRY_VERIFY(!kept);

        QPointer<ModalSheet> saved = open(&field);
        QSignalSpy finished(saved.data(), &ModalSheet::finished);
        QTest::keyClicks(field, QStringLiteral("Shop"));
        // Accepting keeps the work, so the typed text must raise no question.
        saved->accept();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::accepted));
        QTRY_VERIFY(!saved);

        QPointer<ModalSheet> ownCheck = open(&field);
        // The sheet's own check replaces the look at its fields: it says false although "Shop" has
        // been typed.
        ownCheck->setEditedCheck([] { return false; });
        QTest::keyClicks(field, QStringLiteral("Shop"));
        QVERIFY(ownCheck->dismiss());
        QTRY_VERIFY(!ownCheck);
        // Neither a sheet nor a forgotten question is left over the window.
        QCOMPARE(ModalSheet::openOver(&window.root), nullptr);
    }

    // A question whose fields are its answer (a password asked for, a
    // confirmation with options): declined with a touched field, it closes
    // at once, asking nothing.
    void aQuestionClosesAtOnceWhenDeclined_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("field");
        // Two kinds of touched field by three ways out give six rows.
        for (const char *field : {"password", "option"}) {
            QTest::addRow("%s, escape", field) << Way::escape << QString::fromLatin1(field);
            QTest::addRow("%s, backdrop", field) << Way::backdrop << QString::fromLatin1(field);
            QTest::addRow("%s, cancel", field) << Way::cancelAction << QString::fromLatin1(field);
        }
    }
    void aQuestionClosesAtOnceWhenDeclined()
    {
        QFETCH(Way, way);
        QFETCH(QString, field);
        Window window;
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("كلمة مرور"));
        // This is what lets the sheet close without asking, as a declined answer is no lost work.
        sheet->setKind(ModalSheet::Kind::question);
        auto *password = new QLineEdit(sheet->panel());
        auto *option = new QCheckBox(QStringLiteral("فصل الجلسات النشطة أولًا"), sheet->panel());
        // Checked before opening, so the Space below unchecks it and is a real change.
        option->setChecked(true);
        sheet->body()->addWidget(password);
        sheet->body()->addWidget(option);
        QPushButton *cancel = sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->addAction(QStringLiteral("حفظ واتصال"), ModalSheet::ActionRole::primary);
        QSignalSpy finished(sheet.data(), &ModalSheet::finished);
        sheet->open();
        if (field == QLatin1String("password"))
            QTest::keyClicks(password, QStringLiteral("secret"));
        else
            QTest::keyClick(option, Qt::Key_Space);
        // Makes sure the touch took effect in either branch; otherwise the sheet would close at
        // once for want of an edit.
        QVERIFY(!option->isChecked() || !password->text().isEmpty());
        // The two answers differ on purpose: the fields did change, but for a question that does
        // not count as an edit to ask about.
        QVERIFY(sheet->fieldsEdited());
        QVERIFY(!sheet->edited());
        switch (way) {
        case Way::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
        case Way::backdrop: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(2, 2)); break;
        case Way::cancelAction: QTest::mouseClick(cancel, Qt::LeftButton); break;
        }
        // Counted right after the action, so a question put in between would show as 0.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ModalSheet::rejected));
        QTRY_VERIFY(!sheet);
        QCOMPARE(ModalSheet::openOver(&window.root), nullptr);
    }

    // The kit's own questions are such questions: the one-line prompt, the
    // choice and the confirmation.
    void theKitsQuestionsAreQuestions()
    {
        Window window;
        // The names pick which prompt is asked and are also the object names expected on the
        // sheets.
        for (const QString &name :
             {QStringLiteral("textPrompt"), QStringLiteral("choicePrompt"), QStringLiteral("confirmDialog")}) {
            bool done = false;
            // The coroutine uses `name` and `done` by reference, so it must end before this round
            // does; the wait at the bottom sees to that.
            const auto ask = [&]() -> QCoro::Task<void> {
                if (name == QLatin1String("textPrompt"))
                    co_await TextPrompt::run(window.behind, QStringLiteral("اسم"), QStringLiteral("الاسم"), {});
                else if (name == QLatin1String("choicePrompt"))
                    co_await ChoicePrompt::run(window.behind, QStringLiteral("استعادة"), {}, {QStringLiteral("دمج")});
                else
                    co_await ConfirmDialog::run(window.behind, QStringLiteral("حذف"), {}, QStringLiteral("حذف"), true);
                done = true;
            };
            // A QCoro task starts running when it is called and goes on to its first suspension,
            // so the prompt's sheet is already open on the next line.
            auto task = ask();
            ModalSheet *sheet = ModalSheet::openOver(&window.root);
            QVERIFY(sheet);
            QCOMPARE(sheet->objectName(), name);
            QCOMPARE(sheet->kind(), ModalSheet::Kind::question);
            sheet->reject();
            // `done` is set only after the awaited prompt returns, so this shows that a rejected
            // question lets its caller go on.
            QTRY_VERIFY(done);
        }
    }

    // Escape closes what is open inside the sheet first (a picker), then the
    // sheet; the backdrop and the cancel action close the sheet.
    void escapeClosesWhatIsOpenInsideFirst()
    {
        Window window;
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("مصروف"));
        auto *picker = new QCalendarWidget(sheet->panel());
        picker->setSelectedDate(QDate(2026, 3, 10));
        sheet->body()->addWidget(picker);
        // True means that something was closed and the press is used up; false lets Escape go on
        // to the sheet itself.
        sheet->setInnerClose([picker] {
            if (!picker->isVisible())
                return false;
            picker->hide();
            return true;
        });
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        QSignalSpy finished(sheet.data(), &ModalSheet::finished);
        sheet->open();
        // The calendar's days are a view inside it that takes the arrow keys, so it gets the focus
        // directly.
        auto *days = picker->findChild<QAbstractItemView *>();
        QVERIFY(days);
        days->setFocus();
        QTest::keyClick(days, Qt::Key_Right);
        QVERIFY(picker->selectedDate() != QDate(2026, 3, 10));
        // While the picker is open, the moved day counts as an edit; compare the check after it
        // has closed.
        QVERIFY(sheet->edited());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data(), Qt::Key_Escape);
        QVERIFY(!picker->isVisible());
        QVERIFY(sheet->isOpen());
        // The form counted as edited when Escape came, so this shows that the inner close is tried
        // before the question.
        QVERIFY(!sheet->askingToLeave());
        QCOMPARE(finished.count(), 0);
        // The closed picker's day is no edit of the form: the next Escape leaves.
        QVERIFY(!sheet->edited());
        // Hiding the picker can leave no widget with the focus; the key then goes to the sheet.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY(!sheet);
    }

    // A save that kept one part of the form marks that part clean only.
    void aPartSavedIsCleanTheRestStaysEdited()
    {
        Window window;
        QPointer<ModalSheet> sheet = new ModalSheet(window.behind, QStringLiteral("طباعة"));
        // Groups the spin box under a widget of its own, so that this part can be named when it is
        // saved.
        auto *layoutPart = new QWidget(sheet->panel());
        auto *columns = new QSpinBox(layoutPart);
        auto *partColumn = new QVBoxLayout(layoutPart);
        partColumn->addWidget(columns);
        auto *price = new QLineEdit(sheet->panel());
        sheet->body()->addWidget(layoutPart);
        sheet->body()->addWidget(price);
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->open();
        QTest::keyClick(columns, Qt::Key_Up);
        QVERIFY(sheet->edited());
        // Covers the fields inside the given widget: the spin box at 1 is now the clean state.
        sheet->markClean(layoutPart);
        QVERIFY(!sheet->edited());
        QTest::keyClicks(price, QStringLiteral("5"));
        QTest::keyClick(columns, Qt::Key_Up);
        // Both parts were changed since; only the spin box becomes clean, and the typed price
        // keeps the sheet edited.
        sheet->markClean(layoutPart);
        QVERIFY(sheet->edited());
        // With no argument the whole sheet is marked, the price included.
        sheet->markClean();
        QVERIFY(!sheet->edited());
        sheet->reject();
        QTRY_VERIFY(!sheet);
    }

    // A window closed under an open sheet still answers whoever waits on it.
    void destroyedWhileOpenIsRejected()
    {
        // Held by pointer so that the window can be destroyed in the middle of the test.
        auto window = std::make_unique<Window>();
        auto *sheet = new ModalSheet(window->behind);
        sheet->addAction(QStringLiteral("نعم"), ModalSheet::ActionRole::primary);
        // Empty until the signal comes, so a missing report cannot be mistaken for a result code.
        std::optional<int> result;
        QObject::connect(sheet, &ModalSheet::finished, [&result](int r) { result = r; });
        sheet->open();
        window.reset();
        // Read right after the reset, so the signal must come during the destruction itself; no
        // event loop runs in between.
        QCOMPARE(result, std::optional<int>(int(ModalSheet::rejected)));

        // A run() waiting on such a sheet resumes with the rejection.
        auto other = std::make_unique<Window>();
        auto *waited = new ModalSheet(other->behind);
        // The window has to go while run() is waiting, so its end is queued for the event loop.
        // `other` may be captured by reference because the next line does not return before that.
        QTimer::singleShot(0, [&other] { other.reset(); });
        QCOMPARE(test::run(ModalSheet::run(waited)), int(ModalSheet::rejected));
    }
};

QTEST_MAIN(TestModalSheet)
#include "tst_modal_sheet.moc"
