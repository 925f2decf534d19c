#include "support/declined_question.h"

#include "widgets/ui/modal_sheet.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace corvane::test {

QString declineName(Decline how)
{
    switch (how) {
    case Decline::cancelButton: return QStringLiteral("cancel");
    case Decline::escape: return QStringLiteral("escape");
    case Decline::backdrop: return QStringLiteral("backdrop");
    }
    return {};
}

bool offerDecline(ModalSheet *sheet, Decline how)
{
    if (!sheet || !sheet->isOpen()) {
        qWarning("decline: no open sheet");
        return false;
    }
    switch (how) {
    case Decline::cancelButton: {
        // "إلغاء", or "إغلاق" on a sheet that has no cancel of that name.
        QPushButton *cancel = nullptr;
        for (const QString &text : {QStringLiteral("إلغاء"), QStringLiteral("إغلاق")}) {
            for (QPushButton *button : sheet->panel()->findChildren<QPushButton *>()) {
                if (button->isVisible() && button->text() == text)
                    cancel = button;
            }
            if (cancel)
                break;
        }
        if (!cancel) {
            qWarning("decline: the sheet \"%s\" has no cancel button", qPrintable(sheet->objectName()));
            return false;
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    }
    case Decline::escape: {
        // From the focused field, as the key reaches the sheet from the keyboard.
        QWidget *target = QApplication::focusWidget();
        if (!target || !sheet->isAncestorOf(target))
            target = sheet;
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    }
    case Decline::backdrop: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(2, 2)); break;
    }
    return true;
}

bool decline(ModalSheet *sheet, Decline how)
{
    const QPointer<ModalSheet> open(sheet);
    if (!offerDecline(sheet, how))
        return false;
    if (!QTest::qWaitFor([&] { return !open || !open->isOpen(); }, 5000)) {
        qWarning("decline: the sheet \"%s\" stayed open after %s", qPrintable(sheet->objectName()),
                 qPrintable(declineName(how)));
        return false;
    }
    return true;
}

} // namespace corvane::test
