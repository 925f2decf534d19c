// The gateway client over real HTTPS against the simulated gateway: only an
// HTTPS address is used, the certificate is always checked (the test
// authority is trusted only when given), and the answer is read as described.
#include "features/routers/vpn_management_gateway_service.h"
#include "testbed/vpn_gateway/simulated_vpn_gateway.h"

#include "core/errors.h"

#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QtTest>

using namespace corvane;

namespace {

// Adds the gateway's authority to a copy of the default configuration. The process-wide default
// stays as it was, so a service given that default still does not know the authority.
QSslConfiguration trusting(const testbed::SimulatedVpnGateway &gateway)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(gateway.caBundlePath(), QSsl::Pem));
    return tls;
}

// Gives the message of the failure, or a marker when the fetch succeeds, so an unexpected success
// does not match the expected text.
QString failureOf(VpnManagementGatewayService &service)
{
    try {
        test::run(service.fetch());
    } catch (const CorvaneError &error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class VpnManagementGatewayServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheRouterKeyOverTrustedHttps()
    {
        testbed::SimulatedVpnGateway gateway;
        // The gateway has to be listening before its address is handed to the service.
        QVERIFY(gateway.listen());
        VpnManagementGatewayService service(gateway.url(), trusting(gateway));
        const VpnManagementGateway answer = test::run(service.fetch());
        QCOMPARE(answer.requireRouterPublicKey(), QStringLiteral("ZSnHvIQu7XNOMUQSTlAovlSII+fp4akLiyzhVAc34xA="));
        // Exactly one request: the key is read from a single answer, with no repeat or extra
        // probe.
        QCOMPARE(gateway.requestCount(), 1);
    }

    void refusesWhatItCannotTrust_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("message");
        QTest::newRow("authority not trusted") << false << "https"
                                               << "VPN management gateway certificate was not trusted.";
        // Even a configuration that would not check the peer is made to.
        QTest::newRow("plain http address") << true << "http"
                                            << "VPN management gateway address must be an HTTPS URL.";
    }

    void refusesWhatItCannotTrust()
    {
        QFETCH(bool, trust);
        QFETCH(QString, scheme);
        QFETCH(QString, message);
        testbed::SimulatedVpnGateway gateway;
        QVERIFY(gateway.listen());
        QSslConfiguration tls = trust ? trusting(gateway) : QSslConfiguration::defaultConfiguration();
        // Set for both rows. The service must check the certificate in spite of it, or the row
        // with the unknown authority would connect and fail the test.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        QString url = gateway.url();
        // For the https row this replaces the scheme with itself. For the other, only the scheme
        // changes, so the refusal is due to it and not to the host or port.
        url.replace(QStringLiteral("https"), scheme);
        VpnManagementGatewayService service(url, tls);
        QCOMPARE(failureOf(service), message);
    }

    void readsPools_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("pools");
        // The empty text and the null are dropped, " a " is trimmed to "a", and the second "a" is
        // a repeat; "b" from the single router_pool comes last, which leaves a, b.
        QTest::newRow("blanks, nulls and repeats")
            << QByteArray(R"({"router_pools":[""," a ",null,"a"],"router_pool":"b"})") << QStringList{"a", "b"};
        // A plain text under router_pools is not taken as a list of one, and a blank router_pool
        // adds nothing, so the result is empty.
        QTest::newRow("pools not an array") << QByteArray(R"({"router_pools":"a","router_pool":" "})") << QStringList();
    }

    void readsPools()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, pools);
        QCOMPARE(VpnManagementGateway::poolsOf(QJsonDocument::fromJson(answer).object()), pools);
    }
};

QTEST_MAIN(VpnManagementGatewayServiceTest)
#include "tst_vpn_management_gateway_service.moc"
