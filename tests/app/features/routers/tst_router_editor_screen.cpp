/*
 * Drives the editor page as an operator would, with clicks and keys, and reads the result from
 * widgets found by object name. The page sits on top of the form model: typing changes the model,
 * and changes made to the model directly show up in the widgets, so some tests use the model to
 * reach a step quickly. The cases cover leaving with unsaved input, narrow and wide layouts, live
 * previews, correcting a saved mode and saving. Tests that render a page set the theme first,
 * because it is shared by the whole application.
 */
#include "features/routers/ui/router_editor_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"

#include "support/declined_question.h"
#include "support/screen_render.h"

#include <QApplication>
#include <QPointer>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;
using Field = RouterEditorModel::Field;

namespace {

// Searches the whole subtree of root by object name and type. A miss is logged with the name, so
// the log tells which widget was absent.
template<typename T>
T *child(QWidget &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    if (!found)
        qWarning() << "missing" << name;
    return found;
}

// Generation and transport are left at the defaults of NewRouter; with TLS the port becomes 443,
// which makes the saved mode REST over HTTPS.
ManagedRouter savedV7(bool useTls)
{
    ManagedRouter::NewRouter fields;
    fields.name = QStringLiteral("الفرع الرئيسي");
    fields.host = QStringLiteral("core.example.net");
    fields.port = useTls ? 443 : 80;
    fields.username = QStringLiteral("cv-app");
    fields.useTls = useTls;
    return ManagedRouter::create(fields, Timestamp::nowUtc());
}

} // namespace

class TestRouterEditorScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase() { initialiseApplication(); }

    // Escape on the wizard with nothing changed goes back at once; with a
    // change it asks first, and "no" (its cancel button, Escape or the
    // backdrop) keeps the page with what was typed; "تجاهل التعديلات" leaves.
    void editedWizardAsksBeforeItGoes_data()
    {
        QTest::addColumn<test::Decline>("how");
        for (test::Decline how : {test::Decline::cancelButton, test::Decline::escape, test::Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }
    // Runs the whole path once per way of declining: an untouched page that leaves at once, an
    // edited page that stays after a "no", and the same page leaving after the discard button.
    void editedWizardAsksBeforeItGoes()
    {
        QFETCH(test::Decline, how);
        PageNavigator navigator(new QWidget);
        navigator.resize(1366, 768);
        navigator.show();
        // Key presses and hasFocus depend on an active window, so the test waits for that before
        // sending Escape.
        navigator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&navigator));
        // The QPointer turns null when the page is deleted, which is how the test sees that it has
        // left.
        QPointer<RouterEditorScreen> untouched =
            new RouterEditorScreen(std::nullopt, false, std::make_shared<SystemClock>());
        navigator.push(untouched);
        // A real key press goes to the widget with the focus, so Escape is sent there, and to the
        // page itself if nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : untouched.data(), Qt::Key_Escape);
        // Polled, because the page need not be gone by the time the key press returns.
        QTRY_VERIFY(!untouched);
        QVERIFY(!ModalSheet::openOver(&navigator));

        QPointer<RouterEditorScreen> editor =
            new RouterEditorScreen(std::nullopt, false, std::make_shared<SystemClock>());
        navigator.push(editor);
        QLineEdit *name = child<FormField>(*editor, "nameField")->edit();
        navigator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&navigator));
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        // This typing is what makes the page count as edited; without it Escape would close the
        // page as it did above.
        QTest::keyClicks(name, QStringLiteral("Branch"));
        QTest::keyClick(name, Qt::Key_Escape);
        ModalSheet *question = nullptr;
        // The assignment sits inside the polled condition, so the sheet is looked up again on each
        // try until it appears.
        QTRY_VERIFY((question = ModalSheet::openOver(&navigator)));
        QCOMPARE(question->title(), QStringLiteral("تجاهل التعديلات؟"));
        // A guarded pointer is needed because declining destroys the sheet, after which the plain
        // pointer must not be used.
        const QPointer<ModalSheet> asked(question);
        QVERIFY(test::decline(question, how));
        // The answer reaches the page as the question goes.
        QTRY_VERIFY(!asked);
        QVERIFY(editor);
        QCOMPARE(navigator.top(), editor.data());
        QCOMPARE(name->text(), QStringLiteral("Branch"));

        // An earlier "no" is not remembered: the next Escape asks again.
        QTest::keyClick(name, Qt::Key_Escape);
        QTRY_VERIFY((question = ModalSheet::openOver(&navigator)));
        QPushButton *discard = nullptr;
        // The discard button is found by its text, within the panel of the question.
        for (QPushButton *button : question->panel()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("تجاهل التعديلات"))
                discard = button;
        QVERIFY(discard);
        QTest::mouseClick(discard, Qt::LeftButton);
        QTRY_VERIFY(!editor);
    }

    // The counter is 1-based for the reader, so step 0 of the model reads "1 / 4". There is
    // nothing before it, hence the disabled back button.
    void newRouterOnANarrowWindow()
    {
        test::useTheme(false);
        RouterEditorScreen screen(std::nullopt, false, std::make_shared<SystemClock>());
        test::renderScreen(screen, QSize(420, 900), QStringLiteral("editor_new_narrow_light"));
        QCOMPARE(child<QLabel>(screen, "stepCounter")->text(), QStringLiteral("1 / 4"));
        QVERIFY(!child<QPushButton>(screen, "previousButton")->isEnabled());
        QCOMPARE(child<QPushButton>(screen, "primaryButton")->text(), QStringLiteral("التالي: طريقة الاتصال"));
        QCOMPARE(child<QLabel>(screen, "heroTitle")->text(), QStringLiteral("راوتر MikroTik جديد"));
    }

    // Opened wide, the editor is laid out wide from its first frame: the step
    // rail beside the step, Back and Next on one row, pinned below the steps
    // (outside the scrolling part) and inside the window.
    void wideWindowIsLaidOutWideFromTheStart()
    {
        test::useTheme(true);
        QWidget window;
        // The page is placed in a plain window by a layout without margins, so it fills the window
        // and gets its size from outside, as it would in the application.
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new RouterEditorScreen(std::nullopt, false, std::make_shared<SystemClock>());
        layout->addWidget(screen);
        test::renderScreen(window, QSize(1280, 720), QStringLiteral("editor_new_wide_dark"));
        // The counter goes away in the wide layout, where the step rail takes its place.
        QTRY_VERIFY(!child<QLabel>(*screen, "stepCounter")->isVisible());
        auto *previous = child<QPushButton>(*screen, "previousButton");
        auto *primary = child<QPushButton>(*screen, "primaryButton");
        QVERIFY(previous->isVisible() && primary->isVisible());
        // One row: their middles line up (within a pixel of rounding).
        QVERIFY(qAbs(previous->mapTo(&window, previous->rect().center()).y() -
                     primary->mapTo(&window, primary->rect().center()).y()) <= 1);
        // Not being a descendant of the scroll area is what keeps the button in place while the
        // steps scroll.
        QVERIFY(!child<QScrollArea>(*screen, "editorScroll")->isAncestorOf(primary));
        // The point (0, height) is the button's lower edge, translated into window coordinates.
        QVERIFY(primary->mapTo(&window, QPoint(0, primary->height())).y() <= window.height());
        // Puts the light theme back, since the setting outlives this test.
        test::useTheme(false);
    }

    void typingUpdatesHeaderAndPreviewsAtOnce()
    {
        test::useTheme(false);
        RouterEditorScreen screen(std::nullopt, false, std::make_shared<SystemClock>());
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("editor_step0_wide_light"));
        // A click on the rail is a normal move forward; the default host passes the check of step
        // 0.
        QTest::mouseClick(child<QWidget>(screen, "editorStep1"), Qt::LeftButton);
        QCOMPARE(screen.model()->currentStep(), 1);
        auto *port = child<FormField>(screen, "portField")->edit();
        port->clear();
        // Typed key by key, so the page reacts to edits as they happen. The preview becomes http
        // with port 443: the scheme follows the chosen mode, not the port.
        QTest::keyClicks(port, "443");
        QCOMPARE(child<QLabel>(screen, "heroEndpoint")->text(), QStringLiteral("http://192.168.88.1:443/rest"));
        QCOMPARE(child<QLabel>(screen, "connectionEndpoint")->text(), QStringLiteral("http://192.168.88.1:443/rest"));
        QVERIFY(child<Notice>(screen, "portWarning")->text().contains(QStringLiteral("REST HTTPS — www-ssl")));
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("editor_step1_wide_light"));
        // Switching a new router to v6 replaces the typed 443 by 8728. That is the standard API
        // port, so the warning has no reason to stay.
        QTest::mouseClick(child<QPushButton>(screen, "generationV6"), Qt::LeftButton);
        QCOMPARE(port->text(), QStringLiteral("8728"));
        // isHidden looks at the widget's own hidden flag, so the result does not depend on whether
        // its parents are on screen.
        QVERIFY(child<Notice>(screen, "portWarning")->isHidden());
    }

    void unsupportedSavedModeIsCorrectedOnTheConnectionStep()
    {
        test::useTheme(true);
        // REST over HTTPS with a stored password: a mode that can be shown but has to be replaced
        // before saving.
        RouterEditorScreen screen(savedV7(true), true, std::make_shared<SystemClock>());
        screen.model()->goToStep(1);
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("editor_unsupported_wide_dark"));
        QVERIFY(!child<Notice>(screen, "unsupportedModeBanner")->isHidden());
        // The offered mode is not preselected, so the operator has to choose it explicitly.
        QVERIFY(!child<QAbstractButton>(screen, "modeEntry")->isChecked());
        QCOMPARE(child<Notice>(screen, "modeDescription")->kind(), Notice::Kind::warning);
        // One click settles everything at once: the banner goes, the description turns from
        // warning to information, and the port moves from 443 to 80.
        QTest::mouseClick(child<QAbstractButton>(screen, "modeEntry"), Qt::LeftButton);
        QVERIFY(child<Notice>(screen, "unsupportedModeBanner")->isHidden());
        QCOMPARE(child<Notice>(screen, "modeDescription")->kind(), Notice::Kind::info);
        QCOMPARE(child<FormField>(screen, "portField")->edit()->text(), QStringLiteral("80"));
    }

    // The mode's radio mark sits beside its text: at the start of the row (the
    // right in a right-to-left page) and level with the text's first line,
    // however wide the window.
    void modeMarkSitsBesideItsText_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 420;
        QTest::newRow("very narrow") << 300;
    }
    // Compares the laid-out geometry, so the page has to be rendered at the given width before
    // anything is measured.
    void modeMarkSitsBesideItsText()
    {
        QFETCH(int, width);
        test::useTheme(false);
        RouterEditorScreen screen(std::nullopt, false, std::make_shared<SystemClock>());
        screen.model()->goToStep(1);
        test::renderScreen(screen, QSize(width, 900), QStringLiteral("editor_mode_%1").arg(width));
        auto *row = child<QAbstractButton>(screen, "modeEntry");
        // Searched within the row, so a mark of the same name elsewhere on the page cannot be
        // picked up.
        auto *mark = child<QLabel>(*row, "modeMark");
        auto *text = child<QLabel>(*row, "modeText");
        QVERIFY(row->isChecked());
        QVERIFY(mark->isVisible() && text->isVisible());
        // On the right, the text to its left, with no gap wider than the spacing.
        QVERIFY(mark->geometry().left() >= text->geometry().right());
        // QRect::right() is the last pixel inside the rectangle, so two labels that touch give 1
        // here, not 0.
        QVERIFY(mark->geometry().left() - text->geometry().right() <= 16);
        QVERIFY(row->width() - mark->geometry().right() <= 20);
        // Top-aligned with the text, not floating in the middle of a taller row.
        QVERIFY(qAbs(mark->geometry().top() - text->geometry().top()) <= 2);
        // On narrow windows the text may wrap; the row has to grow with it rather than cut off the
        // last line.
        QVERIFY(text->geometry().bottom() <= row->height());
    }

    void failingStepShowsItsMessagesAndSaveReturnsTheResult()
    {
        test::useTheme(true);
        RouterEditorScreen screen(std::nullopt, false, std::make_shared<SystemClock>());
        std::optional<RouterEditorResult> result;
        // Tells a handler that never ran from one that was called with no result, as both leave
        // the optional empty.
        bool called = false;
        screen.setResultHandler([&](const std::optional<RouterEditorResult> &r) {
            called = true;
            result = r;
        });
        auto *host = child<FormField>(screen, "hostField");
        host->edit()->setText(QString());
        // The text has a scheme, so the button press below is refused with the specific message
        // for that, once as the notice and once at the field.
        QTest::keyClicks(host->edit(), "http://x");
        QTest::mouseClick(child<QPushButton>(screen, "primaryButton"), Qt::LeftButton);
        QCOMPARE(screen.lastNotice(), QStringLiteral("احذف البروتوكول من عنوان الراوتر."));
        QCOMPARE(host->error(), QStringLiteral("أدخل عنوان IP أو الدومين فقط من دون بروتوكول."));
        test::renderScreen(screen, QSize(420, 900), QStringLiteral("editor_error_narrow_dark"));
        host->edit()->clear();
        QTest::keyClicks(host->edit(), "10.0.0.9");
        screen.model()->setGeneration(RouterOsGeneration::v6);
        // Leaves from step 0, so just the corrected host is checked. The missing password goes
        // unnoticed until the save.
        screen.model()->goToStep(3);
        test::renderScreen(screen, QSize(420, 900), QStringLiteral("editor_review_narrow_dark"));
        QTest::mouseClick(child<QPushButton>(screen, "primaryButton"), Qt::LeftButton);
        // On the last step the button saves. The password is missing, so the page goes back to
        // step 2, where it is entered.
        QCOMPARE(screen.model()->currentStep(), 2);
        QCOMPARE(screen.lastNotice(), QStringLiteral("أدخل كلمة مرور RouterOS."));
        // The customer field is shown here because the generation was switched to v6.
        QVERIFY(!child<FormField>(screen, "customerField")->isHidden());
        QTest::keyClicks(child<FormField>(screen, "passwordField")->edit(), "pw");
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("editor_step2_wide_dark"));
        screen.model()->goToStep(3);
        test::useTheme(false);
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("editor_review_wide_light"));
        QTest::mouseClick(child<QPushButton>(screen, "primaryButton"), Qt::LeftButton);
        QVERIFY(called && result);
        // The primary button saves and connects, so the flag is set.
        QVERIFY(result->connect);
        QCOMPARE(result->router.host(), QStringLiteral("10.0.0.9"));
        QCOMPARE(result->router.generation(), RouterOsGeneration::v6);
    }
};

// Unlike the model test, this needs a full QApplication, because widgets are created.
QTEST_MAIN(TestRouterEditorScreen)
#include "tst_router_editor_screen.moc"
