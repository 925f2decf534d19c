/*
 * Builds a form row from a label, one input, a helper line and an error line, and keeps the error
 * in step with typing and checking. The constructor makes either a QLineEdit or a TextArea, so
 * exactly one of m_edit and m_textEdit is set and the other methods branch on it. validate()
 * passes the text through the optional validator and the built-in number or length test, then
 * hands the result to setError(), which shows the line and marks the input. Hints go through
 * applyHint(), which must run again whenever the input's direction changes.
 */
#include "widgets/ui/form_field.h"

#include "core/data/sync_bounds.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/text_area.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QColor errorColor = QColor::fromRgba(0xFFEF4444);

QString defaultShowTip()
{
    return QStringLiteral("إظهار كلمة المرور");
}

QString defaultHideTip()
{
    return QStringLiteral("إخفاء كلمة المرور");
}

} // namespace

// Password and number fields take the one-line branch, so the blocks for them at the end use
// m_edit without a null check. setLeftToRight() in those blocks needs the input to exist already;
// it lays out a hint that is still empty, and the closing setHint() puts in the real one.
FormField::FormField(const QString &label, const QString &hint, Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_label(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this))
    , m_helper(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Faint, this))
    , m_error(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this))
{
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setWeight(QFont::DemiBold);
    m_label->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_label);
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    if (kind == Kind::multiLine) {
        m_textEdit = new TextArea(this);
        m_textEdit->setAccessibleName(label);
        // Tab moves on to the next control, as in the one-line fields, instead of typing a tab
        // character.
        m_textEdit->setTabChangesFocus(true);
        m_textEdit->setMinimumHeight(96);
        // textChanged also reports a change made by setText(), while QLineEdit::textEdited below
        // comes only from the user's own edits. So setText() on a multi-line field emits
        // textEdited() too and drops a showing error; on a one-line field it does neither.
        connect(m_textEdit, &QPlainTextEdit::textChanged, this, &FormField::textEdited);
        row->addWidget(m_textEdit, 1);
    } else {
        m_edit = new QLineEdit(this);
        m_edit->setAccessibleName(label);
        m_edit->setMinimumHeight(46);
        connect(m_edit, &QLineEdit::textEdited, this, &FormField::textEdited);
        row->addWidget(m_edit, 1);
    }
    column->addLayout(row);
    m_helper->setObjectName(QStringLiteral("fieldHelper"));
    m_helper->setWordWrap(true);
    m_helper->hide();
    column->addWidget(m_helper);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setFixedColor(errorColor);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    // A message about the text before the operator changed it is stale: it
    // goes with the first change, and the next check says anew.
    connect(this, &FormField::textEdited, this, [this] {
        // This slot is connected before a screen can add its own to textEdited(), so it runs
        // first: an error set by the screen's slot stays.
        if (!m_error->text().isEmpty())
            setError(QString());
    });

    if (kind == Kind::password) {
        m_showTip = defaultShowTip();
        m_hideTip = defaultHideTip();
        m_edit->setEchoMode(QLineEdit::Password);
        setLeftToRight(true);
        m_reveal = new QToolButton(this);
        m_reveal->setObjectName(QStringLiteral("revealButton"));
        m_reveal->setAutoRaise(true);
        m_reveal->setCursor(Qt::PointingHandCursor);
        // Trailing: after the input in the reading direction.
        row->addWidget(m_reveal);
        connect(m_reveal, &QToolButton::clicked, this, [this] {
            // obscured() is read before the mode changes, which makes this a toggle;
            // updateReveal() must follow, as it reads the new mode.
            m_edit->setEchoMode(obscured() ? QLineEdit::Normal : QLineEdit::Password);
            updateReveal();
        });
        // updateReveal() draws the icon in a colour taken from the current theme, so it has to run
        // again for a new theme.
        followTheme(m_reveal, [this] { updateReveal(); });
    } else if (kind == Kind::number) {
        setLeftToRight(true);
        setNumberRange(m_minimum, m_maximum, 0);
    }
    setHint(hint);
}

QWidget *FormField::input() const
{
    return m_edit ? static_cast<QWidget *>(m_edit) : m_textEdit;
}

QString FormField::label() const
{
    return m_label->text();
}

void FormField::setLabel(const QString &label)
{
    m_label->setText(label);
    input()->setAccessibleName(label);
}

void FormField::setHint(const QString &hint)
{
    m_hint = hint;
    applyHint();
}

QString FormField::hint() const
{
    return m_hint;
}

void FormField::applyHint()
{
    // A one-line input lays its hint out in the direction of the hint's first
    // letter: "Starlink أو ..." would start at the left of an Arabic field and
    // read backwards, so an Arabic field's hint is made a right-to-left line.
    // A left-to-right field keeps that rule: "مثال: 10M" reads right only as
    // a right-to-left line.
    if (m_edit)
        m_edit->setPlaceholderText(m_edit->layoutDirection() == Qt::RightToLeft ? inDirection(m_hint, Qt::RightToLeft)
                                                                                : m_hint);
    else
        m_textEdit->setPlaceholderText(m_hint);
}

void FormField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        applyHint();
}

void FormField::setHelper(const QString &helper)
{
    m_helper->setText(helper);
    m_helper->setVisible(!helper.isEmpty());
}

QString FormField::helper() const
{
    // isHidden() tells only whether the line itself was hidden. isVisible() would also be false
    // while the form is not on screen yet, and the helper would read as empty.
    return m_helper->isHidden() ? QString() : m_helper->text();
}

QString FormField::text() const
{
    return m_edit ? m_edit->text() : m_textEdit->toPlainText();
}

void FormField::setText(const QString &text)
{
    if (m_edit)
        m_edit->setText(text);
    else
        m_textEdit->setPlainText(text);
}

void FormField::clear()
{
    setText(QString());
    // Needed for one-line inputs, where setText() does not emit textEdited() and so leaves the
    // error standing.
    setError(QString());
}

void FormField::setReadOnly(bool readOnly)
{
    if (m_edit)
        m_edit->setReadOnly(readOnly);
    else
        m_textEdit->setReadOnly(readOnly);
}

void FormField::setLeftToRight(bool leftToRight)
{
    // The input only: the label and the error keep the form's direction.
    if (leftToRight)
        input()->setLayoutDirection(Qt::LeftToRight);
    else
        input()->unsetLayoutDirection();
    // A direction set on the input sends no LayoutDirectionChange to the field itself, so
    // changeEvent() does not cover this case.
    applyHint();
}

void FormField::setRevealTips(const QString &showTip, const QString &hideTip)
{
    m_showTip = showTip;
    m_hideTip = hideTip;
    if (m_reveal)
        updateReveal();
}

void FormField::obscure()
{
    // Only password fields have the button; without this check any one-line field would turn its
    // text into dots.
    if (!m_reveal)
        return;
    m_edit->setEchoMode(QLineEdit::Password);
    updateReveal();
}

bool FormField::obscured() const
{
    return m_edit && m_edit->echoMode() == QLineEdit::Password;
}

void FormField::updateReveal()
{
    const bool hidden = obscured();
    m_reveal->setToolTip(hidden ? m_showTip : m_hideTip);
    m_reveal->setAccessibleName(hidden ? m_showTip : m_hideTip);
    m_reveal->setIcon(materialIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                   AppTheme::current().secondaryText, 20));
}

void FormField::setNumberRange(double minimum, double maximum, int decimals)
{
    if (!m_edit)
        return;
    // Bounds given in the wrong order are swapped, and negative decimals count as none.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    m_decimals = std::max(0, decimals);
    const QString sign = m_minimum < 0 ? QStringLiteral("-?") : QString();
    // A minimum below zero with two decimals gives "^-?[0-9]*([.][0-9]{0,2})?$". The pattern
    // limits only which characters can be typed: "-", "." and an empty text still match, and a
    // value out of range does too, so validate() has to catch those it refuses.
    const QString fraction = m_decimals > 0 ? QStringLiteral("([.][0-9]{0,%1})?").arg(m_decimals) : QString();
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1[0-9]*%2$").arg(sign, fraction)), m_edit));
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

std::optional<double> FormField::numberValue() const
{
    bool ok = false;
    // The C locale reads "." as the decimal point whatever the system's language, matching the
    // pattern set by setNumberRange().
    const double value = QLocale::c().toDouble(text().trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool FormField::validate()
{
    // The validator sees the text untrimmed and has the first word; the built-in tests run only
    // when it has no message. An empty number passes them, so a required number needs a validator
    // that refuses empty text.
    std::optional<QString> message = m_validator ? m_validator(text()) : std::nullopt;
    if (!message && m_kind == Kind::number && !text().trimmed().isEmpty()) {
        const std::optional<double> value = numberValue();
        const QLocale c = QLocale::c();
        if (!value)
            message = QStringLiteral("أدخل رقمًا صحيحًا.");
        else if (*value < m_minimum || *value > m_maximum)
            message = QStringLiteral("أدخل رقمًا من %1 إلى %2.")
                          .arg(c.toString(m_minimum, 'f', m_decimals), c.toString(m_maximum, 'f', m_decimals));
    }
    // A multi-line text (a note) is saved into a synced record: it holds no
    // more than the other computers take of a field.
    if (!message && m_kind == Kind::multiLine && !sync_bounds::fitsField(text().trimmed()))
        message = sync_bounds::fieldTooLongText();
    // No message becomes an empty string, which clears the error of an earlier check.
    setError(message.value_or(QString()));
    return !message;
}

void FormField::setError(const QString &error)
{
    // Nothing to do only when both the text and the visibility already match.
    if (m_error->text() == error && m_error->isHidden() == error.isEmpty())
        return;
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    markInput(!error.isEmpty());
}

QString FormField::error() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void FormField::markInput(bool error)
{
    QWidget *target = input();
    if (target->property("error").toBool() == error)
        return;
    // A style sheet rule that selects on a property is not evaluated again when the property
    // changes; unpolishing and polishing the input makes the style look at it anew. The check
    // above spares that work when the mark stays the same.
    target->setProperty("error", error);
    target->style()->unpolish(target);
    target->style()->polish(target);
}

bool validateAll(std::initializer_list<FormField *> fields)
{
    bool valid = true;
    // validate() stands before the && so that it runs for every field; the other way round, the
    // fields after the first invalid one would show no message.
    for (FormField *field : fields)
        valid = field->validate() && valid;
    return valid;
}

QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, box));
    // Adding the field to the layout makes it a child of the box, which then deletes it along with
    // itself.
    column->addWidget(field);
    return box;
}

void enableClearButton(QLineEdit *field, const QString &name)
{
    // This call creates the action looked up below, so it comes first. The name is internal to Qt:
    // if it is not found, the button still works but goes without its name.
    field->setClearButtonEnabled(true);
    // The line edit's own clear action, found by the name Qt gives it.
    if (auto *action = field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        action->setText(name);
        action->setToolTip(name);
    }
}

} // namespace corvane
