#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace corvane::host {

// One program per data folder. The first start holds a lock file in the
// folder and listens beside it; a later start on the same folder asks the
// running one to bring its window to the front and ends. A lock left by a
// program that was killed does not count: its process is gone.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        // This start holds the folder and listens for later ones.
        first,
        // Another program holds the folder and was asked to come to the front.
        second,
        // Another program holds the folder but could not be reached.
        unreachable,
    };

    explicit SingleInstance(QString dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder, or asks the program that holds it (trying to reach
    // it for up to `waitMs`).
    Role claim(int waitMs = 1500);

    // The local socket a program on `dataDir` listens on.
    static QString serverName(const QString &dataDir);

Q_SIGNALS:
    // Another start on the same folder asked for the window.
    void raiseRequested();

private:
    bool askRunning(int waitMs);
    void listen();

    QString m_dataDir;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace corvane::host
