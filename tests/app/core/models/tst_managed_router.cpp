/*
 * Covers the life of a router record: creation from loose input, copies with changes, the sync
 * payload in both directions, and the rule for registry ids. Times are passed in by the caller
 * instead of being read from a clock, which lets the tests compare them exactly against t0 and t1.
 * Unlike the stored connection profile, which refuses some malformed values, the payload reader
 * replaces what it cannot use with a fallback.
 */
#include "core/models/managed_router.h"

#include <QJsonDocument>
#include <QtTest>

using corvane::ManagedRouter;
using corvane::RouterOsGeneration;
using corvane::RouterOsTransport;
using corvane::Timestamp;

namespace {
// The 125 milliseconds make a loss of precision visible in the payload test. t1 is built from t0,
// so this definition has to come first.
const Timestamp t0 = *Timestamp::parse(QStringLiteral("2024-05-01T08:30:00.125Z"));
const Timestamp t1 = t0.addSeconds(60);

// Qt turns unparsable text into an empty object without an error, so a typo in a literal would
// quietly test the empty payload instead.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestManagedRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createsTrimmedConfirmedRecords()
    {
        // Text fields arrive with spaces around them. The blank name falls back to the trimmed
        // host, and the blank customer ends up as "admin".
        const auto router = ManagedRouter::create({.name = QStringLiteral("   "),
                                                   .host = QStringLiteral("  192.168.88.1 "),
                                                   .port = 8728,
                                                   .username = QStringLiteral(" admin "),
                                                   .generation = RouterOsGeneration::v6,
                                                   .transport = RouterOsTransport::api,
                                                   .certificateSha256 = QStringLiteral(" ab "),
                                                   .legacyCustomer = QStringLiteral("  ")},
                                                  t0);
        QVERIFY(ManagedRouter::isRegistryId(router.id()));
        QCOMPARE(router.name(), QStringLiteral("192.168.88.1"));
        QCOMPARE(router.host(), QStringLiteral("192.168.88.1"));
        QCOMPARE(router.username(), QStringLiteral("admin"));
        QCOMPARE(router.certificateSha256(), QStringLiteral("ab"));
        QCOMPARE(router.legacyCustomer(), QStringLiteral("admin"));
        QCOMPARE(router.workspaceId(), QString());
        QCOMPARE(router.createdAt(), t0);
        QCOMPARE(router.updatedAt(), t0);
        QVERIFY(!router.lastConnectedAt());
        // The input carries no such flag: create() confirms the mode by itself, whereas a payload
        // has to state it.
        QVERIFY(router.controlModeConfirmed());
        QVERIFY(router.isSupportedControlMode());
        QCOMPARE(router.serviceName(), QStringLiteral("api"));
        QCOMPARE(router.endpoint(), QStringLiteral("api://192.168.88.1:8728"));
        // Even an empty input gets a record, and its id is generated anew.
        QVERIFY(ManagedRouter::create({}, t0).id() != router.id());
    }

    void copiesKeepIdentityAndMoveTheUpdateTime()
    {
        const auto router = ManagedRouter::create({.name = "R", .host = "10.0.0.1"}, t0);
        const auto connected = router.copyWith({.lastConnectedAt = t1}, t1);
        QCOMPARE(connected.lastConnectedAt(), std::optional<Timestamp>(t1));
        QCOMPARE(connected.updatedAt(), t1);
        // The update time is whatever the caller passes, even an earlier one: the empty copy moves
        // it back to t0, and the second copy returns it to t1, which makes the record equal again.
        QCOMPARE(connected.copyWith({}, t0).copyWith({.lastConnectedAt = t1}, t1), connected);

        // A copy without changes still moves the update time; the id and creation time stay.
        const auto untouched = router.copyWith({}, t1);
        QCOMPARE(untouched.updatedAt(), t1);
        QCOMPARE(untouched.id(), router.id());
        QCOMPARE(untouched.createdAt(), t0);
        // A field left out of the changes keeps its value, so "ws" survives the second, empty
        // copy.
        QCOMPARE(untouched.copyWith({.workspaceId = "ws"}, t0).copyWith({}, t1).workspaceId(), QStringLiteral("ws"));
        // lastConnectedAt is never cleared by omission.
        QCOMPARE(connected.copyWith({.name = "other"}, t1).lastConnectedAt(), std::optional<Timestamp>(t1));
    }

    void payloadRoundTrips()
    {
        const auto router = ManagedRouter::create({.name = "Office",
                                                   .host = "10.0.0.1",
                                                   .port = 80,
                                                   .username = "api",
                                                   .generation = RouterOsGeneration::v7,
                                                   .transport = RouterOsTransport::rest},
                                                  t0)
                                .copyWith({.workspaceId = "ws-1"}, t1);
        const QJsonObject payload = router.toSyncPayload();
        // The count is exact, so a field added to the payload has to be counted here as well.
        QCOMPARE(payload.keys().size(), 16);
        QVERIFY(!payload.contains("password"));
        // The key is present with a null value: for a missing key Qt returns undefined, and
        // isNull() would be false.
        QVERIFY(payload.value("lastConnectedAt").isNull());
        QCOMPARE(payload.value("createdAt").toString(), QStringLiteral("2024-05-01T08:30:00.125Z"));
        QCOMPARE(payload.value("port"), QJsonValue(80));
        // The reading time is five seconds after t1, so it matches neither of the stored times and
        // cannot pass for one.
        QCOMPARE(ManagedRouter::fromSyncPayload(payload, t1.addSeconds(5)), router);
        QCOMPARE(router.endpoint(), QStringLiteral("http://10.0.0.1"));

        // The payload holds no password, so the caller supplies it here; the record's id becomes
        // the profile's router id.
        const auto profile = router.toConnectionProfile("pw");
        QCOMPARE(profile.password(), QStringLiteral("pw"));
        QCOMPARE(profile.routerId(), std::optional<QString>(router.id()));
        QVERIFY(profile.isSupportedControlMode());
    }

    void readsOddPayloadsLeniently()
    {
        const Timestamp now = t1;
        // With neither a name nor a host to use, the name is a fixed text. Both times fall back to
        // the reading time, and the mode stays unconfirmed.
        const auto empty = ManagedRouter::fromSyncPayload({}, now);
        QVERIFY(ManagedRouter::isRegistryId(empty.id()));
        QCOMPARE(empty.name(), QStringLiteral("MikroTik"));
        QCOMPARE(empty.port(), 80);
        QCOMPARE(empty.generation(), RouterOsGeneration::v7);
        QCOMPARE(empty.transport(), RouterOsTransport::rest);
        QCOMPARE(empty.legacyCustomer(), QStringLiteral("admin"));
        QCOMPARE(empty.createdAt(), now);
        QCOMPARE(empty.updatedAt(), now);
        QVERIFY(!empty.controlModeConfirmed());

        const auto odd = ManagedRouter::fromSyncPayload(object(R"({"id": 42, "name": ["x"], "host": " h ",
            "port": "8729", "generation": "V6", "allowSelfSigned": "true", "useHttps": false,
            "legacyCustomer": null, "createdAt": "yesterday", "updatedAt": "2024-05-01T11:30:00+03:00",
            "lastConnectedAt": 5})"),
                                                        now);
        // A numeric id is kept as text rather than replaced by a new one, so a record that was
        // read may hold an id that isRegistryId() refuses.
        QCOMPARE(odd.id(), QStringLiteral("42"));
        QVERIFY(!ManagedRouter::isRegistryId(odd.id()));
        // A value that is not text is written out as compact JSON.
        QCOMPARE(odd.name(), QStringLiteral("[\"x\"]"));
        QCOMPARE(odd.port(), 8729);
        QCOMPARE(odd.generation(), RouterOsGeneration::v7);
        // No transport was given; api follows from port 8729, itself read from text.
        QCOMPARE(odd.transport(), RouterOsTransport::api);
        // Port 8729 would suggest TLS, but the explicit useHttps of false takes precedence.
        QVERIFY(!odd.useTls());
        // Only a real boolean turns this on; the text "true" does not.
        QVERIFY(!odd.allowSelfSigned());
        QCOMPARE(odd.legacyCustomer(), QStringLiteral("admin"));
        QCOMPARE(odd.createdAt(), now);
        // The offset is converted to UTC: 11:30 at +03:00 is 08:30Z.
        QCOMPARE(odd.updatedAt().toIso8601(), QStringLiteral("2024-05-01T08:30:00.000Z"));
        // An unreadable connection time becomes none, not the reading time, which would claim a
        // connection that never took place.
        QVERIFY(!odd.lastConnectedAt());

        // Here the host supplies the name, trimmed, and port 443 alone switches TLS on.
        const auto noName = ManagedRouter::fromSyncPayload(object(R"({"host": " 10.1.1.1 ", "port": 443})"), now);
        QCOMPARE(noName.name(), QStringLiteral("10.1.1.1"));
        QVERIFY(noName.useTls());
    }

    void confirmsOnlyExplicitControlModes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("explicit, no flag")
            << QByteArray(R"({"generation":"v7","transport":"rest","port":80,"useTls":false})") << true;
        QTest::newRow("stored false")
            << QByteArray(
                   R"({"generation":"v7","transport":"rest","port":80,"useTls":false,"controlModeConfirmed":false})")
            << false;
        // useHttps counts as a stated TLS setting, just as useTls does.
        QTest::newRow("useHttps") << QByteArray(R"({"generation":"v6","transport":"api","port":8728,"useHttps":false})")
                                  << true;
        // Port 8728 is enough to work out api, but not to confirm it.
        QTest::newRow("no transport") << QByteArray(R"({"generation":"v6","port":8728,"useTls":false})") << false;
        // "no" is not a boolean, so the TLS setting counts as not stated.
        QTest::newRow("tls as text") << QByteArray(R"({"generation":"v6","transport":"api","port":8728,"useTls":"no"})")
                                     << false;
    }
    void confirmsOnlyExplicitControlModes()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, confirmed);
        QCOMPARE(ManagedRouter::fromSyncPayload(QJsonDocument::fromJson(json).object(), t0).controlModeConfirmed(),
                 confirmed);
    }

    void recognisesRegistryIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("uuid") << "6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f" << true;
        QTest::newRow("upper case") << "6F1C2A3E-8B4D-4C5E-9F60-7A8B9C0D1E2F" << true;
        // QUuid::toString() adds braces by default, so ids have to be written without them to
        // pass.
        QTest::newRow("braces") << "{6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f}" << false;
        // In a regular expression, $ also matches before a final newline, so a check that ends in
        // it would accept this id.
        QTest::newRow("trailing newline") << "6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e2f\n" << false;
        // This has 36 characters, as many as a real id, so checking the length alone would not
        // refuse it.
        QTest::newRow("scope separator") << "x_6f1c2a3e-8b4d-4c5e-9f60-7a8b9c0d1e" << false;
        QTest::newRow("empty") << "" << false;
    }
    void recognisesRegistryIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(ManagedRouter::isRegistryId(id), valid);
    }
};

QTEST_GUILESS_MAIN(TestManagedRouter)
#include "tst_managed_router.moc"
