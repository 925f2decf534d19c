// Leaving a pushed page in a real window offscreen: Escape, Alt+Left and the
// mouse's back button go back from the real pages whatever control inside
// holds the focus, even one that would take the key for itself; nothing goes
// back from the home page, under a sheet, or while the page refuses. A page
// whose fields the operator edited asks before it goes.
#include "support/app_fixture.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/ui/sales_point_statement_screen.h"
#include "features/appearance/ui/appearance_settings_screen.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/page_navigator.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

enum class Way { escape, altLeft, mouseBack };

struct Window
{
    Window()
    {
        auto *column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 0, 0, 0);
        home = new QWidget;
        homeField = new QLineEdit(home);
        navigator = new PageNavigator(home, &root);
        column->addWidget(navigator);
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(1280, 720);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
    QWidget root;
    QWidget *home;
    QLineEdit *homeField;
    PageNavigator *navigator;
};

// The operator's way back: keys where the focus is (the window when nothing
// has it), the mouse's back button over `under`.
void goBack(Way way, QWidget *under)
{
    QWidget *window = under->window();
    QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    switch (way) {
    case Way::escape: QTest::keyClick(focused, Qt::Key_Escape); break;
    case Way::altLeft: QTest::keyClick(focused, Qt::Key_Left, Qt::AltModifier); break;
    case Way::mouseBack:
        // Through the window, onto whatever lies under the pointer.
        QTest::mouseClick(window->windowHandle(), Qt::BackButton, {}, under->mapTo(window, under->rect().center()));
        break;
    }
}

void goBack(Way way)
{
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    goBack(way, focused);
}

// A page of a form: a line edit, and a slider in a scroll area.
QWidget *formPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("field"));
    column->addWidget(field);
    auto *scroll = new QScrollArea(page);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("slider"));
    scroll->setWidget(slider);
    column->addWidget(scroll);
    return page;
}

// The question open over the window, when it is the one about edits.
ModalSheet *discardQuestion(QWidget *window)
{
    ModalSheet *top = ModalSheet::openOver(window);
    return top && top->isOpen() && top->title() == QStringLiteral("تجاهل التعديلات؟") ? top : nullptr;
}

void clickAnswer(ModalSheet *question, const QString &text)
{
    for (QPushButton *button : question->panel()->findChildren<QPushButton *>())
        if (button->text() == text)
            QTest::mouseClick(button, Qt::LeftButton);
}

enum class Answer { cancelButton, escape, discard };

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Answer)

class TestPageNavigator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }
    void cleanup() { test::useTheme(false); }

    void realPagesGoBack_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("focus"); // the control that holds the focus; none when empty
        QTest::addColumn<Way>("way");
        const QList<std::pair<const char *, Way>> ways = {
            {"escape", Way::escape}, {"alt+left", Way::altLeft}, {"mouse back", Way::mouseBack}};
        for (const auto &[name, way] : ways) {
            // A click on a mode card leaves the focus on the card.
            QTest::addRow("appearance after a mode, %s", name)
                << QStringLiteral("appearance") << QStringLiteral("theme_dark") << way;
            // A slider steps on Alt+Left.
            QTest::addRow("appearance radius slider, %s", name)
                << QStringLiteral("appearance") << QStringLiteral("radiusSlider") << way;
            // A scroll area scrolls on Alt+Left.
            QTest::addRow("sales-point statement, %s", name)
                << QStringLiteral("statement") << QStringLiteral("scroll") << way;
            QTest::addRow("router switcher, %s", name)
                << QStringLiteral("switcher") << QStringLiteral("accountMenuButton") << way;
            // Opened by a click on a control that takes no focus: nothing has it.
            QTest::addRow("router switcher, no focus, %s", name) << QStringLiteral("switcher") << QString() << way;
        }
    }
    void realPagesGoBack()
    {
        QFETCH(QString, page);
        QFETCH(QString, focus);
        QFETCH(Way, way);
        test::AppFixture fixture;
        Window window;
        QPointer<QWidget> pushed;
        if (page == QLatin1String("appearance")) {
            pushed = new AppearanceSettingsScreen(fixture.container);
        } else if (page == QLatin1String("statement")) {
            auto books = fixture.container.read(accountingControllerProvider);
            QTRY_VERIFY(!books->loading());
            SalesPointDraft draft;
            draft.currencyCode = QStringLiteral("YER");
            draft.decimalDigits = 0;
            draft.name = QStringLiteral("بقالة النور");
            const auto point = test::run(books->createSalesPoint(draft));
            pushed = new SalesPointStatementScreen(fixture.container, point.id);
        } else {
            pushed = new RouterHubServerOverlay(fixture.container, true);
        }
        window.navigator->push(pushed);
        QTRY_VERIFY(pushed->isVisible());

        if (focus.isEmpty()) {
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            QVERIFY(!QApplication::focusWidget());
            goBack(way, pushed);
            QTRY_COMPARE(window.navigator->top(), window.home);
            QTRY_VERIFY(!pushed);
            return;
        }
        QWidget *target = nullptr;
        if (focus == QLatin1String("scroll"))
            QTRY_VERIFY((target = pushed->findChild<QScrollArea *>()));
        else
            QTRY_VERIFY((target = pushed->findChild<QWidget *>(focus)));
        QTRY_VERIFY(target->isVisible());
        // In sight, for the pointer.
        for (QWidget *w = target->parentWidget(); w; w = w->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(w))
                scroll->ensureWidgetVisible(target);
        if (focus == QLatin1String("theme_dark"))
            QTest::mouseClick(window.root.windowHandle(), Qt::LeftButton, {},
                              target->mapTo(&window.root, target->rect().center()));
        else
            target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);

        goBack(way);
        QTRY_COMPARE(window.navigator->top(), window.home);
        QTRY_VERIFY(!pushed);
    }

    void backStaysWhereItMust_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("escape") << Way::escape;
        QTest::newRow("alt+left") << Way::altLeft;
        QTest::newRow("mouse back") << Way::mouseBack;
    }
    void backStaysWhereItMust()
    {
        QFETCH(Way, way);
        Window window;
        // The home page has nowhere to go back to.
        window.homeField->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window.homeField);
        goBack(way);
        QCOMPARE(window.navigator->top(), window.home);

        QPointer<QWidget> page = formPage();
        window.navigator->push(page);
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("field"));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        // A page busy with a request refuses, its back control too.
        PageNavigator::setBackAllowed(page, false);
        goBack(way);
        QVERIFY(!window.navigator->goBack());
        QCOMPARE(window.navigator->top(), page.data());
        PageNavigator::setBackAllowed(page, true);

        // A sheet over the page: Escape closes the sheet only; the other ways do nothing.
        QPointer<ModalSheet> sheet = new ModalSheet(page, QStringLiteral("سؤال"));
        sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
        sheet->open();
        QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        goBack(way);
        QCOMPARE(window.navigator->top(), page.data());
        if (way == Way::escape)
            QTRY_VERIFY(!sheet);
        else
            QVERIFY(sheet->isOpen());
        if (sheet)
            sheet->reject();
        QTRY_VERIFY(!sheet);

        // Then the way back works from where the focus came back to.
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        goBack(way);
        QTRY_COMPARE(window.navigator->top(), window.home);
        QTRY_VERIFY(!page);
    }

    // A field of the page that the operator changed makes every way back ask
    // "تجاهل التعديلات؟". "إلغاء" or Escape on the question stays on the page
    // with the edit (and asks again next time); "تجاهل التعديلات" leaves.
    void leavingAnEditedPageAsks_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<Answer>("answer");
        const QList<std::pair<const char *, Way>> ways = {
            {"escape", Way::escape}, {"alt+left", Way::altLeft}, {"mouse back", Way::mouseBack}};
        const QList<std::pair<const char *, Answer>> answers = {
            {"cancel", Answer::cancelButton}, {"escape", Answer::escape}, {"discard", Answer::discard}};
        for (const auto &[wayName, way] : ways) {
            for (const auto &[answerName, answer] : answers)
                QTest::addRow("%s, answered %s", wayName, answerName) << way << answer;
        }
    }
    void leavingAnEditedPageAsks()
    {
        QFETCH(Way, way);
        QFETCH(Answer, answer);
        Window window;
        QPointer<QWidget> page = formPage();
        window.navigator->push(page);
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("field"));
        field->setText(QStringLiteral("1813"));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("9"));
        QVERIFY(window.navigator->fieldsEdited(page));

        goBack(way);
        QPointer<ModalSheet> question;
        QTRY_VERIFY((question = discardQuestion(&window.root)));
        QCOMPARE(window.navigator->top(), page.data());
        // Nothing else goes back while it is asked.
        QVERIFY(!window.navigator->goBack());
        if (answer == Answer::discard) {
            clickAnswer(question, QStringLiteral("تجاهل التعديلات"));
            QTRY_COMPARE(window.navigator->top(), window.home);
            QTRY_VERIFY(!page);
            return;
        }
        if (answer == Answer::escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            clickAnswer(question, QStringLiteral("إلغاء"));
        QTRY_VERIFY(!question);
        QCOMPARE(window.navigator->top(), page.data());
        QCOMPARE(field->text(), QStringLiteral("18139"));
        QVERIFY(window.navigator->fieldsEdited(page));

        // Asked again the next time, and left this time.
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        goBack(way);
        QTRY_VERIFY((question = discardQuestion(&window.root)));
        clickAnswer(question, QStringLiteral("تجاهل التعديلات"));
        QTRY_VERIFY(!page);
    }

    // No question: a field typed back to what it was, one the program filled,
    // a control whose input takes effect at once, or a page whose save marked
    // it clean.
    void leavingWithoutEditsDoesNotAsk_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("asks");
        QTest::newRow("typed") << QStringLiteral("typed") << true;
        QTest::newRow("check box") << QStringLiteral("check box") << true;
        QTest::newRow("typed back") << QStringLiteral("typed back") << false;
        QTest::newRow("filled by the program") << QStringLiteral("program") << false;
        QTest::newRow("takes effect at once") << QStringLiteral("at once") << false;
        QTest::newRow("saved") << QStringLiteral("saved") << false;
        QTest::newRow("part saved") << QStringLiteral("part saved") << true;
    }
    void leavingWithoutEditsDoesNotAsk()
    {
        QFETCH(QString, edit);
        QFETCH(bool, asks);
        Window window;
        QPointer<QWidget> page = formPage();
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("field"));
        auto *search = new QLineEdit(page);
        FieldEdits::setTakesEffectAtOnce(search);
        auto *check = new QCheckBox(QStringLiteral("مفعّل"), page);
        page->layout()->addWidget(search);
        page->layout()->addWidget(check);
        window.navigator->push(page);
        QTRY_VERIFY(field->isVisible());
        if (edit == QLatin1String("typed")) {
            QTest::keyClicks(field, QStringLiteral("x"));
        } else if (edit == QLatin1String("check box")) {
            QTest::keyClick(check, Qt::Key_Space);
        } else if (edit == QLatin1String("typed back")) {
            QTest::keyClicks(field, QStringLiteral("x"));
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (edit == QLatin1String("program")) {
            field->setText(QStringLiteral("18139"));
            check->setChecked(true);
        } else if (edit == QLatin1String("at once")) {
            QTest::keyClicks(search, QStringLiteral("x"));
        } else if (edit == QLatin1String("saved")) {
            QTest::keyClicks(field, QStringLiteral("x"));
            QTest::keyClick(check, Qt::Key_Space);
            PageNavigator::markClean(field->parentWidget());
        } else if (edit == QLatin1String("part saved")) {
            // Only the field was kept; the box is still an edit.
            QTest::keyClicks(field, QStringLiteral("x"));
            QTest::keyClick(check, Qt::Key_Space);
            PageNavigator::markClean(field);
        }
        QCOMPARE(window.navigator->fieldsEdited(page), asks);
        // Without edits it goes at once; with them it asks and stays meanwhile.
        QCOMPARE(window.navigator->goBack(), !asks);
        if (!asks) {
            QTRY_VERIFY(!page);
            QCOMPARE(ModalSheet::openOver(&window.root), nullptr);
            return;
        }
        QPointer<ModalSheet> question;
        QTRY_VERIFY((question = discardQuestion(&window.root)));
        QVERIFY(page);
        clickAnswer(question, QStringLiteral("تجاهل التعديلات"));
        QTRY_VERIFY(!page);
    }
};

QTEST_MAIN(TestPageNavigator)
#include "tst_page_navigator.moc"
