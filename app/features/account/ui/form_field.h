#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace corvane {

// A labelled text field of the account screens with its validation message
// underneath. Fields are checked only when an action runs (validate()).
class FormField : public QWidget
{
    Q_OBJECT
public:
    // Gives the message when the text is not valid.
    using Validator = std::function<std::optional<QString>(const QString &text)>;

    FormField(const QString &label, const QString &hint, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void setText(const QString &text) { m_edit->setText(text); }
    void clear();
    void setValidator(Validator validator) { m_validator = std::move(validator); }
    void setLeftToRight();
    // A password field with a show/hide button and its two tooltips.
    void setObscured(const QString &showTip, const QString &hideTip);
    void obscure();
    bool obscured() const { return m_edit->echoMode() == QLineEdit::Password; }
    QToolButton *toggle() const { return m_toggle; }

    // Shows or clears the message; true when valid.
    bool validate();
    QString errorText() const;

private:
    void updateToggle();

    QLineEdit *m_edit;
    QLabel *m_error;
    QToolButton *m_toggle = nullptr;
    QString m_showTip;
    QString m_hideTip;
    Validator m_validator;
};

// Checks every field (each shows its own message); true when all are valid.
bool validateAll(std::initializer_list<FormField *> fields);

} // namespace corvane
