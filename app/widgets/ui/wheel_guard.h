#pragma once

#include <QObject>

namespace corvane {

// Keeps the mouse wheel from changing a value it merely passes over: a combo
// box, spin box or slider takes the wheel only while it has the keyboard
// focus; otherwise the turn scrolls the page it sits in. Installed once on the
// application, it covers every screen.
//
// The controls lose Qt's "wheel focus" policy (a turn would focus them and
// then change their value); a click or Tab still focuses them.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs the guard on the running application; a second call does nothing.
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace corvane
