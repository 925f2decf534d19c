#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace corvane::test {

// A stand-in for the relay client's loopback bridge: checks the prelude the
// inner clients send ("CVBRIDGE/1 <secret>" line for the API, the
// X-CV-Bridge-Secret header for REST), strips it and pipes the connection to
// a router. It can refuse connections with the relay's failure replies.
class LoopbackTestBridge : public QObject
{
    Q_OBJECT
public:
    enum class Form { Api, Http };

    LoopbackTestBridge(Form form, QString targetHost, quint16 targetPort, QObject *parent = nullptr);
    ~LoopbackTestBridge() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    const QString &secret() const { return m_secret; }
    void setSecret(const QString &secret) { m_secret = secret; }

    // Once the prelude is accepted, answer with a failure reply (API "!fatal"
    // with message and code, or HTTP 502 with a JSON body) instead of piping.
    void setRefusal(const QString &code, const QString &message);
    void clearRefusal() { m_refusalCode.clear(); }

    int acceptedPreludes() const { return m_accepted; }
    int rejectedPreludes() const { return m_rejected; }
    // Connections accepted and not yet ended on both sides.
    int openPipes() const { return m_openPipes; }
    // The first request head of each HTTP connection, as forwarded.
    const QList<QByteArray> &forwardedHeads() const { return m_heads; }

    static QString randomSecret();

private:
    class Pipe;
    void onNewConnection();

    Form m_form;
    QString m_targetHost;
    quint16 m_targetPort;
    QString m_secret;
    QTcpServer m_server;
    QString m_refusalCode;
    QString m_refusalMessage;
    int m_accepted = 0;
    int m_rejected = 0;
    int m_openPipes = 0;
    QList<QByteArray> m_heads;
};

} // namespace corvane::test
