#include "widgets/ui/app_list_row.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/material_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

QHBoxLayout *rowWith(QWidget *owner, QWidget *leading, QWidget *title, QWidget *subtitle, QWidget *trailing,
                     const QMargins &padding)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(padding);
    row->setSpacing(12);
    const Qt::Alignment align = subtitle ? Qt::AlignTop : Qt::AlignVCenter;
    if (leading)
        row->addWidget(leading, 0, align);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    if (subtitle)
        texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setSizePolicy(QSizePolicy::Maximum, trailing->sizePolicy().verticalPolicy());
        row->addWidget(trailing, 0, align);
    }
    return row;
}

} // namespace

AppListRow::AppListRow(QWidget *leading, QWidget *title, QWidget *subtitle, QWidget *trailing,
                       std::optional<QMargins> padding, bool roomy, QWidget *parent)
    : QWidget(parent)
{
    rowWith(this, leading, title, subtitle, trailing,
            padding.value_or(QMargins(16, roomy ? 14 : 11, 16, roomy ? 14 : 11)));
}

AppToggleRow::AppToggleRow(Control control, bool value, std::function<void(bool)> onChanged, QWidget *title,
                           QWidget *subtitle, const QString &leadingIcon, QMargins padding, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_onChanged(std::move(onChanged))
{
    if (control == Control::Switch)
        m_control = new AppSwitch(this);
    else
        m_control = new QCheckBox(this);
    m_control->setChecked(value);
    m_control->setEnabled(bool(m_onChanged));
    // The control shows the given value only; a click asks for the opposite.
    connect(m_control, &QAbstractButton::clicked, this, [this] {
        m_control->setChecked(m_value);
        toggle();
    });
    QLabel *icon = nullptr;
    if (!leadingIcon.isEmpty()) {
        icon = new QLabel(this);
        icon->setPixmap(materialIcon(leadingIcon, AppTheme::current().secondaryText, 22).pixmap(22, 22));
    }
    // A check box stands before its label, as check boxes do; a switch at the
    // row's end. On a wide sheet a box at the far end sits hundreds of
    // pixels from the words it answers.
    if (control == Control::Checkbox && !icon)
        rowWith(this, m_control, title, subtitle, nullptr, padding);
    else
        rowWith(this, icon, title, subtitle, m_control, padding);
    if (m_onChanged)
        setCursor(Qt::PointingHandCursor);
    // One accessible node: the row speaks for its control.
    m_control->setAccessibleName(title->property("text").toString());
}

void AppToggleRow::setValue(bool value)
{
    m_value = value;
    m_control->setChecked(value);
}

void AppToggleRow::toggle()
{
    if (m_onChanged)
        m_onChanged(!m_value);
}

void AppToggleRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane
