#include "platform/stale_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane::platform {

namespace {
// A lock file holds a few short lines; anything longer is not one.
constexpr qint64 kLockBytes = 4096;
// Starts the line of a lock file that says where its holder listens.
constexpr char kSocketLine[] = "socket=";
// The guard of a removal is held for a moment; one left behind by a program
// that ended meanwhile is stale after this long.
constexpr int kRemoverStaleMs = 2000;
} // namespace

bool LockHolder::onThisHost() const
{
    return hostName.isEmpty() || hostName == QSysInfo::machineHostName();
}

bool LockHolder::sameFileAs(const LockHolder &other) const
{
    return exists == other.exists && isDirectory == other.isDirectory && size == other.size &&
           modifiedMs == other.modifiedMs && bytes == other.bytes;
}

LockHolder inspectLock(const QString &path)
{
    LockHolder holder;
    const QFileInfo info(path);
    // A dangling link in the lock's place is there too.
    if (!info.exists() && !info.isSymLink())
        return holder;
    holder.exists = true;
    holder.isDirectory = info.isDir();
    holder.size = info.size();
    const QDateTime modified = info.lastModified();
    holder.modifiedMs = modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
    holder.ageMs = qAbs(QDateTime::currentMSecsSinceEpoch() - holder.modifiedMs);
    if (holder.isDirectory)
        return holder;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return holder;
    holder.bytes = file.read(kLockBytes);
    const QList<QByteArray> lines = holder.bytes.split('\n');
    if (lines.size() < 3 || holder.bytes.size() >= kLockBytes)
        return holder;
    bool ok = false;
    holder.pid = lines.at(0).trimmed().toLongLong(&ok);
    holder.appName = QString::fromUtf8(lines.at(1));
    holder.hostName = QString::fromUtf8(lines.at(2));
    holder.readable = ok && holder.pid > 0;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(kSocketLine))
            holder.socketPath = QFile::decodeName(lines.at(i).mid(qsizetype(sizeof(kSocketLine)) - 1));
    }
    return holder;
}

bool noteLockSocket(const QString &path, const QString &socketPath)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = kSocketLine + QFile::encodeName(socketPath) + '\n';
    return file.write(line) == line.size() && file.flush();
}

bool lockIsHeld(const QString &path)
{
#if defined(Q_OS_UNIX)
    // A lock file's holder keeps it locked for as long as it runs: a lock
    // that cannot be shared meanwhile is held. Not blocking: the file may be
    // anything, a pipe included.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info = {};
    const bool held =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool removeStaleLock(const QString &path, const LockHolder &seen)
{
    // The same guard a lock file takes when it removes a stale lock itself.
    QLockFile remover(path + QStringLiteral(".rmlock"));
    remover.setStaleLockTime(kRemoverStaleMs);
    if (!remover.tryLock(kRemoverStaleMs))
        return false;
    const LockHolder now = inspectLock(path);
    if (!now.exists)
        return true;
    if (!now.sameFileAs(seen))
        return false; // taken anew meanwhile: not stale
    if (!now.isDirectory)
        return QFile::remove(path);
    if (QDir().rmdir(path))
        return true;
    // A folder with something in it: set aside, not thrown away.
    const QString aside = path + QStringLiteral(".stale");
    if (QFileInfo(aside).isDir())
        QDir(aside).removeRecursively();
    else
        QFile::remove(aside);
    return QFile::rename(path, aside);
}

} // namespace corvane::platform
