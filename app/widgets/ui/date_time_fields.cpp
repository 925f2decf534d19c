#include "widgets/ui/date_time_fields.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>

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
    if (!calendar || !calendar->isRightToLeft())
        return;
    // Arabic month and day names with the digits the rest of the application writes.
    calendar->setLocale(QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // As wide as the form gives it, never wider: a month of seven narrow
    // columns fits a sheet on a narrow window.
    calendar->setSizePolicy(QSizePolicy::Ignored, calendar->sizePolicy().verticalPolicy());
    calendar->setMinimumWidth(240);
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
