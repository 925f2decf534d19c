#pragma once

#include "platform/platform_export.h"

#include <QByteArray>
#include <QString>

namespace corvane::platform {

// What a lock file that could not be taken shows of its holder. A lock file
// is three lines (process id, program, host); one that is empty, cut short,
// garbage or a folder names no holder.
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

// Removes the stale lock at `path` when it is still the file `seen` showed
// (another start may have taken it over and locked anew meanwhile); one
// remover at a time. A folder in the lock's place is removed when empty and
// otherwise set aside as `<path>.stale`. True when no file is left in the
// lock's place.
CORVANE_PLATFORM_EXPORT bool removeStaleLock(const QString &path, const LockHolder &seen);

} // namespace corvane::platform
