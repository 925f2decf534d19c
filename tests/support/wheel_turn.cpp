#include "support/wheel_turn.h"

#include "widgets/ui/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <QPointer>
#include <QCoreApplication>
#include <QWindow>

// The window system's entry for a wheel turn. Qt exports it without a public
// header.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
};

namespace corvane::test {

void turnWheelOver(QWidget *target)
{
    QWidget *window = target->window();
    const QPoint centre = target->rect().center();
    const QPointF local = target->mapTo(window, centre);
    const QPointF global = target->mapToGlobal(centre);
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), local, global, QPoint(), QPoint(0, -120),
                                             Qt::NoModifier, Qt::NoScrollPhase, Qt::MouseEventNotSynthesized);
    QCoreApplication::processEvents();
}

namespace {

// The position of every scroll bar of the scroll areas around `widget`.
QList<int> scrolledAround(QWidget *widget)
{
    QList<int> at;
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            at << area->verticalScrollBar()->value() << area->horizontalScrollBar()->value();
    return at;
}

// Whether some scroll area around `widget` can move down.
bool canScrollAround(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            if (area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum())
                return true;
    return false;
}

} // namespace

bool chooseWithTheMouse(QComboBox *combo, int index)
{
    // The operator's click activates its window (the window manager does,
    // or the X plugin where there is none); a click made here does not, and
    // the focus goes back to the drop-down when its list closes only inside
    // the active window. The window is activated first, as the real click does.
    QWidget *window = combo->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
    }
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *list = combo->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }))
        return false;
    const QModelIndex entry = list->model()->index(index, combo->modelColumn());
    list->scrollTo(entry);
    // A list just opened lets a release through only after a double-click's
    // time (the release of the click that opened it must not pick): the
    // entry is clicked until the list takes it.
    const bool taken = QTest::qWaitFor([&] {
        if (list->isVisible())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
        return !list->isVisible();
    });
    return taken && combo->currentIndex() == index;
}

QString wheelChangesChoice(QWidget *widget)
{
    auto *combo = qobject_cast<QComboBox *>(widget);
    if (!combo)
        return QStringLiteral("no drop-down");
    if (combo->count() < 2)
        return QStringLiteral("the drop-down has nothing to change to");
    // The program's own guard, as it runs in the app.
    WheelGuard::install();
    if (combo->hasFocus() || combo->window()->focusWidget() == combo)
        return QStringLiteral("the drop-down holds the focus as the sheet opens");
    int before = combo->currentIndex();
    QPointer<QComboBox> alive(combo);
    for (int turn = 0; turn < 3 && alive; ++turn)
        turnWheelOver(combo);
    if (!alive)
        return QStringLiteral("the wheel changed the choice (the drop-down was rebuilt)");
    if (combo->currentIndex() != before)
        return QStringLiteral("the wheel changed the choice from %1 to %2")
            .arg(combo->itemText(before), combo->currentText());
    // Chosen with the mouse, the drop-down keeps the focus; the next turns,
    // with the pointer over it, still scroll the page and leave the choice.
    for (QWidget *w = combo->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(combo, 0, 0);
            break;
        }
    const int chosen = before == 0 ? 1 : 0;
    if (!chooseWithTheMouse(combo, chosen))
        return QStringLiteral("the entry could not be chosen from the open list");
    if (!alive)
        return QStringLiteral("the choice rebuilt the drop-down");
    const bool scrollable = canScrollAround(combo);
    const QList<int> scrolled = scrolledAround(combo);
    for (int turn = 0; turn < 3 && alive; ++turn)
        turnWheelOver(combo);
    if (!alive)
        return QStringLiteral("the wheel changed the just chosen choice (the drop-down was rebuilt)");
    if (combo->currentIndex() != chosen)
        return QStringLiteral("the wheel changed the just chosen %1 to %2")
            .arg(combo->itemText(chosen), combo->currentText());
    if (scrollable && scrolledAround(combo) == scrolled)
        return QStringLiteral("the page did not scroll under the focused drop-down");
    return {};
}

} // namespace corvane::test
