/*
 * Checks the Arabic wording of router values: counted nouns, durations, single fields and the
 * last-seen time of an active user. Tables pair an input with its exact expected text, and the
 * slot of the same name runs once per row. Input that is not recognised is expected back
 * unchanged, so a new router word still reaches the screen. Dates and clock times are expected
 * inside a left-to-right run, which holds their order in an Arabic line.
 */
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"

#include <QTest>

using namespace corvane;

class RouterValueTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plurals_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("cards");
        QTest::addColumn<QString>("pages");
        // Cards have a wording of their own for none, while pages fall back to the number with the
        // form that 11 takes.
        QTest::newRow("0") << qint64(0) << "لا كروت"
                           << "0 صفحة";
        QTest::newRow("1") << qint64(1) << "كرت واحد"
                           << "صفحة واحدة";
        // One and two are told by the noun alone, without a digit.
        QTest::newRow("2") << qint64(2) << "كرتين"
                           << "صفحتين";
        QTest::newRow("3") << qint64(3) << "3 كروت"
                           << "3 صفحات";
        QTest::newRow("10") << qint64(10) << "10 كروت"
                            << "10 صفحات";
        // From 11 the noun goes back to its singular form, after the plural used for 3 to 10.
        QTest::newRow("11") << qint64(11) << "11 كرت"
                            << "11 صفحة";
        // The last two digits choose the form: 103 leaves 3 after the hundred, so it takes the
        // plural as 3 does.
        QTest::newRow("103") << qint64(103) << "103 كروت"
                             << "103 صفحات";
    }
    void plurals()
    {
        QFETCH(qint64, count);
        QFETCH(QString, cards);
        QFETCH(QString, pages);
        QCOMPARE(pluralText(count, plural::cards()), cards);
        QCOMPARE(pluralText(count, plural::pages()), pages);
        // A zero form, when given, is taken for 0 alone.
        PluralForms withZero = plural::cards();
        withZero.zero = QStringLiteral("لا كروت");
        QCOMPARE(pluralText(count, withZero), count == 0 ? QStringLiteral("لا كروت") : cards);
    }

    void durations_data()
    {
        QTest::addColumn<QString>("router");
        QTest::addColumn<QString>("shown");
        // Each unit picks its own form by its count: 2 days become the dual with no digit, 4 hours
        // the plural, 11 minutes the singular. The parts are joined by the Arabic "and".
        QTest::newRow("full") << "3w2d4h11m7s"
                              << "3 أسابيع ويومين و4 ساعات و11 دقيقة و7 ثوانٍ";
        QTest::newRow("hours") << "1h53m55s"
                               << "ساعة و53 دقيقة و55 ثانية";
        QTest::newRow("validity") << "4w2d"
                                  << "4 أسابيع ويومين";
        // Zero parts are left out elsewhere, but a duration of nothing still has to show its
        // seconds rather than an empty text.
        QTest::newRow("zero") << "0s"
                              << "0 ثانية";
        // Milliseconds are dropped, not rounded up into a second.
        QTest::newRow("millis") << "2m500ms"
                                << "دقيقتين";
        QTest::newRow("clock") << "00:05:10"
                               << "5 دقائق و10 ثوانٍ";
        // Days are regrouped into weeks: 9 = 7 + 2 gives a week and two days. The zero minutes and
        // seconds are left out.
        QTest::newRow("clock days") << "9d02:00:00"
                                    << "أسبوع ويومين وساعتين";
        QTest::newRow("not a duration") << "never"
                                        << "never";
        // Digits without a unit are not read as seconds.
        QTest::newRow("digits only") << "12"
                                     << "12";
    }
    void durations()
    {
        QFETCH(QString, router);
        QFETCH(QString, shown);
        QCOMPARE(routerDurationText(router), shown);
    }

    void values_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("router");
        QTest::addColumn<QString>("shown");
        QTest::newRow("uptime") << "uptime"
                                << "1h53m55s"
                                << "ساعة و53 دقيقة و55 ثانية";
        QTest::newRow("unlimited") << "validity"
                                   << "unlimited"
                                   << "غير محدودة";
        // The month name becomes a number, jul to 07, and the seconds are dropped.
        QTest::newRow("v6 date") << "end-time"
                                 << "jul/01/2024 18:22:10" << leftToRightRun("2024-07-01 18:22");
        QTest::newRow("iso date") << "started"
                                  << "2024-06-01 17:02:10" << leftToRightRun("2024-06-01 17:02");
        QTest::newRow("never seen") << "last-seen"
                                    << "never"
                                    << "أبدًا";
        // The same spelling as a duration, but this field holds a time of day, so it becomes a
        // clock time and keeps its seconds.
        QTest::newRow("time of day") << "till-time"
                                     << "23h59m59s" << leftToRightRun("23:59:59");
        QTest::newRow("state") << "state"
                               << "running-active"
                               << "نشطة";
        QTest::newRow("unknown state") << "state"
                                       << "frozen"
                                       << "frozen";
        QTest::newRow("start") << "starts-when"
                               << "first-auth"
                               << "عند أول دخول";
        QTest::newRow("payment") << "trans-status"
                                 << "approved"
                                 << "مقبولة";
        // All seven days collapse into one phrase instead of a list.
        QTest::newRow("every day") << "weekdays"
                                   << "sunday,monday,tuesday,wednesday,thursday,friday,saturday"
                                   << "كل أيام الأسبوع";
        QTest::newRow("some days") << "weekdays"
                                   << "friday,saturday"
                                   << "الجمعة، السبت";
        // One unknown day gives the whole list back as it came, so friday is not translated either
        // and the text never mixes languages.
        QTest::newRow("odd days") << "weekdays"
                                  << "friday,funday"
                                  << "friday,funday";
        QTest::newRow("boolean") << "disabled"
                                 << "false"
                                 << "لا";
        QTest::newRow("no override") << "override-shared-users"
                                     << "off"
                                     << "لا";
        // The field decides the wording: the same word under validity above is expected in the
        // feminine form.
        QTest::newRow("unlimited users") << "shared-users"
                                         << "unlimited"
                                         << "غير محدود";
        QTest::newRow("users count") << "shared-users"
                                     << "3"
                                     << "3";
        QTest::newRow("reset interval") << "reset-counters-interval"
                                        << "weekly"
                                        << "كل أسبوع";
        QTest::newRow("reset disabled") << "reset-counters-interval"
                                        << "disabled"
                                        << "معطّل";
        // This looks like a duration, but a comment is free text and must not be reworded.
        QTest::newRow("other field") << "comment"
                                     << "1h"
                                     << "1h";
    }
    // For an active user "never" and an empty value both read as now, whereas the last-seen field
    // in the table above turns "never" into the Arabic for never. A real time is still shown as a
    // date.
    void activeLastSeen_data()
    {
        QTest::addColumn<QString>("router");
        QTest::addColumn<QString>("shown");
        QTest::newRow("never") << "never"
                               << "الآن";
        QTest::newRow("empty") << ""
                               << "الآن";
        QTest::newRow("a time") << "jun/01/2024 18:22:10" << leftToRightRun("2024-06-01 18:22");
    }
    void activeLastSeen()
    {
        QFETCH(QString, router);
        QFETCH(QString, shown);
        QCOMPARE(activeLastSeenText(router), shown);
    }

    // Qt Test pairs this slot with its table by name, so the slots between them do not matter.
    void values()
    {
        QFETCH(QString, field);
        QFETCH(QString, router);
        QFETCH(QString, shown);
        QCOMPARE(routerValueText(field, router), shown);
    }
};

// Runs on a QCoreApplication, so the functions tested here have to work without fonts or a screen.
QTEST_GUILESS_MAIN(RouterValueTextTest)
#include "tst_router_value_text.moc"
