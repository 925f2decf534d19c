// Leaving a pushed page in a real window offscreen: Escape, Alt+Left and the
// mouse's back button go back from the real pages whatever control inside
// holds the focus, even one that would take the key for itself; nothing goes
// back from the home page, under a sheet, or while the page refuses.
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
#include "widgets/ui/page_navigator.h"

#include <QLineEdit>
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

} // namespace

Q_DECLARE_METATYPE(Way)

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
};

QTEST_MAIN(TestPageNavigator)
#include "tst_page_navigator.moc"
