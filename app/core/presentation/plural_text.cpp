/*
 * Picks the Arabic form of a counted word and fills in the number. pluralText() does the choosing,
 * and the functions in `plural` supply the word sets. Each set is a function-local static, built
 * on first use and then shared, so callers may keep a reference or pointer to it. A set with four
 * strings leaves `zero` empty, which sends a count of 0 to the `many` form.
 */
#include "core/presentation/plural_text.h"

namespace corvane {

QString pluralText(qint64 count, const PluralForms &forms)
{
    // The sign is dropped only for choosing the form; the printed number keeps it, so -5 takes
    // `few` and shows as -5.
    const qint64 tail = (count < 0 ? -count : count) % 100;
    // `one` and `two` compare the whole count, `few` only its last two digits. So 103 has tail 3
    // and takes `few`, 111 has tail 11 and takes `many`, and 101 and 102 take `many` as well. The
    // order matters for 0: it must meet the `zero` test first, or its tail of 0 would lead to
    // `many`.
    const QString &form = count == 0 && !forms.zero.isEmpty() ? forms.zero
                          : count == 1                        ? forms.one
                          : count == 2                        ? forms.two
                          : (tail >= 3 && tail <= 10)         ? forms.few
                                                              : forms.many;
    // Forms that spell the number as a word hold no "%1"; arg() on such a text would log a warning
    // about the missing placeholder.
    return form.contains(QLatin1String("%1")) ? form.arg(count) : form;
}

namespace plural {

// clang-format off
const PluralForms &cards() { static const PluralForms f{"كرت واحد", "كرتين", "%1 كروت", "%1 كرت", "لا كروت"}; return f; }
// No `zero` form here, so 0 reads "0 مستخدم".
const PluralForms &users() { static const PluralForms f{"مستخدم واحد", "مستخدمين", "%1 مستخدمين", "%1 مستخدم"}; return f; }
const PluralForms &pages() { static const PluralForms f{"صفحة واحدة", "صفحتين", "%1 صفحات", "%1 صفحة"}; return f; }
// `one` and `two` are the bare words that fit inside a phrase, "يوم" and "يومين"; daysAlone() has
// the forms for a count that stands by itself.
const PluralForms &days() { static const PluralForms f{"يوم", "يومين", "%1 أيام", "%1 يوم"}; return f; }
const PluralForms &hours() { static const PluralForms f{"ساعة", "ساعتين", "%1 ساعات", "%1 ساعة"}; return f; }
const PluralForms &minutes() { static const PluralForms f{"دقيقة", "دقيقتين", "%1 دقائق", "%1 دقيقة"}; return f; }
const PluralForms &sessions() { static const PluralForms f{"جلسة واحدة", "جلستين", "%1 جلسات", "%1 جلسة"}; return f; }
// The whole phrase is part of each form because the noun changes with the count while the rest
// stays. With `zero` given, 0 reads as a phrase without a digit.
const PluralForms &pendingChanges() { static const PluralForms f{"تغيير واحد بانتظار الرفع", "تغييران بانتظار الرفع", "%1 تغييرات بانتظار الرفع", "%1 تغيير بانتظار الرفع", "لا تغييرات بانتظار الرفع"}; return f; }
const PluralForms &activeSessions() { static const PluralForms f{"جلسة نشطة واحدة", "جلستان نشطتان", "%1 جلسات نشطة", "%1 جلسة نشطة"}; return f; }
const PluralForms &weeks() { static const PluralForms f{"أسبوع", "أسبوعين", "%1 أسابيع", "%1 أسبوع"}; return f; }
// routerDurationText() shows an empty duration through this set; without a `zero` form it reads "0
// ثانية".
const PluralForms &seconds() { static const PluralForms f{"ثانية", "ثانيتين", "%1 ثوانٍ", "%1 ثانية"}; return f; }
const PluralForms &devices() { static const PluralForms f{"جهاز واحد", "جهازان", "%1 أجهزة", "%1 جهاز"}; return f; }
const PluralForms &files() { static const PluralForms f{"ملف واحد", "ملفان", "%1 ملفات", "%1 ملف", "لا ملفات"}; return f; }
// The dual loses its final letter before the noun that follows ("إسنادا باقة"), so it cannot be
// built by joining a plain dual to that noun. The same holds for disconnectCommands() and
// reminderTimes().
const PluralForms &assignments() { static const PluralForms f{"إسناد باقة واحد", "إسنادا باقة", "%1 إسنادات باقة", "%1 إسناد باقة"}; return f; }
const PluralForms &disconnectCommands() { static const PluralForms f{"أمر فصل واحد", "أمرا فصل", "%1 أوامر فصل", "%1 أمر فصل"}; return f; }
const PluralForms &customers() { static const PluralForms f{"عميل واحد", "عميلان", "%1 عملاء", "%1 عميل", "لا عملاء"}; return f; }
const PluralForms &results() { static const PluralForms f{"نتيجة واحدة", "نتيجتان", "%1 نتائج", "%1 نتيجة"}; return f; }
const PluralForms &operations() { static const PluralForms f{"عملية واحدة", "عمليتان", "%1 عمليات", "%1 عملية", "لا عمليات"}; return f; }
const PluralForms &settlements() { static const PluralForms f{"تسوية واحدة", "تسويتان", "%1 تسويات", "%1 تسوية", "لا تسويات"}; return f; }
const PluralForms &packages() { static const PluralForms f{"باقة واحدة", "باقتان", "%1 باقات", "%1 باقة", "لا باقات"}; return f; }
const PluralForms &payments() { static const PluralForms f{"دفعة واحدة", "دفعتان", "%1 دفعات", "%1 دفعة", "لا دفعات"}; return f; }
const PluralForms &reversedPayments() { static const PluralForms f{"سداد واحد معكوس", "سدادان معكوسان", "%1 سدادات معكوسة", "%1 سداد معكوس"}; return f; }
// Built on "دفعة", where reversedPayments() uses "سداد"; the adjective follows the noun's gender,
// so the two sets cannot share forms.
const PluralForms &reversedPaymentRecords() { static const PluralForms f{"دفعة واحدة معكوسة", "دفعتان معكوستان", "%1 دفعات معكوسة", "%1 دفعة معكوسة"}; return f; }
const PluralForms &reversedSettlements() { static const PluralForms f{"تسوية واحدة معكوسة", "تسويتان معكوستان", "%1 تسويات معكوسة", "%1 تسوية معكوسة"}; return f; }
const PluralForms &reminderTimes() { static const PluralForms f{"موعد تذكير واحد", "موعدا تذكير", "%1 مواعيد تذكير", "%1 موعد تذكير", "بدون مواعيد تذكير"}; return f; }
const PluralForms &daysAlone() { static const PluralForms f{"يوم واحد", "يومان", "%1 أيام", "%1 يوم"}; return f; }
const PluralForms &hoursAlone() { static const PluralForms f{"ساعة واحدة", "ساعتان", "%1 ساعات", "%1 ساعة"}; return f; }
// In this set and the three below, the adjective changes along with the noun, so each form is
// written out in full.
const PluralForms &remainingCards() { static const PluralForms f{"كرت واحد متبقٍ", "كرتان متبقيان", "%1 كروت متبقية", "%1 كرت متبقٍ", "لا كروت متبقية"}; return f; }
const PluralForms &soldCards() { static const PluralForms f{"كرت واحد مباع", "كرتان مباعان", "%1 كروت مباعة", "%1 كرت مباع", "لا كروت مباعة"}; return f; }
const PluralForms &availableCards() { static const PluralForms f{"كرت واحد متاح", "كرتان متاحان", "%1 كروت متاحة", "%1 كرت متاح", "لا كروت متاحة"}; return f; }
const PluralForms &savedCards() { static const PluralForms f{"كرت واحد محفوظ", "كرتان محفوظان", "%1 كروت محفوظة", "%1 كرت محفوظ", "لا كروت محفوظة"}; return f; }
// clang-format on

} // namespace plural

} // namespace corvane
