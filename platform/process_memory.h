#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::platform {

// Called first thing in main: memory the program frees goes back to the
// system soon after, rather than staying with the allocator. By default each
// thread that allocates may get a pool of its own and the limit above which a
// block is mapped on its own rises with each large block freed, so what one
// pass of a large sync frees on a worker stays taken while the next pass
// allocates anew; the process then holds well beyond what it uses. Two pools
// and a fixed limit keep it close to what is in use.
inline void returnFreedMemoryPromptly()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace corvane::platform
