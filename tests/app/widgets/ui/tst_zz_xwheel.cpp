// Scratch (not committed): the wheel rule driven by xdotool in a real X server.
#include "widgets/ui/wheel_guard.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QAbstractItemView>

using namespace corvane;

namespace {
// Runs real controls through mouse input sent by the xdotool program, so clicks and wheel turns
// arrive from the X server instead of being made inside the test. The helpers map a widget's local
// point to the screen, move the pointer there and press a button. The one test walks down a
// scrolling page: it clicks a control, records its value and the scroll position, turns the wheel
// over it, then checks that the value stayed while the page moved. The scroll position carries
// over between steps, so their order matters.
void xdo(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished();
    // waitForFinished() blocks without running the widgets' event loop, so this wait is what lets
    // them receive the input before the next command or check.
    QTest::qWait(150);
}
void clickAt(QWidget *w, QPoint local)
{
    const QPoint g = w->mapToGlobal(local);
    xdo({"mousemove", QString::number(g.x()), QString::number(g.y())});
    xdo({"click", "1"});
}
void wheelDown(QWidget *w, QPoint local)
{
    const QPoint g = w->mapToGlobal(local);
    xdo({"mousemove", QString::number(g.x()), QString::number(g.y())});
    // X reports a wheel notch as a button press, 5 being one notch down, so this turns three
    // notches.
    for (int i = 0; i < 3; ++i)
        xdo({"click", "5"});
}
} // namespace

class ZzXWheel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realWheel()
    {
        // initialiseApplication() is not called here, so the rule under test is installed by hand.
        WheelGuard::install();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto *outer = new QVBoxLayout(&window);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        outer->addWidget(scroll);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *combo = new QComboBox;
        combo->addItems({"بدون تسجيل محاسبي", "نقطة 1", "نقطة 2", "نقطة 3"});
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        auto *date = new QDateEdit(QDate(2026, 12, 16));
        auto *calendar = new QCalendarWidget;
        calendar->setSelectedDate(QDate(2026, 12, 16));
        for (QWidget *w : {static_cast<QWidget *>(combo), static_cast<QWidget *>(spin), static_cast<QWidget *>(date),
                           static_cast<QWidget *>(calendar)}) {
            column->addWidget(w);
            // Four gaps of 300 make the page at least 1200 high in a window of 700, so the scroll
            // bar has room to move.
            column->addSpacing(300);
        }
        scroll->setWidget(page);
        window.resize(480, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
        QScrollBar *bar = scroll->verticalScrollBar();

        // Combo: open with a click, pick the second entry with a click, then wheel.
        clickAt(combo, combo->rect().center());
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::qWait(500);
        // Rows count from zero: row 2 differs from the initial index 0, so the check below proves
        // that the click chose it.
        const QModelIndex entry = combo->view()->model()->index(2, 0);
        clickAt(combo->view()->viewport(), combo->view()->visualRect(entry).center());
        QTRY_VERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentIndex(), 2);
        qInfo() << "after list: app focus" << QApplication::focusWidget() << "active" << QApplication::activeWindow()
                << "window focus" << window.focusWidget();
        int before = bar->value();
        wheelDown(combo, combo->rect().center());
        qInfo() << "combo" << combo->currentIndex() << "scroll" << before << "->" << bar->value();
        QCOMPARE(combo->currentIndex(), 2);
        QVERIFY(bar->value() > before);

        for (QWidget *w : {static_cast<QWidget *>(spin), static_cast<QWidget *>(date)}) {
            // The control must be inside the viewport, or its screen point would lie over
            // something else. This scrolling happens before the position is recorded, so it is not
            // taken for the wheel's.
            scroll->ensureWidgetVisible(w, 0, 100);
            QTest::qWait(200);
            clickAt(w, QPoint(w->width() / 2, w->height() / 2));
            QTRY_VERIFY(w->hasFocus());
            const QString value = spin == w ? spin->text() : date->text();
            before = bar->value();
            wheelDown(w, QPoint(w->width() / 2, w->height() / 2));
            const QString now = spin == w ? spin->text() : date->text();
            qInfo() << w->metaObject()->className() << value << "->" << now << "scroll" << before << "->"
                    << bar->value();
            QCOMPARE(now, value);
            QVERIFY(bar->value() > before);
        }
        bar->setValue(bar->value() - 200);
        scroll->ensureWidgetVisible(calendar, 0, 50);
        QTest::qWait(200);
        // Click a day in the calendar's table, then wheel over it.
        auto *table = calendar->findChild<QAbstractItemView *>();
        QVERIFY(table);
        clickAt(table->viewport(), table->viewport()->rect().center());
        QTest::qWait(200);
        // Read after the click, so whichever day lies under the middle of the table becomes the
        // baseline. The month is kept too, since a calendar can turn its page while the selected
        // date stays.
        const QDate picked = calendar->selectedDate();
        const int month = calendar->monthShown();
        before = bar->value();
        wheelDown(table->viewport(), table->viewport()->rect().center());
        qInfo() << "calendar" << picked << calendar->selectedDate() << "month" << month << calendar->monthShown()
                << "scroll" << before << "->" << bar->value();
        QCOMPARE(calendar->selectedDate(), picked);
        QCOMPARE(calendar->monthShown(), month);
        // The calendar is last on the page, so the bar may already be at its end: with a maximum
        // of 900, both 880 to 900 and 900 to 900 pass.
        QVERIFY(bar->value() > before || bar->value() == bar->maximum());
    }
};

QTEST_MAIN(ZzXWheel)
#include "tst_zz_xwheel.moc"
