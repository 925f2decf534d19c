// The lifetime scope, the workflow outcome and the single flight: the shape
// every workflow is built on.
#include "core/errors.h"
#include "core/lifetime_scope.h"
#include "core/signal_wait.h"
#include "core/single_flight.h"

#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// A step that waits until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    QCoro::Task<void> pass() { co_await nextEmission(this, &Gate::opened); }
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A workflow of two steps around a gate, with the busy state it settles.
struct Owner
{
    LifetimeScope scope;
    bool busy = false;
    QStringList steps;

    QCoro::Task<WorkflowOutcome> save(Gate *gate, bool failAfter)
    {
        return scope.run(
            [this, gate, failAfter]() -> QCoro::Task<WorkflowOutcome> {
                busy = true;
                steps.append(QStringLiteral("first"));
                co_await scope.step([&] { return gate->pass(); });
                if (failAfter)
                    throw StateError(QStringLiteral("تعذر الحفظ."));
                steps.append(QStringLiteral("second"));
                co_return WorkflowOutcome::done(QStringLiteral("تم الحفظ."));
            },
            [this] { busy = false; });
    }
};

} // namespace

class LifetimeScopeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // What happens while the gate is shut → the outcome and the steps that ran.
    void outcomes_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("failAfter");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("steps");
        const QStringList both{QStringLiteral("first"), QStringLiteral("second")};
        const QStringList first{QStringLiteral("first")};
        QTest::newRow("nothing") << "" << false << int(WorkflowOutcome::Kind::done) << "تم الحفظ." << both;
        QTest::newRow("a step fails") << "" << true << int(WorkflowOutcome::Kind::failed) << "تعذر الحفظ." << first;
        QTest::newRow("cancel") << "cancel" << false << int(WorkflowOutcome::Kind::cancelled) << "" << first;
    }
    void outcomes()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, failAfter);
        Owner owner;
        Gate gate;
        test::detail::Outcome<WorkflowOutcome> out;
        auto runner = test::detail::capture(owner.save(&gate, failAfter), &out);
        QVERIFY(owner.busy);
        if (meanwhile == QLatin1String("cancel"))
            owner.scope.cancel();
        gate.open();
        test::detail::spin(out);
        QTEST(int(out.value->kind), "kind");
        QTEST(out.value->text, "text");
        QTEST(owner.steps, "steps");
        QVERIFY(!owner.busy);
        QCOMPARE(out.value->failure.has_value(), out.value->kind == WorkflowOutcome::Kind::failed);
    }

    // A cancel ends the tasks running then; one started after it runs.
    void aCancelEndsOnlyTheTasksRunningThen()
    {
        Owner owner;
        Gate gate;
        test::detail::Outcome<WorkflowOutcome> before;
        auto first = test::detail::capture(owner.save(&gate, false), &before);
        owner.scope.cancel();
        test::detail::Outcome<WorkflowOutcome> after;
        auto second = test::detail::capture(owner.save(&gate, false), &after);
        gate.open();
        test::detail::spin(before);
        test::detail::spin(after);
        QVERIFY(before.value->isCancelled());
        QVERIFY(after.value->isDone());
    }

    // An end (the owner disposed) ends the tasks running then and every one
    // started after: a step asked for after it does not even start, an
    // attempt ends too, and the owner is still there to settle.
    void anEndEndsTheTasksRunningThenAndLater()
    {
        Owner owner;
        Gate gate;
        test::detail::Outcome<WorkflowOutcome> before;
        auto first = test::detail::capture(owner.save(&gate, false), &before);
        owner.scope.end();
        QVERIFY(owner.scope.ended());
        test::detail::Outcome<WorkflowOutcome> after;
        auto second = test::detail::capture(owner.save(&gate, false), &after);
        test::detail::spin(after);
        QVERIFY(after.value->isCancelled());
        gate.open();
        test::detail::spin(before);
        QVERIFY(before.value->isCancelled());
        QCOMPARE(owner.steps, QStringList({QStringLiteral("first"), QStringLiteral("first")}));
        QVERIFY(!owner.busy);

        int started = 0;
        const auto start = [&started]() -> QCoro::Task<void> {
            ++started;
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, run(owner.scope.step(start)));
        QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, run(owner.scope.attempt(start)));
        QCOMPARE(started, 0);
    }

    // The owner goes while a step runs: nothing of it is touched again (the
    // sanitizer build would see it), the task ends as cancelled.
    void theOwnerGoingEndsItsTasks()
    {
        auto owner = std::make_unique<Owner>();
        Gate gate;
        const LifetimeScope::Token token = owner->scope.token();
        test::detail::Outcome<WorkflowOutcome> out;
        auto runner = test::detail::capture(owner->save(&gate, false), &out);
        owner.reset();
        QVERIFY(token.ended());
        QVERIFY(token.ownerGone());
        gate.open();
        test::detail::spin(out);
        QVERIFY(out.value->isCancelled());
    }

    // A run cancelled first, then its owner goes while the step runs: the run
    // sees the owner go too and does not settle on it.
    void aCancelledRunSeesItsOwnerGo()
    {
        auto owner = std::make_unique<Owner>();
        Gate gate;
        const LifetimeScope::Token token = owner->scope.token();
        test::detail::Outcome<WorkflowOutcome> out;
        auto runner = test::detail::capture(owner->save(&gate, false), &out);
        owner->scope.cancel();
        QVERIFY(token.ended() && !token.ownerGone());
        owner.reset();
        QVERIFY(token.ownerGone());
        gate.open();
        test::detail::spin(out);
        QVERIFY(out.value->isCancelled());
    }

    // A step's task ends the scope before it first waits (the operator
    // cancels or closes the screen in a question it asks at once): the flow
    // ends at that step as cancelled, also when the step then fails, and the
    // scope of an owner that went is not touched again.
    void aStepEndingItsScopeAsItStartsEndsTheFlow_data()
    {
        QTest::addColumn<bool>("ownerGoes");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cancelled, ends at once") << false << false << false;
        QTest::newRow("cancelled, then waits") << false << true << false;
        QTest::newRow("cancelled, then fails") << false << false << true;
        QTest::newRow("owner goes, ends at once") << true << false << false;
        QTest::newRow("owner goes, then waits") << true << true << false;
    }
    void aStepEndingItsScopeAsItStartsEndsTheFlow()
    {
        QFETCH(bool, ownerGoes);
        QFETCH(bool, waits);
        QFETCH(bool, fails);
        auto owner = std::make_unique<Owner>();
        Gate gate;
        QStringList after;
        const auto ending = [&]() -> QCoro::Task<void> {
            if (ownerGoes)
                owner.reset();
            else
                owner->scope.cancel();
            if (waits)
                co_await gate.pass();
            if (fails)
                throw StateError(QStringLiteral("تعذر."));
        };
        Owner *raw = owner.get();
        test::detail::Outcome<WorkflowOutcome> out;
        auto runner = test::detail::capture(raw->scope.run(
                                                [raw, ending, &after]() -> QCoro::Task<WorkflowOutcome> {
                                                    co_await raw->scope.step(ending);
                                                    after.append(QStringLiteral("second"));
                                                    co_return WorkflowOutcome::done();
                                                },
                                                [raw] { raw->busy = false; }),
                                            &out);
        gate.open();
        test::detail::spin(out);
        QVERIFY(out.value->isCancelled());
        QVERIFY(after.isEmpty());
    }

    // A step tried with `attempt` hands its failure back and the flow goes
    // on; the scope ending while it ran still ends the flow.
    void anAttemptHandsTheFailureBack_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<int>("kind");
        QTest::newRow("goes through") << false << false << "7" << int(WorkflowOutcome::Kind::done);
        QTest::newRow("fails") << true << false << "تعذر." << int(WorkflowOutcome::Kind::done);
        QTest::newRow("cancelled meanwhile") << false << true << "" << int(WorkflowOutcome::Kind::cancelled);
        QTest::newRow("fails after a cancel") << true << true << "" << int(WorkflowOutcome::Kind::cancelled);
    }
    void anAttemptHandsTheFailureBack()
    {
        QFETCH(bool, fails);
        QFETCH(bool, cancel);
        Owner owner;
        Gate gate;
        QString seen;
        const auto step = [&]() -> QCoro::Task<int> {
            co_await gate.pass();
            if (fails)
                throw StateError(QStringLiteral("تعذر."));
            co_return 7;
        };
        test::detail::Outcome<WorkflowOutcome> out;
        auto runner = test::detail::capture(owner.scope.run([&]() -> QCoro::Task<WorkflowOutcome> {
            const Attempt<int> tried = co_await owner.scope.attempt(step);
            seen = tried ? QString::number(*tried) : tried.failureText();
            const Attempt<void> after = co_await owner.scope.attempt([]() -> QCoro::Task<void> { co_return; });
            if (!after)
                seen += QStringLiteral(" (a void step failed)");
            co_return WorkflowOutcome::done();
        }),
                                            &out);
        if (cancel)
            owner.scope.cancel();
        gate.open();
        test::detail::spin(out);
        QTEST(seen, "seen");
        QTEST(int(out.value->kind), "kind");
    }

    // Callers while a run is in flight join it: the work runs once, the
    // first caller gets its failure, the others resume when it ends.
    void aSingleFlightRunsOnceForEveryCaller()
    {
        SingleFlight flight;
        Gate gate;
        int runs = 0;
        auto work = [&]() -> QCoro::Task<void> {
            ++runs;
            co_await gate.pass();
            throw StateError(QStringLiteral("تعذر."));
        };
        test::detail::Outcome<bool> first;
        test::detail::Outcome<bool> joined;
        auto a = test::detail::captureVoid(flight.run(work), &first);
        QVERIFY(flight.running());
        auto b = test::detail::captureVoid(flight.run(work), &joined);
        gate.open();
        test::detail::spin(first);
        test::detail::spin(joined);
        QCOMPARE(runs, 1);
        QVERIFY(first.error);
        QVERIFY(!joined.error);
        QVERIFY(!flight.running());
        // The next call starts a new run.
        bool ranAgain = false;
        run(flight.run([&]() -> QCoro::Task<void> {
            ranAgain = true;
            co_return;
        }));
        QVERIFY(ranAgain);
    }

    // The flight's owner goes while a run is in flight: the run ends by
    // itself and a joined caller still resumes.
    void aFlightOutlivesItsOwner()
    {
        auto flight = std::make_unique<SingleFlight>();
        Gate gate;
        test::detail::Outcome<bool> first;
        test::detail::Outcome<bool> joined;
        auto work = [&]() -> QCoro::Task<void> { co_await gate.pass(); };
        auto a = test::detail::captureVoid(flight->run(work), &first);
        auto b = test::detail::captureVoid(flight->run(work), &joined);
        flight.reset();
        gate.open();
        test::detail::spin(first);
        test::detail::spin(joined);
        QVERIFY(!first.error);
        QVERIFY(!joined.error);
    }

    // A signal awaited within a time: true when it came first, false when the
    // time ran out or its sender went; a second emission reaches nobody.
    void aSignalIsAwaitedWithinATime_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("came");
        QTest::newRow("emitted twice") << "emit" << 60000 << true;
        QTest::newRow("no limit") << "emit" << -1 << true;
        QTest::newRow("time runs out") << "" << 10 << false;
        QTest::newRow("sender goes") << "destroy" << 60000 << false;
    }
    void aSignalIsAwaitedWithinATime()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, timeoutMs);
        QFETCH(bool, came);
        auto gate = std::make_unique<Gate>();
        test::detail::Outcome<bool> waited;
        auto waiting = test::detail::capture(
            nextEmission(gate.get(), &Gate::opened, std::chrono::milliseconds(timeoutMs)), &waited);
        if (meanwhile == QLatin1String("emit")) {
            gate->open();
            gate->open();
        } else if (meanwhile == QLatin1String("destroy")) {
            gate.reset();
        }
        test::detail::spin(waited);
        QVERIFY(!waited.error);
        QCOMPARE(waited.value, std::optional<bool>(came));
    }
};

QTEST_GUILESS_MAIN(LifetimeScopeTest)
#include "tst_lifetime_scope.moc"
