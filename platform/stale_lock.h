#pragma once

#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>

namespace corvane::platform {

// What a lock file that could not be taken shows of its holder. A lock file
// starts with three lines (process id, program, host); one that is empty, cut
// short, garbage or a folder names no holder.
struct CORVANE_PLATFORM_EXPORT LockHolder
{
    bool exists = false;
    // It names a holder: a process id, a program and a host.
    bool readable = false;
    qint64 pid = 0;
    QString appName;
    QString hostName;
    // Milliseconds since the file was last written (never negative: a time
    // ahead of the clock counts as old).
    qint64 ageMs = 0;

    // Where the holder listens for later starts, when it wrote it down
    // (`noteLockSocket`); empty otherwise.
    QString socketPath;

    // The holder runs on this computer (a lock that names no host does too).
    bool onThisHost() const;

    // Identifies the file as it was seen: a lock taken anew since differs.
    bool isDirectory = false;
    qint64 size = -1;
    qint64 modifiedMs = 0;
    QByteArray bytes;
    bool sameFileAs(const LockHolder &other) const;
};

// Reads the lock file at `path` without touching it.
CORVANE_PLATFORM_EXPORT LockHolder inspectLock(const QString &path);

// Adds to the lock file at `path`, held by this program, where it listens for
// later starts, so that a start whose environment puts its own socket
// elsewhere still finds it. False when it cannot be written.
CORVANE_PLATFORM_EXPORT bool noteLockSocket(const QString &path, const QString &socketPath);

// A living process holds the lock file at `path` open and locked now: it is
// no leftover and no copy, whatever it names. False where that cannot be
// told (a file system without such locks).
CORVANE_PLATFORM_EXPORT bool lockIsHeld(const QString &path);

// Removes the stale lock at `path` when it is still the file `seen` showed
// (another start may have taken it over and locked anew meanwhile); one
// remover at a time. A folder in the lock's place is removed when empty and
// otherwise set aside as `<path>.stale`. True when no file is left in the
// lock's place.
CORVANE_PLATFORM_EXPORT bool removeStaleLock(const QString &path, const LockHolder &seen);

} // namespace corvane::platform
