#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QToolButton;

namespace corvane {

class AppLabel;

// The labelled input of every form: the label above, the input, an optional
// helper line and the error line under it. Follows the layout direction of
// its parent (right to left in Arabic); setLeftToRight() turns only the
// input's text around (e-mail, host names, numbers).
//
// Fields are checked when an action runs: validate() asks the validator (and,
// for a number, the range) and shows or clears the error; setError() shows a
// message the screen worked out itself.
class FormField : public QWidget
{
    Q_OBJECT
public:
    enum class Kind {
        text,
        password,  // obscured, with a show/hide button
        multiLine, // a plain-text box; textEdit() instead of edit()
        number,    // digits with an optional sign and decimals; numberValue()
    };
    // Gives the message when the text is not valid.
    using Validator = std::function<std::optional<QString>(const QString &text)>;

    FormField(const QString &label, const QString &hint = {}, Kind kind = Kind::text, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The one-line input; null for a multi-line field.
    QLineEdit *edit() const { return m_edit; }
    // The multi-line input; null for the other kinds.
    QPlainTextEdit *textEdit() const { return m_textEdit; }
    // Whichever input the field has.
    QWidget *input() const;

    QString label() const;
    void setLabel(const QString &label);
    // The hint inside the empty input, laid out in the input's direction.
    void setHint(const QString &hint);
    QString hint() const;
    // A faint line under the input; empty hides it.
    void setHelper(const QString &helper);
    QString helper() const;

    QString text() const;
    void setText(const QString &text);
    // Empties the input and clears the error.
    void clear();
    void setReadOnly(bool readOnly);
    void setLeftToRight(bool leftToRight = true);

    // Password fields: the show/hide button's two tooltips, hiding the text again, and its state.
    void setRevealTips(const QString &showTip, const QString &hideTip);
    void obscure();
    bool obscured() const;
    QToolButton *revealButton() const { return m_reveal; }

    // Number fields: the accepted range and decimals (0: whole numbers). validate()
    // reports a value outside the range.
    void setNumberRange(double minimum, double maximum, int decimals = 0);
    // The number typed, read in the C locale; nothing while empty or unreadable.
    std::optional<double> numberValue() const;

    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Shows or clears the message; true when valid.
    bool validate();
    // Shows `error` under the field and marks the input; empty clears both.
    void setError(const QString &error);
    // Empty while no error shows.
    QString error() const;

    AppLabel *labelWidget() const { return m_label; }
    AppLabel *errorWidget() const { return m_error; }

Q_SIGNALS:
    void textEdited();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyHint();
    void updateReveal();
    void markInput(bool error);

    Kind m_kind;
    AppLabel *m_label;
    QLineEdit *m_edit = nullptr;
    QPlainTextEdit *m_textEdit = nullptr;
    QToolButton *m_reveal = nullptr;
    AppLabel *m_helper;
    AppLabel *m_error;
    QString m_hint;
    QString m_showTip;
    QString m_hideTip;
    double m_minimum = -1e15;
    double m_maximum = 1e15;
    int m_decimals = 0;
    Validator m_validator;
};

// A control under a small label, for the inputs that are no FormField
// (choices, sliders): the label above, the control below it.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent);

// Checks every field (each shows its own message); true when all are valid.
bool validateAll(std::initializer_list<FormField *> fields);

// Gives the field the clear button that shows while it holds text, named
// `name` (its tooltip and what a screen reader says).
void enableClearButton(QLineEdit *field, const QString &name);

} // namespace corvane
