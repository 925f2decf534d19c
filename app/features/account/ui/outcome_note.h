#pragma once

#include <QLabel>

namespace corvane {

// The outcome of an account screen's last action: a rounded, tinted box under
// the controls, hidden while there is nothing to say.
class OutcomeNote : public QLabel
{
    Q_OBJECT
public:
    explicit OutcomeNote(QWidget *parent = nullptr);

    // An empty text hides the note.
    void setMessage(const QString &text);
    // Empty while hidden.
    QString message() const;
};

} // namespace corvane
