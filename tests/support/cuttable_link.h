#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

// A TCP link on 127.0.0.1 to another local port that a test cuts and
// restores, as when a computer loses its network: while cut, the open
// connections drop and new ones close at once.
class CuttableLink : public QObject
{
public:
    explicit CuttableLink(quint16 targetPort, QObject *parent = nullptr);
    ~CuttableLink() override;

    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    bool isCut() const { return m_cut; }
    void cut();
    void restore() { m_cut = false; }

private:
    void accept();

    QTcpServer m_server;
    quint16 m_target;
    bool m_cut = false;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace corvane::test
