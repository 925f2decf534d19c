#pragma once

class QWidget;

namespace corvane {

// Enables or disables `control` without handing its keyboard focus on. Qt
// gives the focus of a control being disabled to the next one in the tab
// chain: a field then has its text selected, ready to be typed over, and the
// page scrolls to it. Here the focus waits on the control's parent while the
// control is disabled and comes back to it once it is enabled again, unless
// the operator has put it somewhere else meanwhile.
void setEnabledKeepingFocus(QWidget *control, bool enabled);

} // namespace corvane
