#pragma once

#include "core/lifetime_scope.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>

class QPushButton;

namespace corvane {

class ButtonBusyRing;
class RouterToolWorkflow;

class AppSwitch;
class FormField;
class ProviderContainer;

// One tool of the tools screen in its sheet: the fields of its command and
// the run button. It closes itself when the router took the command; a
// failure keeps it open with what was typed. The close button stays usable
// while the command runs (the router then finishes it unseen).
class RouterToolSheet : public ModalSheet
{
    Q_OBJECT
public:
    enum class Tool { vouchers, backup, report };

    RouterToolSheet(QWidget *anchor, ProviderContainer &container, Tool tool);

    Tool tool() const { return m_tool; }
    bool busy() const { return m_running; }
    FormField *firstField() const { return m_first; }
    FormField *secondField() const { return m_second; }
    AppSwitch *overwriteSwitch() const { return m_overwrite; }
    QPushButton *runButton() const { return m_run; }
    void run();

private:
    QCoro::Task<void> runCommand();

    Tool m_tool;
    RouterToolWorkflow *m_workflow;
    QPointer<QWidget> m_anchor;
    FormField *m_first = nullptr;
    FormField *m_second = nullptr;
    AppSwitch *m_overwrite = nullptr;
    QPushButton *m_run;
    ButtonBusyRing *m_runRing;
    QString m_runLabel;
    bool m_running = false;
    // Ends the command's flow when the sheet goes: nothing after it runs.
    LifetimeScope m_scope;
};

} // namespace corvane
