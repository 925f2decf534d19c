// The payment reversal sheet inside a real window offscreen: the reason it
// insists on, what it shows of the payment, its two layouts and the result
// it gives back.
#include "widgets/ui/app_text.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <ctime>

using namespace corvane;

namespace {

// Two fields are needed because an empty request has two meanings. While done is false the sheet
// is still open; once done is true an empty request means it closed without a confirmed reversal.
struct Outcome
{
    bool done = false;
    std::optional<PaymentReversalRequest> request;
};

// Starts one sheet and records how it ended. done is set last, so a test that sees it true can
// read request at once. The outcome pointer is written after the wait, so what it points to must
// live until the task ends; the destructor of Window sees to that.
QCoro::Task<void> openSheet(QWidget *over, PaymentReversalSubject subject, Outcome *outcome)
{
    outcome->request = co_await showPaymentReversalSheet(over, std::move(subject));
    outcome->done = true;
}

// Builds the payment that the tests open the sheet for, with only the reference left to the
// caller. The amount is counted in thousandths: 1250500 with 3 decimals is 1250.500, which the
// sheet is expected to show as 1,250.50 OMR.
PaymentReversalSubject subject(const QString &reference = {})
{
    PaymentReversalSubject value;
    value.title = QStringLiteral("عكس سداد نقطة البيع");
    value.partyName = QStringLiteral("بقالة النور");
    value.amount = Money(1250500, QStringLiteral("OMR"), 3);
    value.methodLabel = QStringLiteral("تحويل بنكي");
    // One minute before midnight in UTC, so a sheet that forgot to convert to local time would
    // show the wrong day as well as the wrong hour.
    value.paidAt = QDateTime(QDate(2026, 3, 7), QTime(23, 59), Qt::UTC);
    value.paymentId = QStringLiteral("pay-7f3a");
    value.reference = reference;
    return value;
}

// Host window and result slot for one test. The waiting task writes into outcome and the sheet
// sits over root, so both have to outlive the task. The destructor body runs before either member
// is destroyed, which is why the closing and the waiting are done there.
struct Window
{
    // The right to left direction is set on the root before a sheet is opened; the check on the
    // order of the two buttons depends on it. The default size belongs to the wide layout.
    explicit Window(QSize size = {1280, 720})
    {
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(size);
        root.show();
    }
    // A sheet left open is dismissed, so its waiting task ends with the test.
    ~Window()
    {
        // Gives null when the test has already closed its sheet, and then only the wait below is
        // left to do.
        if (ModalSheet *sheet = ModalSheet::openOver(&root))
            sheet->dismiss();
        (void)QTest::qWaitFor([this] { return outcome.done; });
        // Objects queued with deleteLater are destroyed here, while root and outcome still exist,
        // instead of during some later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    PaymentReversalSheet *open(PaymentReversalSubject value)
    {
        // The sheet is looked up right after the start, so this relies on the task running as far
        // as opening it before runDetached returns. The cast gives null if no sheet, or one of
        // another type, is open.
        runDetached(openSheet(&root, std::move(value), &outcome));
        return qobject_cast<PaymentReversalSheet *>(ModalSheet::openOver(&root));
    }
    QWidget root;
    Outcome outcome;
};

} // namespace

// Every test builds its own Window, so no sheet or result passes from one to the next. QtTest
// pairs a slot with the slot of the same name ending in _data and runs it once for each row there.
class TestPaymentReversalSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A zone east of UTC, so that a late evening payment falls on the next day.
        qputenv("TZ", "Asia/Muscat");
        // Makes the C library read the TZ value just set; it has to come before the first
        // conversion to local time. Muscat is four hours ahead of UTC, so 23:59 on 7 March reads
        // 03:59 on 8 March.
        tzset();
        initialiseApplication();
    }

    // An empty "given" marks a row that must be refused; otherwise it is the reason expected back.
    // Spaces, tabs and line breaks all count as blank.
    void reasonIsRequiredAndTrimmed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("given");
        QTest::newRow("blanks only") << QStringLiteral("   \n\t ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks around") << QStringLiteral("  سداد مكرر \n") << QStringLiteral("سداد مكرر");
    }
    void reasonIsRequiredAndTrimmed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, given);
        Window window;
        PaymentReversalSheet *sheet = window.open(subject());
        QVERIFY(sheet);
        sheet->reasonField()->setText(typed);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // A refused confirm has to leave everything in place: the sheet stays open, the task keeps
        // waiting and the field holds exactly what was typed. Trimming applies to the returned
        // reason, not to the text on screen.
        if (given.isEmpty()) {
            QCOMPARE(sheet->reasonField()->error(), QStringLiteral("سبب عكس السداد مطلوب."));
            QVERIFY(sheet->isOpen());
            QCOMPARE(sheet->reasonField()->text(), typed);
            QVERIFY(!window.outcome.done);
            return;
        }
        // The task may resume only after the click has returned, so the result is waited for. The
        // request is then checked before it is dereferenced.
        QTRY_VERIFY(window.outcome.done);
        QVERIFY(window.outcome.request);
        QCOMPARE(window.outcome.request->reason, given);
    }

    // Follows the error through a whole cycle: shown by a refused submit, cleared by a key press,
    // shown again by the next submit, and gone for good once there is a real reason. The keys go
    // to the inner text edit, so the error is cleared by real typing and not by setText.
    void typingClearsTheErrorAtOnce()
    {
        Window window;
        PaymentReversalSheet *sheet = window.open(subject());
        sheet->submit();
        QVERIFY(!sheet->reasonField()->error().isEmpty());
        sheet->reasonField()->textEdit()->setFocus();
        QTest::keyClick(sheet->reasonField()->textEdit(), Qt::Key_Space);
        QVERIFY(sheet->reasonField()->error().isEmpty());
        // Still blank: a second confirm shows it again.
        sheet->submit();
        QCOMPARE(sheet->reasonField()->error(), QStringLiteral("سبب عكس السداد مطلوب."));
        // The space typed earlier is still in the field, so the text is now " dup" and the
        // expected reason "dup" also proves the trimming.
        QTest::keyClicks(sheet->reasonField()->textEdit(), QStringLiteral("dup"));
        sheet->submit();
        QTRY_VERIFY(window.outcome.done);
        QCOMPARE(window.outcome.request->reason, QStringLiteral("dup"));
    }

    // A reference of blanks counts as none, and a real one is shown without the blanks around it:
    // " INV-42 " becomes "INV-42".
    void showsThePayment_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("shownReference");
        QTest::newRow("no reference") << QString() << QString();
        QTest::newRow("blank reference") << QStringLiteral("   ") << QString();
        QTest::newRow("reference") << QStringLiteral(" INV-42 ") << QStringLiteral("INV-42");
    }
    void showsThePayment()
    {
        QFETCH(QString, reference);
        QFETCH(QString, shownReference);
        Window window;
        PaymentReversalSheet *sheet = window.open(subject(reference));
        QCOMPARE(sheet->detailValue(QStringLiteral("المبلغ")), QStringLiteral("1,250.50 OMR"));
        QCOMPARE(sheet->detailValue(QStringLiteral("طريقة السداد")), QStringLiteral("تحويل بنكي"));
        // 23:59 UTC is the next morning in Muscat.
        QCOMPARE(sheet->detailValue(QStringLiteral("تاريخ السداد")), QStringLiteral("2026-03-08 03:59"));
        // Without a reference the value looked up under this label must be empty, and the tile
        // count below proves that no blank tile is left behind: amount, method and date make 3, a
        // reference makes 4.
        QCOMPARE(sheet->detailValue(QStringLiteral("المرجع")), shownReference);
        QCOMPARE(sheet->findChildren<AccountingDetailTile *>().size(), shownReference.isEmpty() ? 3 : 4);
        // The payment is named by a word and its short number, never its id.
        auto *number = sheet->findChild<AppLabel *>(QStringLiteral("paymentId"));
        // Direction marks are invisible but still count in a string comparison, so they are taken
        // out first.
        QCOMPARE(withoutDirectionMarks(number->text()), recordNumberText(QStringLiteral("pay-7f3a")));
        QStringList labels;
        for (const AppLabel *label : sheet->findChildren<AppLabel *>())
            labels.append(label->text());
        QVERIFY(labels.contains(QStringLiteral("رقم السداد")));
        const auto headers = sheet->findChildren<AccountingSheetHeader *>();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.first()->title(), QStringLiteral("عكس سداد نقطة البيع"));
        QCOMPARE(headers.first()->subtitle(), QStringLiteral("بقالة النور"));
        // On a tall window the parts keep their spacing: the room left over goes under the reason.
        window.root.resize(1366, 900);
        const AppLabel *idLabel = nullptr;
        for (const AppLabel *label : sheet->findChildren<AppLabel *>())
            if (label->text() == QStringLiteral("رقم السداد"))
                idLabel = label;
        QVERIFY(idLabel);
        // Waits for the resize to reach the panel; measuring sooner would read the positions of
        // the old layout.
        QTRY_VERIFY(sheet->panel()->height() > 600);
        // Both edges are mapped into the sheet's coordinates, because positions taken from
        // different parents can't be subtracted. With the label ending at 400 and the field
        // starting at 448 the gap is 48 and passes; a gap of 61 fails.
        const int idBottom = idLabel->mapTo(sheet, QPoint(0, idLabel->height())).y();
        const int reasonTop = sheet->reasonField()->textEdit()->mapTo(sheet, QPoint()).y();
        QVERIFY2(reasonTop - idBottom <= 60, qPrintable(QString::number(reasonTop - idBottom)));
    }

    void closingOtherwiseGivesNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("backdrop") << 2;
    }
    void closingOtherwiseGivesNothing()
    {
        QFETCH(int, way);
        Window window;
        PaymentReversalSheet *sheet = window.open(subject());
        // A valid reason is filled in first, so an empty result can only come from the way the
        // sheet was closed.
        sheet->reasonField()->setText(QStringLiteral("سبب"));
        // The last branch clicks at (4, 4), close to the sheet's corner and meant to fall on the
        // backdrop outside the panel.
        if (way == 0)
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(window.outcome.done);
        QVERIFY(!window.outcome.request);
    }

    // The rows fix the layout at the sizes used: side by side at 1280 wide, stacked at 420 and
    // 480, with both themes tried for each layout.
    void buttonsStackOnANarrowSheet_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wide light") << QSize(1280, 720) << false << false;
        QTest::newRow("wide dark") << QSize(1280, 720) << false << true;
        QTest::newRow("narrow light") << QSize(420, 800) << true << false;
        QTest::newRow("narrow dark") << QSize(480, 800) << true << true;
    }
    void buttonsStackOnANarrowSheet()
    {
        QFETCH(QSize, size);
        QFETCH(bool, stacked);
        QFETCH(bool, dark);
        test::useTheme(dark);
        Window window(size);
        PaymentReversalSheet *sheet = window.open(subject(QStringLiteral("INV-42")));
        // Submitting with no reason puts the error on screen, so the rendered picture includes it.
        sheet->submit();
        // The width of 720 only picks the word in the picture's name, as in
        // payment_reversal_sheet_narrow_light for 420; the expected layout comes from the row.
        const QString name = QStringLiteral("payment_reversal_sheet_%1_%2")
                                 .arg(size.width() >= 720 ? QStringLiteral("wide") : QStringLiteral("narrow"))
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        test::renderScreen(window.root, size, name);
        QTRY_COMPARE(sheet->buttons()->stacked(), stacked);
        // geometry() is relative to the parent widget, so these comparisons need both buttons to
        // have the same parent.
        const QRect confirm = sheet->confirmButton()->geometry();
        const QRect cancel = sheet->cancelButton()->geometry();
        if (stacked) {
            // bottom() is the last row inside the rectangle, so buttons that touch still pass: one
            // from 0 with height 40 ends at 39 and the next starts at 40.
            QVERIFY(confirm.bottom() < cancel.top());
        } else {
            QCOMPARE(confirm.width(), cancel.width());
            // Right to left: the confirm button at the start (right) side.
            QVERIFY(confirm.left() > cancel.right());
        }
        test::useTheme(false);
    }
};

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestPaymentReversalSheet)
#include "tst_payment_reversal_sheet.moc"
