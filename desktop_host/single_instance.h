#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QMessageBox;
class QWidget;

namespace corvane::host {

// One program per data folder. The first start holds a lock file in the
// folder and listens on the folder's socket; a later start on the same folder
// asks the running one to bring its window to the front and ends.
//
// The holder writes in its lock where it listens, so a later start finds it
// whatever its own environment (another runtime folder, or none). A lock a
// living program holds open is never taken over. A guard never locks the
// operator out: a lock no program holds and no one answers for (its holder
// gone, a folder copied from a running program, a lock file left empty or
// damaged, another computer's) is stale and taken over. Where the folder
// cannot be locked (it may not be written), a private folder of this user's
// on a fixed path holds the lock. The socket lives on a short path in a
// folder of this user's alone, whatever the temporary folder is.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        // This start holds the folder and listens for later ones.
        first,
        // Another program holds the folder and was asked to come to the front.
        second,
        // No guard can be held here (`errorString()` says why, in Arabic).
        cannotRun,
    };

    // `socketFolder`: where the socket goes; empty for this user's private
    // runtime folder (`defaultSocketFolder()`).
    explicit SingleInstance(QString dataDir, QString socketFolder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder, or asks the program that holds it. A holder that does
    // not answer within `waitMs` is taken for gone.
    Role claim(int waitMs = 1500);
    QString errorString() const { return m_error; }

    // The session's runtime folder when it is private and short, else a
    // private folder of this user's under /tmp (made when missing); empty
    // when neither can be had.
    static QString defaultSocketFolder();
    // The socket of `dataDir` in `socketFolder`: a short name from a hash of
    // the folder's path.
    static QString socketPath(const QString &socketFolder, const QString &dataDir);

    // The longest line a later start may send, and how long a connection may
    // stay without sending it.
    static constexpr int maxLineBytes = 64;
    static constexpr int idleConnectionMs = 3000;
    static constexpr int maxConnections = 8;

Q_SIGNALS:
    // Another start on the same folder asked for the window.
    void raiseRequested();

private:
    enum class Taken { taken, answered, heldSilent, cannotLock };
    enum class Listening { listening, answered, failed };
    Taken take(QLockFile &lock, int waitMs);
    Role holdWith(QLockFile &lock);
    bool askRunning(const QString &socketPath, int waitMs);
    Listening listen();
    void serve(QLocalSocket *socket);

    QString m_dataDir;
    QString m_socketFolder;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLockFile> m_fallbackLock;
    QLocalServer *m_server = nullptr;
    QList<QPointer<QLocalSocket>> m_clients;
    QString m_error;
};

// The window that tells the operator the program cannot run on `dataDir`, and
// why. The caller shows it (it is not yet shown) and owns it.
QMessageBox *cannotRunMessage(const QString &dataDir, const QString &reason, QWidget *parent = nullptr);

} // namespace corvane::host
