#include "core/presentation/plural_text.h"

namespace corvane {

QString pluralText(qint64 count, const PluralForms &forms)
{
    const qint64 tail = (count < 0 ? -count : count) % 100;
    const QString &form = count == 0 && !forms.zero.isEmpty() ? forms.zero
                          : count == 1                        ? forms.one
                          : count == 2                        ? forms.two
                          : (tail >= 3 && tail <= 10)         ? forms.few
                                                              : forms.many;
    return form.contains(QLatin1String("%1")) ? form.arg(count) : form;
}

namespace plural {

// clang-format off
const PluralForms &cards() { static const PluralForms f{"كرت واحد", "كرتين", "%1 كروت", "%1 كرت"}; return f; }
const PluralForms &users() { static const PluralForms f{"مستخدم واحد", "مستخدمين", "%1 مستخدمين", "%1 مستخدم"}; return f; }
const PluralForms &pages() { static const PluralForms f{"صفحة واحدة", "صفحتين", "%1 صفحات", "%1 صفحة"}; return f; }
const PluralForms &days() { static const PluralForms f{"يوم", "يومين", "%1 أيام", "%1 يوم"}; return f; }
const PluralForms &hours() { static const PluralForms f{"ساعة", "ساعتين", "%1 ساعات", "%1 ساعة"}; return f; }
const PluralForms &minutes() { static const PluralForms f{"دقيقة", "دقيقتين", "%1 دقائق", "%1 دقيقة"}; return f; }
const PluralForms &sessions() { static const PluralForms f{"جلسة واحدة", "جلستين", "%1 جلسات", "%1 جلسة"}; return f; }
const PluralForms &pendingChanges() { static const PluralForms f{"تغيير واحد بانتظار الرفع", "تغييران بانتظار الرفع", "%1 تغييرات بانتظار الرفع", "%1 تغيير بانتظار الرفع"}; return f; }
const PluralForms &activeSessions() { static const PluralForms f{"جلسة نشطة واحدة", "جلستان نشطتان", "%1 جلسات نشطة", "%1 جلسة نشطة"}; return f; }
const PluralForms &weeks() { static const PluralForms f{"أسبوع", "أسبوعين", "%1 أسابيع", "%1 أسبوع"}; return f; }
const PluralForms &seconds() { static const PluralForms f{"ثانية", "ثانيتين", "%1 ثوانٍ", "%1 ثانية"}; return f; }
const PluralForms &devices() { static const PluralForms f{"جهاز واحد", "جهازان", "%1 أجهزة", "%1 جهاز"}; return f; }
const PluralForms &files() { static const PluralForms f{"ملف واحد", "ملفان", "%1 ملفات", "%1 ملف"}; return f; }
const PluralForms &assignments() { static const PluralForms f{"إسناد باقة واحد", "إسنادا باقة", "%1 إسنادات باقة", "%1 إسناد باقة"}; return f; }
const PluralForms &disconnectCommands() { static const PluralForms f{"أمر فصل واحد", "أمرا فصل", "%1 أوامر فصل", "%1 أمر فصل"}; return f; }
const PluralForms &customers() { static const PluralForms f{"عميل واحد", "عميلان", "%1 عملاء", "%1 عميل"}; return f; }
const PluralForms &results() { static const PluralForms f{"نتيجة واحدة", "نتيجتان", "%1 نتائج", "%1 نتيجة"}; return f; }
// clang-format on

} // namespace plural

} // namespace corvane
