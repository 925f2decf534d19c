#include "desktop_host/single_instance.h"

#include "platform/stale_lock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcInstance, "corvane.host", QtWarningMsg)

namespace corvane::host {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kRaised = QByteArrayLiteral("raised\n");
// A socket's path holds at most 107 bytes; the name in the folder takes 38.
constexpr qsizetype kMaxSocketFolderBytes = 64;
// How often a start asks a holder that is taking its lock and not yet listening.
constexpr int kAskAgainMs = 50;

// A path or a system's message inside Arabic text, read in its own direction.
QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}
} // namespace

SingleInstance::SingleInstance(QString dataDir, QString socketFolder, QObject *parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_socketFolder(std::move(socketFolder))
    , m_lock(QDir(m_dataDir).filePath(QStringLiteral("Corvane.lock")))
{
    // Held for as long as the program runs: its age says nothing. Whether a
    // holder is still there is asked on the folder's socket.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

namespace {
#if defined(Q_OS_UNIX)
// A folder (not a link to one) of this user's that no one else may enter;
// one of the program's own is made so.
bool isPrivateFolder(const QByteArray &path, bool ours)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    return ours && ::chmod(path.constData(), 0700) == 0;
}
#endif

// This user's private folder on a short fixed path, the same whatever the
// environment (made when missing); empty when it cannot be had.
QString fixedPrivateFolder()
{
#if defined(Q_OS_UNIX)
    const QByteArray own = "/tmp/corvane-" + QByteArray::number(::geteuid());
    ::mkdir(own.constData(), 0700);
    if (isPrivateFolder(own, true))
        return QFile::decodeName(own);
    qCWarning(lcInstance) << "no folder of this user's alone at" << own;
#endif
    return {};
}
} // namespace

QString SingleInstance::defaultSocketFolder()
{
#if defined(Q_OS_UNIX)
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && runtime.size() <= kMaxSocketFolderBytes && isPrivateFolder(runtime, false))
        return QFile::decodeName(runtime);
    // A short fixed name, whatever the temporary folder is.
    return fixedPrivateFolder();
#else
    return QDir::tempPath();
#endif
}

QString SingleInstance::socketPath(const QString &socketFolder, const QString &dataDir)
{
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? dataDir : canonical).toUtf8(), QCryptographicHash::Sha256);
    const QString name = QStringLiteral("corvane-%1.sock").arg(QString::fromLatin1(digest.toHex().left(24)));
#if defined(Q_OS_UNIX)
    return QDir(socketFolder).filePath(name);
#else
    Q_UNUSED(socketFolder);
    return name;
#endif
}

SingleInstance::Role SingleInstance::claim(int waitMs)
{
    QDir().mkpath(m_dataDir);
    const bool folderGiven = !m_socketFolder.isEmpty();
    if (!folderGiven)
        m_socketFolder = defaultSocketFolder();
    m_socketPath = m_socketFolder.isEmpty() ? QString() : socketPath(m_socketFolder, m_dataDir);

    switch (take(m_lock, waitMs)) {
    case Taken::taken: return holdWith(m_lock);
    case Taken::answered: return Role::second;
    case Taken::heldSilent: return Role::cannotRun;
    case Taken::cannotLock: break;
    }
    // The folder may not be written: the lock goes in a private folder this
    // user can always write, the same whatever the environment when it can
    // be had (a start from another environment reads there where the
    // program listens), else beside the socket.
    qCWarning(lcInstance) << "the data folder cannot be locked:" << m_dataDir;
    if (m_socketPath.isEmpty()) {
        m_error = QStringLiteral("لا يمكن الكتابة في مجلد البيانات، ولا يوجد مجلد خاص بهذا المستخدم "
                                 "يُحفظ فيه قفل البرنامج بدلاً منه.");
        return Role::cannotRun;
    }
    QString lockFolder = folderGiven ? m_socketFolder : fixedPrivateFolder();
    if (lockFolder.isEmpty())
        lockFolder = m_socketFolder;
    m_fallbackLock = std::make_unique<QLockFile>(
        QDir(lockFolder).filePath(QFileInfo(m_socketPath).fileName() + QStringLiteral(".lock")));
    m_fallbackLock->setStaleLockTime(0);
    switch (take(*m_fallbackLock, waitMs)) {
    case Taken::taken: return holdWith(*m_fallbackLock);
    case Taken::answered: return Role::second;
    case Taken::heldSilent: return Role::cannotRun;
    case Taken::cannotLock: break;
    }
    m_error = QStringLiteral("لا يمكن الكتابة في مجلد البيانات ولا في المجلد الخاص بقناة البرنامج %1.")
                  .arg(isolated(QDir::toNativeSeparators(lockFolder)));
    return Role::cannotRun;
}

SingleInstance::Taken SingleInstance::take(QLockFile &lock, int waitMs)
{
    const QString path = lock.fileName();
    QDeadlineTimer silent(waitMs);
    qint64 holderSeen = 0;
    for (;;) {
        // A lock whose holder's process is gone on this computer is removed here.
        if (lock.tryLock(0))
            return Taken::taken;
        if (lock.error() != QLockFile::LockFailedError)
            return Taken::cannotLock;
        const platform::LockHolder holder = platform::inspectLock(path);
        // A holder that took the lock meanwhile (another start, over a stale
        // lock) gets the whole wait to start listening.
        if (holder.readable && holder.pid != holderSeen) {
            holderSeen = holder.pid;
            silent = QDeadlineTimer(waitMs);
        }
        // A program that holds the lock open is never taken over, whatever
        // it names: the lock is no copy. Only a lock that names its holder is
        // tried: one being made may not be locked yet, and trying it then
        // would keep its maker from locking it.
        const bool held = holder.readable && platform::lockIsHeld(path);
        // The holder says where it listens: its environment may put its
        // socket elsewhere than this start's. A lock copied from another
        // folder's program names that folder's socket, which is not asked.
        const bool named = !holder.socketPath.isEmpty() && holder.socketPath != m_socketPath &&
                           (held || QFileInfo(holder.socketPath).fileName() == QFileInfo(m_socketPath).fileName());
        if ((named && askRunning(holder.socketPath, waitMs)) || askRunning(m_socketPath, waitMs))
            return Taken::answered;
        // No one answers. A holder listens the moment it has its lock, so a
        // lock older than the wait, or silent for all of it, has no holder
        // here: it names no one, or a process that is not a program on this
        // folder (a copied folder), or another computer.
        if ((held || holder.ageMs < waitMs) && !silent.hasExpired()) {
            QThread::msleep(kAskAgainMs);
            continue;
        }
        if (held) {
            qCWarning(lcInstance).noquote() << "the program holding" << path << "does not answer";
            m_error = QStringLiteral("يعمل Corvane على مجلد البيانات هذا (العملية %1) ولا يجيب، فلا يُشغَّل "
                                     "برنامج ثانٍ عليه. أغلق البرنامج الآخر أولاً.")
                          .arg(holder.pid);
            return Taken::heldSilent;
        }
        qCInfo(lcInstance).noquote() << "a stale lock no program answers for is taken over:" << path;
        if (platform::removeStaleLock(path, holder))
            continue;
        if (platform::inspectLock(path).sameFileAs(holder))
            return Taken::cannotLock; // it cannot be removed: the folder may not be written
        // Locked anew meanwhile: that holder is asked in turn.
    }
}

SingleInstance::Role SingleInstance::holdWith(QLockFile &lock)
{
    switch (listen()) {
    case Listening::listening:
        if (!platform::noteLockSocket(lock.fileName(), m_socketPath))
            qCWarning(lcInstance) << "starts in another environment may not find this one:" << lock.fileName();
        return Role::first;
    case Listening::answered: lock.unlock(); return Role::second;
    case Listening::failed: break;
    }
    // Later starts could not find this one and would take the folder over.
    lock.unlock();
    return Role::cannotRun;
}

bool SingleInstance::askRunning(const QString &socketPath, int waitMs)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(qMin(waitMs, 500)))
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    // The request is with the running program once written; its answer
    // comes when its window is up (it may still be starting).
    QByteArray answer;
    const QDeadlineTimer deadline(waitMs);
    while (!answer.contains('\n') && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        answer += socket.readAll();
    return true;
}

SingleInstance::Listening SingleInstance::listen()
{
    if (m_socketPath.isEmpty()) {
        m_error = QStringLiteral("لا يوجد مجلد خاص بهذا المستخدم تُفتح فيه قناة البرنامج المحلية، "
                                 "فلا يجد التشغيل الثاني هذا البرنامج.");
        return Listening::failed;
    }
    m_server = new QLocalServer(this);
    // The folder is this user's alone: the socket is made where it is named,
    // and making it fails where another program already listens.
    m_server->setSocketOptions(QLocalServer::NoOptions);
    if (!m_server->listen(m_socketPath)) {
        if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
            if (askRunning(m_socketPath, 500))
                return Listening::answered;
            // Left by a program that was killed: no one listens on it.
            QLocalServer::removeServer(m_socketPath);
            m_server->listen(m_socketPath);
        }
        if (!m_server->isListening()) {
            qCWarning(lcInstance) << "later starts cannot reach this one:" << m_server->errorString();
            m_error = QStringLiteral("تعذّر فتح قناة البرنامج المحلية %1 (%2)، فلا يجد التشغيل الثاني هذا البرنامج.")
                          .arg(isolated(m_socketPath), isolated(m_server->errorString()));
            delete m_server;
            m_server = nullptr;
            return Listening::failed;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return Listening::listening;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // Connections that say nothing do not pile up: the oldest goes first.
    m_clients.removeAll(nullptr);
    while (m_clients.size() >= maxConnections) {
        if (QLocalSocket *oldest = m_clients.takeFirst())
            oldest->abort();
    }
    m_clients.append(socket);
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // A request is one short line, sent at once.
    socket->setReadBufferSize(maxLineBytes);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(idleConnectionMs, socket, drop);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= maxLineBytes)
                drop();
            return;
        }
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        if (line == kRaise) {
            qCInfo(lcInstance) << "another start on this data folder asked for the window";
            Q_EMIT raiseRequested();
            socket->write(kRaised);
            socket->flush();
        }
        socket->disconnectFromServer();
    });
}

QMessageBox *cannotRunMessage(const QString &dataDir, const QString &reason, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("cannotRunMessage"));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QStringLiteral("Corvane"));
    box->setText(
        QStringLiteral("لا يمكن تشغيل Corvane على مجلد البيانات %1").arg(isolated(QDir::toNativeSeparators(dataDir))));
    box->setInformativeText(reason + QLatin1Char('\n') +
                            QStringLiteral("تحقّق من صلاحيات المجلد ثم شغّل البرنامج من جديد."));
    box->setStandardButtons(QMessageBox::Close);
    box->button(QMessageBox::Close)->setText(QStringLiteral("إغلاق"));
    box->setEscapeButton(QMessageBox::Close);
    return box;
}

} // namespace corvane::host
