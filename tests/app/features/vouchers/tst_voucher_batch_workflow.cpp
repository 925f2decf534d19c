/*
 * Checks the full path of a voucher batch: create the cards on the router, store them in the
 * studio, then book them for a sales point. A fake backend first scripts failures and stops and
 * records which steps ran. The later tests use the container backend with a simulated router and
 * compare four views of the same batch: the workflow result, the router's users, the studio's
 * batches and the booked entries. The rule behind them is that cards which exist on the router are
 * kept, however the run ends.
 */
#include "core/database/local_app_database.h"
#include "core/presentation/display_text.h"
#include "core/providers/router_providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_repository.h"
#include "features/vouchers/voucher_batch_workflow.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "support/fake_voucher_batch_backend.h"
#include "support/router_app_fixture.h"
#include "support/voucher_batch_fixture.h"

#include <QtTest>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = testbed::RouterMenuStore::Row;

namespace {

// Upper limit in milliseconds, so 30 seconds, for the books to load.
constexpr int slow = 30000;

using test::batchForm;
using test::names;
using test::shopDraft;

QList<QVariantMap> profiles()
{
    return {test::oneDayProfile()};
}

// Matches by prefix, because the comment starts with the batch tag and the label follows it. The
// field holding the name differs between v6 and v7, so the store is asked which one it is.
QSet<QString> namesOnRouter(testbed::RouterMenuStore &store, const QString &tag)
{
    QSet<QString> out;
    for (const Row &row : store.rows(store.userMenu())) {
        if (row.value(QStringLiteral("comment")).startsWith(tag))
            out.insert(row.value(store.isV6() ? QStringLiteral("username") : QStringLiteral("name")));
    }
    return out;
}

// The commission is in basis points: the default 1000 is 10 percent. The books load
// asynchronously, so the point is created only once loading has ended.
SalesPoint makePoint(RouterAppFixture &f, int commissionBasisPoints = 1000)
{
    auto books = f.app.container.read(accountingControllerProvider);
    // This helper returns a value, so QVERIFY, which leaves with a plain return, cannot be used;
    // qFatal ends the program instead.
    if (!QTest::qWaitFor([&] { return !books->loading(); }, slow))
        qFatal("the books did not load");
    const auto point = test::run(books->createSalesPoint(shopDraft(commissionBasisPoints)));
    return point;
}

// Makes distinct usernames c0, c1 and so on. Other fields stay at their defaults, which is enough
// for tests that count cards.
QList<VoucherCredential> cards(int count)
{
    QList<VoucherCredential> out;
    for (int i = 0; i < count; ++i) {
        VoucherCredential card;
        card.username = QStringLiteral("c%1").arg(i);
        out.append(card);
    }
    return out;
}

// Reads the batches from the local database rather than from the accounting controller, so it
// shows what was really written.
QList<QJsonObject> bookedBatches(RouterAppFixture &f)
{
    auto db = test::run(f.app.container.read(localDatabaseProvider)->get());
    QList<QJsonObject> out;
    for (const SyncEntity &row : db->entitiesByType(accounting_entity::voucherBatch, false))
        out.append(row.payload);
    return out;
}

} // namespace

// Tests that run a workflow build their own backend and workflow as locals. Where there is an app
// fixture it is declared first, so it is destroyed last and outlives the workflow and the backend
// built on its container.
class VoucherBatchWorkflowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Price and commission have separate verdicts, so a row shows which field is at fault. A price
    // of 0 is valid and means a free card, while a negative one is refused.
    void saleFields_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("commission");
        QTest::addColumn<bool>("priceGood");
        QTest::addColumn<bool>("commissionGood");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing for a free card")
            << "0"
            << "10" << true << true << "لكل كرت: 0 YER • عمولة 0 YER • صافي الشبكة 0 YER";
        // The grouping comma is accepted on input. Ten percent of 2,500 is 250, which leaves 2,250
        // for the network.
        QTest::newRow("ten percent") << "2,500"
                                     << "10" << true << true
                                     << "لكل كرت: 2,500 YER • عمولة 250 YER • صافي الشبكة 2,250 YER";
        QTest::newRow("negative price") << "-5"
                                        << "10" << false << true << "";
        QTest::newRow("no digits") << "abc"
                                   << "10" << false << true << "";
        // 101 is just past the upper limit of 100 percent; the price in this row is good.
        QTest::newRow("commission over 100") << "100"
                                             << "101" << true << false << "";
    }
    void saleFields()
    {
        QFETCH(QString, price);
        QFETCH(QString, commission);
        QFETCH(bool, priceGood);
        QFETCH(bool, commissionGood);
        QFETCH(QString, line);
        QCOMPARE(!VoucherBatchSaleFields::priceError(price, 0).has_value(), priceGood);
        if (!priceGood)
            QCOMPARE(*VoucherBatchSaleFields::priceError(price, 0), QStringLiteral("أدخل سعرًا صحيحًا."));
        QCOMPARE(!VoucherBatchSaleFields::commissionError(commission).has_value(), commissionGood);
        if (!commissionGood)
            QCOMPARE(*VoucherBatchSaleFields::commissionError(commission), QStringLiteral("من 0 إلى 100."));
        // A currency without decimals, so the amounts in the expected lines are whole numbers.
        SalesPoint point;
        point.currencyCode = QStringLiteral("YER");
        point.decimalDigits = 0;
        const auto shown = VoucherBatchSaleFields::perCardLine(point, price, commission);
        if (line.isEmpty() && !(priceGood && commissionGood))
            QVERIFY(!shown || !priceGood || !commissionGood);
        else
            QCOMPARE(withoutDirectionMarks(shown.value_or(QString())), line);
    }

    // Basis points become percent by dividing by 100. Whole values drop the decimals, so 1000
    // gives "10"; others show two digits, so 1250 gives "12.50" and 5 gives "0.05".
    void commissionText()
    {
        QCOMPARE(VoucherBatchSaleFields::commissionText(1250), QStringLiteral("12.50"));
        QCOMPARE(VoucherBatchSaleFields::commissionText(1000), QStringLiteral("10"));
        QCOMPARE(VoucherBatchSaleFields::commissionText(5), QStringLiteral("0.05"));
    }

    // Over a fake backend: what goes wrong → how the run ends and the steps it took.
    void outcomes_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("made");
        QTest::addColumn<QString>("creationFailure");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<QString>("bookingRefusal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("steps");
        const int done = int(WorkflowOutcome::Kind::done);
        const int partial = int(WorkflowOutcome::Kind::partial);
        // The fake backend's step log; the number after store and book is how many cards that step
        // was given.
        const QStringList all{"create", "store:2", "book:2"};
        QTest::newRow("every step") << true << 2 << ""
                                    << ""
                                    << "" << done << "" << all;
        // The connection is checked before anything else, so a refused run has no steps at all,
        // not even create.
        QTest::newRow("no router") << false << 2 << ""
                                   << ""
                                   << "" << int(WorkflowOutcome::Kind::refused) << "" << QStringList();
        // With no cards made there is nothing to store or book, so the run stops after create and
        // counts as failed.
        QTest::newRow("nothing reached the router")
            << true << 0 << "تعذر الاتصال."
            << ""
            << "" << int(WorkflowOutcome::Kind::failed) << "تعذر الاتصال." << QStringList{"create"};
        // The same error with two cards made is only partial: both cards exist on the router, so
        // they are still stored and booked.
        QTest::newRow("creation fails part way") << true << 2 << "تعذر الاتصال."
                                                 << ""
                                                 << "" << partial << "تعذر الاتصال." << all;
        // A failed store does not skip the books. The run goes on to book:2 and reports the
        // studio's error at the end.
        QTest::newRow("the studio fails") << true << 2 << ""
                                          << "store"
                                          << "" << partial << "تعذر حفظ الدفعة." << all;
        // Booking comes last and cannot undo the cards, so a refusal leaves the kind at done and
        // the text empty. The reason travels in accountingWarning.
        QTest::newRow("the books refuse") << true << 2 << ""
                                          << ""
                                          << "لا." << done << "" << all;
    }
    void outcomes()
    {
        auto backend = std::make_shared<test::FakeVoucherBatchBackend>();
        // No one calls finish() in this test, so the fake must not wait for it. The stop tests
        // below leave the flag alone and end the creation themselves.
        backend->waitForFinish = false;
        QFETCH(bool, connected);
        QFETCH(int, made);
        QFETCH(QString, creationFailure);
        QFETCH(QString, failingStep);
        QFETCH(QString, bookingRefusal);
        backend->routerConnected = connected;
        backend->outcome.cards = cards(made);
        // The failure is optional, and one that holds an empty text would still count as set. It
        // is assigned only when the row has a message; the refusal below follows the same rule.
        if (!creationFailure.isEmpty())
            backend->outcome.failure = creationFailure;
        backend->failingStep = failingStep;
        const QString refusal = bookingRefusal;
        if (!refusal.isEmpty())
            backend->bookingRefusal = refusal;
        VoucherBatchWorkflow workflow(backend);
        const auto result = test::run(workflow.run(batchForm(2), {QStringLiteral("p1"), QStringLiteral("5"), {}}));
        // QTEST compares with the named column of the current row, so these three columns need no
        // QFETCH.
        QTEST(int(result.kind), "kind");
        QTEST(result.text, "text");
        QTEST(backend->steps, "steps");
        QCOMPARE(result.value.accountingWarning, refusal.isEmpty() ? std::nullopt : std::optional<QString>(refusal));
        QVERIFY(!workflow.busy());
    }

    // A stop ends the creation after the cards in flight; those are kept.
    void aStopKeepsTheCardsMade()
    {
        auto backend = std::make_shared<test::FakeVoucherBatchBackend>();
        backend->outcome.cards = cards(2);
        VoucherBatchWorkflow workflow(backend);
        test::detail::Outcome<WorkflowResult<VoucherBatch>> out;
        // capture starts the run without waiting for its end, which lets the test act in the
        // middle. The result lands in out, which therefore has to outlive the run.
        auto running = test::detail::capture(workflow.run(batchForm(10), {}), &out);
        backend->advance(2);
        QCOMPARE(workflow.created(), 2);
        // stop() is only a request: the workflow reports stopping until the backend has finished,
        // and the two cards already made go into the result.
        workflow.stop();
        QVERIFY(backend->stopped && workflow.stopping());
        backend->finish();
        test::detail::spin(out);
        QCOMPARE(out.value->kind, WorkflowOutcome::Kind::partial);
        QCOMPARE(out.value->text, QStringLiteral("تم إيقاف الإنشاء بعد كرتين."));
        QCOMPARE(out.value->value.vouchers.size(), 2);
        QVERIFY(!workflow.busy() && !workflow.stopping());
    }

    // The sheet closes mid-run: the creation stops, and the cards it made
    // are still stored.
    void theWorkflowGoingStopsTheRunAndKeepsItsCards()
    {
        auto backend = std::make_shared<test::FakeVoucherBatchBackend>();
        backend->outcome.cards = cards(1);
        // Held by pointer so that it can be destroyed while its run is still going.
        auto workflow = std::make_unique<VoucherBatchWorkflow>(backend);
        test::detail::Outcome<WorkflowResult<VoucherBatch>> out;
        auto running = test::detail::capture(workflow->run(batchForm(10), {}), &out);
        // Destroying the workflow has to pass the stop on to the backend at once. The run itself
        // must still reach its end, so it may not depend on the workflow from here on.
        workflow.reset();
        QVERIFY(backend->stopped);
        // This card is reported after the workflow is gone, so the progress report must not reach
        // the destroyed object.
        backend->advance(1);
        backend->finish();
        test::detail::spin(out);
        // The late card is stored all the same. No sales point was chosen for this run, and no
        // book step is expected.
        QCOMPARE(backend->steps, (QStringList{"create", "store:1"}));
        QCOMPARE(out.value->value.vouchers.size(), 1);
    }

    // The whole run: router, progress, created batches and the books.
    void batchReachesRouterStudioAndBooks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("v6") << int(RouterTestRig::Kind::Api);
        QTest::newRow("v7") << int(RouterTestRig::Kind::Rest);
    }
    void batchReachesRouterStudioAndBooks()
    {
        QFETCH(int, kind);
        RouterAppFixture f(RouterTestRig::Kind(kind), 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        // The app has to be connected before the run, as a workflow without a router refuses to
        // start.
        f.connect();
        const SalesPoint point = makePoint(f);
        auto backend = std::make_shared<ContainerVoucherBatchBackend>(f.app.container, profiles());
        VoucherBatchWorkflow run(backend);
        QList<std::pair<int, int>> progress;
        bool sawBusy = false;
        // Connected before the run so that no change is missed. Progress is recorded only while
        // busy, which makes the last pair the final count, 6 of 6, and not a state from after the
        // run.
        connect(&run, &VoucherBatchWorkflow::changed, &run, [&] {
            sawBusy = sawBusy || run.busy();
            if (run.busy())
                progress.append({run.created(), run.target()});
        });
        const auto result = test::run(run.run(batchForm(6), {point.id, QStringLiteral("2500"), QStringLiteral("10")}));
        QVERIFY2(result.isDone(), qPrintable(result.text));
        QVERIFY2(!result.value.accountingWarning, qPrintable(result.value.accountingWarning.value_or(QString())));
        QVERIFY(sawBusy && !run.busy());
        QCOMPARE(progress.last(), std::make_pair(6, 6));
        QCOMPARE(result.value.vouchers.size(), 6);
        QCOMPARE(names(result.value.vouchers), namesOnRouter(f.store(), result.value.batchTag));

        // The studio keeps only the label "shop A" as the comment; the tag in front of it belongs
        // to the router and the books.
        auto studio = f.app.container.read(voucherStudioProvider);
        QCOMPARE(studio->createdBatches().size(), 1);
        QCOMPARE(studio->createdBatches().first().comment, std::optional<QString>(QStringLiteral("shop A")));
        // The books get the batch's full comment and the router's name.
        const QList<QJsonObject> booked = bookedBatches(f);
        QCOMPARE(booked.size(), 1);
        QCOMPARE(booked.first().value("comment").toString(), result.value.batchTag + QStringLiteral(" | shop A"));
        QCOMPARE(booked.first().value("routerLabel").toString(), QStringLiteral("R1"));
        // The "10" typed as a percentage is booked as 1000 basis points.
        QCOMPARE(booked.first().value("commissionBasisPoints").toInt(), 1000);
        auto books = f.app.container.read(accountingControllerProvider);
        // The controller's stock may follow the database write a little later, so this waits for
        // the six cards instead of checking once.
        QTRY_COMPARE(books->voucherStock().size(), 6);
    }

    // A v6 run that fails part way keeps and stores every card it made; the
    // books still take the cards that exist.
    void failureMidwayKeepsTheCardsMade()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const SalesPoint point = makePoint(f);
        auto backend = std::make_shared<ContainerVoucherBatchBackend>(f.app.container, profiles());
        VoucherBatchWorkflow run(backend);
        // Ten cards with one-digit names cannot all be unique, so the run fails after some were
        // made. The empty profile keeps this apart from failures in assigning one.
        VoucherBatchForm digits = batchForm(10, QString());
        digits.usernameLength = QStringLiteral("1");
        digits.usernameClasses = {VoucherCharacterClass::numbers};
        const auto result = test::run(run.run(digits, {point.id, QStringLiteral("100"), QStringLiteral("0")}));
        QVERIFY(!result.isDone() && !result.text.isEmpty());
        QVERIFY2(result.text.contains(QStringLiteral("تعذر إنشاء أسماء فريدة.")), qPrintable(result.text));
        // Both ends matter: at least one card shows that the failure came midway, and the upper
        // limit shows that not all ten were made.
        QVERIFY(!result.value.vouchers.isEmpty() && result.value.vouchers.size() <= 8);
        QCOMPARE(names(result.value.vouchers), namesOnRouter(f.store(), result.value.batchTag));
        QVERIFY(!run.busy());
        auto studio = f.app.container.read(voucherStudioProvider);
        QCOMPARE(studio->createdBatches().size(), 1);
        QCOMPARE(studio->createdBatches().first().vouchers.size(), result.value.vouchers.size());
        // The creation failed, yet the batch is booked, since the cards that exist can be sold.
        QCOMPARE(bookedBatches(f).size(), 1);
    }

    void failureBeforeAnyCardRecordsNothing()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto backend = std::make_shared<ContainerVoucherBatchBackend>(f.app.container, profiles());
        VoucherBatchWorkflow run(backend);
        // On v7 an unknown profile fails the request with no card made, while the v6 creator can
        // leave users behind when the assignment is refused. With no cards, the studio must not
        // get an empty batch.
        VoucherBatchForm bad = batchForm(3, QStringLiteral("NoSuch"));
        const auto result = test::run(run.run(bad, {}));
        QVERIFY(!result.isDone() && !result.text.isEmpty());
        QVERIFY(result.value.vouchers.isEmpty());
        QVERIFY(f.app.container.read(voucherStudioProvider)->createdBatches().isEmpty());
        QVERIFY(!run.busy());
    }

    void stopEndsAfterTheCardsInFlight()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto backend = std::make_shared<ContainerVoucherBatchBackend>(f.app.container, profiles());
        VoucherBatchWorkflow run(backend);
        // A small window limits how many cards can still arrive after the stop. It is set on the
        // backend before the run starts.
        backend->setWindow(2);
        // Changes go on arriving while the run winds down, and the stopping() check keeps them
        // from asking for another stop.
        connect(&run, &VoucherBatchWorkflow::changed, &run, [&] {
            if (run.busy() && run.created() >= 4 && !run.stopping())
                run.stop();
        });
        const auto result = test::run(run.run(batchForm(300), {}));
        QVERIFY(!result.isDone() && !result.text.isEmpty());
        // Only the start of the text is compared, because the number of cards depends on how many
        // were in flight. Stopping at 4 with a window of 2 has to end below 10, far from the 300
        // requested.
        QVERIFY2(result.text.startsWith(QStringLiteral("تم إيقاف الإنشاء بعد")), qPrintable(result.text));
        QVERIFY(result.value.vouchers.size() >= 4 && result.value.vouchers.size() < 10);
        QCOMPARE(names(result.value.vouchers), namesOnRouter(f.store(), result.value.batchTag));
        QCOMPARE(f.app.container.read(voucherStudioProvider)->createdBatches().first().vouchers.size(),
                 result.value.vouchers.size());
        QVERIFY(!run.busy() && !run.stopping());
    }

    // The books refuse: the cards stand, the result carries the reason.
    void accountingFailureBecomesAWarning_data()
    {
        QTest::addColumn<bool>("disable");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("commission");
        QTest::addColumn<QString>("reason");
        // Each row spoils one input and keeps the others good, so the reason can only come from
        // that input.
        QTest::newRow("point disabled meanwhile") << true << "100"
                                                  << "10"
                                                  << "نقطة البيع المختارة غير متاحة.";
        QTest::newRow("price unreadable") << false << "x"
                                          << "10"
                                          << "السعر المحاسبي غير صالح.";
        QTest::newRow("commission unreadable") << false << "100"
                                               << "200"
                                               << "نسبة العمولة غير صالحة.";
    }
    void accountingFailureBecomesAWarning()
    {
        QFETCH(bool, disable);
        QFETCH(QString, price);
        QFETCH(QString, commission);
        QFETCH(QString, reason);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        SalesPoint point = makePoint(f);
        // Disabled after it was created but before the run. The workflow gets only the point's id,
        // so the refusal shows that the booking looks at the saved state of the point.
        if (disable) {
            point.enabled = false;
            test::run(f.app.container.read(accountingControllerProvider)->saveSalesPoint(point));
        }
        auto backend = std::make_shared<ContainerVoucherBatchBackend>(f.app.container, profiles());
        VoucherBatchWorkflow run(backend);
        const auto result = test::run(run.run(batchForm(3), {point.id, price, commission}));
        // The run still counts as done: the three cards are on the router and in the studio, and
        // only the books lack the batch.
        QVERIFY2(result.isDone(), qPrintable(result.text));
        QCOMPARE(result.value.vouchers.size(), 3);
        QCOMPARE(result.value.accountingWarning.value_or(QString()),
                 QStringLiteral("تم إنشاء الكروت على الراوتر، لكن تعذر تسجيل الدفعة في المحاسبة: ") + reason);
        QCOMPARE(f.app.container.read(voucherStudioProvider)->createdBatches().size(), 1);
        QVERIFY(bookedBatches(f).isEmpty());
    }
};

// This defines main(), as the creator tests do too, so the two sources have to be built as
// separate programs.
QTEST_MAIN(VoucherBatchWorkflowTest)
#include "tst_voucher_batch_workflow.moc"
