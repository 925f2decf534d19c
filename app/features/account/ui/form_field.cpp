/*
 * Implements a labelled line edit with an error line below it and, for secrets, a button that
 * shows or hides the text. Typing does not trigger a check: validate() runs the validator on
 * demand and updates the error line and the edit's "error" property together. clear() resets both.
 */
#include "features/account/ui/form_field.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui/theme_follower.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

FormField::FormField(const QString &label, const QString &hint, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_error(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this);
    title->setWeight(QFont::DemiBold);
    column->addWidget(title);
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(label);
    m_edit->setMinimumHeight(46);
    row->addWidget(m_edit, 1);
    // The row must stay the second item of the column: setObscured() finds it by index 1 to add
    // its button.
    column->addLayout(row);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 9pt;"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
}

void FormField::clear()
{
    m_edit->clear();
    m_error->hide();
    m_edit->setProperty("error", false);
    // Qt does not restyle a widget when a dynamic property changes, so the style is told to look
    // again.
    m_edit->style()->polish(m_edit);
}

void FormField::setLeftToRight()
{
    // With a right-to-left direction Qt would mirror AlignLeft, so the edit's own direction is set
    // too.
    m_edit->setLayoutDirection(Qt::LeftToRight);
    m_edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Call it once per field, as each call adds another button.
void FormField::setObscured(const QString &showTip, const QString &hideTip)
{
    m_showTip = showTip;
    m_hideTip = hideTip;
    m_edit->setEchoMode(QLineEdit::Password);
    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    static_cast<QHBoxLayout *>(static_cast<QVBoxLayout *>(layout())->itemAt(1)->layout())->addWidget(m_toggle);
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        m_edit->setEchoMode(obscured() ? QLineEdit::Normal : QLineEdit::Password);
        updateToggle();
    });
    followTheme(m_toggle, [this] { updateToggle(); });
}

void FormField::obscure()
{
    // A field without a toggle is a plain one and stays readable.
    if (!m_toggle)
        return;
    m_edit->setEchoMode(QLineEdit::Password);
    updateToggle();
}

void FormField::updateToggle()
{
    const bool hidden = obscured();
    m_toggle->setToolTip(hidden ? m_showTip : m_hideTip);
    m_toggle->setIcon(materialIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                   AppTheme::current().secondaryText, 20));
}

bool FormField::validate()
{
    // Without a validator the field is valid. An empty message still counts as an error, since
    // presence is tested and not the text.
    const std::optional<QString> message = m_validator ? m_validator(m_edit->text()) : std::nullopt;
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    m_edit->setProperty("error", message.has_value());
    m_edit->style()->polish(m_edit);
    return !message;
}

QString FormField::errorText() const
{
    // isHidden() reflects only this label's own state, so the text is also found before the page
    // is shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

bool validateAll(std::initializer_list<FormField *> fields)
{
    bool valid = true;
    for (FormField *field : fields)
        valid = field->validate() && valid;
    return valid;
}

} // namespace corvane
