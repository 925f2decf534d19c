#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::platform {

// Called first thing in main: memory the program frees goes back to use
// rather than staying with the allocator. By default each thread that
// allocates may get a pool of its own, so what one pass of a large sync frees
// on a worker stays taken while the next pass, on another worker, allocates
// anew; the process then holds well beyond what it uses. Two pools keep it
// close to what is in use.
//
// The limit above which a block is mapped on its own is left to the
// allocator, which raises it as large blocks are freed. Fixing it low maps
// and unmaps every buffer above it (a socket's read, a page of a document
// being written) each time one is made, and the first touch of each of its
// pages then costs the thread that made it a fault; listings, documents and
// the sync all took longer for it, and the sync held more at its peak.
inline void returnFreedMemoryPromptly()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace corvane::platform
