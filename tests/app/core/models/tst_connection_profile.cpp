/*
 * Checks how a connection profile turns its transport, port and TLS setting into URLs and a
 * service name, and how it is read back from stored JSON. The data-driven slots take their rows
 * from the matching _data slot and build a fresh profile per row, so no state passes between them.
 * Reading is partly lenient: a missing or odd port, transport or generation gets a fallback and
 * costs the profile its confirmed state, while text that is no JSON object throws.
 */
#include "core/errors.h"
#include "core/models/connection_profile.h"
#include "support/test_support.h"

using namespace corvane;

class ConnectionProfileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void derivedTexts_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("login");
        // The rows must stream the type their column declares, so the enum values are turned into
        // int here and derivedTexts() casts them back.
        const int rest = int(RouterOsTransport::rest), api = int(RouterOsTransport::api);
        // Port 80 is the default for http and is left out of both URLs; 8080 in the next row has
        // to stay.
        QTest::newRow("rest 80") << rest << 80 << false << "http://10.0.0.1"
                                 << "www"
                                 << "http://10.0.0.1/login";
        QTest::newRow("rest 8080") << rest << 8080 << false << "http://10.0.0.1:8080"
                                   << "www"
                                   << "http://10.0.0.1:8080/login";
        QTest::newRow("rest tls 443") << rest << 443 << true << "https://10.0.0.1"
                                      << "www-ssl"
                                      << "https://10.0.0.1/login";
        // A port is dropped only when it is the default of the scheme in use: 80 under https is
        // not, so it stays, while 443 above disappears.
        QTest::newRow("rest tls 80") << rest << 80 << true << "https://10.0.0.1:80"
                                     << "www-ssl"
                                     << "https://10.0.0.1:80/login";
        // The api endpoint spells out its port, 8728 included. The login page is still plain http
        // without a port, because the API port does not serve it; the TLS row gives the same login
        // URL.
        QTest::newRow("api") << api << 8728 << false << "api://10.0.0.1:8728"
                             << "api"
                             << "http://10.0.0.1/login";
        QTest::newRow("api tls") << api << 8729 << true << "api+tls://10.0.0.1:8729"
                                 << "api-ssl"
                                 << "http://10.0.0.1/login";
    }
    void derivedTexts()
    {
        QFETCH(int, transport);
        QFETCH(int, port);
        QFETCH(bool, useTls);
        const ConnectionProfile p(QStringLiteral("10.0.0.1"), port, QStringLiteral("admin"), QStringLiteral("pw"),
                                  std::nullopt, RouterOsGeneration::v7, RouterOsTransport(transport), useTls);
        QTEST(p.endpoint(), "endpoint");
        QTEST(p.serviceName(), "service");
        QTEST(p.voucherLoginUrl(), "login");
    }

    void readsStoredForms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("generation");
        // Port 8729 alone yields api with TLS. Values worked out from the port do not count as
        // confirmed, and an unconfirmed profile is not supported.
        QTest::newRow("8729 without transport or tls") << R"({"host":"h","port":8729,"generation":"v6"})"
                                                       << "api" << 8729 << true << false << false << "v6";
        QTest::newRow("v7 rest explicit")
            << R"({"host":"h","port":80,"generation":"v7","transport":"rest","useTls":false})"
            << "rest" << 80 << false << true << true << "v7";
        // The same mode as the row above, but the stored flag wins over the explicit fields and
        // takes the support away with it.
        QTest::newRow("stored false")
            << R"({"port":80,"generation":"v7","transport":"rest","useTls":false,"controlModeConfirmed":false})"
            << "rest" << 80 << false << false << false << "v7";
        // Confirmed and supported are separate answers: the mode is fully stated, yet v7 is
        // supported over rest and v6 over api, not the other way round.
        QTest::newRow("v7 over api") << R"({"port":8728,"generation":"v7","transport":"api","useTls":false})"
                                     << "api" << 8728 << false << true << false << "v7";
        QTest::newRow("v6 over rest") << R"({"port":80,"generation":"v6","transport":"rest","useTls":false})"
                                      << "rest" << 80 << false << true << false << "v6";
        // Digits in a string are read as a number and still count as an explicit port.
        QTest::newRow("port as text") << R"({"port":"8728","generation":"v6","transport":"api","useTls":false})"
                                      << "api" << 8728 << false << true << true << "v6";
        // An unreadable port becomes 80 even under api, and the fallback leaves the mode
        // unconfirmed.
        QTest::newRow("port not a number") << R"({"port":"abc","generation":"v6","transport":"api","useTls":false})"
                                           << "api" << 80 << false << false << false << "v6";
        // 70000 is above 65535, but port() returns it unchanged rather than a substitute; only the
        // confirmation is withheld.
        QTest::newRow("port out of range kept")
            << R"({"port":70000,"generation":"v6","transport":"api","useTls":false})"
            << "api" << 70000 << false << false << false << "v6";
        // Older spellings are understood: "http" is read as rest and useHttps as the TLS setting.
        QTest::newRow("useHttps") << R"({"port":80,"generation":"v7","transport":"http","useHttps":true})"
                                  << "rest" << 80 << true << false << false << "v7";
        // Generation names are case-sensitive, so "V6" falls back to v7, while the missing
        // transport still follows from port 8728.
        QTest::newRow("upper-case V6") << R"({"port":8728,"generation":"V6"})"
                                       << "api" << 8728 << false << false << false << "v7";
        // Transport names, unlike generations, are trimmed and matched without regard to case.
        // Port 1234 gives no hint of TLS, so it stays off.
        QTest::newRow("routeros-api") << R"({"port":1234,"generation":"v7","transport":" RouterOS-API "})"
                                      << "api" << 1234 << false << false << false << "v7";
    }
    void readsStoredForms()
    {
        QFETCH(QString, json);
        const ConnectionProfile p = ConnectionProfile::fromJson(json);
        QTEST(routerOsTransportName(p.transport()), "transport");
        QTEST(p.port(), "port");
        QTEST(p.useTls(), "useTls");
        QTEST(p.controlModeConfirmed(), "confirmed");
        QTEST(p.isSupportedControlMode(), "supported");
        QTEST(routerOsGenerationName(p.generation()), "generation");
    }

    void roundTripsAndDefaults()
    {
        const ConnectionProfile p(QStringLiteral("r1.example"), 8728, QStringLiteral("admin"), QStringLiteral("s3cret"),
                                  std::nullopt, RouterOsGeneration::v6, RouterOsTransport::api, false, false, {},
                                  QStringLiteral("owner"), true);
        // An absent id leaves the key out altogether, which lets the profile read back below have
        // no id rather than an empty one.
        QVERIFY(!p.toMap().contains(QStringLiteral("routerId")));
        const ConnectionProfile back = ConnectionProfile::fromJson(p.toJson());
        QCOMPARE(back, p);
        QVERIFY(!back.routerId().has_value());
        const ConnectionProfile withId = ConnectionProfile::fromJson(p.withRouterId(QStringLiteral("r-1")).toJson());
        QCOMPARE(withId.routerId().value(), QStringLiteral("r-1"));

        // An empty object is readable and gets defaults, in contrast to the forms refused in
        // rejectsUnreadableForms().
        const ConnectionProfile empty = ConnectionProfile::fromJson(QStringLiteral("{}"));
        QCOMPARE(empty.port(), 80);
        QCOMPARE(empty.legacyCustomer(), QStringLiteral("admin"));
        QCOMPARE(empty.generation(), RouterOsGeneration::v7);
        QCOMPARE(empty.transport(), RouterOsTransport::rest);
    }

    void rejectsUnreadableForms()
    {
        // Text in place of this boolean throws instead of being coerced, although a port given as
        // text is accepted.
        CORVANE_VERIFY_THROWS(ConnectionProfile::fromJson(QStringLiteral(R"({"allowSelfSigned":"true"})")),
                              ArgumentError);
        // Valid JSON is not enough: the top level has to be an object.
        CORVANE_VERIFY_THROWS(ConnectionProfile::fromJson(QStringLiteral("[1,2]")), ArgumentError);
        CORVANE_VERIFY_THROWS(ConnectionProfile::fromJson(QStringLiteral("{not json")), ArgumentError);
    }

    void copyWithDropsTls()
    {
        // TLS, self-signed certificates and a fingerprint are all set here, so that the copy has
        // something to drop.
        const ConnectionProfile p(QStringLiteral("10.0.0.1"), 443, QStringLiteral("u"), QStringLiteral("p"),
                                  QStringLiteral("r"), RouterOsGeneration::v7, RouterOsTransport::rest, true, true,
                                  QStringLiteral("ab"), QStringLiteral("c"), true);
        // Moving to another host and port resets the TLS fields together, while the router id and
        // password carry over. With TLS kept, baseUrl() below would start with https instead of
        // http.
        const ConnectionProfile loop = p.copyWith(QStringLiteral("127.0.0.1"), 4000);
        QCOMPARE(loop.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(loop.port(), 4000);
        QVERIFY(!loop.useTls() && !loop.allowSelfSigned() && loop.certificateSha256().isEmpty());
        QCOMPARE(loop.routerId(), p.routerId());
        QCOMPARE(loop.password(), p.password());
        QCOMPARE(loop.baseUrl(), QStringLiteral("http://127.0.0.1:4000/rest"));
    }
};

QTEST_GUILESS_MAIN(ConnectionProfileTest)
#include "tst_connection_profile.moc"
