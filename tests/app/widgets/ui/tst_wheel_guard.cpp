// The mouse wheel over a value control never changes its value, focused and
// just chosen or not: the page under it scrolls. The turns come in through
// the window system, as a mouse's do.
#include "main/ui/corvane_app.h"
#include "support/wheel_turn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

// The window system's entry for a wheel turn. Qt exports it without a public
// header; through it a turn takes the real road (a spontaneous event, focus by
// the widgets' policies, handed from a child up to its parents), which an
// event sent straight to a widget does not.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
};

using namespace corvane;

namespace {

// A tall page in a scroll area with one control of each kind near its top.
struct ScrollingPage
{
    QScrollArea area;
    QComboBox *combo = nullptr;
    QSpinBox *spin = nullptr;
    QSlider *slider = nullptr;
    QDateEdit *date = nullptr;
    QCalendarWidget *calendar = nullptr;

    ScrollingPage()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        combo = new QComboBox(page);
        combo->addItems({QStringLiteral("1-Day"), QStringLiteral("3-Hours"), QStringLiteral("VIP-Unlimited")});
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(50);
        slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 100);
        slider->setValue(50);
        date = new QDateEdit(QDate(2026, 12, 16), page);
        calendar = new QCalendarWidget(page);
        calendar->setSelectedDate(QDate(2026, 12, 16));
        column->addWidget(combo);
        column->addWidget(spin);
        column->addWidget(slider);
        column->addWidget(date);
        column->addWidget(calendar);
        column->addSpacing(2000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(400, 600);
    }

    QWidget *control(const QString &kind) const
    {
        if (kind == QLatin1String("combo"))
            return combo;
        if (kind == QLatin1String("spin"))
            return spin;
        if (kind == QLatin1String("date"))
            return date;
        if (kind == QLatin1String("calendar"))
            return calendar;
        return slider;
    }
    QString value(const QString &kind) const
    {
        if (kind == QLatin1String("combo"))
            return QString::number(combo->currentIndex());
        if (kind == QLatin1String("spin"))
            return QString::number(spin->value());
        if (kind == QLatin1String("date"))
            return date->date().toString(Qt::ISODate);
        if (kind == QLatin1String("calendar"))
            return calendar->selectedDate().toString(Qt::ISODate) +
                   QStringLiteral(" shown %1-%2").arg(calendar->yearShown()).arg(calendar->monthShown());
        return QString::number(slider->value());
    }

    // Chooses a new value the way the operator does, leaving the control with
    // the focus: a drop-down's entry picked from its open list with the mouse,
    // a day clicked in the calendar, a click and a key on the others.
    void choose(const QString &kind)
    {
        if (kind == QLatin1String("combo")) {
            QVERIFY(test::chooseWithTheMouse(combo, 2));
            return;
        }
        if (kind == QLatin1String("calendar")) {
            auto *grid = calendar->findChild<QAbstractItemView *>();
            QVERIFY(grid);
            const QString before = value(kind);
            // Another day of the month, clicked.
            for (int row = 2; row < 6 && value(kind) == before; ++row) {
                const QRect cell = grid->visualRect(grid->model()->index(row, 2));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            }
            QVERIFY(value(kind) != before);
            return;
        }
        QWidget *target = control(kind);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, target->height() / 2));
        target->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(target, Qt::Key_Up);
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }

    // One notch down over the middle of `target`.
    void turnOver(QWidget *target)
    {
        const QPoint centre = target->rect().center();
        const QPointF local = target->mapTo(&area, centre);
        const QPointF global = target->mapToGlobal(centre);
        QWindowSystemInterface::handleWheelEvent(area.windowHandle(), local, global, QPoint(), QPoint(0, -120),
                                                 Qt::NoModifier, Qt::NoScrollPhase, Qt::MouseEventNotSynthesized);
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestWheelGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void turnOverControl_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        for (const char *kind : {"combo", "spin", "slider", "date", "calendar"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 unfocused").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 focused, just chosen").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << true;
        }
    }
    void turnOverControl()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        ScrollingPage page;
        page.area.show();
        page.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        QWidget *control = page.control(kind);
        if (focused) {
            page.choose(kind);
            QTRY_VERIFY(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
        } else {
            page.area.setFocus();
        }
        const QString before = page.value(kind);

        page.turnOver(control);

        QCOMPARE(page.value(kind), before);
        QVERIFY2(page.scrolled() > 0, "the page scrolls under the control");
        if (!focused)
            QVERIFY2(!control->hasFocus(), "a wheel turn does not focus the control");
    }

    // An open list still scrolls by the wheel (and a turn over it changes nothing chosen).
    void turnOverOpenList()
    {
        ScrollingPage page;
        for (int i = 0; i < 40; ++i)
            page.combo->addItem(QStringLiteral("Profile-%1").arg(i));
        page.area.show();
        page.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.area));
        page.combo->showPopup();
        QAbstractItemView *list = page.combo->view();
        QTRY_VERIFY(list->isVisible());
        const int shownBefore = list->verticalScrollBar()->value();
        const QPoint centre = list->viewport()->rect().center();
        QWindowSystemInterface::handleWheelEvent(list->window()->windowHandle(),
                                                 list->viewport()->mapTo(list->window(), centre),
                                                 list->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                                                 Qt::NoModifier, Qt::NoScrollPhase, Qt::MouseEventNotSynthesized);
        QCoreApplication::processEvents();
        QVERIFY2(list->verticalScrollBar()->value() > shownBefore, "the open list scrolls");
        page.combo->hidePopup();
    }

    // The page's own scroll bar still scrolls by the wheel.
    void turnOverScrollBar()
    {
        ScrollingPage page;
        page.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.area));
        page.turnOver(page.area.verticalScrollBar());
        QVERIFY(page.scrolled() > 0);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
