#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace corvane::testbed {

// A certificate authority made afresh for one run of the testbed, and a server
// certificate that it signed for the loopback names. The application trusts it
// only through the PEM bundle file (CORVANE_EXTRA_CA_FILE); certificate checks
// stay on.
class TestCertificateAuthority
{
public:
    // Generates the authority and a server certificate for `serverNames`
    // ("localhost" and "127.0.0.1" by default; IP addresses become IP entries),
    // both valid from `validFromSeconds` from now (an hour ago by default; a
    // later time stands for a certificate newer than a slow clock) until
    // `validUntilSeconds` from now (30 days by default; a sooner time stands
    // for a certificate that expired by a fast clock).
    static constexpr long defaultValidUntilSeconds = 30L * 24 * 3600;
    explicit TestCertificateAuthority(const QStringList &serverNames = {QStringLiteral("localhost"),
                                                                        QStringLiteral("127.0.0.1")},
                                      long validFromSeconds = -3600, long validUntilSeconds = defaultValidUntilSeconds);

    bool isValid() const { return !m_caCertificate.isNull() && !m_serverKey.isNull(); }
    const QSslCertificate &caCertificate() const { return m_caCertificate; }
    const QSslCertificate &serverCertificate() const { return m_serverCertificate; }
    const QSslKey &serverKey() const { return m_serverKey; }

    // The authority's certificate in PEM, as a client's extra trust bundle.
    QByteArray caBundlePem() const { return m_caCertificate.toPem(); }
    // Writes the bundle to `path`; false when the file cannot be written.
    bool writeCaBundle(const QString &path) const;

private:
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};

} // namespace corvane::testbed
