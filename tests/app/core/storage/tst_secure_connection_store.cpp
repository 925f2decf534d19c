/*
 * Checks how SecureConnectionStore keeps a connection profile in a secure key-value store, here
 * one in memory. Saving writes one current key, while loading also accepts entries under three
 * earlier keys, the oldest two holding a different JSON form that is converted on reading. The
 * tests put raw text under those keys, load through the store, and then look at a snapshot of the
 * keys to see what was moved or left. A load that finds nothing usable gives nullopt and does not
 * throw.
 */
#include "core/storage/secure_connection_store.h"

#include "core/errors.h"
#include "platform/secure_key_value_store.h"
#include "support/test_support.h"

#include <QtTest>

using corvane::ConnectionProfile;
using corvane::RouterOsGeneration;
using corvane::RouterOsTransport;
using corvane::SecureConnectionStore;
using corvane::test::run;

namespace {
// An entry under the current key hides the previous one even when it is blank, and the older _v2
// key hides the older _v1 in the same way.
const QString current = QStringLiteral("mikrotik_connection_profile_v2");
const QString previous = QStringLiteral("mikrotik_connection_profile_v1");
const QString older = QStringLiteral("mikrotik_router_connection_profile_v2");
const QString olderPrevious = QStringLiteral("mikrotik_router_connection_profile_v1");

// A combination that save accepts: v7 over REST on port 80 without TLS. Tests derive refused ones
// from it.
ConnectionProfile v7Profile()
{
    return ConnectionProfile("10.0.0.1", 80, "api", "pw", QStringLiteral("6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f"),
                             RouterOsGeneration::v7, RouterOsTransport::rest, false, false, {}, "admin", true);
}

struct Fixture
{
    // Declared before the store, which is built from it; members are initialised in this order.
    std::shared_ptr<corvane::platform::MemorySecureStore> secure =
        std::make_shared<corvane::platform::MemorySecureStore>();
    SecureConnectionStore store{secure};
    void put(const QString &key, const QString &value) { run(secure->write(key, value)); }
};
} // namespace

class TestSecureConnectionStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savesAndLoadsSupportedProfiles()
    {
        Fixture f;
        QCOMPARE(run(f.store.load()), std::nullopt);
        run(f.store.save(v7Profile()));
        // Exactly one key is written, so a save leaves nothing under the earlier names.
        QCOMPARE(f.secure->snapshot().keys(), QStringList{current});
        QCOMPARE(run(f.store.load()), std::optional<ConnectionProfile>(v7Profile()));

        // TLS on port 443 does not fit what is supported for v7, so save throws. The load after it
        // shows that the refused profile did not replace the stored one.
        const auto tls = v7Profile().withUseTls(true).withPort(443);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.store.save(tls)), corvane::StateError),
                 QStringLiteral("طريقة ربط RouterOS لا تطابق الجيل المحدد."));
        QCOMPARE(run(f.store.load()), std::optional<ConnectionProfile>(v7Profile()));

        run(f.store.clear());
        QVERIFY(f.secure->snapshot().isEmpty());
    }

    void readsEarlierAndUnreadableEntries()
    {
        Fixture f;
        f.put(previous, v7Profile().toJson());
        QCOMPARE(run(f.store.load()), std::optional<ConnectionProfile>(v7Profile()));
        // A blank current entry hides the earlier one.
        f.put(current, "   ");
        QCOMPARE(run(f.store.load()), std::nullopt);
        // Valid JSON of the wrong shape, an object with missing fields and then an array, loads as
        // nothing.
        f.put(current, R"({"host":"h","allowSelfSigned":"true"})");
        QCOMPARE(run(f.store.load()), std::nullopt);
        f.put(current, "[1,2]");
        QCOMPARE(run(f.store.load()), std::nullopt);
        // A store that fails to read also gives nullopt, so a caller cannot tell it from having no
        // profile.
        f.secure->setFailing(true);
        QCOMPARE(run(f.store.load()), std::nullopt);
    }

    void migratesTheOlderForm_data()
    {
        // The saved column says whether the converted profile is moved to the current key. That
        // happens only for a supported control mode; otherwise the profile is still returned but
        // the older entry stays where it was.
        QTest::addColumn<QString>("json");
        QTest::addColumn<RouterOsTransport>("transport");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("saved");
        // Only the row with controlModeConfirmed is expected to be saved.
        const QString base = R"({"host":"10.0.0.9","username":"admin","password":"pw",%1})";
        QTest::newRow("confirmed v6 api")
            << base.arg(R"("generation":"v6","port":8728,"transport":"api","useTls":false,"controlModeConfirmed":true)")
            << RouterOsTransport::api << 8728 << false << true;
        QTest::newRow("tls as word") << base.arg(R"("generation":"v6","port":8728,"transport":"api","useTls":"no")")
                                     << RouterOsTransport::api << 8728 << false << false;
        QTest::newRow("generation spelled out")
            << base.arg(R"("generation":"RouterOS v6","port":8728,"transport":"api","useTls":false)")
            << RouterOsTransport::api << 8728 << false << false;
        // With no port and no mode, v6 falls back to the API over TLS on port 8729.
        QTest::newRow("no port, no mode")
            << base.arg(R"("generation":"v6")") << RouterOsTransport::api << 8729 << true << false;
        // The port outweighs the stored transport: 80 means REST, although the entry says api.
        QTest::newRow("api on port 80") << base.arg(R"("generation":"v6","port":80,"transport":"api")")
                                        << RouterOsTransport::rest << 80 << false << false;
        // The port may be text, and restHttps alone settles both REST and TLS.
        QTest::newRow("mode text") << base.arg(R"("port":"8080","connectionMode":"restHttps")")
                                   << RouterOsTransport::rest << 8080 << true << false;
    }
    void migratesTheOlderForm()
    {
        QFETCH(QString, json);
        QFETCH(RouterOsTransport, transport);
        QFETCH(int, port);
        QFETCH(bool, useTls);
        QFETCH(bool, saved);
        Fixture f;
        f.put(olderPrevious, json);
        const auto profile = run(f.store.load());
        QVERIFY(profile);
        QCOMPARE(profile->host(), QStringLiteral("10.0.0.9"));
        QCOMPARE(profile->password(), QStringLiteral("pw"));
        QCOMPARE(profile->transport(), transport);
        QCOMPARE(profile->port(), port);
        QCOMPARE(profile->useTls(), useTls);
        QCOMPARE(profile->routerId(), std::nullopt);
        // These three go together: a supported profile is written under the current key and its
        // older entry removed, or neither happens.
        QCOMPARE(profile->isSupportedControlMode(), saved);
        QCOMPARE(f.secure->snapshot().contains(current), saved);
        QCOMPARE(f.secure->snapshot().contains(olderPrevious), !saved);
    }

    void ignoresUnusableOlderForms()
    {
        Fixture f;
        f.put(older, R"({"host":"  ","username":"admin"})");
        f.put(olderPrevious, R"({"host":"10.0.0.9","username":"admin"})");
        QCOMPARE(run(f.store.load()), std::nullopt); // the _v2 key wins, and it has no host
        f.put(older, "not json");
        QCOMPARE(run(f.store.load()), std::nullopt);
        // Booleans of the older form: words, digits and JSON booleans.
        f.put(older, R"({"host":"h","username":"u","port":8728,"useTls":"YES ","allowSelfSignedCertificate":"2",
                         "allowSelfSigned":true})");
        auto profile = run(f.store.load());
        QVERIFY(profile);
        // The word is trimmed and its case ignored, so the trailing space in it does no harm.
        QVERIFY(profile->useTls());
        QVERIFY(profile->allowSelfSigned());
        // The entry names no customer, so admin is filled in.
        QCOMPARE(profile->legacyCustomer(), QStringLiteral("admin"));
        f.put(older,
              R"({"host":"h","username":"u","port":8728,"allowSelfSignedCertificate":0,"allowSelfSigned":true})");
        profile = run(f.store.load());
        QVERIFY(profile);
        // When both fields are present, allowSelfSignedCertificate decides: its 0 gives false
        // although allowSelfSigned is true.
        QVERIFY(!profile->allowSelfSigned());
    }
};

QTEST_GUILESS_MAIN(TestSecureConnectionStore)
#include "tst_secure_connection_store.moc"
