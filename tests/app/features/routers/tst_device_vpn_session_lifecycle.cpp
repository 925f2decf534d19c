/*
 * Exercises a lifecycle object that runs an asynchronous stop action, one call at a time, and
 * reports the outcome through stopped(), hasStopError() and its changed signal. The stop actions
 * sleep on a manual clock, so each test decides when a stop ends by advancing the time.
 */
#include "features/routers/device_vpn_session_lifecycle.h"

#include "core/clock.h"
#include "core/errors.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;

class TestDeviceVpnSessionLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultStopSucceedsAtOnce()
    {
        DeviceVpnSessionLifecycle lifecycle;
        QSignalSpy changed(&lifecycle, &DeviceVpnSessionLifecycle::changed);
        test::run(lifecycle.invalidateAndStop());
        QVERIFY(lifecycle.stopped());
        QVERIFY(!lifecycle.hasStopError());
        QCOMPARE(changed.count(), 1);
    }

    void stopsRunInOrderAndAFailureDoesNotBlockTheNext()
    {
        test::ManualTime time;
        QStringList log;
        int calls = 0;
        // The action logs its start and end around a sleep of 100 and throws on its first call
        // only, so the log shows whether two stops ever overlap.
        DeviceVpnSessionLifecycle lifecycle([&]() -> QCoro::Task<void> {
            const int call = ++calls;
            log << QStringLiteral("start %1").arg(call);
            co_await sleepFor(time, 100);
            log << QStringLiteral("end %1").arg(call);
            if (call == 1)
                throw StateError(QStringLiteral("engine busy"));
        });
        bool firstFailed = false;
        bool secondDone = false;
        // The lambda is kept in a named variable because a coroutine reads its captures from the
        // lambda object, which must outlive every suspension.
        auto firstBody = [&]() -> QCoro::Task<void> {
            try {
                co_await lifecycle.invalidateAndStop();
            } catch (const StateError &) {
                firstFailed = true;
            }
        };
        auto first = firstBody();
        auto secondBody = [&]() -> QCoro::Task<void> {
            co_await lifecycle.invalidateAndStop();
            secondDone = true;
        };
        auto second = secondBody();
        // The second stop has been requested but not started: it waits for the first to end.
        QCOMPARE(log, QStringList{QStringLiteral("start 1")});
        time.advance(100);
        QTRY_VERIFY(firstFailed);
        QVERIFY(lifecycle.hasStopError());
        QVERIFY(!lifecycle.stopped());
        // The third entry, "start 2", appears without more time passing. The clock moves on only
        // after that, once the second stop is under way.
        QTRY_COMPARE(log.size(), 3);
        time.advance(100);
        QTRY_VERIFY(secondDone);
        QCOMPARE(log, (QStringList{"start 1", "end 1", "start 2", "end 2"}));
        QVERIFY(lifecycle.stopped());
        QVERIFY(!lifecycle.hasStopError());
        // Each call of invalidateAndStop() raises the generation by one, including the call whose
        // stop failed.
        QCOMPARE(lifecycle.generation(), 2);
    }

    void queuedStopRunsSilentlyAfterDispose()
    {
        test::ManualTime time;
        DeviceVpnSessionLifecycle lifecycle([&]() -> QCoro::Task<void> { co_await sleepFor(time, 50); });
        QSignalSpy changed(&lifecycle, &DeviceVpnSessionLifecycle::changed);
        bool done = false;
        auto stopBody = [&]() -> QCoro::Task<void> {
            co_await lifecycle.invalidateAndStop();
            done = true;
        };
        auto stop = stopBody();
        lifecycle.dispose();
        time.advance(50);
        QTRY_VERIFY(done);
        QVERIFY(lifecycle.stopped());
        // After dispose() the running stop still completes and sets stopped(), but emits no
        // signal.
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceVpnSessionLifecycle)
#include "tst_device_vpn_session_lifecycle.moc"
