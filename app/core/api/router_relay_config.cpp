/*
 * Builds the TLS settings of relay connections, with peer verification on and the certificates of
 * an optional PEM file added to the default authorities.
 */
#include "core/api/router_relay_config.h"

#include "core/build_settings.h"

#include <QFile>
#include <QSslCertificate>

namespace corvane {

QSslConfiguration RouterRelayConfig::tlsConfigurationTrusting(const QString &extraCaFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extraCaFile.isEmpty())
        return tls;
    QFile file(extraCaFile);
    // A file that cannot be opened adds nothing, and the default authorities alone apply.
    if (file.open(QIODevice::ReadOnly))
        tls.addCaCertificates(QSslCertificate::fromData(file.readAll(), QSsl::Pem));
    return tls;
}

QSslConfiguration RouterRelayConfig::routerRelayTlsConfiguration()
{
    static const QSslConfiguration tls = tlsConfigurationTrusting(BuildSettings::current().extraCaFile);
    return tls;
}

} // namespace corvane
