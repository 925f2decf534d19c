#pragma once

#include <QString>

namespace corvane {

// The Arabic form of a counted word. Each form may hold "%1" for the number:
// `one` for 1, `two` for 2, `few` for 3 to 10 (and 103 to 110 ...), `many` for
// every other count, and 0 too unless `zero` is given. Example for cards:
// {"كرت واحد", "كرتين", "%1 كروت", "%1 كرت"}.
struct PluralForms
{
    QString one;
    QString two;
    QString few;
    QString many;
    QString zero = {};
};
QString pluralText(qint64 count, const PluralForms &forms);

// The counted words the screens use.
namespace plural {
const PluralForms &cards();
const PluralForms &users();
const PluralForms &pages();
const PluralForms &days();
const PluralForms &hours();
const PluralForms &minutes();
const PluralForms &sessions();
const PluralForms &activeSessions();
const PluralForms &pendingChanges();
const PluralForms &weeks();
const PluralForms &seconds();
const PluralForms &devices();
const PluralForms &files();
const PluralForms &assignments();
const PluralForms &disconnectCommands();
const PluralForms &results();
const PluralForms &customers();
const PluralForms &operations();
const PluralForms &settlements();
const PluralForms &packages();
// "دفعة": a payment, or a batch of cards.
const PluralForms &payments();
const PluralForms &reversedPayments();
const PluralForms &reversedPaymentRecords();
const PluralForms &reversedSettlements();
const PluralForms &reminderTimes();
// Counts standing alone (a value, a chip): "يومان", "ساعتان".
const PluralForms &daysAlone();
const PluralForms &hoursAlone();
// Cards by what became of them.
const PluralForms &remainingCards();
const PluralForms &soldCards();
const PluralForms &availableCards();
const PluralForms &savedCards();
} // namespace plural

} // namespace corvane
