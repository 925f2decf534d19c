#pragma once

// Saying "no" to a question the way an operator does: the sheet's "إلغاء"
// button, the Escape key from wherever the focus is, or a click on the dimmed
// backdrop. Tests of every question run through all three.
#include <QMetaType>
#include <QString>

namespace corvane {
class ModalSheet;
}

namespace corvane::test {

enum class Decline { cancelButton, escape, backdrop };

QString declineName(Decline how);

// Says "no" to the open sheet the given way and returns at once (a sheet
// holding edits asks before it closes); false (with a test failure message)
// when it has no cancel button.
bool offerDecline(ModalSheet *sheet, Decline how);

// Answers the open sheet "no" the given way and waits until it is closed; false
// (with a test failure message) when it has no cancel button or stays open.
bool decline(ModalSheet *sheet, Decline how);

} // namespace corvane::test

namespace corvane::test {

// A file dialog closed without a file: its cancel button, the Escape key,
// or the close button of its frame.
enum class FileDecline { cancelButton, escape, closeButton };

QString fileDeclineName(FileDecline how);

// Waits for the file dialog to open, closes it the given way and waits until
// it is gone; false (with a message) when none opened or it stayed.
bool declineFileDialog(FileDecline how);

} // namespace corvane::test

Q_DECLARE_METATYPE(corvane::test::Decline)
Q_DECLARE_METATYPE(corvane::test::FileDecline)
