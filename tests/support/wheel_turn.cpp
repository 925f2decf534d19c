#include "support/wheel_turn.h"

#include "widgets/ui/wheel_guard.h"

#include <QComboBox>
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
    const int before = combo->currentIndex();
    QPointer<QComboBox> alive(combo);
    for (int turn = 0; turn < 3 && alive; ++turn)
        turnWheelOver(combo);
    if (!alive)
        return QStringLiteral("the wheel changed the choice (the drop-down was rebuilt)");
    if (combo->currentIndex() != before)
        return QStringLiteral("the wheel changed the choice from %1 to %2")
            .arg(combo->itemText(before), combo->currentText());
    return {};
}

} // namespace corvane::test
