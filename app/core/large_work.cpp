#include "core/large_work.h"

#include <QThreadPool>

namespace corvane {

namespace {

// (Destroyed at exit, after waiting for what runs on it.)
struct LargeWorkPool : QThreadPool
{
    LargeWorkPool()
    {
        setMaxThreadCount(1);
        // Kept: a new thread could be given another pool of the allocator's.
        setExpiryTimeout(-1);
    }
};

Q_GLOBAL_STATIC(LargeWorkPool, pool)

} // namespace

QThreadPool *largeWorkPool()
{
    return pool();
}

} // namespace corvane
