/*
 * Checks how voucher templates and their layouts are read from JSON, written back, and turned into
 * card sizes, messages and a summary line. Reading fills in missing keys, brings numbers into
 * range and replaces unusable names, but a number of the wrong JSON kind throws. The JSON tests go
 * through fromJson(), while the sheet tests set the layout's members directly and ask for the
 * results. Every test builds its own values, so none depends on another's order.
 */
#include "core/errors.h"
#include "features/vouchers/voucher_template_models.h"

#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

// Declared before the data tables that carry it.
Q_DECLARE_METATYPE(corvane::VoucherPageLayout)

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object. A typing
// error in a test's JSON would therefore read like {} and bring up the defaults.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class VoucherTemplateModelsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyObjectReadsOlderFormWithBorder()
    {
        const VoucherTemplate t = VoucherTemplate::fromJson({});
        QVERIFY(!t.id.isEmpty());
        // A missing id is generated, so its value cannot be compared; the test asks only that it
        // reads as a whole number.
        bool numeric = false;
        t.id.toLongLong(&numeric);
        QVERIFY(numeric);
        QCOMPARE(t.name, QStringLiteral("قالب مخصص"));
        QCOMPARE(t.aspectRatio, 1.75);
        QCOMPARE(t.fields, voucherStandardFields());
        QCOMPARE(t.pageLayout.columns, 4);
        QCOMPARE(t.pageLayout.rows, 5);
        QCOMPARE(t.pageLayout.cutStyle, VoucherCutStyle::border);
    }

    void missingFieldsAreAppendedHidden()
    {
        // Ten entries are usable: "barcode" is read as username and keeps its x of 0.2, and the
        // bare 7 is skipped. The two keys not listed, whatsapp and qr, are added at indexes 10 and
        // 11, which makes 12.
        const VoucherTemplate t =
            VoucherTemplate::fromJson(object(R"({"fields":[{"key":"barcode","x":0.2},{"key":"password"},7,
                       {"key":"profile"},{"key":"price"},{"key":"validity"},{"key":"dataLimit"},{"key":"speed"},
                       {"key":"router"},{"key":"serial"},{"key":"customerName"}]})"));
        QCOMPARE(t.fields.first().key, VoucherFieldKey::username);
        QCOMPARE(t.fields.first().x, 0.2);
        QCOMPARE(t.fields.size(), 12);
        QCOMPARE(t.fields.at(10).key, VoucherFieldKey::whatsapp);
        QCOMPARE(t.fields.at(11).key, VoucherFieldKey::qr);
        QVERIFY(!t.fields.at(11).visible);
        QCOMPARE(t.fields.at(11).x, 0.08);
    }

    void pageLayoutClampsAndFallsBack_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("startCell");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("cut");
        // Without a pageLayout object the values are read from the top level: 30 columns become
        // 12, 0 rows become 1, and showCutLines false becomes the cut style none.
        QTest::newRow("older form") << QByteArray(R"({"columns":30,"rows":0,"showCutLines":false})") << 12 << 1 << 0
                                    << 1 << int(VoucherCutStyle::none);
        // Columns and rows are missing and become 4 and 5. The start cell 500 is cut to 239, which
        // is still beyond the 4 × 5 = 20 cells of this sheet, so the limit does not follow the
        // sheet's own grid.
        QTest::newRow("layout object") << QByteArray(R"({"pageLayout":{"startCell":500,"copiesPerVoucher":0,
            "imageFit":"fill","lockAspectRatio":"true","cutStyle":"cornerMarks"}})")
                                       << 4 << 5 << 239 << 1 << int(VoucherCutStyle::cornerMarks);
    }
    void pageLayoutClampsAndFallsBack()
    {
        QFETCH(QByteArray, json);
        const VoucherTemplate t = VoucherTemplate::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(t.pageLayout.columns, "columns");
        QTEST(t.pageLayout.rows, "rows");
        QTEST(t.pageLayout.startCell, "startCell");
        QTEST(t.pageLayout.copiesPerVoucher, "copies");
        QTEST(int(t.pageLayout.cutStyle), "cut");
        // Both rows must give these two values: the first has neither key, and the second has an
        // unknown fit and the string "true", which does not count as a boolean.
        QCOMPARE(t.pageLayout.imageFit, VoucherImageFit::cover);
        QVERIFY(!t.pageLayout.lockAspectRatio);
    }

    // A string in place of a number is neither converted nor replaced by a default, unlike the
    // string given for lockAspectRatio above. The error from a nested pageLayout also reaches the
    // caller of the template's fromJson().
    void wrongKindOfNumberFails()
    {
        QVERIFY_THROWS_EXCEPTION(ArgumentError, VoucherFieldLayout::fromJson(object(R"({"x":"0.3"})")));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, VoucherTemplate::fromJson(object(R"({"pageLayout":{"columns":"4"}})")));
    }

    void roundTripKeepsEverything()
    {
        VoucherTemplate t = VoucherTemplate::builtIns().at(3);
        t.id = QStringLiteral("custom-1");
        t.filePath = QStringLiteral("/docs/voucher_templates/local/custom-1.png");
        // A value lost on the way would come back as the reader's default and, where that differs,
        // fail the comparison of the whole templates.
        t.fields[0].prefix = QStringLiteral("USER: ");
        t.fields[0].rotationDegrees = 12.5;
        t.fields[0].alignment = VoucherTextAlign::end;
        t.pageLayout.orientation = VoucherPageOrientation::portrait;
        t.pageLayout.fillOrder = VoucherFillOrder::columnsFirst;
        const VoucherTemplate back = VoucherTemplate::fromJson(t.toJson());
        VoucherTemplate expected = t;
        // The built-in mark does not survive the trip: a template read from JSON counts as a
        // custom one.
        expected.isBuiltIn = false;
        QCOMPARE(back, expected);
    }

    void builtInPositions()
    {
        const auto all = VoucherTemplate::builtIns();
        QCOMPARE(all.size(), 8);
        QCOMPARE(all.first().id, QStringLiteral("builtin-sky"));
        // qFuzzyCompare() allows for rounding in the positions. It compares relatively and is of
        // no use against zero, but none of the values here is zero.
        QVERIFY(qFuzzyCompare(all.first().field(VoucherFieldKey::price).x, 0.75));
        QVERIFY(qFuzzyCompare(all.first().field(VoucherFieldKey::customerName).y, 0.13));
        QVERIFY(qFuzzyCompare(all.at(3).field(VoucherFieldKey::dataLimit).x, 0.62));
        QVERIFY(qFuzzyCompare(all.at(3).field(VoucherFieldKey::whatsapp).y, 0.84));
        const VoucherPrintOptions options = VoucherPrintOptions::fromTemplate(all.first());
        // Six of the twelve fields are enabled; the others, such as qr and whatsapp, stay off.
        // Comparing sets leaves their order out.
        QCOMPARE(options.enabledFields, (QSet<VoucherFieldKey>{VoucherFieldKey::username, VoucherFieldKey::password,
                                                               VoucherFieldKey::profile, VoucherFieldKey::price,
                                                               VoucherFieldKey::validity, VoucherFieldKey::dataLimit}));
        QVERIFY(options.valueOnly);
    }

    void missingFieldIsHiddenDefault()
    {
        VoucherTemplate t;
        const VoucherFieldLayout qr = t.field(VoucherFieldKey::qr);
        QVERIFY(!qr.visible);
        QCOMPARE(qr.width, 0.22);
        QCOMPARE(qr.fontSize, 18.0);
        // Looking up a missing field returns a default without adding it, so reading a template
        // does not change it.
        QVERIFY(t.fields.isEmpty());
    }

    void sheetArithmetic_data()
    {
        QTest::addColumn<VoucherPageLayout>("layout");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QStringList>("messages");
        VoucherPageLayout plain;
        // The sheet is 297 × 210 mm: 297 / 4 columns = 74.25 and 210 / 5 rows = 42.
        QTest::newRow("default") << plain << 74.25 << 42.0 << QStringList();
        VoucherPageLayout locked;
        locked.lockAspectRatio = true;
        // The height of 42 allows a width of 42 × 1.75 = 73.5, which fits into the 74.25
        // available, so the width gives way.
        QTest::newRow("locked") << locked << 73.5 << 42.0 << QStringList();
        VoucherPageLayout margins;
        margins.marginLeftMm = margins.marginRightMm = 150;
        // Margins of 150 + 150 = 300 leave 297 - 300 = -3, and -3 / 4 = -0.75. The negative width
        // is returned as it is, and both messages are expected, in this order.
        QTest::newRow("margins") << margins << -0.75 << 42.0
                                 << QStringList{"الهوامش أكبر من مساحة الورقة.",
                                                "المسافات أو عدد الكروت لا يتركان مساحة صالحة للكرت."};
        VoucherPageLayout fixed;
        fixed.sizingMode = VoucherCardSizingMode::fixedSize;
        fixed.cardWidthMm = 80;
        fixed.cardHeightMm = 50;
        fixed.rows = 4;
        // Four cards of 80 need 320 of the 297 mm, while four rows of 50 need only 200 of 210. The
        // width alone is enough for the message, and the fixed size is not reduced.
        QTest::newRow("too wide") << fixed << 80.0 << 50.0
                                  << QStringList{
                                         "الشبكة تتجاوز المساحة المتاحة. قلل حجم الكرت أو العدد أو الهوامش والمسافات."};
    }
    void sheetArithmetic()
    {
        QFETCH(VoucherPageLayout, layout);
        const auto [w, h] = layout.resolvedCardSize(1.75);
        QFETCH(double, width);
        // The tolerance is absolute and far below any printable size; the message shows the width
        // that was found.
        QVERIFY2(qAbs(w - width) < 1e-9, qPrintable(QString::number(w)));
        QTEST(h, "height");
        QTEST(layout.validationMessages(1.75), "messages");
    }

    void summaryText()
    {
        VoucherPageLayout l;
        l.orientation = VoucherPageOrientation::portrait;
        l.sizingMode = VoucherCardSizingMode::fixedSize;
        l.cardWidthMm = 80;
        l.cardHeightMm = 50;
        l.columns = 2;
        l.rows = 5;
        // The fixed size wins over the ratio passed in: 80 / 50 is 1.6, not 1.75, and both sides
        // are still shown unchanged, with one decimal.
        QCOMPARE(l.summary(1.75), QStringLiteral("عمودي • 2 × 5 = 10 كروت • 80.0 × 50.0 مم"));
    }
};

// The guiless main creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(VoucherTemplateModelsTest)
#include "tst_voucher_template_models.moc"
