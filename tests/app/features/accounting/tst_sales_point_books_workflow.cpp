// The sales points' writes without the screens, against fake books: each
// write's wording, the settlement closed with its payment step by step, the
// questions answered "no", cancelled or outlived, and a write that outlives
// the workflow that started it.
#include "features/accounting/sales_point_books_workflow.h"

#include "support/fake_sales_point_books_backend.h"
#include "support/scripted_router_client.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

Money yer(qint64 units)
{
    return test::yerAmount(units);
}

// A question the operator answers with `answer` (none: they closed it).
template<typename Answer>
SalesPointBooksWorkflow::Ask<Answer> answering(std::optional<Answer> answer)
{
    // The answer is captured by value because the question outlives this call. The coroutine never
    // suspends, so the flow gets its reply without a turn of the event loop.
    return [answer]() -> QCoro::Task<std::optional<Answer>> { co_return answer; };
}

// The yes-or-no form for flows that need only consent. Here a refusal is false, where answering()
// expresses it as an empty optional.
SalesPointBooksWorkflow::Confirm confirming(bool yes)
{
    return [yes]() -> QCoro::Task<bool> { co_return yes; };
}

} // namespace

// Each test builds its own fake books and holds them through a shared_ptr next to the workflow's.
// The recorded calls can thus still be read after the workflow has been destroyed, which several
// tests do on purpose.
class TestSalesPointBooksWorkflow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Closing a cycle: what the books refuse → the outcome and the writes made.
    void closingASettlement_data()
    {
        // Holds the call the fake is to refuse, spelled as it appears in the calls column, such as
        // "close:p1". Empty refuses nothing.
        QTest::addColumn<QString>("refusing");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("paid");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        // The enums travel through the table as int. closingASettlement() casts the status back
        // and compares the kind as int, so both sides of the comparison have the same type.
        const int done = int(WorkflowOutcome::Kind::done);
        const int paid = int(SalesPointSettlementStatus::paid);
        // The lists are compared in order, so this also requires the close to be written before
        // the payment.
        const QStringList both{"close:p1", "pay:500"};
        // With nothing paid the flow must stop after the close: a payment of zero would show up as
        // an extra call in the list.
        QTest::newRow("nothing paid") << ""
                                      << "" << qint64(0) << paid << done
                                      << "تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة."
                                      << QStringList{"close:p1"};
        QTest::newRow("paid in full") << ""
                                      << "" << qint64(500) << paid << done << "تم إقفال الدورة وتسجيل السداد كاملًا."
                                      << both;
        // The same 500 is paid as in the row above. Only the status the books report after the
        // payment differs, so the wording must follow that status and not the amount entered.
        QTest::newRow("paid in part") << ""
                                      << "" << qint64(500) << int(SalesPointSettlementStatus::partial) << done
                                      << "تم إقفال الدورة وتسجيل دفعة جزئية. الرصيد المتبقي مرحل في كشف الحساب."
                                      << both;
        // A refused close ends the flow: the 500 entered with it must not be recorded against a
        // cycle that is still open, so the list holds the close alone.
        QTest::newRow("close refused with a reason")
            << "close:p1"
            << "الكتب مشغولة." << qint64(500) << paid << int(WorkflowOutcome::Kind::failed) << "الكتب مشغولة."
            << QStringList{"close:p1"};
        QTest::newRow("close refused") << "close:p1"
                                       << "" << qint64(500) << paid << int(WorkflowOutcome::Kind::failed)
                                       << "تعذر إقفال التسوية." << QStringList{"close:p1"};
        // The close already stands when the payment is refused. The outcome is therefore partial
        // and not failed, and the text sends the operator to record the payment from the account
        // statement without closing again.
        QTest::newRow("payment refused") << "pay:500"
                                         << "" << qint64(500) << paid << int(WorkflowOutcome::Kind::partial)
                                         << "تم إقفال الدورة، لكن تعذر تسجيل السداد الأولي. الرصيد محفوظ كمستحق "
                                            "ويمكن تسجيل السداد من كشف الحساب."
                                         << both;
    }
    void closingASettlement()
    {
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        QFETCH(QString, refusing);
        books->refusing = refusing;
        QFETCH(QString, reason);
        books->reason = reason;
        QFETCH(int, status);
        books->statusAfterPayment = SalesPointSettlementStatus(status);
        QFETCH(qint64, paid);
        SalesPointBooksWorkflow workflow(books);
        // The entry type is spelled out because a braced list gives the template nothing to deduce
        // from. The outer braces build the optional, the inner ones the settlement entry.
        const WorkflowOutcome outcome = run(workflow.closeSettlement(
            QStringLiteral("p1"), answering<SalesPointSettlementEntry>({{yer(paid), {}, QStringLiteral("note")}})));
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(books->calls, "calls");
    }

    // One write each: its text when it goes through, the books' reason or
    // the write's own wording when refused without one.
    void singleWrites_data()
    {
        // This one string does three jobs: it picks the flow in singleWrites(), it is the call the
        // books must record, and it is the call they are told to refuse. Its tail must match the
        // data built there, such as the draft named "A" for "create:A" and the amount 70 for
        // "pay:70".
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("refused");
        QTest::newRow("create") << "create:A"
                                << "تمت إضافة نقطة البيع بنجاح."
                                << "تعذر إضافة نقطة البيع.";
        QTest::newRow("edit") << "save:on"
                              << "تم حفظ تعديلات نقطة البيع."
                              << "تعذر الحفظ.";
        // The point handed over is enabled, so toggling it must save it as off. The edit row keeps
        // it enabled and expects "save:on".
        QTest::newRow("switch off") << "save:off"
                                    << "تم إيقاف نقطة البيع مع الاحتفاظ بسجلها المالي."
                                    << "تعذر تحديث حالة نقطة البيع.";
        QTest::newRow("delete") << "delete:p1"
                                << "تم حذف نقطة البيع."
                                << "تعذر حذف نقطة البيع؛ أوقفها إذا كان لها سجل مالي.";
        QTest::newRow("payment") << "pay:70"
                                 << "تم تسجيل السداد وتحديث الرصيد."
                                 << "تعذر تسجيل السداد.";
        QTest::newRow("settlement reversal") << "reverseSettlement"
                                             << "تم عكس التسوية وإعادة فتح الدورة."
                                             << "تعذر عكس التسوية.";
        QTest::newRow("payment reversal") << "reversePayment"
                                          << "تم عكس السداد وإعادة حساب الرصيد."
                                          << "تعذر عكس السداد.";
    }
    void singleWrites()
    {
        QFETCH(QString, write);
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        SalesPointBooksWorkflow workflow(books);
        // Runs the row's flow once from freshly built input, so the three attempts below differ
        // only in how the books are set up.
        const auto attempt = [&]() {
            // A point the books hold: a change is checked against it.
            SalesPoint point;
            point.id = QStringLiteral("p1");
            point.name = QStringLiteral("بقالة النور");
            point.currencyCode = QStringLiteral("YER");
            point.enabled = true;
            SalesPointDraft draft;
            draft.name = QStringLiteral("A");
            const QString reason = QStringLiteral("خطأ");
            if (write.startsWith(QLatin1String("create")))
                return run(workflow.createPoint(answering(std::optional(draft))));
            // The set of changes is empty, yet the edit is still expected to reach the books as
            // one save.
            if (write == QLatin1String("save:on"))
                return run(workflow.editPoint(point, answering(std::optional(SalesPoint::Changes{}))));
            if (write == QLatin1String("save:off"))
                return run(workflow.togglePoint(point));
            if (write.startsWith(QLatin1String("delete")))
                return run(workflow.deletePoint(point, confirming(true)));
            if (write.startsWith(QLatin1String("pay")))
                return run(workflow.recordPayment(
                    test::fakeSettlement(),
                    answering(std::optional(SalesPointPaymentEntry{yer(70), SalesPointPaymentMethod::cash, {}}))));
            if (write == QLatin1String("reverseSettlement"))
                return run(workflow.reverseSettlement(test::fakeSettlement(), answering(std::optional(reason))));
            // The last case has no test of its own, so a new row whose name matches no branch
            // above would run a payment reversal. Give such a row its own branch.
            return run(workflow.reversePayment(test::fakePayment(), answering(std::optional(reason))));
        };
        // The order of the three attempts matters because they share one fake: first nothing is
        // refused, then the write is refused without a reason, then with one. The settings stay on
        // from attempt to attempt.
        const WorkflowOutcome done = attempt();
        QVERIFY(done.isDone());
        QTEST(done.text, "done");
        books->refusing = write;
        const WorkflowOutcome refused = attempt();
        QCOMPARE(refused.kind, WorkflowOutcome::Kind::failed);
        QTEST(refused.text, "refused");
        // A refusal with the books' reason ends the flow failed with that
        // failure, never with the write's own wording.
        books->reason = QStringLiteral("تعذر الوصول إلى قاعدة البيانات المحلية.");
        const WorkflowOutcome thrown = attempt();
        QCOMPARE(thrown.kind, WorkflowOutcome::Kind::failed);
        // The expected text is built from the same reason through failureText(), so the test
        // follows that function's wording and doesn't repeat it.
        QCOMPARE(thrown.text, failureText(StateError(books->reason)));
        QVERIFY(thrown.failure.has_value());
        // Refused writes are recorded too. Exactly three entries for three attempts means that no
        // flow tried its write a second time.
        QCOMPARE(books->calls, (QStringList{write, write, write}));
    }

    // Each question ends the flow without a write when the operator says
    // no, when the screen is hidden while it asks, or when the screen goes.
    void questionsEndedWriteNothing_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("meanwhile");
        // Seven flows times three endings make 21 rows. Toggling isn't among them because
        // togglePoint() takes no question.
        for (const char *flow : {"create", "edit", "delete", "close", "pay", "reverseSettlement", "reversePayment"}) {
            QTest::addRow("%s: no", flow) << flow << "no";
            QTest::addRow("%s: hidden", flow) << flow << "hidden";
            QTest::addRow("%s: gone", flow) << flow << "gone";
        }
    }
    void questionsEndedWriteNothing()
    {
        QFETCH(QString, flow);
        QFETCH(QString, meanwhile);
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        // Held by unique_ptr so that the question itself can destroy the workflow in the "gone"
        // rows.
        auto workflow = std::make_unique<SalesPointBooksWorkflow>(books);
        // The operator's answer after what happened meanwhile; "no" answers none.
        const auto answer = [&]<typename Answer>(Answer given) -> std::optional<Answer> {
            // In the "hidden" and "gone" rows the question still returns a real answer. The flow
            // must drop it because it was cancelled or lost its workflow, not because the answer
            // was empty.
            if (meanwhile == QLatin1String("hidden"))
                workflow->cancel();
            else if (meanwhile == QLatin1String("gone"))
                workflow.reset();
            if (meanwhile == QLatin1String("no"))
                return std::nullopt;
            return given;
        };
        // Wraps a given answer as the question a flow expects. The value is copied into the
        // closure; the rest is captured by reference and belongs to the test function, which stays
        // alive until run() returns.
        const auto asking = [&]<typename Answer>(Answer given) -> SalesPointBooksWorkflow::Ask<Answer> {
            return [&, given]() -> QCoro::Task<std::optional<Answer>> { co_return answer(given); };
        };
        SalesPoint point;
        point.id = QStringLiteral("p1");
        point.name = QStringLiteral("بقالة النور");
        point.currencyCode = QStringLiteral("YER");
        // The question runs inside the flow, so in the "gone" rows the workflow is destroyed while
        // one of its own flows is under way. The flow must then come to its result without using
        // the workflow's members.
        QCoro::Task<WorkflowOutcome> running = [&]() {
            if (flow == QLatin1String("create"))
                return workflow->createPoint(asking(SalesPointDraft{}));
            if (flow == QLatin1String("edit"))
                return workflow->editPoint(point, asking(SalesPoint::Changes{}));
            // Deletion asks for a bool, so an empty answer becomes false and any other true.
            // "hidden" and "gone" therefore say yes and must still delete nothing.
            if (flow == QLatin1String("delete"))
                return workflow->deletePoint(point, [&]() -> QCoro::Task<bool> { co_return answer(true).has_value(); });
            if (flow == QLatin1String("close"))
                return workflow->closeSettlement(QStringLiteral("p1"),
                                                 asking(SalesPointSettlementEntry{yer(5), {}, {}}));
            if (flow == QLatin1String("pay"))
                return workflow->recordPayment(
                    test::fakeSettlement(), asking(SalesPointPaymentEntry{yer(5), SalesPointPaymentMethod::cash, {}}));
            if (flow == QLatin1String("reverseSettlement"))
                return workflow->reverseSettlement(test::fakeSettlement(), asking(QStringLiteral("خطأ")));
            return workflow->reversePayment(test::fakePayment(), asking(QStringLiteral("خطأ")));
        }();
        // A QCoro task can't be copied, so it is moved into run().
        const WorkflowOutcome outcome = run(std::move(running));
        QVERIFY(outcome.isCancelled());
        QVERIFY(books->calls.isEmpty());
        // A flow started after the screen shows again asks and writes.
        if (workflow) {
            // The pointer is empty in the "gone" rows. In the others this shows that cancel() ends
            // the flow of its time and doesn't block later ones on the same workflow.
            QVERIFY(run(workflow->togglePoint(point)).isDone());
            QCOMPARE(books->calls, QStringList{QStringLiteral("save:off")});
        }
    }

    // The screen that asked goes while the close is written: the payment
    // made with it is still recorded.
    void aCloseOutlivesItsWorkflow()
    {
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        // Has to be set before the flow starts, so that the close is the write being held back.
        books->holdNext = true;
        auto workflow = std::make_unique<SalesPointBooksWorkflow>(books);
        test::detail::Outcome<WorkflowOutcome> out;
        // Starts the flow without waiting for it and has the result put into `out`. That object is
        // passed by address and so must outlive the flow.
        auto running = test::detail::capture(
            workflow->closeSettlement(QStringLiteral("p1"),
                                      answering<SalesPointSettlementEntry>({{yer(500), {}, QString()}})),
            &out);
        // The workflow has to go before release(). The other way round, the close could finish
        // while its workflow still existed, and the test would prove nothing.
        workflow.reset();
        books->release();
        test::detail::spin(out);
        QVERIFY(out.value->isDone());
        // The payment comes after the close, hence after the workflow was destroyed, so the flow
        // has to hold on to the books and the entry by itself.
        QCOMPARE(books->calls, (QStringList{"close:p1", "pay:500"}));
    }

    // Opening a point checks its stock against the active router, unless the
    // books write or no router is connected; the check goes on when the
    // screen that started it goes.
    void entryReconcilesAgainstTheActiveRouter_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("routerId");
        QTest::addColumn<QStringList>("calls");
        // The expected call names both the router and the point. Each of the three rows below
        // changes a single condition and must leave the books without any call.
        QTest::newRow("connected") << false << true << "r1" << QStringList{"reconcile:r1:p1"};
        QTest::newRow("books busy") << true << true << "r1" << QStringList();
        QTest::newRow("no connection") << false << false << "r1" << QStringList();
        QTest::newRow("router without an id") << false << true << "" << QStringList();
    }
    void entryReconcilesAgainstTheActiveRouter()
    {
        QFETCH(bool, busy);
        QFETCH(bool, connected);
        QFETCH(QString, routerId);
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        books->busyNow = busy;
        books->router.routerId = routerId;
        // Without a connection the client pointer stays empty while the router id is still set, so
        // the id alone must not start the check.
        if (connected)
            books->router.client =
                std::make_shared<test::ScriptedRouterClient>(test::confirmedProfile(QStringLiteral("10.0.0.1")));
        SalesPointBooksWorkflow workflow(books);
        // The check gives no outcome to look at; the recorded calls are the only evidence of what
        // it did.
        run(workflow.reconcileOnEntry(QStringLiteral("p1")));
        QTEST(books->calls, "calls");
    }
    void anEntryCheckOutlivesItsWorkflow()
    {
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        books->router = {
            std::make_shared<test::ScriptedRouterClient>(test::confirmedProfile(QStringLiteral("10.0.0.1"))),
            QStringLiteral("r1")};
        books->holdNext = true;
        auto workflow = std::make_unique<SalesPointBooksWorkflow>(books);
        test::detail::Outcome<bool> out;
        // The check returns nothing, so captureVoid() is used, and the bool outcome serves only to
        // tell when it has ended.
        auto running = test::detail::captureVoid(workflow->reconcileOnEntry(QStringLiteral("p1")), &out);
        workflow.reset();
        books->release();
        test::detail::spin(out);
        QCOMPARE(books->calls, QStringList{QStringLiteral("reconcile:r1:p1")});
    }

    // The operator edits a point whose location another device changed while
    // the editor was open: the edit goes over the point as the books hold it,
    // and a toggle likewise.
    void anEditGoesOverThePointAsStoredNow()
    {
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        SalesPointBooksWorkflow workflow(books);
        SalesPoint opened;
        opened.id = QStringLiteral("p1");
        opened.name = QStringLiteral("بقالة النور");
        opened.location = QStringLiteral("Old");
        opened.defaultCommissionBasisPoints = 1000;
        opened.currencyCode = QStringLiteral("YER");
        opened.decimalDigits = 0;
        books->stored = opened;
        // From here on the opened copy is stale: it says "Old" where the books say "New".
        books->stored->location = QStringLiteral("New");
        SalesPoint::Changes changes;
        // The changes carry just the field the operator touched. Saving the opened point as a
        // whole would put "Old" back.
        changes.defaultCommissionBasisPoints = 1500;
        QVERIFY(run(workflow.editPoint(opened, answering(std::optional(changes)))).isDone());
        QCOMPARE(books->saved->location, QStringLiteral("New"));
        QCOMPARE(books->saved->defaultCommissionBasisPoints, 1500);

        // Brings the stored point up to what the edit saved. The opened copy still has 1000 and
        // "Old", so the toggle is right only if it takes both fields from the books.
        books->stored->defaultCommissionBasisPoints = 1500;
        QVERIFY(run(workflow.togglePoint(opened)).isDone());
        QCOMPARE(books->saved->location, QStringLiteral("New"));
        QCOMPARE(books->saved->defaultCommissionBasisPoints, 1500);
        QVERIFY(!books->saved->enabled);
        // The location changed on one side and the commission on the other. Changes to different
        // fields merge without a conflict, and the toggle touches neither of them.
        QVERIFY(books->conflicts.isEmpty());
    }

    // The commission the other device saved while the editor was open (15 %
    // opened, 14 % saved there, 11 % here): the save stands, the 14 % is
    // recorded and the notice says so.
    void anEditOverAFieldChangedMeanwhileIsAConflict()
    {
        auto books = std::make_shared<test::FakeSalesPointBooksBackend>();
        SalesPointBooksWorkflow workflow(books);
        SalesPoint opened;
        opened.id = QStringLiteral("p1");
        opened.name = QStringLiteral("بقالة النور");
        opened.defaultCommissionBasisPoints = 1500;
        opened.currencyCode = QStringLiteral("YER");
        books->stored = opened;
        // The stored value now differs from the opened one in the very field the edit sets. That
        // makes it a conflict, unlike the test above, where the other device had changed another
        // field.
        books->stored->defaultCommissionBasisPoints = 1400;
        SalesPoint::Changes changes;
        changes.defaultCommissionBasisPoints = 1100;
        const WorkflowOutcome outcome = run(workflow.editPoint(opened, answering(std::optional(changes))));
        QVERIFY(outcome.isDone());
        QCOMPARE(books->saved->defaultCommissionBasisPoints, 1100);
        QCOMPARE(books->conflicts.size(), 1);
        // Only the field changed on both sides is listed, by its name in the code. The notice
        // checked below uses the Arabic label for the operator.
        QCOMPARE(books->conflicts.first().fields, QStringList{QStringLiteral("defaultCommissionBasisPoints")});
        // Looks for the replaced number inside the recorded text, so the rest of that text may
        // change without breaking the test.
        QVERIFY2(books->conflicts.first().replacedValue.contains(QStringLiteral("1400")),
                 qPrintable(books->conflicts.first().replacedValue));
        QVERIFY2(outcome.text.contains(QStringLiteral("نسبة العمولة")), qPrintable(outcome.text));
        // The change it replaced, read before the save: its device and time
        // in the entry and in the notice.
        QCOMPARE(books->conflicts.first().replacedBy, QStringLiteral("device-a"));
        QCOMPARE(books->conflicts.first().replacedAt, books->replacedAt);
        // The entry keeps the device's id, while the notice must show a readable device name.
        QVERIFY2(outcome.text.contains(QStringLiteral("حاسوب المحل")), qPrintable(outcome.text));
    }
};

QTEST_GUILESS_MAIN(TestSalesPointBooksWorkflow)
#include "tst_sales_point_books_workflow.moc"
