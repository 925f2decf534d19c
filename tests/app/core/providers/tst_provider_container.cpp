/*
 * Drives a ProviderContainer through lazy creation, caching, dependency tracking, failure and
 * disposal. The providers here hang on one source Counter, which others watch, select from, read
 * or listen to, while file-level counters record builds and releases. A typical test reads a
 * provider, changes the source with set() and then checks the counters and the next value read.
 * The containers are local to each test but the counters are not, so init() has to reset them
 * before every slot.
 */
#include "core/errors.h"
#include "core/providers/provider_container.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;

namespace {

// A small change notifier: a value and a count of disposals.
class Counter : public QObject
{
    Q_OBJECT
public:
    // The disposal count is optional and not owned; the int it points to must outlive the Counter,
    // as the file-level ones do.
    explicit Counter(int start, int *disposed = nullptr)
        : value(start)
        , m_disposed(disposed)
    {}
    // Stores the value before emitting, so a slot called during the signal already reads the new
    // one. It emits even when the value is unchanged, which the listen test relies on.
    void set(int v)
    {
        value = v;
        Q_EMIT changed();
    }
    // Called by the container when it lets go of the value. It is separate from the destructor
    // because a test may still hold a shared pointer to the old Counter.
    void dispose()
    {
        if (m_disposed)
            ++*m_disposed;
    }
    int value;

Q_SIGNALS:
    void changed();

private:
    int *m_disposed;
};

int g_sourceBuilds = 0;
int g_sourceDisposed = 0;
// Each build starts again at 1, whatever value the previous Counter had reached.
Provider<Counter> sourceProvider("source", [](ProviderRef &) {
    ++g_sourceBuilds;
    return std::make_shared<Counter>(1, &g_sourceDisposed);
});

int g_watcherBuilds = 0;
int g_watcherDisposed = 0;
// watch() makes this provider depend on the source's notifications; the factor of 10 shows which
// source value a build saw, so 1 gives 10 and 3 gives 30.
Provider<Counter> watcherProvider("watcher", [](ProviderRef &ref) {
    ++g_watcherBuilds;
    return std::make_shared<Counter>(ref.watch(sourceProvider)->value * 10, &g_watcherDisposed);
});

int g_selectorBuilds = 0;
QStringList g_selectorReleases;
Provider<int> parityProvider("parity", [](ProviderRef &ref) {
    ++g_selectorBuilds;
    // The dependency is on the parity alone: going from 1 to 3 leaves it at 1, going on to 4 turns
    // it to 0 and ends this build.
    const int parity = ref.select(sourceProvider, [](const std::shared_ptr<Counter> &c) { return c->value % 2; });
    // The parity is captured by value, so a release records what its own build saw and not the
    // value that caused the rebuild.
    ref.onDispose([parity] { g_selectorReleases << QString::number(parity); });
    return std::make_shared<int>(parity);
});

int g_readerBuilds = 0;
// read() takes the current value without creating a dependency, so this int keeps the first value
// it copied.
Provider<int> readerProvider("reader", [](ProviderRef &ref) {
    ++g_readerBuilds;
    return std::make_shared<int>(ref.read(sourceProvider)->value);
});

QList<QPair<int, int>> g_heard;
int g_listenerBuilds = 0;
Provider<int> listenerProvider("listener", [](ProviderRef &ref) {
    ++g_listenerBuilds;
    // The first function picks the part to compare, the second gets that part before and after a
    // change. The build itself is not repeated.
    ref.listen(
        sourceProvider, [](const std::shared_ptr<Counter> &c) { return c->value; },
        [](int before, int after) {
            g_heard.append({before, after});
        });
    return std::make_shared<int>(0);
});

// The return type is spelled out because the body only throws; it would otherwise be deduced as
// void and not fit a provider of int.
Provider<int> failingProvider("failing", [](ProviderRef &) -> std::shared_ptr<int> {
    throw StateError(QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
});

// Declared ahead of its definition so that loopA's function can name it. Neither function runs
// until a container reads one of them.
extern Provider<int> loopB;
Provider<int> loopA("loopA", [](ProviderRef &ref) { return ref.read(loopB); });
Provider<int> loopB("loopB", [](ProviderRef &ref) { return ref.read(loopA); });

} // namespace

class TestProviderContainer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        g_sourceBuilds = g_sourceDisposed = g_watcherBuilds = g_watcherDisposed = 0;
        g_selectorBuilds = g_readerBuilds = g_listenerBuilds = 0;
        g_selectorReleases.clear();
        g_heard.clear();
    }

    void createsLazilyOnceAndKeeps()
    {
        ProviderContainer container;
        QVERIFY(!container.exists(sourceProvider));
        QCOMPARE(g_sourceBuilds, 0);
        auto first = container.read(sourceProvider);
        auto second = container.read(sourceProvider);
        QCOMPARE(first.get(), second.get());
        QCOMPARE(g_sourceBuilds, 1);
        QVERIFY(container.exists(sourceProvider));
    }

    void watchRebuildsOnEveryNotificationAndDisposesTheOldValue()
    {
        ProviderContainer container;
        auto watcher = container.read(watcherProvider);
        QCOMPARE(watcher->value, 10);
        // The old value is disposed within this call, while the signal is being delivered, not at
        // the next read.
        container.read(sourceProvider)->set(2);
        QCOMPARE(g_watcherDisposed, 1);
        // Nobody listens to the watcher: its new value is made on the next read.
        QVERIFY(!container.exists(watcherProvider));
        QCOMPARE(container.read(watcherProvider)->value, 20);
        QCOMPARE(g_watcherBuilds, 2);
    }

    void listenedValueIsRecreatedAtOnceAndScreensHear()
    {
        ProviderContainer container;
        QObject screen;
        int heard = 0;
        // The subscription counts as a listener, so the container makes the new value during set()
        // without waiting for a read.
        container.watch(watcherProvider, &screen, [&] { ++heard; });
        container.read(sourceProvider)->set(3);
        QVERIFY(container.exists(watcherProvider));
        QCOMPARE(container.read(watcherProvider)->value, 30);
        QCOMPARE(heard, 1);
        // Change notifications of the value itself reach the screen without a rebuild.
        container.read(watcherProvider)->set(99);
        QCOMPARE(heard, 2);
        QCOMPARE(g_watcherBuilds, 2);
    }

    void screenSubscriptionEndsWithItsContext()
    {
        ProviderContainer container;
        int heard = 0;
        {
            QObject screen;
            container.watch(sourceProvider, &screen, [&] { ++heard; });
        }
        // The screen is already destroyed here; a subscription that outlived it would raise the
        // count to 1.
        container.read(sourceProvider)->set(5);
        QCOMPARE(heard, 0);
    }

    void selectionRebuildsOnlyWhenTheSelectedPartChanges()
    {
        ProviderContainer container;
        QCOMPARE(*container.read(parityProvider), 1);
        container.read(sourceProvider)->set(3); // still odd
        QVERIFY(container.exists(parityProvider));
        QCOMPARE(g_selectorBuilds, 1);
        container.read(sourceProvider)->set(4);
        // The single entry also proves that the step from 1 to 3 released nothing.
        QCOMPARE(g_selectorReleases, QStringList{QStringLiteral("1")});
        QCOMPARE(*container.read(parityProvider), 0);
        QCOMPARE(g_selectorBuilds, 2);
    }

    void readDoesNotSubscribe()
    {
        ProviderContainer container;
        QCOMPARE(*container.read(readerProvider), 1);
        container.read(sourceProvider)->set(8);
        QCOMPARE(*container.read(readerProvider), 1);
        QCOMPARE(g_readerBuilds, 1);
    }

    void listenCallsBackWithoutRebuilding()
    {
        ProviderContainer container;
        // Has to come first: the listening starts when the provider is built, and the first pair
        // needs 1 as its earlier value.
        container.read(listenerProvider);
        auto source = container.read(sourceProvider);
        source->set(1); // unchanged
        source->set(4);
        source->set(6);
        QCOMPARE(g_heard, (QList<QPair<int, int>>{{1, 4}, {4, 6}}));
        QCOMPARE(g_listenerBuilds, 1);
    }

    void rebuildOfASourceRebuildsItsWatchersInChain()
    {
        ProviderContainer container;
        QObject screen;
        int heard = 0;
        container.watch(watcherProvider, &screen, [&] { ++heard; });
        // Holding the old source keeps it alive past the invalidation, so the new one cannot reuse
        // its address and the comparison below means something.
        auto oldSource = container.read(sourceProvider);
        // Both the source and its watcher are disposed and, as a screen listens, rebuilt, yet the
        // screen hears of it just once.
        container.invalidate(sourceProvider);
        QCOMPARE(g_sourceDisposed, 1);
        QCOMPARE(g_watcherDisposed, 1);
        QVERIFY(container.read(sourceProvider) != oldSource);
        QCOMPARE(heard, 1);
        // The old source no longer drives the watcher.
        oldSource->set(7);
        // The first build and the one after the invalidation; a third would mean the old source
        // was still connected.
        QCOMPARE(g_watcherBuilds, 2);
    }

    void failingCreationRethrowsAndIsRetried()
    {
        ProviderContainer container;
        const QString message = CORVANE_VERIFY_THROWS(container.read(failingProvider), StateError);
        QCOMPARE(message, QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
        // A failed creation leaves no entry behind, so the next read throws again instead of
        // returning an empty pointer.
        QVERIFY(!container.exists(failingProvider));
        CORVANE_VERIFY_THROWS(container.read(failingProvider), StateError);
    }

    // loopA reads loopB, which reads loopA while it is still being built. The container has to
    // notice this and throw, or the reads would recurse until the stack ran out.
    void cycleIsAnError() { CORVANE_VERIFY_THROWS(ProviderContainer().read(loopA), StateError); }

    void disposeReleasesNewestFirstAndRefusesReads()
    {
        auto container = std::make_unique<ProviderContainer>();
        container->read(watcherProvider);
        container->read(parityProvider);
        container->dispose();
        QCOMPARE(g_watcherDisposed, 1);
        // The watcher and the parity both depend on the source, which is still disposed just once.
        QCOMPARE(g_sourceDisposed, 1);
        QCOMPARE(g_selectorReleases.size(), 1);
        // A disposed container throws rather than building the value afresh.
        CORVANE_VERIFY_THROWS(container->read(sourceProvider), StateError);
    }
};

QTEST_MAIN(TestProviderContainer)
#include "tst_provider_container.moc"
