/*
 * Checks the sheet that asks before a reversed sale's card returns to stock, along two paths. One
 * test builds the widget directly, renders it and compares its badges, texts and button layout at
 * two widths. The other goes through the awaitable function, acts as the user and compares the
 * answer that comes back. Both draw on the same sale, reversal and labels, so a changed value
 * there has to be changed in the expected texts too.
 */
#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/voucher_inventory_restore_sheet.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/status_badge.h"

#include "support/accounting_books_fixture.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QPushButton>
#include <QtTest>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// Counts in thousandths of a rial: 1500 stands for 1.500 OMR.
Money omr(qint64 baisa)
{
    return Money(baisa, QStringLiteral("OMR"), 3);
}

// The amounts agree with each other: 1000 basis points are 10 percent, so 1500 gives a commission
// of 150 and leaves 1350 for the network. Change one and the others must follow. The sale time is
// built as local time, and the test expects the same clock reading on the sheet.
VoucherSale sale()
{
    return VoucherSale{.id = QStringLiteral("sale-7f3a9c2e-1b4d-4e8f-9a6b-0c2d3e4f5a6b"),
                       .voucherId = QStringLiteral("voucher-1"),
                       .routerId = QStringLiteral("router-1"),
                       .username = QStringLiteral("card-1042"),
                       .salesPointId = QStringLiteral("p1"),
                       .profileName = QStringLiteral("باقة يوم"),
                       .grossAmount = omr(1500),
                       .commissionBasisPoints = 1000,
                       .commissionAmount = omr(150),
                       .networkNetAmount = omr(1350),
                       .soldAt = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5)))};
}

// Derived from a fresh sale(), which returns the same values on each call, so the reversal matches
// the sale given to the sheet beside it. It falls one day later, which lets the test tell the two
// times apart.
VoucherSaleReversal reversal()
{
    return test::books::reversalOf(sale(), Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 8), QTime(14, 30))),
                                   QStringLiteral("بيع سُجل بالخطأ"));
}

// The first and third values are expected as badges, the second as ordinary label text.
const VoucherInventoryRestoreSheet::Labels labels{QStringLiteral("RouterOS v7"), QStringLiteral("المكتب"),
                                                  QStringLiteral("www")};

// Collects the text of each AppLabel at any depth below the sheet. Direction marks are removed so
// that callers can compare with plain strings.
QStringList labelTexts(QWidget *sheet)
{
    QStringList out;
    for (AppLabel *label : sheet->findChildren<AppLabel *>())
        out << withoutDirectionMarks(label->text());
    return out;
}

} // namespace

// The consent to put a reversed sale's card back into stock: drawn with what
// the router check reads, and only a click on its confirm button consents.
class TestVoucherInventoryRestoreSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void drawnWithTheCheckAndTheSale()
    {
        QWidget window;
        window.resize(900, 760);
        window.show();
        // The window is the parent and so owns the sheet; the test never deletes it.
        auto *sheet =
            new VoucherInventoryRestoreSheet(&window, sale(), reversal(), labels, QStringLiteral("بقالة النور"));
        sheet->open();
        test::renderScreen(window, QSize(900, 760), QStringLiteral("voucher_restore_sheet_wide"));
        QStringList badges;
        for (StatusBadge *badge : sheet->findChildren<StatusBadge *>())
            badges << badge->label();
        // Compares the whole list, so an extra badge, a missing one or another order fails.
        QCOMPARE(badges, (QStringList{"متصل بالراوتر الصحيح", "RouterOS v7", "www"}));
        const QStringList texts = labelTexts(sheet);
        // contains() on a string list matches whole entries, so each value must fill a label of
        // its own and not just appear inside a longer text.
        for (const QString &expected :
             {QStringLiteral("card-1042"), QStringLiteral("باقة يوم"), QStringLiteral("2025-03-07 09:05"),
              QStringLiteral("2025-03-08 14:30"), QStringLiteral("المكتب"), QStringLiteral("بيع سُجل بالخطأ"),
              QStringLiteral("رقم البيع"), recordNumberText(sale().id)})
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        // The card is named by its user name: no second number for it.
        QVERIFY(!texts.contains(QStringLiteral("Voucher ID")) && !texts.contains(QStringLiteral("Sale ID")));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("فحص RouterOS وإعادة للمخزون"));
        QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("إلغاء"));
        auto *buttons = sheet->findChild<AccountingButtonPair *>();
        // The layout is waited for, as it may settle only after events are handled. The same open
        // sheet must go from side by side at 900 to stacked at 400, so this also covers resizing
        // while it is shown.
        QTRY_VERIFY(!buttons->stacked());
        window.resize(400, 760);
        QTRY_VERIFY(buttons->stacked());
        test::renderScreen(window, QSize(400, 760), QStringLiteral("voucher_restore_sheet_narrow"));
        // Closes the sheet while its window still exists.
        sheet->finish(ModalSheet::rejected);
    }

    // Confirm gives true, cancel false, Esc nothing: only true consents.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer"); // 1 true, 0 false, -1 none
        QTest::newRow("confirm") << "confirm" << 1;
        QTest::newRow("cancel") << "cancel" << 0;
        QTest::newRow("escape") << "escape" << -1;
    }
    void answers()
    {
        QFETCH(QString, how);
        QWidget window;
        window.resize(900, 760);
        window.show();
        // The outer optional says whether the task has finished, the inner one what the sheet
        // answered. Esc ends with the outer set and the inner empty, which a single optional
        // couldn't tell from a sheet still open.
        std::optional<std::optional<bool>> result;
        // The lambda object is gone after this statement while its coroutine may still be waiting,
        // so it captures nothing and takes the window and the result as arguments. Both are
        // declared before the task and therefore outlive it.
        auto task = [](QWidget *over, auto &out) -> QCoro::Task<void> {
            out = co_await showVoucherInventoryRestoreSheet(over, sale(), reversal(), labels, QStringLiteral("نقطة"));
        }(&window, result);
        VoucherInventoryRestoreSheet *sheet = nullptr;
        // The assignment is inside the macro so that the lookup is repeated until the sheet
        // exists. The extra parentheses mark it as intended.
        QTRY_VERIFY((sheet = window.findChild<VoucherInventoryRestoreSheet *>()));
        QTRY_VERIFY(sheet->confirmButton()->isVisible());
        if (how == QLatin1String("confirm"))
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QFETCH(int, answer);
        // Folds the inner optional into the row's number: true gives 1, false 0 and no answer -1.
        // The value is read only after has_value() has confirmed it.
        QCOMPARE(result->has_value() ? int(**result) : -1, answer);
    }
};

QTEST_MAIN(TestVoucherInventoryRestoreSheet)
#include "tst_voucher_inventory_restore_sheet.moc"
