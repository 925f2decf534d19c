#pragma once

#include <QPlainTextEdit>

namespace corvane {

// The multi-line text box of the screens. Every line stands at the start of
// the box (the right in an Arabic layout), whatever its first letter: a
// message template that opens with "{user}" or a note that opens with a
// number does not jump to the other side. Each line still reads in its own
// direction.
class TextArea : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TextArea(QWidget *parent = nullptr);
    explicit TextArea(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void alignToStart();
};

} // namespace corvane
