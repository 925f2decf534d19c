#pragma once

#include <QObject>

class QCalendarWidget;
class QDateTimeEdit;

namespace corvane {

// Keeps every time and date field reading left to right, hour first and year
// first, in right-to-left forms too. A date-time edit laid out right to left
// turns its sections around ("09:00" reads "00:09" with the minutes taken
// first); each one is made left to right when it is first shown, its sections
// back in the order its format gives. A month calendar (a picker's, or a
// date field's pop-up) shows its seven days across its whole width, starts
// its week and marks its weekend as the operator's locale does, and in a
// right-to-left form reads its month and day names in Arabic with Latin
// digits, without week numbers, narrow enough for a sheet. Installed once on
// the application, it covers every screen.
class DateTimeFields : public QObject
{
    Q_OBJECT
public:
    // Installs the guard on the running application; a second call does nothing.
    static void install();
    // Makes `edit` left to right now, keeping its format's order (for a field
    // set up before the guard sees it).
    static void keepLeftToRight(QDateTimeEdit *edit);
    // The week of the operator's locale over the whole width; Arabic names, no
    // week numbers, single-letter day heads (when the layout is right to left).
    static void makeReadable(QCalendarWidget *calendar);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace corvane
