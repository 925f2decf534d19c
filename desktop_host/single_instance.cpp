#include "desktop_host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "corvane.host", QtWarningMsg)

namespace corvane::host {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kRaised = QByteArrayLiteral("raised\n");
} // namespace

SingleInstance::SingleInstance(QString dataDir, QObject *parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_lock(QDir(m_dataDir).filePath(QStringLiteral("Corvane.lock")))
{
    // Held for as long as the program runs: only a holder that is gone
    // makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataDir)
{
    // The folder's path may be longer than a socket's name may be.
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? dataDir : canonical).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("corvane-%1-%2")
        .arg(qEnvironmentVariable("USER", QStringLiteral("user")), QString::fromLatin1(digest.toHex().left(24)));
}

SingleInstance::Role SingleInstance::claim(int waitMs)
{
    QDir().mkpath(m_dataDir);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen();
            return Role::first;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be taken here (a folder that cannot be written):
            // the program goes on alone, as it did before there was a lock.
            qCWarning(lcInstance) << "the data folder could not be locked:" << m_dataDir;
            return Role::first;
        }
        if (askRunning(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 0))))
            return Role::second;
        if (deadline.hasExpired())
            return Role::unreachable;
        // The holder is starting and not listening yet, or has just ended.
        QThread::msleep(50);
    }
}

bool SingleInstance::askRunning(int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_dataDir));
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

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_dataDir);
    // A socket left by a program that was killed: the lock says it is gone.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qCWarning(lcInstance) << "later starts cannot reach this one:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                if (line == kRaise) {
                    qCInfo(lcInstance) << "another start on this data folder asked for the window";
                    Q_EMIT raiseRequested();
                    socket->write(kRaised);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace corvane::host
