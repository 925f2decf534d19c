/*
 * Exercises RouterRelayCapabilityCache against a scripted cloud loader, so that replies, failures
 * and load counts are under the test's control. Tests fill the shared reply and failure fields,
 * build a cache whose loader reads them, and then call refresh, capabilityFor or replaceRefused.
 * Expiry is measured on a manual clock, which lets freshness run out without waiting. Loads can be
 * held on a signal, so overlapping calls, a clear during a load and a refused capability are
 * staged in a fixed order. The last test swaps the script for the testbed's own grants and the
 * system clock.
 */
#include "core/clock.h"
#include "core/api/router_relay_capability_cache.h"
#include "core/errors.h"
#include "support/manual_time.h"
#include "support/test_support.h"
#include "testbed/relay/relay_grants.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;

namespace {

const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
const QString session = QStringLiteral("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
const QString id1 = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString id2 = QStringLiteral("22222222-2222-4222-8222-222222222222");
// The last field must be 64 lowercase characters: the rows below show that 63 of them, or 64 with
// one uppercase letter, are dropped.
const QString mac = QString(64, QLatin1Char('a'));

// This form names no session, so the cache keeps it for whatever session is asked for, and also
// when there is none.
QString v1(const QString &last = mac)
{
    return QStringLiteral("v1.1767229200.%1.%2.%3.%4").arg(workspace, id1, id2, last);
}
// The session sits between the workspace and id1. It is inserted as given, so a test can pass it
// in uppercase or pass a foreign one.
QString v2(const QString &sessionField, const QString &last = mac)
{
    return QStringLiteral("v2.1767229200.%1.%2.%3.%4.%5").arg(workspace, sessionField, id1, id2, last);
}
// Neither value is trimmed or checked, which lets the rows feed in blanks and padding.
QJsonObject entry(const QString &router, const QString &capability)
{
    return {{QStringLiteral("router_id"), router}, {QStringLiteral("capability"), capability}};
}

} // namespace

// Lets a test decide when the cloud answers.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // An emission is not remembered. A load that starts waiting after it stays suspended, so tests
    // start their calls first and emit afterwards.
    void opened();
};

class TestRouterRelayCapabilityCache : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::ManualTime> m_time;
    // Read once at the start of a load. Changing it while a load waits at the gate affects only
    // later loads.
    QJsonValue m_reply;
    // When set, the load ends in a StateError with this text instead of the reply.
    std::optional<QString> m_failure;
    // Counts loads as they start, so failed and abandoned ones are included.
    int m_loads = 0;
    QStringList m_loadedWorkspaces;
    Gate *m_gate = nullptr; // when set, the loader waits for it

    // The expiry is counted from the manual clock's present. After advancing the clock a test has
    // to build a new reply, or the old, nearer expiry is served again.
    QJsonObject reply(qint64 expiresInSeconds, QJsonArray capabilities, QJsonValue workspaceId = QJsonValue())
    {
        QJsonObject object{{QStringLiteral("expires_at"), m_time->now().addSeconds(expiresInSeconds).toIso8601()},
                           {QStringLiteral("capabilities"), capabilities}};
        if (!workspaceId.isUndefined())
            object.insert(QStringLiteral("workspace_id"), workspaceId);
        return object;
    }

    RouterRelayCapabilityCache makeCache()
    {
        // The lambda is a coroutine, and its captures live in the lambda object rather than in the
        // coroutine frame. Everything reached through this or ws is therefore read before the
        // wait, and only the two local copies are used after it.
        return RouterRelayCapabilityCache(
            [this](const QString &ws) -> QCoro::Task<QJsonValue> {
                ++m_loads;
                m_loadedWorkspaces << ws;
                const QJsonValue answer = m_reply;
                const auto failure = m_failure;
                // Without a gate the load finishes without suspending.
                if (m_gate)
                    co_await qCoro(m_gate, &Gate::opened);
                if (failure)
                    throw StateError(*failure);
                co_return answer;
            },
            m_time);
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test function and each data row, so every run starts from a new clock.
        // A cache must be made after this point because it takes the pointer held here.
        m_time = std::make_shared<test::ManualTime>();
        m_reply = QJsonValue();
        m_failure.reset();
        m_loads = 0;
        m_loadedWorkspaces.clear();
        // The gates are locals of the tests, so a pointer left from an earlier test would dangle.
        m_gate = nullptr;
    }

    void readsTheReply_data()
    {
        QTest::addColumn<QJsonValue>("replyValue");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<QVariantMap>("expected");

        const QString noError;
        auto list = [](std::initializer_list<QJsonValue> items) { return QJsonArray(items); };
        // The fixed expiry, and the past one used below, need the manual clock to start after
        // 2025-12-31T23:59:59Z and well before 01:00 on the next day.
        QJsonObject base{{QStringLiteral("expires_at"), QStringLiteral("2026-01-01T01:00:00.000Z")}};
        // Works on a copy of base, so a row changes one key and keeps the valid expiry. A failure
        // then comes from that key alone.
        auto with = [&](const char *key, QJsonValue value) {
            QJsonObject o = base;
            o.insert(QLatin1String(key), value);
            return QJsonValue(o);
        };
        auto withCaps = [&](QJsonArray caps) { return with("capabilities", caps); };

        QTest::newRow("not a map") << QJsonValue(list({})) << session
                                   << QStringLiteral("تعذر تحميل صلاحيات Relay للحساب.") << QVariantMap{};
        QTest::newRow("other workspace") << with("workspace_id", QStringLiteral("other")) << session
                                         << QStringLiteral("مساحة عمل Relay لا تطابق الحساب الحالي.") << QVariantMap{};
        // A blank workspace_id counts as not given and passes, while a non-blank one has to equal
        // the requested workspace once trimmed.
        QTest::newRow("blank workspace is any")
            << with("workspace_id", QStringLiteral("  ")) << session << noError << QVariantMap{};
        QTest::newRow("same workspace, padded")
            << with("workspace_id", QStringLiteral(" %1 ").arg(workspace)) << session << noError << QVariantMap{};
        // Missing, past and unparseable expiries end in the same error, so callers cannot tell
        // them apart by the message.
        QTest::newRow("no expiry") << QJsonValue(QJsonObject{}) << session
                                   << QStringLiteral("صلاحيات Relay منتهية أو غير صالحة.") << QVariantMap{};
        QTest::newRow("past expiry") << QJsonValue(QJsonObject{{"expires_at", "2025-12-31T23:59:59Z"}}) << session
                                     << QStringLiteral("صلاحيات Relay منتهية أو غير صالحة.") << QVariantMap{};
        QTest::newRow("unparseable expiry") << QJsonValue(QJsonObject{{"expires_at", "soon"}}) << session
                                            << QStringLiteral("صلاحيات Relay منتهية أو غير صالحة.") << QVariantMap{};
        // A malformed list is no error: the refresh succeeds with an empty set and still records
        // the expiry.
        QTest::newRow("capabilities not a list")
            << with("capabilities", QStringLiteral("x")) << session << noError << QVariantMap{};
        // Ten entries go in and two routers come out. r1 occurs twice and the later v2 value
        // replaces the v1 one. r2 is trimmed in both fields and matches its session regardless of
        // case, yet is stored with the uppercase it came with. The others fall to a blank or
        // absent router id, a foreign session, a bad last field, an unknown version or not being
        // an object; none of them fails the whole reply.
        QTest::newRow("the entries that count")
            << withCaps(
                   list({entry(QStringLiteral("r1"), v1()), entry(QStringLiteral("   "), v1()),
                         entry(QStringLiteral(" r2 "), QStringLiteral(" %1 ").arg(v2(session.toUpper()))),
                         entry(QStringLiteral("r3"), v2(id2)), // another session
                         entry(QStringLiteral("r4"), v1(QString(63, QLatin1Char('a')))),
                         entry(QStringLiteral("r5"), v1(QString(63, QLatin1Char('a')) + QLatin1Char('A'))),
                         entry(QStringLiteral("r6"), QStringLiteral("v9.1.2")), QJsonValue(7),
                         QJsonObject{{QStringLiteral("capability"), v1()}}, entry(QStringLiteral("r1"), v2(session))}))
            << session << noError << QVariantMap{{"r1", v2(session)}, {"r2", v2(session.toUpper())}};
        // A v2 capability is bound to a session, so with an empty session id there is nothing it
        // could match.
        QTest::newRow("no session keeps only v1")
            << withCaps(list({entry(QStringLiteral("r1"), v1()), entry(QStringLiteral("r2"), v2(session))}))
            << QString() << noError << QVariantMap{{"r1", v1()}};
    }

    void readsTheReply()
    {
        QFETCH(QJsonValue, replyValue);
        QFETCH(QString, sessionId);
        QFETCH(QString, expectedError);
        QFETCH(QVariantMap, expected);
        m_reply = replyValue;
        auto cache = makeCache();
        if (expectedError.isEmpty()) {
            test::run(cache.refresh(workspace, sessionId));
            // Copied into a QVariantMap because that is the type of the expected column, and
            // QCOMPARE needs both sides alike.
            QVariantMap got;
            for (auto it = cache.capabilities().cbegin(); it != cache.capabilities().cend(); ++it)
                got.insert(it.key(), it.value());
            QCOMPARE(got, expected);
            QCOMPARE(cache.expiresAt()->toIso8601(), QStringLiteral("2026-01-01T01:00:00.000Z"));
        } else {
            QCOMPARE(CORVANE_VERIFY_THROWS(test::run(cache.refresh(workspace, sessionId)), StateError), expectedError);
            // A rejected reply leaves neither capabilities nor an expiry behind.
            QVERIFY(cache.capabilities().isEmpty());
            QVERIFY(!cache.expiresAt());
            // capabilityFor turns the failure into none.
            QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), sessionId, workspace)), std::nullopt);
        }
    }

    void answersOnlyWhileFresh()
    {
        m_reply = reply(200, {entry(QStringLiteral("r1"), v1())});
        auto cache = makeCache();
        // Stored, yet 200 s ahead is inside the 300 s margin: not fresh.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral(" r1 "), session, workspace)), std::nullopt);
        // Withholding happens at lookup, not at storage: the entry is in the map although the call
        // above returned none.
        QCOMPARE(cache.capabilities().value(QStringLiteral("r1")), v1());
        QCOMPARE(m_loads, 1);
        // A set that is not fresh never answers, so the same question costs another load.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session, workspace)), std::nullopt);
        QCOMPARE(m_loads, 2);

        m_reply = reply(3600, {entry(QStringLiteral("r1"), v1())});
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session, workspace)), std::optional(v1()));
        // Session ids are compared without regard to case. Otherwise this would look like a new
        // session and raise the count to 4.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session.toUpper(), workspace)),
                 std::optional(v1()));
        QCOMPARE(m_loads, 3);
        // A fresh set without the router does not load again.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r9"), session, workspace)), std::nullopt);
        QCOMPARE(m_loads, 3);
        // Close to expiry it loads again.
        m_time->advance(3301 * 1000);
        m_reply = reply(3600, {entry(QStringLiteral("r1"), v1())});
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session, workspace)), std::optional(v1()));
        QCOMPARE(m_loads, 4);
        // Blank ids never load.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("  "), session, workspace)), std::nullopt);
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session, QStringLiteral(" "))), std::nullopt);
        QCOMPARE(m_loads, 4);
        QCOMPARE(m_loadedWorkspaces.first(), workspace);
    }

    void newSessionEmptiesAtOnceAndClearWinsOverALoad()
    {
        m_reply = reply(3600, {entry(QStringLiteral("r1"), v1())});
        auto cache = makeCache();
        test::run(cache.refresh(workspace, session));
        QCOMPARE(cache.capabilities().size(), 1);

        Gate gate;
        m_gate = &gate;
        // The task runs as far as the gate before refresh returns, so the checks below see the
        // cache in the middle of the load.
        auto pending = cache.refresh(workspace, id1);
        // Capabilities of the old session must not be readable while those of the new one are
        // still on their way.
        QVERIFY(cache.capabilities().isEmpty());
        QCOMPARE(cache.sessionId(), id1);
        QCOMPARE(cache.workspaceId(), workspace);

        // The held load will still deliver a valid reply for the workspace. The cache has to
        // discard it, or clearing would be undone a moment later.
        cache.clear();
        Q_EMIT gate.opened();
        test::run(std::move(pending));
        QVERIFY(cache.capabilities().isEmpty());
        QVERIFY(cache.workspaceId().isEmpty());
        QVERIFY(!cache.expiresAt());

        // An empty workspace clears.
        m_gate = nullptr;
        // The gate had to be removed first, since nothing would emit its signal again and this
        // refresh would never end.
        test::run(cache.refresh(workspace, session));
        QCOMPARE(cache.capabilities().size(), 1);
        test::run(cache.refresh(QStringLiteral("  "), session));
        QVERIFY(cache.capabilities().isEmpty());
    }

    void concurrentRefreshesShareOneLoad()
    {
        Gate gate;
        m_gate = &gate;
        m_failure = QStringLiteral("Supabase غير متصل.");
        auto cache = makeCache();
        auto first = cache.refresh(workspace, session);
        // The third argument asks for a load even when the set is fresh, but a load already
        // running for the same workspace and session is joined instead.
        auto second = cache.refresh(workspace, session, true);
        auto lookup = cache.capabilityFor(QStringLiteral("r1"), session, workspace);
        Q_EMIT gate.opened();
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(std::move(first)), StateError), QStringLiteral("Supabase غير متصل."));
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(std::move(second)), StateError), QStringLiteral("Supabase غير متصل."));
        // The shared failure reaches both refresh callers as an exception, whereas capabilityFor
        // reports it as none.
        QCOMPARE(test::run(std::move(lookup)), std::nullopt);
        QCOMPARE(m_loads, 1);

        // The failed load is forgotten: the next call loads again, and what was kept stays.
        m_gate = nullptr;
        m_failure.reset();
        m_reply = reply(3600, {entry(QStringLiteral("r1"), v1())});
        test::run(cache.refresh(workspace, session));
        m_failure = QStringLiteral("x");
        // Forced, because the set just loaded is fresh. The count of 3 below is the shared
        // failure, the success and this failure.
        QVERIFY_THROWS_EXCEPTION(StateError, test::run(cache.refresh(workspace, session, true)));
        QCOMPARE(cache.capabilities().value(QStringLiteral("r1")), v1());
        QCOMPARE(m_loads, 3);
    }

    void aRefusedCapabilityIsReplacedByOneLoad()
    {
        // Differs from v1() in the last field only, so it stands for a newly issued capability of
        // the same router.
        const QString other = v1(QString(64, QLatin1Char('b')));
        m_reply = reply(3600, {entry(QStringLiteral("r1"), v1()), entry(QStringLiteral("r2"), v2(session))});
        auto cache = makeCache();
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r1"), session, workspace)), std::optional(v1()));
        QCOMPARE(m_loads, 1);

        // Two connections refused together: one load; while it runs the set
        // is stale, so a new connection waits for it too.
        Gate gate;
        m_gate = &gate;
        m_reply = reply(3600, {entry(QStringLiteral("r1"), other), entry(QStringLiteral("r2"), v2(session))});
        auto first = cache.replaceRefused(QStringLiteral("r1"), session, workspace, v1());
        // Padding and uppercase must not hide that this is the same refusal; otherwise a second
        // load would start and the count would be 3.
        auto second = cache.replaceRefused(QStringLiteral(" r1 "), session.toUpper(), workspace,
                                           QStringLiteral(" %1 ").arg(v1()));
        // r2 was not refused and its stored value is still good, yet it waits, because one refusal
        // marks the whole set stale.
        auto fresh = cache.capabilityFor(QStringLiteral("r2"), session, workspace);
        Q_EMIT gate.opened();
        QCOMPARE(test::run(std::move(first)), std::optional(other));
        QCOMPARE(test::run(std::move(second)), std::optional(other));
        QCOMPARE(test::run(std::move(fresh)), std::optional(v2(session)));
        QCOMPARE(m_loads, 2);
        // A connection refused before the new set came gets it without a load.
        m_gate = nullptr;
        // The refused value no longer equals the stored one, which shows that a replacement has
        // already arrived.
        QCOMPARE(test::run(cache.replaceRefused(QStringLiteral("r1"), session, workspace, v1())), std::optional(other));
        QCOMPARE(m_loads, 2);

        // The cloud gives the refused one again: none, so that a ticket is used.
        QCOMPARE(test::run(cache.replaceRefused(QStringLiteral("r1"), session, workspace, other)), std::nullopt);
        QCOMPARE(m_loads, 3);
        // The load fails: none, and the set stays stale until a load succeeds.
        m_failure = QStringLiteral("Supabase غير متصل.");
        QCOMPARE(test::run(cache.replaceRefused(QStringLiteral("r1"), session, workspace, other)), std::nullopt);
        QCOMPARE(m_loads, 4);
        m_failure.reset();
        // The expiry is still far off, so this load happens only because the failed replacement
        // left the set stale.
        QCOMPARE(test::run(cache.capabilityFor(QStringLiteral("r2"), session, workspace)), std::optional(v2(session)));
        QCOMPARE(m_loads, 5);
        // Blank ids never load.
        QCOMPARE(test::run(cache.replaceRefused(QStringLiteral(" "), session, workspace, other)), std::nullopt);
        QCOMPARE(m_loads, 5);
    }

    void acceptsWhatTheTestbedIssues()
    {
        testbed::RelayGrants grants;
        const QString router = QStringLiteral("9d7c1a2b-3e4f-4a5b-8c6d-7e8f9a0b1c2d");
        m_reply = grants.issueCapabilities(workspace, {router}, session);
        // The grants receive no manual clock from this test, so the cache runs on the system
        // clock, and the issued expiry must lie more than 300 s ahead to be handed out.
        auto cache = RouterRelayCapabilityCache(
            [this](const QString &) -> QCoro::Task<QJsonValue> { co_return QJsonValue(m_reply); },
            std::make_shared<SystemClock>());
        const auto capability = test::run(cache.capabilityFor(router, session, workspace));
        QVERIFY(capability);
        // The testbed's own check accepts what the cache returned, so both sides agree on the
        // format.
        QVERIFY(grants.checkCapability(*capability).valid);
        QVERIFY(isRouterRelayCapability(grants.issueCapabilities(workspace, {router})
                                            .value(QStringLiteral("capabilities"))
                                            .toArray()[0]
                                            .toObject()
                                            .value(QStringLiteral("capability"))
                                            .toString()));
        // The prefix v1.1767229200. is 3 + 10 + 1 = 14 characters long, and mid(14) cuts exactly
        // that. Only the time field differs from a valid capability, and its Arabic-Indic digits
        // must not pass as ASCII ones.
        QVERIFY(!isRouterRelayCapability(QStringLiteral("v1.١٢.") + v1().mid(14)));
    }
};

QTEST_GUILESS_MAIN(TestRouterRelayCapabilityCache)
#include "tst_router_relay_capability_cache.moc"
