#include "widgets/ui/date_time_fields.h"

#include <QApplication>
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

bool DateTimeFields::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish)
        if (auto *edit = qobject_cast<QDateTimeEdit *>(watched))
            keepLeftToRight(edit);
    return false;
}

} // namespace corvane
