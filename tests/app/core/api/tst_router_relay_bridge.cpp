/*
 * Runs the loopback bridge that carries a local client's bytes through a TLS relay to a router,
 * and tests its parsers and failure replies directly as well. init() builds a relay fixture, an
 * echoing router, a diagnostics log and a manual clock; makeBridge() starts a bridge on them, and
 * connectLocal() plays the client, which must send a prelude holding the shared secret before its
 * traffic. Tests then compare what comes back, what the router received and which codes were
 * logged. The prelude deadline and the refusal window move when a test advances the clock, whereas
 * socket waits run in real time.
 */
#include "core/api/router_relay_bridge.h"
#include "core/clock.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "support/echo_server.h"
#include "support/manual_time.h"
#include "support/relay_fixture.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

using namespace corvane;
using testbed::RelayServer;

namespace {

// Has the form that newSecretsAreLowerCaseHex expects, 64 lower-case hex digits. It contains
// letters, so the upper-case row of the prelude table really differs from it.
const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// With a 64-digit secret the line is 11 + 64 + 2 = 77 bytes, below the 96-byte boundary that the
// prelude table probes.
QByteArray preludeLine(const QString &s = secret)
{
    return "CVBRIDGE/1 " + s.toUtf8() + "\r\n";
}

// "/login" and "=name=admin" as API words.
const QByteArray loginSentence = QByteArray("\x06/login\x0b=name=admin\x00", 20);

// The words of the first API sentence in `bytes`.
QStringList apiWords(const QByteArray &bytes)
{
    // Walks length-prefixed words until a zero length or the end of the bytes. What follows the
    // zero is ignored, and a word cut short is returned as far as it goes.
    QStringList words;
    qsizetype i = 0;
    while (i < bytes.size()) {
        int length = static_cast<unsigned char>(bytes[i++]);
        // A set top bit means a two-byte length, with the high part in the lower six bits of the
        // first byte: 80 D1 gives (0 << 8) | 0xD1 = 209.
        if (length & 0x80)
            length = ((length & 0x3F) << 8) | static_cast<unsigned char>(bytes[i++]);
        if (length == 0)
            break;
        words << QString::fromUtf8(bytes.mid(i, length));
        i += length;
    }
    return words;
}

// What both reply forms have in common, so that failures() can compare an API reply and an HTTP
// reply in the same way.
struct Failure
{
    QString message;
    QString code;
};

// The failure reply of either form.
std::optional<Failure> readFailure(const QByteArray &bytes)
{
    if (bytes.startsWith("HTTP/1.1 502")) {
        // The 4 steps over the blank line that ends the head; the rest is taken as the JSON body,
        // so the reply must have been read to its end.
        const QJsonObject body = QJsonDocument::fromJson(bytes.mid(bytes.indexOf("\r\n\r\n") + 4)).object();
        return Failure{body.value(QStringLiteral("message")).toString(), body.value(QStringLiteral("code")).toString()};
    }
    const QStringList words = apiWords(bytes);
    // value(0) gives an empty string for an empty list, so a connection closed without a reply
    // ends here as no failure.
    if (words.value(0) != QLatin1String("!fatal"))
        return std::nullopt;
    // Cuts the prefixes off by length: `=message=` has 9 characters and `=code=` has 6. The order
    // of the words is relied on: message first, then code.
    return Failure{words.value(1).mid(9), words.value(2).mid(6)};
}

// The relay and a router stand for other machines: a thread of their own,
// made and ended there whatever the test's outcome. The router answers on
// the router port 8728.
struct PeersOnThread
{
    QThread thread;
    // Lives on `thread` and serves as the address for run(): a call queued to this object executes
    // on the thread it belongs to.
    QObject context;
    std::unique_ptr<test::RelayFixture> fx;
    std::unique_ptr<QTcpServer> router;
    QString ticket;

    // makeRouter is called on the peers' thread, so the server it creates belongs there and is
    // served by that thread's event loop.
    explicit PeersOnThread(const std::function<std::unique_ptr<QTcpServer>()> &makeRouter)
    {
        thread.start();
        // Must come before the first run(): a blocking queued call to an object of the calling
        // thread would wait for itself forever.
        context.moveToThread(&thread);
        run([&] {
            fx = std::make_unique<test::RelayFixture>();
            router = makeRouter();
            fx->route(8728, router->serverPort());
            // Issued once, here; the tests that use these peers open a single connection each.
            ticket = fx->grants.issueTicket(fx->workspaceId, fx->routerId);
        });
    }
    // Servers and their sockets have to be destroyed on the thread they belong to, while its event
    // loop still runs. So they go first, then the loop is told to quit, and wait() lets the thread
    // finish before the QThread object is destroyed.
    ~PeersOnThread()
    {
        run([this] {
            router.reset();
            fx.reset();
        });
        thread.quit();
        thread.wait();
    }
    // Returns after `work` has finished, which is why callers may capture locals by reference.
    // Calling it from the peers' thread itself would deadlock.
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }

    // Relay settings with the ticket issued on the peers' thread.
    RouterRelayConfig config() const
    {
        RouterRelayConfig config = fx->config();
        // Hands out a copy of the ticket held in the lambda, so issuing it does not reach into the
        // fixture, which lives on another thread.
        config.issueTicket = [ticket = ticket]() -> QCoro::Task<QString> { co_return ticket; };
        // No capability, so the bridge has to turn to the ticket.
        config.loadCapability = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return config;
    }
};

// A router that answers the first bytes it receives with `reply` and closes.
std::unique_ptr<QTcpServer> replyingOnce(const QByteArray &reply)
{
    auto router = std::make_unique<QTcpServer>();
    if (!router->listen(QHostAddress::LocalHost, 0))
        qFatal("router cannot listen");
    // The unique_ptr is moved out on return, so the lambda keeps the plain pointer. The server is
    // also the context object, which ends the connection when it is destroyed.
    QTcpServer *server = router.get();
    QObject::connect(server, &QTcpServer::newConnection, server, [server, reply] {
        QTcpSocket *socket = server->nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
            socket->readAll();
            socket->write(reply);
            // disconnectFromHost() lets the bytes already queued go out before it closes, so a
            // reply of megabytes is not cut off here.
            socket->disconnectFromHost();
        });
    });
    return router;
}

// Running numbers make a lost, repeated or swapped piece show up in a comparison. The result may
// exceed `size`, as the last number is added whole: 5 gives `0,1,2,`, which is 6 bytes. Callers
// therefore compare with the real size.
QByteArray countingBytes(qsizetype size)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ',';
    return bytes;
}

} // namespace

class TestRouterRelayBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::RelayFixture> m_fx;
    // Sends back what it gets and keeps a copy in received(), so a test can check both directions
    // with the same bytes.
    std::unique_ptr<test::EchoServer> m_router;
    // Passed to the bridge by reference, so it must outlive it; the bridges are locals of the test
    // functions and are gone before init() replaces this.
    std::unique_ptr<AppDiagnostics> m_diagnostics;
    std::shared_ptr<test::ManualTime> m_time;

    // `routerPort` is the port asked of the relay, not the one the bridge listens on; that one is
    // read from port(). Without `config` the fixture's settings apply. The bridge is already
    // listening when it is returned.
    std::unique_ptr<RouterRelayBridge> makeBridge(bool api, int routerPort = 8728,
                                                  std::optional<RouterRelayConfig> config = std::nullopt)
    {
        auto bridge = std::make_unique<RouterRelayBridge>(
            RouterRelayBridge::Settings{config ? *config : m_fx->config(), api, secret, routerPort}, *m_diagnostics,
            m_time);
        bridge->listen();
        return bridge;
    }

    // A connected socket means that the system completed the handshake, not that the bridge has
    // taken the connection yet. That is why tests wait on the bridge's counters with QTRY_COMPARE.
    // A failed connection is a warning here and shows up in the test's own checks.
    std::unique_ptr<QTcpSocket> connectLocal(const RouterRelayBridge &bridge)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, bridge.port());
        if (!socket->waitForConnected(2000))
            qWarning("no loopback connection");
        return socket;
    }

    // Reads until `done` holds for what arrived, or the peer closed.
    static QByteArray readUntil(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &done,
                                int timeoutMs = 5000)
    {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                // Bytes are collected over the polls, since `done` judges everything received so
                // far and a reply may come in several pieces.
                got += socket.readAll();
                return done(got) || socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        // Picks up what came in after the last poll. After a timeout the caller gets the partial
        // bytes, so its comparison fails and shows them.
        return got + socket.readAll();
    }
    // Waits for the bridge to end the connection: megabytes through TLS take a
    // while on a loaded machine under the sanitizers.
    static QByteArray readUntilClosed(QTcpSocket &socket)
    {
        // The condition never holds, so the wait ends when the peer closes or after two minutes.
        return readUntil(
            socket, [](const QByteArray &) { return false; }, 120000);
    }

    // One row of a prelude table: accepted (what is forwarded), refused (the
    // failure), or waiting for more bytes (neither).
    static void checkPrelude(bool api)
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, forwarded);
        QFETCH(QString, failure);
        if (!failure.isEmpty()) {
            // A refusal is a thrown StateError, and its text must equal the `failure` column.
            QCOMPARE(CORVANE_VERIFY_THROWS(validatedRouterRelayLocalPrelude(bytes, api, secret), StateError), failure);
            return;
        }
        const auto result = validatedRouterRelayLocalPrelude(bytes, api, secret);
        // Null and empty mean different things here: QByteArray() stands for "still waiting",
        // whereas QByteArray("") stands for "accepted, with nothing to forward yet".
        QCOMPARE(result.has_value(), !forwarded.isNull());
        if (result)
            QCOMPARE(*result, forwarded);
    }

    // Codes in the order of the log, newest last, so one comparison checks which entries were
    // written, how many and in what order.
    QStringList codes() const
    {
        QStringList list;
        for (const DiagnosticEntry &entry : m_diagnostics->entries())
            list << entry.code;
        return list;
    }

private Q_SLOTS:
    void init()
    {
        m_fx = std::make_unique<test::RelayFixture>();
        m_router = std::make_unique<test::EchoServer>();
        // Ports 8728 and 80 both lead to the echoing router. Port 8080 gets no route, which the
        // RELAY-502 row of failures_data() relies on.
        m_fx->route(8728, m_router->serverPort());
        m_fx->route(80, m_router->serverPort());
        m_diagnostics = std::make_unique<AppDiagnostics>();
        m_time = std::make_shared<test::ManualTime>();
    }
    // Runs after the test function has returned, so its bridge and client sockets are already
    // destroyed when the router and the relay go.
    void cleanup()
    {
        m_router.reset();
        m_fx.reset();
    }

    void apiPrelude_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("forwarded"); // when accepted
        QTest::addColumn<QString>("failure");      // when refused; neither: waits

        // `bad` is the answer to a complete line with the wrong content; `header` is the answer to
        // a line whose end does not come in time.
        const QString bad = QStringLiteral("صلاحية Relay المحلية غير صالحة.");
        const QString header = QStringLiteral("ترويسة Relay المحلية غير صالحة.");
        QTest::newRow("prelude and login in one chunk") << preludeLine() + loginSentence << loginSentence << QString();
        QTest::newRow("prelude alone") << preludeLine() << QByteArray("") << QString();
        // Without its last byte the line ends in CR. The LF may still come, so this waits instead
        // of being refused.
        QTest::newRow("cr last") << preludeLine().chopped(1) << QByteArray() << QString();
        // CR may stand at index 96 at the latest. After 96 bytes it can still arrive there, so
        // this waits; the 97 bytes of the next row leave no place for it and are refused.
        QTest::newRow("96 bytes, no cr") << QByteArray(96, 'a') << QByteArray() << QString();
        QTest::newRow("97 bytes, no cr") << QByteArray(97, 'a') << QByteArray() << header;
        // Here CR is just within the limit, so the line is judged by its content and refused with
        // `bad`; one byte further gives `header`.
        QTest::newRow("cr at 96 is checked") << QByteArray(96, 'a') + "\r\n" << QByteArray() << bad;
        QTest::newRow("cr at 97") << QByteArray(97, 'a') + "\r\n" << QByteArray() << header;
        QTest::newRow("cr then no lf") << preludeLine().chopped(1) + 'x' << QByteArray() << bad;
        // Differs from the right secret in its first digit alone, with the length unchanged.
        QTest::newRow("wrong secret") << preludeLine(QString(secret).replace(0, 1, QLatin1Char('1'))) << QByteArray()
                                      << bad;
        QTest::newRow("upper-case secret") << preludeLine(secret.toUpper()) << QByteArray() << bad;
        QTest::newRow("not utf-8") << QByteArray("CVBRIDGE/1 \xff\xfe\r\n") << QByteArray() << bad;
    }
    void apiPrelude() { checkPrelude(true); }

    void httpPrelude_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("forwarded");
        QTest::addColumn<QString>("failure");

        const QString bad = QStringLiteral("صلاحية Relay المحلية غير صالحة.");
        const QString tooLong = QStringLiteral("تجاوز اتصال Relay المحلي حد الترويسة.");
        const QString invalid = QStringLiteral("طلب Relay المحلي غير صالح.");
        const QByteArray s = secret.toUtf8();
        // The name matches in any case and the blanks around the value are ignored. The secret's
        // line disappears whole, and the other header lines and the body are forwarded unchanged.
        QTest::newRow("header in any case, padded")
            << "POST /rest/x/print HTTP/1.1\r\nHost: a\r\nx-Cv-BRIDGE-secret:   " + s + "  \r\nAccept: */*\r\n\r\n{}"
            << QByteArray("POST /rest/x/print HTTP/1.1\r\nHost: a\r\nAccept: */*\r\n\r\n{}") << QString();
        // The secret is right, but the blank line that ends the head is still to come, so nothing
        // is forwarded yet.
        QTest::newRow("head not complete") << "GET / HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\n"
                                           << QByteArray() << QString();
        // The head may still end at offset 16384, so that many bytes wait. One more byte is too
        // long, whether the end is absent or follows after it as in the third row.
        QTest::newRow("16384 bytes waited on") << QByteArray(16384, 'a') << QByteArray() << QString();
        QTest::newRow("16385 bytes") << QByteArray(16385, 'a') << QByteArray() << tooLong;
        QTest::newRow("end of head too far") << QByteArray(16385, 'a') + "\r\n\r\n" << QByteArray() << tooLong;
        // Refused even though both values are right: the header must be there exactly once.
        QTest::newRow("two secret headers")
            << "GET / HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\nX-CV-Bridge-Secret: " + s + "\r\n\r\n"
            << QByteArray() << bad;
        QTest::newRow("no secret header") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray() << bad;
        QTest::newRow("wrong secret") << QByteArray("GET / HTTP/1.1\r\nX-CV-Bridge-Secret: abc\r\n\r\n") << QByteArray()
                                      << bad;
        // This head has no secret either, yet the answer is `invalid` and not `bad`, so the
        // request line is judged before the secret.
        QTest::newRow("http/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << QByteArray() << invalid;
        QTest::newRow("not utf-8") << "GET /\xff HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\n\r\n"
                                   << QByteArray() << invalid;
    }
    void httpPrelude() { checkPrelude(false); }

    void everyRequestOfAKeptAliveConnectionLosesTheSecret()
    {
        const QByteArray s = secret.toUtf8();
        // The header's name inside a body must survive, so the stream has to tell head from body
        // and not just search for the name.
        const QByteArray body = "{\"note\":\"X-CV-Bridge-Secret: stays in a body\"}";
        // Three requests back to back, one for each way a message can end: by length, by chunks
        // with a trailer, and without a body. The 4-byte chunk is `ab` plus CRLF, so with the CRLF
        // after it the data looks like the end of a head. The last secret follows its colon
        // without a blank.
        const QByteArray input = "POST /rest/a HTTP/1.1\r\nX-CV-Bridge-Secret: " + s +
                                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body +
                                 "PUT /rest/b HTTP/1.1\r\nx-cv-bridge-secret: " + s +
                                 "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n" +
                                 "GET /rest/c HTTP/1.1\r\nX-CV-Bridge-Secret:" + s + "\r\n\r\n";
        const QByteArray expected = "POST /rest/a HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\n\r\n" + body +
                                    "PUT /rest/b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab\r\n\r\n0\r\nX-"
                                    "Trailer: 1\r\n\r\nGET /rest/c HTTP/1.1\r\n\r\n";
        // All at once, and one byte at a time.
        LoopbackHttpRequestStream whole(secret);
        QCOMPARE(whole.feed(input), expected);
        QCOMPARE(whole.headsPassed(), 3);
        LoopbackHttpRequestStream bytewise(secret);
        QByteArray out;
        // Cuts the input at each possible place, so line ends, lengths and chunk sizes must be
        // carried over from one feed() to the next.
        for (char c : input)
            out += bytewise.feed(QByteArray(1, c));
        QCOMPARE(out, expected);

        // A later request with a wrong or missing secret is refused like the first.
        LoopbackHttpRequestStream stream(secret);
        // A GET without a length has no body, so the next bytes begin a new head, and that head is
        // checked for the secret again.
        stream.feed("GET / HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\n\r\n");
        QVERIFY_THROWS_EXCEPTION(StateError, stream.feed("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        LoopbackHttpRequestStream badLength(secret);
        // The secret is right here; the negative length alone causes the refusal.
        QVERIFY_THROWS_EXCEPTION(StateError, badLength.feed("POST / HTTP/1.1\r\nX-CV-Bridge-Secret: " + s +
                                                            "\r\nContent-Length: -1\r\n\r\n"));
    }

    void failureReplies()
    {
        const QByteArray api = routerRelayApiFailureReply(QString(200, QLatin1Char('x')), QStringLiteral("RELAY-403"));
        QCOMPARE(api.left(7), QByteArray("\x06!fatal"));
        QCOMPARE(api.mid(7, 2), QByteArray("\x80\xd1")); // "=message=" + 200 bytes = 209: two length bytes
        // 0x0f is 15, the length of `=code=RELAY-403`. The explicit 17 counts the length byte, the
        // 15 characters and the closing zero, which a plain literal would lose.
        QVERIFY(api.endsWith(QByteArray("\x0f=code=RELAY-403\x00", 17)));
        QCOMPARE(apiWords(api),
                 (QStringList{"!fatal", "=message=" + QString(200, QLatin1Char('x')), "=code=RELAY-403"}));

        const QByteArray http = routerRelayHttpFailureReply(QStringLiteral("تعذر \"x\""), QStringLiteral("RELAY-502"));
        // The quotes in the message must come out escaped. size() counts bytes, as Content-Length
        // requires; the Arabic letters take two bytes each, so a count of characters would be too
        // small.
        const QByteArray body = "{\"message\":\"تعذر \\\"x\\\"\",\"code\":\"RELAY-502\"}";
        QCOMPARE(http, "HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: "
                       "no-store\r\nConnection: close\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    void newSecretsAreLowerCaseHex()
    {
        const QString a = newRouterRelayLoopbackSecret();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
        // Two calls must differ, so a constant of the right form would not pass.
        QVERIFY(a != newRouterRelayLoopbackSecret());
    }

    void apiTrafficWaitsForTheRelayThenFlows()
    {
        auto bridge = makeBridge(true);
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + loginSentence);
        // The login reaches the router (and comes back) only through the relay.
        QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got.size() >= loginSentence.size(); }),
                 loginSentence);
        QCOMPARE(m_router->received(), loginSentence);
        // Both counters are 1: the bridge asked for a capability, got none and then asked for a
        // ticket.
        QCOMPARE(m_fx->ticketsAsked, 1);
        QCOMPARE(m_fx->capabilitiesAsked, 1);
        const auto &seen = m_fx->relay.handshakes().last();
        QCOMPARE(seen.status, 200);
        QCOMPARE(seen.targetPort, 8728);
        QVERIFY(!seen.ticket.isEmpty());
        QCOMPARE(codes(), QStringList{QStringLiteral("RELAY-CONNECTED")});
        const DiagnosticEntry connected = m_diagnostics->entries().last();
        QCOMPARE(connected.category, QStringLiteral("router-relay"));
        QCOMPARE(connected.data.value(QStringLiteral("routerId")).toString(), m_fx->routerId);
        QCOMPARE(connected.data.value(QStringLiteral("targetPort")).toInt(), 8728);
        QCOMPARE(connected.data.value(QStringLiteral("relay")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(m_fx->relay.port()));
        // Every connection costs a ticket when there is no capability.
        auto second = connectLocal(*bridge);
        second->write(preludeLine() + "z");
        // The echo of `z` alone shows that the prelude was taken off and that nothing from the
        // first connection ended up in this one.
        QCOMPARE(readUntil(*second, [](const QByteArray &got) { return got == "z"; }), QByteArray("z"));
        QCOMPARE(m_fx->ticketsAsked, 2);
        QCOMPARE(m_fx->grants.ticketsRedeemed(), 2);
    }

    void aCapabilityIsUsedInPlaceOfATicket()
    {
        const QString capability = m_fx->issueCapability();
        // The blanks around the value must be trimmed: the relay has to see the bare capability,
        // as checked below.
        m_fx->capability = QStringLiteral("  %1 ").arg(capability);
        auto bridge = makeBridge(true);
        // Two connections in a row show that the same capability serves again, where a ticket is
        // asked for anew each time.
        for (int i = 0; i < 2; ++i) {
            auto local = connectLocal(*bridge);
            local->write(preludeLine() + "ping");
            QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got == "ping"; }), QByteArray("ping"));
            QCOMPARE(m_fx->relay.handshakes().last().capability, capability);
        }
        QCOMPARE(m_fx->ticketsAsked, 0);
    }

    void routerBytesWithTheAnswerArriveAtOnce()
    {
        m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::okWithRouterBytes("greeting"));
        auto bridge = makeBridge(true);
        auto local = connectLocal(*bridge);
        // The prelude alone gives the router nothing to echo, so the greeting can come from
        // nowhere but the relay's answer.
        local->write(preludeLine());
        QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got == "greeting"; }), QByteArray("greeting"));
    }

    // The bytes that come with the relay's answer and those of the router's
    // first reply reach the inner client in the order the relay sent them.
    void theAnswersBytesGoBeforeTheRoutersReply()
    {
        m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::okWithRouterBytes("greeting"));
        auto bridge = makeBridge(true);
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + loginSentence);
        // The router echoes the login, so the client must see the greeting first and the login
        // right behind it.
        const QByteArray expected = "greeting" + loginSentence;
        QCOMPARE(readUntil(*local, [&](const QByteArray &got) { return got.size() >= expected.size(); }), expected);
    }

    // A router that answers with many TLS records' worth of bytes and closes
    // right after: every byte reaches the local side, in order, before it ends.
    void aLargeReplyAndTheRoutersCloseArriveWhole()
    {
        const QByteArray reply = countingBytes(3 * 1024 * 1024);
        std::unique_ptr<QTcpServer> router = replyingOnce(reply);
        // A port of its own, because init() has already routed 8728 to the echoing router.
        m_fx->route(8729, router->serverPort());
        auto bridge = makeBridge(true, 8729);
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + loginSentence);
        const QByteArray got = readUntilClosed(*local);
        QCOMPARE(got.size(), reply.size());
        QVERIFY(got == reply);
        QCOMPARE(local->state(), QAbstractSocket::UnconnectedState);
    }

    // An inner client that reads slower than the relay sends holds the relay
    // back: the bridge keeps a few pieces of a long reply at a time, never
    // the reply, and the reply still arrives whole.
    void aSlowInnerClientHoldsTheRelayBack()
    {
        const QByteArray reply = countingBytes(16 * 1024 * 1024);
        // On their own thread the peers keep sending while this one reads slowly, so the pressure
        // on the bridge is real.
        PeersOnThread peers([&] { return replyingOnce(reply); });
        // Declared after `peers`, so it is destroyed before them: the bridge goes first, then the
        // relay it is connected to.
        auto bridge = makeBridge(true, 8728, peers.config());
        auto local = connectLocal(*bridge);
        // A small window, so that the system does not take the reply in for the client.
        local->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        local->write(preludeLine() + loginSentence);
        QByteArray got;
        qint64 mostHeld = 0;
        const bool whole = QTest::qWaitFor(
            [&] {
                // Takes at most 256 KiB per poll, which makes this client the slow end of the
                // chain.
                got += local->read(256 * 1024);
                qint64 held = 0;
                for (const RouterRelayBridge::OpenSocket &socket : bridge->openSockets())
                    held += socket.heldBytes;
                // Adds up what all the bridge's sockets hold and keeps the highest sum seen. It is
                // sampled once per poll, so a short peak between polls may go unseen.
                mostHeld = qMax(mostHeld, held);
                return got.size() >= reply.size() || local->state() == QAbstractSocket::UnconnectedState;
            },
            120000);
        got += local->readAll();
        QVERIFY(whole);
        // Sixteen pieces is the limit for both sockets together. A bridge that read on regardless
        // of its client would pile up far more of the 16 MiB.
        QVERIFY2(mostHeld <= 16 * RouterRelayBridge::forwardPieceBytes, QByteArray::number(mostHeld));
        QCOMPARE(got.size(), reply.size());
        QVERIFY(got == reply);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("api");
        QTest::addColumn<int>("routerPort");
        // `setup` picks the branch in failures() that arranges the fault; an empty text leaves the
        // fixture as it is, and the port alone causes the failure.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Codes expected in the diagnostics, which need not match the code in the reply: a 403 is
        // answered with RELAY-403 but recorded as RELAY-DENIED, and two of the rows record
        // nothing.
        QTest::addColumn<QStringList>("recorded");

        const QStringList connect{QStringLiteral("RELAY-CONNECT")};
        const QStringList denied{QStringLiteral("RELAY-DENIED")};
        auto row = [](const char *name, bool api, int port, const char *setup, const char *code, const QString &msg,
                      QStringList recorded) {
            QTest::newRow(name) << api << port << QString::fromLatin1(setup) << QString::fromLatin1(code) << msg
                                << recorded;
        };
        row("relay 400", true, 8728, "400", "RELAY-400",
            QStringLiteral("رفض Relay طلب الاتصال على المنفذ 8728. تحقق من منفذ الراوتر المحفوظ."), denied);
        row("relay 403 for a refused ticket", true, 8728, "foreign ticket", "RELAY-403",
            QStringLiteral("رفض Relay الوصول إلى الراوتر على المنفذ 8728. تحقق من جلسة حسابك ومن أن الراوتر مربوط "
                           "بمساحة العمل الحالية ثم حاول مجددًا."),
            denied);
        row("relay 500", true, 8728, "500", "RELAY-500",
            QStringLiteral("تعذر إكمال الاتصال عبر Relay على المنفذ 8728 بسبب خطأ في الخادم."), denied);
        // Nothing is arranged for this row: 8080 has no route in the fixture, so the relay itself
        // answers 502.
        row("relay 502 for an unrouted port", false, 8080, "", "RELAY-502",
            QStringLiteral("تعذر وصول Relay إلى الراوتر على المنفذ 8080. تحقق من النفق وخدمة الراوتر."), denied);
        row("status line in lower case", true, 8728, "malformed", "RELAY-PROTOCOL",
            QStringLiteral("استجابة Relay غير صالحة عند الاتصال بالراوتر على المنفذ 8728."), denied);
        row("oversized relay head", false, 80, "oversized", "RELAY-PROTOCOL",
            QStringLiteral("استجابة Relay غير صالحة."), {});
        row("relay closes before answering", true, 8728, "close", "RELAY-UPSTREAM",
            QStringLiteral("أُغلق Relay قبل الوصول إلى الراوتر على المنفذ 8728."), {});
        row("ticket with an upper-case digit", true, 8728, "upper ticket", "RELAY-CONNECT",
            QStringLiteral("تعذر إصدار صلاحية Relay للراوتر على المنفذ 8728. أعد تسجيل الدخول ثم حاول مجددًا."),
            connect);
        row("ticket of 63 digits", false, 80, "short ticket", "RELAY-CONNECT",
            QStringLiteral("تعذر إصدار صلاحية Relay للراوتر على المنفذ 80. أعد تسجيل الدخول ثم حاول مجددًا."), connect);
        row("capability of no known form", true, 8728, "v9 capability", "RELAY-CONNECT",
            QStringLiteral("صلاحية Relay للراوتر غير صالحة على المنفذ 8728. أعد تسجيل الدخول ثم حاول مجددًا."), connect);
        row("router port out of range", true, 0, "", "RELAY-CONNECT",
            QStringLiteral("منفذ الراوتر المحفوظ غير صالح: 0."), connect);
        row("relay certificate not trusted", true, 8728, "untrusted", "RELAY-CONNECT",
            QStringLiteral("فشل اتصال TLS بخدمة Relay عند الوصول إلى الراوتر على المنفذ 8728."), connect);
        row("relay unreachable", false, 80, "unreachable", "RELAY-CONNECT",
            QStringLiteral("تعذر فتح Relay للراوتر على المنفذ 80. تحقق من الاتصال بحسابك ثم أعد المحاولة."), connect);
        row("ticket request fails", true, 8728, "ticket fails", "RELAY-CONNECT",
            QStringLiteral("تعذر فتح Relay للراوتر على المنفذ 8728. تحقق من الاتصال بحسابك ثم أعد المحاولة."), connect);
    }
    void failures()
    {
        QFETCH(bool, api);
        QFETCH(int, routerPort);
        QFETCH(QString, setup);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QStringList, recorded);

        // A copy, because two setups change the settings themselves: "untrusted" swaps in the
        // default TLS configuration, which does not accept the fixture's certificate, and
        // "unreachable" points to port 1, or to 2 if the echoing router happens to have 1. The
        // other setups change the fixture or script the relay's next answer.
        RouterRelayConfig config = m_fx->config();
        if (setup == QLatin1String("400") || setup == QLatin1String("500"))
            m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::status(setup.toInt()));
        else if (setup == QLatin1String("malformed"))
            m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::malformedStatusLine());
        else if (setup == QLatin1String("oversized"))
            m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::oversizedHead());
        else if (setup == QLatin1String("close"))
            m_fx->relay.scriptAnswer(RelayServer::ScriptedAnswer::closeBeforeAnswer());
        else if (setup == QLatin1String("foreign ticket"))
            m_fx->ticketOverride =
                m_fx->grants.issueTicket(QStringLiteral("00000000-0000-4000-8000-000000000000"), m_fx->routerId);
        else if (setup == QLatin1String("upper ticket"))
            m_fx->ticketOverride = QString(63, QLatin1Char('a')) + QLatin1Char('A');
        else if (setup == QLatin1String("short ticket"))
            m_fx->ticketOverride = QString(63, QLatin1Char('a'));
        else if (setup == QLatin1String("v9 capability"))
            m_fx->capability = QStringLiteral("v9.1.2.3");
        else if (setup == QLatin1String("untrusted"))
            config.tls = QSslConfiguration::defaultConfiguration();
        else if (setup == QLatin1String("unreachable"))
            config.relayPort = m_router->serverPort() == 1 ? 2 : 1;
        else if (setup == QLatin1String("ticket fails"))
            m_fx->ticketFails = true;

        auto bridge = makeBridge(api, routerPort, config);
        auto local = connectLocal(*bridge);
        // The prelude must be a good one in either mode, so that the failure comes from the relay
        // step and not from the local check.
        local->write(api ? preludeLine() + loginSentence
                         : "GET /rest/system/resource HTTP/1.1\r\nX-CV-Bridge-Secret: " + secret.toUtf8() + "\r\n\r\n");
        const auto failure = readFailure(readUntilClosed(*local));
        QVERIFY(failure);
        QCOMPARE(failure->code, code);
        QCOMPARE(failure->message, message);
        QCOMPARE(codes(), recorded);
        QCOMPARE(m_router->received(), QByteArray()); // nothing reached the router
        // The client can see the end before the bridge has dropped its own sockets, hence the wait
        // for zero.
        QTRY_COMPARE(bridge->openSocketCount(), 0);
        // The oversized head has the same code but records nothing, so it is left out here; last()
        // needs a list that is not empty.
        if (code == QLatin1String("RELAY-PROTOCOL") && !recorded.isEmpty())
            QCOMPARE(m_diagnostics->entries().last().data.value(QStringLiteral("status")).toString(),
                     QStringLiteral("invalid"));
    }

    void aBadPreludeEndsTheConnectionWithoutAReply()
    {
        auto bridge = makeBridge(true);
        auto local = connectLocal(*bridge);
        // The right form and length with the wrong digits, followed by traffic that must not be
        // forwarded.
        local->write(preludeLine(QString(64, QLatin1Char('0'))) + loginSentence);
        QCOMPARE(readUntilClosed(*local), QByteArray());
        QCOMPARE(codes(), QStringList{QStringLiteral("RELAY-CONNECT")});
        // No handshake and no ticket: the local check comes before anything is asked of the
        // account or the relay.
        QCOMPARE(m_fx->relay.handshakes().size(), 0);
        QCOMPARE(m_fx->ticketsAsked, 0);
    }

    // Anyone on this machine can open loopback connections: a flood of
    // refused ones is one entry and one count, not a log pushed empty.
    void refusedConnectionsAreCountedIntoOneEntry()
    {
        // An entry from before the flood; if each refusal were logged, it could be pushed out.
        m_diagnostics->record(QStringLiteral("test"), QStringLiteral("EARLIER"), QStringLiteral("kept"));
        auto bridge = makeBridge(true);
        // Waits for each connection to be closed before the next one opens, so the number of
        // refusals is exact.
        const auto refuseOne = [&] {
            auto local = connectLocal(*bridge);
            local->write(preludeLine(QString(64, QLatin1Char('0'))));
            return readUntilClosed(*local);
        };
        constexpr int flood = 300;
        for (int i = 0; i < flood; ++i)
            QCOMPARE(refuseOne(), QByteArray());
        QTRY_COMPARE(bridge->openSocketCount(), 0);
        QCOMPARE(codes(), (QStringList{QStringLiteral("EARLIER"), QStringLiteral("RELAY-CONNECT")}));

        m_time->advance(RouterRelayBridge::refusalWindowMs);
        QCOMPARE(codes(), (QStringList{QStringLiteral("EARLIER"), QStringLiteral("RELAY-CONNECT"),
                                       QStringLiteral("RELAY-CONNECT-REFUSED")}));
        // The first refusal was written at once, so the summary counts the other 299.
        QCOMPARE(m_diagnostics->entries().last().data.value(QStringLiteral("refused")).toInt(), flood - 1);

        // After the window the next refusal is written at once again; what is
        // held when the bridge closes is not lost.
        QCOMPARE(refuseOne(), QByteArray());
        // The refusal before this one opens a new window and is logged at once as entry 4. This
        // one is held back, and close() must write it as entry 5, with a count of 1.
        QCOMPARE(refuseOne(), QByteArray());
        QTRY_COMPARE(codes().size(), 4);
        QCOMPARE(codes().last(), QStringLiteral("RELAY-CONNECT"));
        bridge->close();
        QCOMPARE(codes().size(), 5);
        QCOMPARE(m_diagnostics->entries().last().data.value(QStringLiteral("refused")).toInt(), 1);
    }

    // Any local process can open idle connections without end: those waiting
    // for their prelude are capped, the oldest closed at once, and the
    // program's own client still gets through.
    void idleConnectionsAreCappedAndTheClientGetsThrough()
    {
        auto bridge = makeBridge(true);
        constexpr int cap = RouterRelayBridge::maxConnectionsAwaitingPrelude;
        // Four times the cap, so three quarters of the connections have to be closed by the
        // bridge.
        constexpr int flood = cap * 4;
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < flood; ++i)
            idle.push_back(connectLocal(*bridge));
        QTRY_COMPARE(bridge->openSocketCount(), cap);
        // The first one opened has been closed while the last one stays, so room is made at the
        // old end.
        QTRY_COMPARE(idle.front()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
        // The prelude timers of those waiting, and the window that counts the closed ones.
        QTRY_COMPARE(m_time->activeTimerCount(), cap + 1);

        auto local = connectLocal(*bridge);
        local->write(preludeLine() + loginSentence);
        // The cap is full when this client connects, so getting an echo means it was let in at the
        // expense of an older idle connection.
        QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got.size() >= loginSentence.size(); }),
                 loginSentence);
        QCOMPARE(m_router->received(), loginSentence);
        // The closed ones are counted, not written one by one.
        QCOMPARE(codes().count(QStringLiteral("RELAY-CONNECT")), 1);
    }

    void noPreludeWithinFiveSeconds()
    {
        auto bridge = makeBridge(false);
        auto local = connectLocal(*bridge);
        local->write("GET / HTTP/1.1\r\n");
        // The timer must be running before the clock moves; advancing earlier would not count
        // towards this connection's five seconds.
        QTRY_COMPARE(m_time->activeTimerCount(), 1);
        m_time->advance(4999);
        QCOMPARE(local->state(), QAbstractSocket::ConnectedState);
        // 4999 + 1 reaches exactly 5000 ms. The line sent above does not extend the deadline,
        // since the head is still incomplete.
        m_time->advance(1);
        QCOMPARE(readUntilClosed(*local), QByteArray());
        QCOMPARE(codes(), QStringList{QStringLiteral("RELAY-CONNECT")});
        QCOMPARE(m_diagnostics->entries().last().data.value(QStringLiteral("errorType")).toString(),
                 QStringLiteral("TimeoutException"));
    }

    void restRequestsReachTheRouterWithoutTheSecret()
    {
        auto bridge = makeBridge(false, 80);
        auto local = connectLocal(*bridge);
        const QByteArray s = secret.toUtf8();
        local->write("GET /rest/a HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\n\r\n");
        // Waits for the echo before the next request, so the two go separately over one kept-alive
        // connection and the echoes are read off before the failure reply comes.
        readUntil(*local, [](const QByteArray &got) { return got.endsWith("\r\n\r\n"); });
        local->write("POST /rest/b HTTP/1.1\r\nX-CV-Bridge-Secret: " + s + "\r\nContent-Length: 2\r\n\r\n{}");
        readUntil(*local, [](const QByteArray &got) { return got.endsWith("{}"); });
        QCOMPARE(m_router->received(),
                 QByteArray("GET /rest/a HTTP/1.1\r\n\r\nPOST /rest/b HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"));
        // A later request without the secret ends the connection with a failure reply.
        local->write("GET /rest/c HTTP/1.1\r\n\r\n");
        // readFailure() looks at the first bytes it is given; this works because the earlier
        // echoes have already been read.
        const auto failure = readFailure(readUntilClosed(*local));
        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("RELAY-CONNECT"));
        QCOMPARE(failure->message, QStringLiteral("صلاحية Relay المحلية غير صالحة."));
        QVERIFY(!m_router->received().contains("/rest/c"));
    }

    void closeDestroysEverySocket()
    {
        auto bridge = makeBridge(true);
        const quint16 port = bridge->port();
        QVERIFY(port > 0);
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + "x");
        // The echo shows that the whole path is up; before that the count of two sockets might not
        // hold yet.
        readUntil(*local, [](const QByteArray &got) { return got == "x"; });
        // One loopback socket and one to the relay for a single client.
        QCOMPARE(bridge->openSocketCount(), 2);
        QCOMPARE(m_fx->relay.openConnections(), 1);
        bridge->close();
        // The bridge's own count is zero as soon as close() returns. The client and the relay
        // learn of it through their sockets, so those checks wait.
        QCOMPARE(bridge->openSocketCount(), 0);
        QTRY_COMPARE(local->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(m_fx->relay.openConnections(), 0);
        // Nothing listens any more on the port the bridge had.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(5000));
        QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // Small router answers must not wait for more bytes: no-delay is on for
    // the accepted loopback socket and for the TLS socket to the relay, read
    // back from the connected sockets themselves.
    void bothSocketsOfAnEstablishedBridgeSendWithoutDelay()
    {
        auto bridge = makeBridge(true);
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + "x");
        QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got == "x"; }), QByteArray("x"));
        const auto sockets = bridge->openSockets();
        QCOMPARE(sockets.size(), 2);
        int relaySockets = 0;
        for (const RouterRelayBridge::OpenSocket &socket : sockets) {
            // Counts the TLS sockets, so that the two entries are known to be one of each kind and
            // not two of the same.
            relaySockets += socket.tls ? 1 : 0;
            QCOMPARE(socket.state, QAbstractSocket::ConnectedState);
            QVERIFY(socket.lowDelay);
        }
        QCOMPARE(relaySockets, 1);
    }

    // The bridge forwards on a thread of its own: once a connection is
    // established, bytes flow both ways while this thread is held (here in a
    // blocking wait, as a long layout or paint would hold it).
    void forwardsWhileThisThreadIsHeld()
    {
        // The relay and the router need a running event loop while this thread is blocked, so they
        // cannot live on it.
        PeersOnThread peers([] { return std::make_unique<test::EchoServer>(); });
        auto bridge = makeBridge(true, 8728, peers.config());
        auto local = connectLocal(*bridge);
        local->write(preludeLine() + "one");
        // This wait still runs the event loop; it sees to it that the connection is set up before
        // the blocking part begins.
        QCOMPARE(readUntil(*local, [](const QByteArray &got) { return got == "one"; }), QByteArray("one"));
        local->write("two");
        // The waitFor calls serve this one socket and do not run the event loop, so a bridge that
        // needed this thread would stall and no echo would come.
        QVERIFY(local->waitForBytesWritten(5000));
        QByteArray echoed;
        // The echo may arrive in pieces, so it is collected until three bytes are there; ten
        // seconds without data, or a closed connection, ends the loop and the comparison fails.
        while (echoed.size() < 3 && local->waitForReadyRead(10000))
            echoed += local->readAll();
        QCOMPARE(echoed, QByteArray("two"));
    }

    void listensOnLoopbackOnly()
    {
        auto bridge = makeBridge(true);
        QCOMPARE(bridge->listenAddress(), QHostAddress(QHostAddress::LocalHost));
    }
};

QTEST_GUILESS_MAIN(TestRouterRelayBridge)
#include "tst_router_relay_bridge.moc"
