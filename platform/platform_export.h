/*
 * Marks the classes and functions that stay visible outside the library.
 */
#pragma once

#if defined(CORVANE_PLATFORM_LIBRARY)
#define CORVANE_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define CORVANE_PLATFORM_EXPORT __attribute__((visibility("default")))
#endif
