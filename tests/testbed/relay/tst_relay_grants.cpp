/*
 * Checks the relay's two kinds of credential against a clock the tests move by hand. Tickets are
 * redeemed once and then spent, while capabilities are signed strings that can be checked
 * repeatedly until they expire or their session ends. Each test builds its own registry, but the
 * clock's time belongs to the shared test object.
 */
#include "testbed/relay/relay_grants.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using corvane::testbed::RelayGrants;

namespace {
const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
const QString router = QStringLiteral("9d7c1a2b-3e4f-4a5b-8c6d-7e8f9a0b1c2d");
// Mixed case on purpose: the capability test expects the issued string to carry it in lower case.
const QString session = QStringLiteral("1A2B3C4D-5E6F-4a7b-8c9d-0e1f2a3b4c5d");
} // namespace

class TestRelayGrants : public QObject
{
    Q_OBJECT

private:
    // Not reset between tests, so time moved in one carries over to the next; expectations are
    // therefore relative to the current value.
    QDateTime m_now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    void useManualClock(RelayGrants &grants)
    {
        // The lambda reads `m_now` at each call, so moving it later affects credentials already
        // issued.
        grants.setClock([this] { return m_now; });
    }

private Q_SLOTS:
    void ticketsAreSingleUseAndBound()
    {
        RelayGrants grants;
        useManualClock(grants);
        const QString ticket = grants.issueTicket(workspace, QStringLiteral("router-1"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(ticket).hasMatch());
        const auto grant = grants.redeemTicket(ticket);
        QVERIFY(grant.valid);
        QCOMPARE(grant.workspaceId, workspace);
        QCOMPARE(grant.routerId, QStringLiteral("router-1"));
        QVERIFY(!grants.redeemTicket(ticket).valid);
        // Has the right form, 64 hex digits, but was never issued.
        QVERIFY(!grants.redeemTicket(QString(64, QLatin1Char('a'))).valid);
        // A router id of blanks alone yields no ticket.
        QVERIFY(grants.issueTicket(workspace, QStringLiteral("  ")).isEmpty());
    }

    void ticketsExpire()
    {
        RelayGrants grants;
        useManualClock(grants);
        grants.setTicketLifetimeSeconds(30);
        const QString ticket = grants.issueTicket(workspace, router);
        // One second past the 30 second lifetime.
        m_now = m_now.addSecs(31);
        const auto grant = grants.redeemTicket(ticket);
        QVERIFY(!grant.valid);
        QCOMPARE(grant.reason, QStringLiteral("ticket expired"));
    }

    void capabilitiesHaveTheTwoFormsAndAreChecked()
    {
        RelayGrants grants;
        useManualClock(grants);
        const QJsonObject v2 = grants.issueCapabilities(workspace, {router, QStringLiteral("not-a-uuid")}, session);
        QCOMPARE(v2.value(QStringLiteral("workspace_id")).toString(), workspace);
        QCOMPARE(QDateTime::fromString(v2.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs),
                 m_now.addSecs(grants.capabilityLifetimeSeconds()));
        const QJsonArray list = v2.value(QStringLiteral("capabilities")).toArray();
        QCOMPARE(list.size(), 1); // the router id that is no UUID cannot be carried
        const QString capability = list[0].toObject().value(QStringLiteral("capability")).toString();
        const QRegularExpression v2Form(
            QStringLiteral("^v2\\.\\d{1,20}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-"
                           "F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-f]{64}$"));
        QVERIFY2(v2Form.match(capability).hasMatch(), qPrintable(capability));
        // Split at the dots, index 0 is the version and 1 the number, which makes the session the
        // second of the four UUID fields.
        QCOMPARE(capability.split(QLatin1Char('.'))[3], session.toLower());

        auto grant = grants.checkCapability(capability);
        QVERIFY(grant.valid);
        QCOMPARE(grant.routerId, router);
        QCOMPARE(grant.workspaceId, workspace);
        QVERIFY(grants.checkCapability(capability).valid); // reusable

        // Without a session the older form comes back, with three UUID fields instead of four.
        const QString v1 = grants.issueCapabilities(workspace, {router})
                               .value(QStringLiteral("capabilities"))
                               .toArray()[0]
                               .toObject()
                               .value(QStringLiteral("capability"))
                               .toString();
        const QRegularExpression v1Form(
            QStringLiteral("^v1\\.\\d{1,20}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-f]{64}$"));
        QVERIFY2(v1Form.match(v1).hasMatch(), qPrintable(v1));
        QVERIFY(grants.checkCapability(v1).valid);

        // Tampering, another registry's key, ended sessions and expiry.
        QString forged = capability;
        // Only the router id changes and the signature stays, so the check must notice that the
        // two no longer belong together.
        forged.replace(router, QStringLiteral("00000000-0000-4000-8000-000000000000"));
        QVERIFY(!grants.checkCapability(forged).valid);
        QVERIFY(!RelayGrants().checkCapability(capability).valid);
        // Ended by its mixed-case spelling although the capability holds the lower-case one, so
        // letter case must not matter here.
        grants.endSession(session);
        QCOMPARE(grants.checkCapability(capability).reason, QStringLiteral("session ended"));
        // The v1 capability was issued without a session, so ending one leaves it valid.
        QVERIFY(grants.checkCapability(v1).valid);
        // Lands exactly on the expiry time, which already counts as expired.
        m_now = m_now.addSecs(grants.capabilityLifetimeSeconds());
        QCOMPARE(grants.checkCapability(v1).reason, QStringLiteral("capability expired"));
    }
};

QTEST_GUILESS_MAIN(TestRelayGrants)
#include "tst_relay_grants.moc"
