#pragma once

#include <QObject>

namespace corvane {

// Keeps the mouse wheel from changing a value: a closed drop-down, a spin box
// (dates and times too), a slider or a month calendar never takes a turn,
// focused or not, just chosen or not. The turn scrolls the page or sheet the
// control sits in (when it can still move that way); values change by click,
// keys or an open list. Installed once on the application, it covers every
// screen.
//
// The controls lose Qt's "wheel focus" policy (a turn would focus them); a
// click or Tab still focuses them. An open list or calendar pop-up is a
// window of its own and scrolls as usual.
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
