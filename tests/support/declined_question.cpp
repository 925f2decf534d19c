/*
 * Refuses an open sheet or file dialog by driving its widgets, so a test passes through the same
 * handlers as a real key or click. For a sheet, offerDecline() makes the gesture and decline()
 * adds the wait for it to close; declineFileDialog() finds the dialog, makes the gesture and waits
 * in one call. Problems come back as a qWarning and a false result, so the caller has to check the
 * result for the test to fail.
 */
#include "support/declined_question.h"

#include "widgets/ui/modal_sheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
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
        // The labels are tried in order and the search ends with the first one found, so "إغلاق"
        // counts when no visible button reads "إلغاء". Within one label the last visible match is
        // kept.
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
        // Focus may be nowhere or in another window, and a key sent there would not reach this
        // sheet.
        if (!target || !sheet->isAncestorOf(target))
            target = sheet;
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    }
    // The point is in the sheet's own coordinates, just inside its top left corner, so this is a
    // backdrop click as long as the panel leaves that corner free.
    case Decline::backdrop: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(2, 2)); break;
    }
    return true;
}

bool decline(ModalSheet *sheet, Decline how)
{
    // Closing may delete the sheet; the QPointer then turns null and the wait below ends without
    // touching freed memory.
    const QPointer<ModalSheet> open(sheet);
    if (!offerDecline(sheet, how))
        return false;
    if (!QTest::qWaitFor([&] { return !open || !open->isOpen(); }, 5000)) {
        // After a timeout the sheet still exists, as a deleted one would have ended the wait, so
        // its name can be read.
        qWarning("decline: the sheet \"%s\" stayed open after %s", qPrintable(sheet->objectName()),
                 qPrintable(declineName(how)));
        return false;
    }
    return true;
}

QString fileDeclineName(FileDecline how)
{
    switch (how) {
    case FileDecline::cancelButton: return QStringLiteral("cancel");
    case FileDecline::escape: return QStringLiteral("escape");
    case FileDecline::closeButton: return QStringLiteral("close button");
    }
    return {};
}

bool declineFileDialog(FileDecline how)
{
    QPointer<QFileDialog> dialog;
    const bool opened = QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                // Hidden dialogs left from earlier steps are skipped; of several visible ones the
                // last in the list is taken.
                if (auto *file = qobject_cast<QFileDialog *>(window); file && file->isVisible())
                    dialog = file;
            }
            return dialog != nullptr;
        },
        20000);
    if (!opened) {
        qWarning("declineFileDialog: no file dialog opened");
        return false;
    }
    switch (how) {
    case FileDecline::cancelButton: {
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QPushButton *cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
        if (!cancel) {
            qWarning("declineFileDialog: the dialog has no cancel button");
            return false;
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    }
    case FileDecline::escape: {
        // From the file name field, where the focus is when it opens.
        QWidget *target = QApplication::focusWidget();
        if (!target || !dialog->isAncestorOf(target))
            target = dialog;
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    }
    case FileDecline::closeButton: dialog->close(); break;
    }
    // A deleted dialog counts as closed, just like a hidden one.
    if (!QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000)) {
        qWarning("declineFileDialog: the dialog stayed open after %s", qPrintable(fileDeclineName(how)));
        return false;
    }
    return true;
}

} // namespace corvane::test
