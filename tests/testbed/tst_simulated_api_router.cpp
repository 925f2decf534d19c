/*
 * Checks a router's API replies sentence by sentence, without the application's client in between.
 * Each test builds a rig and opens a raw session on it, whose constructor connects through the
 * bridge and logs in; the test confirms the login, then sends words and inspects what came back.
 * Replies arrive through the event loop into one growing list, and the helpers pick a command's
 * sentences out of it by tag. A rig may stand for a simulated or a real router, so settings and
 * exact texts that only the simulation guarantees are guarded.
 */
#include "core/api/routeros_api_codec.h"
#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QTcpSocket>

#include <algorithm>

using namespace corvane;
using corvane::test::RouterTestRig;

namespace {

// A bare API connection through the rig's bridge: sentences out as written,
// every sentence that comes back kept in order. Against the simulated router
// it shows what the router sends word for word; with CORVANE_TEST_ROUTEROS_API
// set, the same checks hold a real router to it.
class RawApiSession : public QObject
{
public:
    // Blocks until the login has succeeded or failed. A failed connect, a timeout or a trap
    // returns early with m_loggedIn still false, so nothing is thrown and the caller has to ask
    // loggedIn().
    explicit RawApiSession(RouterTestRig &rig)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            // TCP keeps no sentence boundaries: one read may bring half a sentence or several. The
            // decoder keeps the incomplete part, and the loop drains every sentence that is whole.
            m_decoder.feed(m_socket.readAll());
            while (auto words = m_decoder.next())
                m_sentences.append(routerapi::parseSentence(*words));
        });
        m_socket.connectToHost(QHostAddress::LocalHost, rig.bridge().port());
        if (!m_socket.waitForConnected(3000))
            return;
        // This text line goes to the bridge ahead of the first encoded sentence, so it has to be
        // written before any run() or send().
        m_socket.write(("CVBRIDGE/1 " + rig.bridge().secret() + "\r\n").toUtf8());
        // Logs in as the client does: routers before 6.43 answer the plain
        // login with a challenge to be answered.
        const ConnectionProfile profile = rig.loopbackProfile();
        const auto plain =
            run({"/login", "=name=" + profile.username(), "=password=" + profile.password()}, QStringLiteral("login"));
        // An empty list means no "!done" came in time. A refused login does finish with "!done",
        // so the trap needs its own check.
        if (plain.isEmpty() || trapFor(QStringLiteral("login")))
            return;
        // The challenge travels as "ret" on the closing "!done", the last sentence of the tag.
        // Without one, the plain login was already accepted.
        const QString challenge = plain.last().attributes.value(QStringLiteral("ret")).toString();
        if (!challenge.isEmpty()) {
            const auto second = run({"/login", "=name=" + profile.username(),
                                     "=response=" + routerapi::challengeResponse(profile.password(), challenge)},
                                    QStringLiteral("login2"));
            if (second.isEmpty() || trapFor(QStringLiteral("login2")))
                return;
        }
        m_loggedIn = true;
    }

    // Whether the login went through; a test checks it before it goes on.
    bool loggedIn() const { return m_loggedIn; }

    // Neither adds a tag nor waits. The caller writes ".tag=" itself if it wants to find the reply
    // later.
    void send(const QStringList &words) { m_socket.write(routerapi::encodeSentence(words)); }

    // Sends `words` tagged with `tag` and waits for the tag's "!done"; the
    // tag's sentences, ending with it, or none when it did not come.
    QList<routerapi::ApiSentence> run(QStringList words, const QString &tag)
    {
        // A tag must be new within the session. Sentences are never dropped, so a reused tag would
        // find the old "!done", return at once and mix both replies.
        words.append(".tag=" + tag);
        send(words);
        // Waiting this way keeps the event loop turning, which lets the readyRead handler fill
        // m_sentences meanwhile.
        if (!QTest::qWaitFor([&] { return doneFor(tag); }, 5000))
            return {};
        return forTag(tag);
    }
    // Rows of a print with the given query words.
    QList<QVariantMap> print(const QString &menu, const QStringList &query, const QString &tag)
    {
        // A timeout, a trap and a print without matches all give an empty list here; use run() or
        // trapFor() where the difference matters.
        QList<QVariantMap> rows;
        for (const auto &s : run(QStringList{menu + QStringLiteral("/print")} + query, tag)) {
            if (s.type == QLatin1String("!re"))
                rows.append(s.attributes.toMap());
        }
        return rows;
    }

    QList<routerapi::ApiSentence> forTag(const QString &tag) const
    {
        QList<routerapi::ApiSentence> out;
        std::copy_if(m_sentences.begin(), m_sentences.end(), std::back_inserter(out),
                     [&](const routerapi::ApiSentence &s) { return s.tag == tag; });
        return out;
    }
    bool doneFor(const QString &tag) const
    {
        return std::any_of(m_sentences.begin(), m_sentences.end(), [&](const routerapi::ApiSentence &s) {
            return s.tag == tag && s.type == QLatin1String("!done");
        });
    }
    // The first trap under the tag. No value also comes back while the reply is still outstanding,
    // so call it after the command has finished.
    std::optional<QVariantMap> trapFor(const QString &tag) const
    {
        for (const auto &s : m_sentences) {
            if (s.tag == tag && s.type == QLatin1String("!trap"))
                return s.attributes.toMap();
        }
        return std::nullopt;
    }
    // A live reference: the list grows whenever the event loop runs.
    const QList<routerapi::ApiSentence> &sentences() const { return m_sentences; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    routerapi::SentenceDecoder m_decoder;
    QList<routerapi::ApiSentence> m_sentences;
    bool m_loggedIn = false;
};

const QString kProfiles = QStringLiteral("/tool/user-manager/profile");
const QString kUsers = QStringLiteral("/tool/user-manager/user");

// Sorted, so comparisons do not depend on the order in which the router lists its rows.
QStringList namesOf(const QList<QVariantMap> &rows)
{
    QStringList names;
    for (const QVariantMap &row : rows)
        names.append(row.value(QStringLiteral("name")).toString());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every test opens its own session, so short tags may repeat between tests but not within one.
class SimulatedApiRouterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queryWords()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        RawApiSession api(rig);
        QVERIFY(api.loggedIn());
        const QList<QVariantMap> all = api.print(kProfiles, {}, QStringLiteral("all"));
        if (all.size() < 2)
            QSKIP("needs two user-manager profiles on the router");
        const QString a = all[0].value(QStringLiteral("name")).toString();
        const QString b = all[1].value(QStringLiteral("name")).toString();
        QStringList others = namesOf(all);
        others.removeOne(a);

        QCOMPARE(namesOf(api.print(kProfiles, {"?name=" + a}, "eq")), QStringList{a});
        QCOMPARE(namesOf(api.print(kProfiles, {"?=name=" + a}, "eq2")), QStringList{a});
        // Query words push results and operators combine them. For the row named a the two words
        // give true and false, which "?#|" joins to true; for a third profile both are false and
        // the row is left out.
        QCOMPARE(namesOf(api.print(kProfiles, {"?name=" + a, "?name=" + b, "?#|"}, "or")), namesOf({all[0], all[1]}));
        QCOMPARE(namesOf(api.print(kProfiles, {"?name=" + a, "?name=" + b, "?#&"}, "and")), QStringList());
        QCOMPARE(namesOf(api.print(kProfiles, {"?name=" + a, "?#!"}, "not")), others);
        QCOMPARE(namesOf(api.print(kProfiles, {"?name"}, "has")), namesOf(all));
        QCOMPARE(namesOf(api.print(kProfiles, {"?-name"}, "lacks")), QStringList());
        // Without operators every result must hold.
        QCOMPARE(namesOf(api.print(kProfiles, {"?name=" + a, "?name=" + b}, "both")), QStringList());
    }

    // "!empty" ends an empty print from RouterOS 7.18 on, before its "!done";
    // older versions send "!done" alone.
    void emptyReplyByVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("6.49") << "6.49.10";
        QTest::newRow("7.18") << "7.18";
    }
    void emptyReplyByVersion()
    {
        QFETCH(QString, version);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        // Set before the session opens, so that the whole conversation runs under this version.
        if (!rig.isReal())
            rig.apiRouter().setVersion(version);
        RawApiSession api(rig);
        QVERIFY(api.loggedIn());
        const QList<QVariantMap> resource = api.print(QStringLiteral("/system/resource"), {}, QStringLiteral("r"));
        QCOMPARE(resource.size(), 1);
        const QString reported = resource.first().value(QStringLiteral("version")).toString();
        // The dot is part of the prefix, so "7." does not match a version such as "70.1".
        if (rig.isReal() && !reported.startsWith(version.section('.', 0, 0) + QLatin1Char('.')))
            QSKIP("the real router runs another major version");
        // The expectation follows the version the router reports, not the data row. "7.18
        // (stable)" is cut at the space and split into 7 and 18, which expects "!empty"; "6.49.10"
        // gives 6 and 49, and the major number rules it out although 49 exceeds 18.
        const QStringList parts = reported.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
        const bool sendsEmpty =
            parts.value(0).toInt() > 7 || (parts.value(0).toInt() == 7 && parts.value(1).toInt() >= 18);
        const auto reply = api.run({kProfiles + "/print", "?name=no-such-profile-cv"}, QStringLiteral("e"));
        QVERIFY(!reply.isEmpty());
        QStringList types;
        for (const auto &s : reply)
            types.append(s.type);
        QCOMPARE(types, (sendsEmpty ? QStringList{"!empty", "!done"} : QStringList{"!done"}));
    }

    // A scratch user added twice: the second add traps with RouterOS's own
    // text, once. Through the plain login and the challenge login of routers
    // before 6.43.
    void duplicateAddTraps_data()
    {
        QTest::addColumn<bool>("challenge");
        QTest::newRow("plain login") << false;
        QTest::newRow("challenge login") << true;
    }
    void duplicateAddTraps()
    {
        QFETCH(bool, challenge);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        if (challenge) {
            CORVANE_SIMULATED_ONLY(rig);
            // The session logs in while it is constructed, so the login style has to be chosen
            // first.
            rig.apiRouter().setChallengeLogin(true);
        }
        RawApiSession api(rig);
        QVERIFY(api.loggedIn());
        // The time in milliseconds keeps the name apart from users left by earlier runs on a real
        // router.
        const QString name = QStringLiteral("cv-raw-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QStringList add{kUsers + "/add", "=customer=admin", "=username=" + name, "=password=p"};
        const auto first = api.run(add, QStringLiteral("a1"));
        QVERIFY(!first.isEmpty());
        QVERIFY(!api.trapFor(QStringLiteral("a1")));
        const QString id = first.last().attributes.value(QStringLiteral("ret")).toString();
        QVERIFY(!id.isEmpty());
        // run() takes its words by value, so the tag of the first add was not left behind in this
        // list.
        QVERIFY(!api.run(add, QStringLiteral("a2")).isEmpty());
        const auto trap = api.trapFor(QStringLiteral("a2"));
        // Removed before the trap is judged: a failing QVERIFY leaves the function, and the
        // scratch user would stay on the router.
        QVERIFY(!api.run({kUsers + "/remove", "=.id=" + id}, QStringLiteral("rm")).isEmpty());
        QVERIFY(!api.trapFor(QStringLiteral("rm")));
        QVERIFY(trap);
        const QString message = trap->value(QStringLiteral("message")).toString();
        QVERIFY2(!message.isEmpty() && !message.contains(QLatin1String("failure: failure:")), qPrintable(message));
        if (!rig.isReal())
            QCOMPARE(message, QStringLiteral("failure: user with the same name already exists"));
    }

    // /cancel answers in RouterOS's order: the cancelled command's "!trap"
    // (category 2, "interrupted"), the /cancel's "!done", then the cancelled
    // command's "!done".
    void cancelOrder()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        RawApiSession api(rig);
        QVERIFY(api.loggedIn());
        // Sent without waiting, since a listen stays open until it is cancelled and run() would
        // only time out.
        api.send({kProfiles + "/listen", ".tag=l"});
        QVERIFY(!api.run({"/cancel", "=tag=l"}, QStringLiteral("c")).isEmpty());
        // A trap of another category means the listen itself was refused, so there was nothing to
        // cancel.
        if (api.trapFor(QStringLiteral("l")) &&
            api.trapFor(QStringLiteral("l"))->value(QStringLiteral("category")).toString() != QLatin1String("2"))
            QSKIP("the router does not listen on this menu");
        // The listen's own "!done" follows that of the cancel, so run() may return before it has
        // arrived.
        QTRY_VERIFY(api.doneFor(QStringLiteral("l")));
        // Both tags go into one list in order of arrival, because the order between the two
        // commands is what is tested.
        QStringList order;
        for (const auto &s : api.sentences()) {
            if (s.tag == QLatin1String("l") || s.tag == QLatin1String("c"))
                order.append(s.type + QLatin1Char(' ') + s.tag);
        }
        QCOMPARE(order, (QStringList{"!trap l", "!done c", "!done l"}));
        const auto trap = *api.trapFor(QStringLiteral("l"));
        QCOMPARE(trap.value(QStringLiteral("category")).toString(), QStringLiteral("2"));
        QCOMPARE(trap.value(QStringLiteral("message")).toString(), QStringLiteral("interrupted"));
    }

    void quitEndsWithFatal()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        RawApiSession api(rig);
        QVERIFY(api.loggedIn());
        // run() waits for a "!done", but this command is answered with "!fatal", which is
        // therefore awaited by type.
        api.send({"/quit", ".tag=q"});
        QTRY_VERIFY(std::any_of(api.sentences().begin(), api.sentences().end(),
                                [](const auto &s) { return s.type == QLatin1String("!fatal"); }));
        // Taking the last sentence also shows that nothing followed the "!fatal".
        const auto fatal = api.sentences().last();
        QCOMPARE(fatal.type, QStringLiteral("!fatal"));
        QCOMPARE(fatal.bareWords, QStringList{"session terminated on request"});
        // The test never closes the socket itself, so reaching this state means the other end did.
        QTRY_COMPARE(api.socket().state(), QAbstractSocket::UnconnectedState);
    }
};

QTEST_GUILESS_MAIN(SimulatedApiRouterTest)
#include "tst_simulated_api_router.moc"
