#pragma once

class QThreadPool;

namespace corvane {

// The one thread that passes over a whole workspace run on, one after the
// other: a sync's parse of what the cloud sent, its merge, its reads and
// writes of every row. The allocator keeps a pool of memory for each group
// of threads, and what a pass frees stays in the pool of the thread that
// made it: spread over the shared workers, one cycle of a large workspace
// freed hundreds of megabytes in one pool while the next cycle, on a thread
// of the other, grew anew beside it. On one thread kept for the program's
// life, each pass takes again what the last one freed.
QThreadPool *largeWorkPool();

} // namespace corvane
