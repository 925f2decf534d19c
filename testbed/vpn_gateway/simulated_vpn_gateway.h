#pragma once

#include "testbed/relay/test_certificate_authority.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QSslServer;
class QSslSocket;

namespace corvane::testbed {

// The VPN management gateway's HTTPS API on 127.0.0.1: GET
// /v1/management/gateway answers the gateway's description (public key,
// endpoint, port, router pools and the public key for routers). TLS with a
// certificate of the testbed's authority (the relay's, so one bundle serves
// both), or of its own when none is given. Tests script the answer.
class SimulatedVpnGateway : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedVpnGateway(const TestCertificateAuthority *authority = nullptr, QObject *parent = nullptr);
    ~SimulatedVpnGateway() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    void close();
    quint16 port() const;
    // "https://127.0.0.1:<port>" (CORVANE_VPN_GATEWAY_URL).
    QString url() const;
    QString errorString() const { return m_error; }
    // The PEM bundle of its own authority; empty when it uses another's.
    QString caBundlePath() const { return m_caBundlePath; }

    // The answer to the next requests: a status and a raw body.
    void setAnswer(int status, const QByteArray &body);
    // The complete description the gateway gives by default.
    static QByteArray defaultAnswer();
    void resetAnswer() { setAnswer(200, defaultAnswer()); }
    int requestCount() const { return m_requests; }

private:
    void serve(QSslSocket *socket);

    std::unique_ptr<TestCertificateAuthority> m_ownAuthority;
    const TestCertificateAuthority *m_authority;
    QTemporaryDir m_files;
    QString m_caBundlePath;
    QSslServer *m_server = nullptr;
    QString m_error;
    int m_status = 200;
    QByteArray m_body;
    int m_requests = 0;
};

} // namespace corvane::testbed
