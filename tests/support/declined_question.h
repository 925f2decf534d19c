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

Q_DECLARE_METATYPE(corvane::test::Decline)
