/*
 * Checks how raw audit records become text an operator can read: a category, a label, formatted
 * details and, for sync conflicts, what was kept and what it replaced. The table-driven tests call
 * the presenter's static functions one value at a time, while the later ones pass whole JSON
 * events through fromMap() and read the resulting view's rows, flags and filters. The features are
 * registered once before all tests, because record names come from that registration. Where
 * finished rows are compared as text, invisible direction marks are stripped first, as they would
 * break the match.
 */
#include "core/json_text.h"
#include "core/presentation/display_text.h"
#include "features/account/audit_event_presenter.h"
#include "main/app_composition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

namespace {

// Malformed JSON, or JSON that is no object, gives an empty object without an error, so a typo in
// a literal shows up later as missing fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestAuditEventPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The features' record names, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void categories_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<AuditEventCategory>("category");
        QTest::addColumn<QString>("label");
        // The action alone is enough for the VIP category, whatever the entity type; the next row
        // shows that the type alone is enough too. An action without a known label is shown as it
        // came.
        QTest::newRow("vip action, other type") << "vip_x"
                                                << "sales_point" << AuditEventCategory::vip << "vip_x";
        QTest::newRow("vip type") << "anything"
                                  << "vip_invoice" << AuditEventCategory::vip << "anything";
        QTest::newRow("sale") << "voucher_sale_detected"
                              << "voucher_sale" << AuditEventCategory::accounting << "تم اكتشاف بيع كرت";
        QTest::newRow("accounting type") << "closed"
                                         << "sales_point_payment" << AuditEventCategory::accounting << "closed";
        QTest::newRow("backup") << "backup_restored"
                                << "backup" << AuditEventCategory::syncBackup << "تمت استعادة نسخة احتياطية";
        // The entity type "sync" does not make an event a sync one. The conflict events further
        // down reach that category through their action, with the type "preference".
        QTest::newRow("type sync alone") << "noticed"
                                         << "sync" << AuditEventCategory::other << "noticed";
        // An expense is not counted as accounting, although the name suggests it.
        QTest::newRow("expense") << "network_expense_created"
                                 << "network_expense" << AuditEventCategory::other << "network_expense_created";
        QTest::newRow("vault") << "vault_credential_recovered"
                               << "router_credential" << AuditEventCategory::other << "vault_credential_recovered";
        // With no action to fall back on, the label is a fixed "unknown operation" text.
        QTest::newRow("empty") << ""
                               << "" << AuditEventCategory::other << "عملية غير معروفة";
    }

    void categories()
    {
        QFETCH(QString, action);
        QFETCH(QString, entityType);
        QFETCH(AuditEventCategory, category);
        QFETCH(QString, label);
        QCOMPARE(AuditEventPresenter::categoryFor(action, entityType), category);
        QCOMPARE(AuditEventPresenter::actionLabel(action), label);
    }

    void details_data()
    {
        QTest::addColumn<QString>("key");
        // Kept as a JSON value so that 1, true and "YES" reach the formatter as different types.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        // 1000 / 100 = 10 has no fraction, so none is printed; 1250 / 100 = 12.5 in the next row
        // gets two decimals.
        QTest::newRow("basis points whole") << "commissionBasisPoints" << QJsonValue(1000) << "10%";
        QTest::newRow("basis points part") << "commissionBasisPoints" << QJsonValue(1250) << "12.50%";
        // Text that is no number counts as zero instead of being shown.
        QTest::newRow("basis points words") << "commissionBasisPoints" << QJsonValue("many") << "0%";
        QTest::newRow("enabled 1") << "enabled" << QJsonValue(1) << "نعم";
        // The word is matched without regard to case.
        QTest::newRow("enabled YES") << "enabled" << QJsonValue("YES") << "نعم";
        QTest::newRow("enabled true") << "enabled" << QJsonValue(true) << "نعم";
        QTest::newRow("enabled 0") << "enabled" << QJsonValue(0) << "لا";
        QTest::newRow("enabled no") << "enabled" << QJsonValue("no") << "لا";
        QTest::newRow("method") << "method" << QJsonValue("bankTransfer") << "تحويل بنكي";
        QTest::newRow("method other text") << "method" << QJsonValue("crypto") << "crypto";
        // A null value reads as a dash, and so does the blank text further down.
        QTest::newRow("method none") << "method" << QJsonValue() << "-";
        QTest::newRow("status") << "status" << QJsonValue("partial") << "سداد جزئي";
        // Without decimalDigits two are assumed, so 123456 becomes 1,234.56, with thousands
        // grouped and the currency code in capitals.
        QTest::newRow("money") << "amount" << QJsonValue(object(R"({"minorUnits": 123456, "currencyCode": "yer"})"))
                               << "1,234.56 YER";
        // The digits are capped at six: 5 minor units give 5 / 1000000 = 0.000005, not nine
        // places.
        QTest::newRow("money 9 digits") << "amount"
                                        << QJsonValue(
                                               object(R"({"minorUnits": 5, "decimalDigits": 9, "currencyCode": "X"})"))
                                        << "0.000005 X";
        // Without a currency code the object does not count as money and falls back to indented
        // JSON.
        QTest::newRow("not money") << "amount" << QJsonValue(object(R"({"minorUnits": 5})"))
                                   << "{\n  \"minorUnits\": 5\n}";
        // This key keeps its stored text even though it holds a valid time; paidAt is converted to
        // local time in timesInLocalTime().
        QTest::newRow("period start as stored")
            << "periodStart" << QJsonValue("2024-03-05T14:07:00Z") << "2024-03-05T14:07:00Z";
        // A time that cannot be parsed is shown as it is, not dropped.
        QTest::newRow("bad time") << "paidAt" << QJsonValue("soon") << "soon";
        QTest::newRow("number") << "pulled" << QJsonValue(12) << "12";
        QTest::newRow("list") << "ids" << QJsonValue(QJsonArray{1, QStringLiteral("a")}) << "[1, a]";
        QTest::newRow("blank") << "note" << QJsonValue("  ") << "-";
        QTest::newRow("boolean") << "replace" << QJsonValue(false) << "لا";
    }

    void details()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(AuditEventPresenter::formatDetail(key, value), text);
    }

    // A conflict's member lines read as the operator typed them: a sales
    // point's commission as a percentage, a secret masked.
    void conflictValuesReadAsTyped()
    {
        // 900 basis points / 100 = 9%, and the member name is replaced by its label.
        QCOMPARE(AuditEventPresenter::conflictValue(QStringLiteral("defaultCommissionBasisPoints: 900")),
                 QStringLiteral("نسبة العمولة: 9%"));
        QCOMPARE(AuditEventPresenter::conflictValue(QStringLiteral("password: abc")),
                 QStringLiteral("كلمة المرور: ") + secretMask);
    }

    // A customer one device removed while the other edited it: the kept
    // customer is read in full, its members by their labels, none of what
    // the program keeps for itself (its id, its creation time) shown raw.
    void aRemovalAgainstAnEditShowsTheKeptRecordInFull()
    {
        // Paired by index with the values below, so both lists must keep the same length and
        // order.
        const QStringList members{"cardNumber", "comment", "createdAt", "currencyCode", "customerName",
                                  "expiryMode", "id",      "profile",   "syncStatus",   "whatsapp"};
        const QStringList values{
            "7001",   "الملاحظة التي بقيت", "2026-12-01T08:00:00.000Z", "YER", "هدى", "manual", "c-4", "1-Week",
            "synced", "777000111"};
        QStringList lines;
        for (qsizetype i = 0; i < members.size(); ++i)
            lines.append(members.at(i) + QStringLiteral(": ") + values.at(i));
        QJsonObject event = object(R"j({"action": "sync_conflict", "entityType": "preference",
            "entityId": "vip_customers_v2_w_r", "details": {"item": "هدى", "record": "عملاء VIP",
            "replacedValue": "(حُذف)", "keptBy": "PC", "replacedBy": "Laptop"}})j");
        // value() returns a copy, so the changed details have to be inserted into the event again
        // or fromMap() would not see them.
        QJsonObject details = event.value("details").toObject();
        details.insert("fields", members.join(QStringLiteral("، ")));
        // One "member: value" pair per line, the form in which a conflict stores a record.
        details.insert("keptValue", lines.join(QLatin1Char('\n')));
        event.insert("details", details);
        const auto view = AuditEventPresenter::fromMap(event);
        // Labels and values of all rows go into one text, so a raw name is caught wherever it
        // appears.
        QString all;
        for (const AuditEventDetailRow &row : view.details)
            all += row.label + QStringLiteral(": ") + withoutDirectionMarks(row.value) + QLatin1Char('\n');
        // "id:" carries its colon so that it matches a member name and not the same two letters
        // inside another word.
        for (const char *raw : {"createdAt", "id:", "c-4", "currencyCode", "2026-12-01"})
            QVERIFY2(!all.contains(QLatin1String(raw)), qPrintable(all));
        const auto kept = std::find_if(view.details.cbegin(), view.details.cend(), [](const AuditEventDetailRow &row) {
            return row.label == QStringLiteral("القيمة المعتمدة");
        });
        QVERIFY(kept != view.details.cend());
        QVERIFY2(withoutDirectionMarks(kept->value).contains(QStringLiteral("الملاحظة: الملاحظة التي بقيت")),
                 qPrintable(kept->value));
        // Ten members went in; without the id and the creation time eight lines remain, which
        // makes seven line breaks.
        QCOMPARE(kept->value.count(QLatin1Char('\n')), 7); // the eight members the operator knows
        // The opposite of the ordinary conflict in aWholeEventAndItsFilters(), whose kept value is
        // clamped.
        QVERIFY(!kept->clamped);
    }

    void timesInLocalTime()
    {
        // The expected text is computed with the zone of the machine that runs the test, so it
        // holds in any zone. The seconds are left out of the shown time.
        const QDateTime utc(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC);
        QCOMPARE(AuditEventPresenter::formatDetail(QStringLiteral("paidAt"), utc.toString(Qt::ISODate)),
                 utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    void technicalKeys()
    {
        // Both loops pass the key as the failure message, since the line number alone would not
        // tell which one broke.
        for (const auto *key : {"routerId", "username", "invoiceNumber", "batchTag", "detectionSource", "paidAt",
                                "someDate", "actor_user_id"})
            QVERIFY2(AuditEventPresenter::isTechnicalDetail(QString::fromLatin1(key)), key);
        for (const auto *key : {"periodStart", "amount", "a", "name"})
            QVERIFY2(!AuditEventPresenter::isTechnicalDetail(QString::fromLatin1(key)), key);
    }

    void aWholeEventAndItsFilters()
    {
        // Taken once and passed to every filter, so the event's age is exact and does not depend
        // on how long the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QJsonObject map = object(R"({"id": 7, "action": " vip_renewal_failed ", "entityType": "vip_renewal",
            "entityId": "ren-1", "deviceId": "dev", "details": {"customerId": "c-9", "error": "Timeout"}})");
        // 604800 seconds are exactly seven days. The milliseconds must be written as well: cut
        // off, they would make the event up to 999 ms older and push it out of the seven-day
        // period.
        map.insert(QStringLiteral("createdAt"), now.addSecs(-604800).toString(Qt::ISODateWithMs));
        const auto view = AuditEventPresenter::fromMap(map);
        // The spaces around the stored action are trimmed.
        QCOMPARE(view.action, QStringLiteral("vip_renewal_failed"));
        QVERIFY(view.needsAttention);
        QCOMPARE(view.entityLabel, QStringLiteral("تجديد VIP"));
        QCOMPARE(view.details.size(), 2);
        QCOMPARE(view.details.first(),
                 (AuditEventDetailRow{QStringLiteral("معرف العميل"), QStringLiteral("c-9"), true}));
        // An age of exactly seven days still counts. The search trims its text, ignores case and
        // finds the error inside a detail value.
        QVERIFY(view.matches(AuditEventCategory::vip, now, AuditEventPeriod::sevenDays, QStringLiteral("  TIMEOUT ")));
        QVERIFY(view.matches(AuditEventCategory::all, now, AuditEventPeriod::all, QStringLiteral("VIP")));
        QVERIFY(!view.matches(AuditEventCategory::accounting, now, AuditEventPeriod::all, {}));
        // One second later the same event is too old.
        QVERIFY(!view.matches(AuditEventCategory::all, now.addSecs(1), AuditEventPeriod::sevenDays, {}));

        // A sync conflict reads as what was kept and what it replaced, on
        // which device and when: two changes of one minute show which was later.
        const auto conflict = AuditEventPresenter::fromMap(object(R"j({"action": "sync_conflict",
            "entityType": "preference", "entityId": "vip_customers_v2_w_r", "details": {"item": "سالم علي",
            "keptAt": "2026-12-16T07:00:42Z", "keptBy": "PC", "keptValue": "comment: من B", "record": "عملاء VIP",
            "replacedAt": "2026-12-16T07:00:17Z", "replacedBy": "Laptop (هذا الجهاز)", "replacedValue": "comment: من A"}})j"));
        QCOMPARE(conflict.actionLabel, QStringLiteral("تعارض مزامنة: اعتُمد التعديل الأحدث"));
        QCOMPARE(conflict.category, AuditEventCategory::syncBackup);
        QVERIFY(conflict.needsAttention);
        QStringList labels;
        for (const AuditEventDetailRow &row : conflict.details)
            labels.append(row.label + QStringLiteral(": ") + withoutDirectionMarks(row.value));
        // Parses with optional milliseconds, so one helper serves both conflicts. The default
        // format shows seconds because the two changes lie in one minute, at :42 and :17.
        const auto local = [](const char *utc, const char *format = "yyyy-MM-dd HH:mm:ss") {
            return QDateTime::fromString(QLatin1String(utc), Qt::ISODateWithMs)
                .toLocalTime()
                .toString(QLatin1String(format));
        };
        // In the order it is read, members by their names, who and when beside each side.
        QCOMPARE(labels, (QStringList{
                             QStringLiteral("السجل: عملاء VIP"),
                             QStringLiteral("العنصر: سالم علي"),
                             QStringLiteral("القيمة المعتمدة: الملاحظة: من B"),
                             QStringLiteral("التعديل المعتمد: PC، ") + local("2026-12-16T07:00:42Z"),
                             QStringLiteral("القيمة المستبدلة: الملاحظة: من A"),
                             QStringLiteral("التعديل المستبدل: Laptop (هذا الجهاز)، ") + local("2026-12-16T07:00:17Z"),
                         }));
        // Within one second, to the millisecond.
        const auto close = AuditEventPresenter::fromMap(object(R"j({"action": "sync_conflict",
            "entityType": "preference", "entityId": "vip_customers_v2_w_r", "details": {"keptAt":
            "2026-12-16T07:00:42.250Z", "replacedAt": "2026-12-16T07:00:42.100Z"}})j"));
        // This event names no item, and the kept change moves up from index 3 to 2. With no device
        // given it reads "another device". Both times fall in second 42, so .250 and .100 are what
        // tells them apart.
        QCOMPARE(withoutDirectionMarks(close.details.at(2).value),
                 QStringLiteral("جهاز آخر، ") + local("2026-12-16T07:00:42.250Z", "yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(withoutDirectionMarks(close.details.at(4).value),
                 QStringLiteral("جهاز آخر، ") + local("2026-12-16T07:00:42.100Z", "yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY(conflict.details.at(2).clamped);
        QVERIFY(!conflict.details.at(2).technical);
        // The replaced value can be searched for as well, not just the kept one.
        QVERIFY(conflict.matches(AuditEventCategory::all, now, AuditEventPeriod::all, QStringLiteral("من A")));
        // The record is named by its rule's label, not as a generic setting.
        QCOMPARE(conflict.entityLabel, QStringLiteral("عملاء VIP"));

        // An entry one device removed and the other changed: its members by
        // name, its secret hidden; a device the list did not know stays unnamed.
        const QJsonObject entry{{"cardNumber", "7001"}, {"customerName", "هدى"}, {"id", "4"}, {"password", "s3cret"}};
        QJsonObject removedEvent = object(R"j({"action": "sync_conflict", "entityType": "preference",
            "entityId": "appearance_theme_v6_w", "details": {"item": "value", "keptValue": "(حُذف)",
            "record": "appearance_theme_v6_w", "replacedAt": "x"}})j");
        QJsonObject removedDetails = removedEvent.value("details").toObject();
        // Stored as compact JSON text, not as "member: value" lines, so this covers the
        // presenter's other way of reading a record.
        removedDetails.insert("replacedValue", QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        removedEvent.insert("details", removedDetails);
        const auto removed = AuditEventPresenter::fromMap(removedEvent);
        // The list is reused; rows left from the first conflict could satisfy the contains()
        // checks below.
        labels.clear();
        for (const AuditEventDetailRow &row : removed.details)
            labels.append(row.label + QStringLiteral(": ") + withoutDirectionMarks(row.value));
        // The record is named by a raw preference key here, and the row must show the generic word
        // for a setting instead.
        QVERIFY2(labels.contains(QStringLiteral("السجل: إعداد")), qPrintable(labels.join(" | ")));
        // The id is left out of the line and the password appears as the mask.
        QVERIFY(
            labels.contains(QStringLiteral("القيمة المستبدلة: رقم الكرت: 7001، اسم العميل: هدى، كلمة المرور: ••••")));
        QVERIFY(!labels.join(QLatin1Char(' ')).contains(QStringLiteral("s3cret")));
        // Neither device nor time is known for the kept side, so nothing follows the name.
        QVERIFY(labels.contains(QStringLiteral("التعديل المعتمد: جهاز آخر")));
        // The stored time "x" cannot be parsed, so it is dropped and not shown raw.
        QVERIFY(labels.contains(QStringLiteral("التعديل المستبدل: جهاز آخر")));

        // Details that are an array give no rows, and a creation time that cannot be parsed gives
        // no time; neither may make fromMap() fail.
        const auto bare = AuditEventPresenter::fromMap(object(R"({"details": [1], "createdAt": "later"})"));
        QVERIFY(bare.details.isEmpty());
        QVERIFY(!bare.time);
        // A search text of blanks filters nothing out.
        QVERIFY(bare.matches(AuditEventCategory::all, now, AuditEventPeriod::all, QStringLiteral("   ")));
        // An event without a time passes the unlimited period but no limited one, as its age
        // cannot be known.
        QVERIFY(!bare.matches(AuditEventCategory::all, now, AuditEventPeriod::thirtyDays, {}));
    }
};

QTEST_GUILESS_MAIN(TestAuditEventPresenter)
#include "tst_audit_event_presenter.moc"
