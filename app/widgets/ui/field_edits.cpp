/*
 * Tells whether the operator changed a form by comparing values rather than tracking signals.
 * note() is fed input events, finds the field each one aims at and stores what that field read at
 * its first touch; edited() later reads the same fields again and looks for a difference. Both go
 * through valueOf(), which also decides what counts as a field. clear() drops stored readings, so
 * the next input on a field takes a new starting value.
 */
#include "widgets/ui/field_edits.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>

#include <algorithm>

namespace corvane {

namespace {

const char *const takesEffectAtOnce = "corvaneTakesEffectAtOnce";

// The field a key or click on `widget` works on: the outermost field it is
// part of, below `form`; none inside a control that takes effect at once.
QWidget *fieldOf(QWidget *widget, const QWidget *form)
{
    // The walk goes on after a match and overwrites it, so the line edit inside a spin box ends up
    // as the spin box. A marked ancestor anywhere below the form discards even a field already
    // found.
    QWidget *field = nullptr;
    for (QWidget *up = widget; up && up != form; up = up->parentWidget()) {
        if (up->property(takesEffectAtOnce).toBool())
            return nullptr;
        if (FieldEdits::valueOf(up).isValid())
            field = up;
    }
    return field;
}

} // namespace

QVariant FieldEdits::valueOf(const QWidget *widget)
{
    if (const auto *box = qobject_cast<const QComboBox *>(widget))
        return box->currentText();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return spin->text();
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return plain->toPlainText();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return rich->toPlainText();
    if (const auto *calendar = qobject_cast<const QCalendarWidget *>(widget))
        return calendar->selectedDate();
    if (const auto *slider = qobject_cast<const QSlider *>(widget))
        return slider->value();
    // A plain push button holds no value, so it falls through to the invalid result and is never
    // noted.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->isCheckable())
        return button->isChecked();
    return {};
}

bool FieldEdits::isOperatorInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::Drop: return true;
    default: return false;
    }
}

void FieldEdits::setTakesEffectAtOnce(QWidget *widget, bool atOnce)
{
    if (widget)
        widget->setProperty(takesEffectAtOnce, atOnce);
}

void FieldEdits::note(QObject *watched, const QEvent *event, const QWidget *form)
{
    // The form's own mark is tested here because fieldOf() stops before reaching the form.
    if (!form || !isOperatorInput(event) || !watched->isWidgetType() || form->property(takesEffectAtOnce).toBool())
        return;
    auto *widget = static_cast<QWidget *>(watched);
    QWidget *field = form->isAncestorOf(widget) ? fieldOf(widget, form) : nullptr;
    // Only the first touch is stored. Noting a field again would replace its starting value with a
    // half-typed one and hide the edit. The event must get here before the field handles it.
    const auto seen = [field](const auto &touched) { return touched.first == field; };
    if (field && std::none_of(m_touched.cbegin(), m_touched.cend(), seen))
        m_touched.append({field, valueOf(field)});
}

void FieldEdits::clear(const QWidget *within)
{
    if (!within) {
        m_touched.clear();
        return;
    }
    m_touched.removeIf([within](const auto &touched) {
        const QWidget *field = touched.first;
        // Entries whose widget has been destroyed are dropped along the way, whatever part is
        // being cleared.
        return !field || field == within || within->isAncestorOf(field);
    });
}

bool FieldEdits::edited(const QWidget *form) const
{
    for (const auto &[field, value] : m_touched) {
        // isVisibleTo() asks about visibility relative to the form, so hiding the whole form does
        // not lose its edits.
        if (field && field->isVisibleTo(form) && valueOf(field) != value)
            return true;
    }
    return false;
}

} // namespace corvane
