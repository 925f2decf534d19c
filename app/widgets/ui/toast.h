#pragma once

#include "core/presentation/app_status_tone.h"
#include "core/workflow_outcome.h"

#include <QWidget>

namespace corvane {

// A short floating notice at the bottom of the window that goes away by
// itself and never blocks the screen under it.
class Toast : public QWidget
{
    Q_OBJECT
public:
    // Shows `message` over the window of `anchor`; nothing when there is no anchor.
    // The tone colours the notice: a failure passes AppStatusTone::danger so it
    // never reads as a success.
    static Toast *show(QWidget *anchor, const QString &message, AppStatusTone tone, int durationMs = 4000);
    static Toast *show(QWidget *anchor, const QString &message, int durationMs = 4000)
    {
        return show(anchor, message, AppStatusTone::neutral, durationMs);
    }
    // A failure notice: the danger tone, shown a little longer.
    static Toast *error(QWidget *anchor, const QString &message)
    {
        return show(anchor, message, AppStatusTone::danger, 6000);
    }
    // A workflow's outcome: a failure in the danger tone, a refusal or a
    // partial result in the warning tone, a success plainly; nothing for a
    // cancelled workflow or one with nothing to tell.
    static Toast *outcome(QWidget *anchor, const WorkflowOutcome &outcome);
    const QString &message() const { return m_message; }
    AppStatusTone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *window, QString message, AppStatusTone tone);
    void place();
    QString m_message;
    AppStatusTone m_tone;
};

} // namespace corvane
