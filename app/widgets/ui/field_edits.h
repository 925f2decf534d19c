#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <utility>

class QEvent;

namespace corvane {

// The fields of a form (a sheet's panel, a page) the operator worked on, each
// with what it read before the first key or click on it. A form is edited
// while such a field, still shown, reads otherwise: what the program puts in
// a field is no edit, and neither is a field typed back to what it was.
//
// A field counts when it is a text, number, date, drop-down, switch, check
// box, slider or calendar; a field inside another (the edit of a drop-down
// or a spin box, the year of a calendar) is part of that one. A control whose
// input takes effect at once (a search, a filter, a switch that stores
// itself) is no form field: mark it, or a widget around several of them,
// with setTakesEffectAtOnce().
class FieldEdits
{
public:
    // Notes the field that the operator's `event` on `watched` works on, when
    // it lies inside `form`.
    void note(QObject *watched, const QEvent *event, const QWidget *form);
    bool edited(const QWidget *form) const;
    // Takes the fields as they read now as unedited: all of them, or those
    // inside `within` (the part of a form that a save kept).
    void clear(const QWidget *within = nullptr);

    // The input that works on a form's fields: keys, clicks, text from an
    // input method, drops.
    static bool isOperatorInput(const QEvent *event);
    // What a field holds now; invalid for a widget that is no field.
    static QVariant valueOf(const QWidget *widget);
    // Input on `widget` (or any widget inside it) is never an edit.
    static void setTakesEffectAtOnce(QWidget *widget, bool atOnce = true);

private:
    QList<std::pair<QPointer<QWidget>, QVariant>> m_touched;
};

} // namespace corvane
