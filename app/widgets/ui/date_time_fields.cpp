#include "widgets/ui/date_time_fields.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTextCharFormat>

namespace corvane {

void DateTimeFields::install()
{
    static QObject *installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new DateTimeFields(qApp);
    qApp->installEventFilter(installed);
}

void DateTimeFields::keepLeftToRight(QDateTimeEdit *edit)
{
    if (!edit || !edit->isRightToLeft())
        return;
    // While right to left the edit reports the format as it was given; set
    // again once left to right, the sections are laid out in that order.
    const QString format = edit->displayFormat();
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setDisplayFormat(format);
}

void DateTimeFields::makeReadable(QCalendarWidget *calendar)
{
    if (!calendar)
        return;
    // The week as the operator's own locale has it: its first day, and its
    // weekend drawn apart (whichever days those are), every other day plain.
    const QLocale own;
    const QList<Qt::DayOfWeek> workdays = own.weekdays();
    QTextCharFormat weekend;
    weekend.setForeground(QColor::fromRgba(0xFFDC2626));
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        const auto weekday = Qt::DayOfWeek(day);
        calendar->setWeekdayTextFormat(weekday, workdays.contains(weekday) ? QTextCharFormat() : weekend);
    }
    calendar->setFirstDayOfWeek(own.firstDayOfWeek());
    if (calendar->isRightToLeft()) {
        // Arabic month and day names with the digits the rest of the application writes.
        calendar->setLocale(QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates));
        // Set after the names: a new locale brings its own first day.
        calendar->setFirstDayOfWeek(own.firstDayOfWeek());
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
        // As wide as the form gives it, never wider: a month of seven narrow
        // columns fits a sheet on a narrow window.
        calendar->setSizePolicy(QSizePolicy::Ignored, calendar->sizePolicy().verticalPolicy());
        calendar->setMinimumWidth(240);
    }
    // The seven columns share the grid's width: left to their default size
    // (a hundred pixels and more each), a week is wider than a sheet and its
    // last days fall off its edge.
    if (auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"))) {
        days->horizontalHeader()->setMinimumSectionSize(24);
        days->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
}

bool DateTimeFields::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
            keepLeftToRight(edit);
        else if (auto *calendar = qobject_cast<QCalendarWidget *>(watched))
            makeReadable(calendar);
    }
    return false;
}

} // namespace corvane
