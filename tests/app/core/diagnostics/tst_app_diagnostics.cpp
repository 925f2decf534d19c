#include "core/diagnostics/app_diagnostics.h"
#include "platform/app_directories.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace corvane;

class AppDiagnosticsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDiagnostics> m_log;

    QString filePath() const { return m_log->logFilePath(); }
    QList<QByteArray> fileLines() const
    {
        QFile f(filePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_log = std::make_unique<AppDiagnostics>();
        m_log->setDirectories(std::make_shared<platform::RootedAppDirectories>(m_dir->path()));
    }

    void redactsText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("password colon") << "login Password : hunter2, next"
                                        << "login Password : <redacted>, next";
        QTest::newRow("password equals") << "password=abc;x"
                                         << "password=<redacted>;x";
        QTest::newRow("api word") << "/login =name=admin =password=s3cr3t"
                                  << "/login =name=admin =password=<redacted>";
        QTest::newRow("bearer header") << "Authorization: Bearer abc.def-ghi"
                                       << "Authorization: Bearer <redacted>";
        QTest::newRow("bare bearer") << "token bearer eyJhbGciOi.x"
                                     << "token bearer <redacted>";
        QTest::newRow("refresh token") << "refresh_token=abc123 ok"
                                       << "refresh_token=<redacted> ok";
        QTest::newRow("apikey") << "apikey: k-1;"
                                << "apikey: <redacted>;";
        QTest::newRow("basic header") << "authorization: Basic YWRtaW46cGFzcw=="
                                      << "authorization: Basic <redacted>";
        QTest::newRow("basic in json") << R"({"Authorization":"Basic YWRtaW46"})"
                                       << R"({"Authorization":"Basic <redacted>"})";
        QTest::newRow("ticket line") << "Ticket: " + QString(64, QLatin1Char('a')) << "Ticket: <redacted>";
        QTest::newRow("capability line") << "Capability: v1.x"
                                         << "Capability: <redacted>";
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef0123");
        QTest::newRow("bare capability") << "sent v2.17." + id + "." + id + "." + id + "." + id + "." +
                                                QString(64, QLatin1Char('f')) + " ok"
                                         << "sent <redacted> ok";
        QTest::newRow("bridge prelude") << "CVBRIDGE/1 " + QString(64, QLatin1Char('0')) << "CVBRIDGE/1 <redacted>";
        QTest::newRow("bridge header") << "X-CV-Bridge-Secret: abc\r\n"
                                       << "X-CV-Bridge-Secret: <redacted>\r\n";
        QTest::newRow("json password") << "{\"email\":\"a@x.io\",\"password\":\"p\\\"w,d x\"}"
                                       << R"({"email":"a@x.io","password":"<redacted>"})";
        QTest::newRow("json tokens")
            << R"({"refresh_token": "r-1","access_token":"a.b.c","token_type":"bearer"})"
            << R"({"refresh_token": "<redacted>","access_token":"<redacted>","token_type":"bearer"})";
        QTest::newRow("api signature") << "/user-manager/advanced/set =paypal-signature=Ab-9 =paypal-user=m"
                                       << "/user-manager/advanced/set =paypal-signature=<redacted> =paypal-user=m";
        QTest::newRow("api payment password") << "=paypal-password=pw1 =web-private-password=pw2"
                                              << "=paypal-password=<redacted> =web-private-password=<redacted>";
        QTest::newRow("json hyphenated secrets")
            << R"({"paypal-signature":"sig","paypal-password":"pw","shared-secret":"s","paypal-user":"m"})"
            << R"({"paypal-signature":"<redacted>","paypal-password":"<redacted>","shared-secret":"<redacted>","paypal-user":"m"})";
        QTest::newRow("json device secret") << R"({"trustedDeviceSecret":"s3"})"
                                            << R"({"trustedDeviceSecret":"<redacted>"})";
        QTest::newRow("device secret") << "trustedDeviceSecret=abc&x=1"
                                       << "trustedDeviceSecret=<redacted>&x=1";
        QTest::newRow("url credentials") << "GET https://admin:pa55@10.0.0.1:443/rest failed"
                                         << "GET https://<redacted>@10.0.0.1:443/rest failed";
        QTest::newRow("url without credentials") << "GET https://10.0.0.1:443/rest?a=b@c"
                                                 << "GET https://10.0.0.1:443/rest?a=b@c";
        QTest::newRow("plain text kept") << "Basic authentication failed"
                                         << "Basic authentication failed";
        // Short and other-language forms of the same secrets.
        const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl");
        const QString hex = QString(32, QLatin1Char('a')) + QString(32, QLatin1Char('7'));
        QTest::newRow("pass equals") << "user=a&pass=s3cr3t&x=1"
                                     << "user=a&pass=<redacted>&x=1";
        QTest::newRow("pwd equals") << "pwd=abc def"
                                    << "pwd=<redacted> def";
        QTest::newRow("json pass") << R"({"user":"a","pass":"p w"})"
                                   << R"({"user":"a","pass":"<redacted>"})";
        QTest::newRow("json pwd") << R"({"pwd": "x"})"
                                  << R"({"pwd": "<redacted>"})";
        QTest::newRow("arabic password") << "كلمة المرور: abc123 خاطئة"
                                         << "كلمة المرور: <redacted> خاطئة";
        QTest::newRow("token jwt") << "token " + jwt + " expired"
                                   << "token <redacted> expired";
        QTest::newRow("bare jwt") << "got " + jwt << "got <redacted>";
        QTest::newRow("token equals") << "token=abc123&y=2"
                                      << "token=<redacted>&y=2";
        QTest::newRow("bare ticket hex") << "ticket " + hex + " refused"
                                         << "ticket <redacted> refused";
        QTest::newRow("bridge secret hex") << "bridge secret " + hex << "bridge secret <redacted>";
        QTest::newRow("api challenge response")
            << "/login =name=admin =response=00" + hex.left(32) << "/login =name=admin =response=<redacted>";
        QTest::newRow("json otp") << R"({"email":"a@x.io","otp":"123456"})"
                                  << R"({"email":"a@x.io","otp":"<redacted>"})";
        QTest::newRow("json code") << R"({"code": "654321","type":"email"})"
                                   << R"({"code": "<redacted>","type":"email"})";
        QTest::newRow("json numeric otp") << R"({"otp":123456})"
                                          << R"({"otp":<redacted>})";
        QTest::newRow("json token") << R"({"token":"abc","token_type":"bearer"})"
                                    << R"({"token":"<redacted>","token_type":"bearer"})";
        QTest::newRow("api private key") << "/interface/wireguard/add =private-key=AbC+/= =name=wg"
                                         << "/interface/wireguard/add =private-key=<redacted> =name=wg";
        QTest::newRow("json private key") << R"({"private-key":"AbC="})"
                                          << R"({"private-key":"<redacted>"})";
        QTest::newRow("words kept") << "passed the check, code 42, ticket office"
                                    << "passed the check, code 42, ticket office";
        QTest::newRow("api password with comma") << "/login =name=a =password=ab,cd =x=1"
                                                 << "/login =name=a =password=<redacted> =x=1";
        QTest::newRow("api password with semicolon") << "=password=ab;cd"
                                                     << "=password=<redacted>";
        QTest::newRow("quoted password with space") << R"(password: "hunter 2" next)"
                                                    << "password: <redacted> next";
        QTest::newRow("single-quoted password") << "password='a b' x"
                                                << "password=<redacted> x";
        QTest::newRow("x-api-key header") << "X-Api-Key: k-123\r\n"
                                          << "X-Api-Key: <redacted>\r\n";
        QTest::newRow("api preshared key") << "/interface/l2tp-server/server/set =ipsec-secret=a =preshared-key=x,y z"
                                           << "/interface/l2tp-server/server/set =ipsec-secret=<redacted> "
                                              "=preshared-key=<redacted> z";
        QTest::newRow("dictionary password") << "{'user': 'a', 'password': 'p w,d'}"
                                             << "{'user': 'a', 'password': <redacted>}";
        QTest::newRow("qdebug map")
            << R"(QMap(("password", QVariant(QString, "p w"))("user", QVariant(QString, "a"))))"
            << R"(QMap(("password", QVariant(QString, <redacted>))("user", QVariant(QString, "a"))))";
        QTest::newRow("percent-encoded password") << "body user%3Da%26password%3Dp%20w%26x%3D1"
                                                  << "body user%3Da%26password%3D<redacted>%26x%3D1";
        QTest::newRow("json token hash") << R"({"token_hash":"abc","type":"email"})"
                                         << R"({"token_hash":"<redacted>","type":"email"})";
        QTest::newRow("json secret key") << R"({"secretKey":"abc"})"
                                         << R"({"secretKey":"<redacted>"})";
        QTest::newRow("json passphrase") << R"({"passphrase": "a b"})"
                                         << R"({"passphrase": "<redacted>"})";
        QTest::newRow("arabic secret word") << "كلمة السر: abc123 خاطئة"
                                            << "كلمة السر: <redacted> خاطئة";
        QTest::newRow("json failure code kept") << R"({"code":"REST-REPLY-TOO-LARGE"})"
                                                << R"({"code":"REST-REPLY-TOO-LARGE"})";
    }
    void redactsText()
    {
        QFETCH(QString, input);
        QTEST(AppDiagnostics::sanitizeText(input), "expected");
    }

    // Keys whose values are secrets whatever they hold; a failure's code and
    // names that merely contain a short word stay.
    void redactsDataKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("redacted");
        QTest::newRow("code digits") << "code" << QVariant(QStringLiteral("482913")) << true;
        QTest::newRow("code number") << "code" << QVariant(482913) << true;
        QTest::newRow("code grouped digits") << "code" << QVariant(QStringLiteral("482 913")) << true;
        QTest::newRow("failure code") << "code" << QVariant(QStringLiteral("RELAY-403")) << false;
        QTest::newRow("presharedKey") << "presharedKey" << QVariant(QStringLiteral("x")) << true;
        QTest::newRow("preshared-key") << "preshared-key" << QVariant(QStringLiteral("x")) << true;
        QTest::newRow("passphrase") << "passphrase" << QVariant(QStringLiteral("x")) << true;
        QTest::newRow("pin") << "pin" << QVariant(1234) << true;
        QTest::newRow("credentials") << "credentials" << QVariant(QVariantMap{{QStringLiteral("u"), 1}}) << true;
        QTest::newRow("prelude") << "prelude" << QVariant(QStringLiteral("CVBRIDGE/1 abc")) << true;
        QTest::newRow("otpCode") << "otpCode" << QVariant(QStringLiteral("12ab")) << true;
        QTest::newRow("verificationCode") << "verificationCode" << QVariant(QStringLiteral("x")) << true;
        QTest::newRow("errorCode kept") << "errorCode" << QVariant(QStringLiteral("E1")) << false;
        QTest::newRow("pinned kept") << "pinned" << QVariant(true) << false;
    }
    void redactsDataKeys()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, redacted);
        const QVariant out = AppDiagnostics::sanitizeMap({{key, value}}).value(key);
        if (redacted)
            QCOMPARE(out.toString(), QStringLiteral("<redacted>"));
        else
            QCOMPARE(out, value);
    }

    void redactsMapsByKeyAndValue()
    {
        const QVariantMap nested{{QStringLiteral("apiKey"), 5}, {QStringLiteral("note"), QStringLiteral("password=x")}};
        const QVariantMap data{
            {QStringLiteral("router_Password"), 1234},
            {QStringLiteral("API-Key"), QStringLiteral("k")},
            {QStringLiteral("SessionToken"), QVariantList{1, 2}},
            {QStringLiteral("token"), QStringLiteral("plain")},
            {QStringLiteral("relayTicket"), QStringLiteral("abc")},
            {QStringLiteral("paypal-signature"), QStringLiteral("sig")},
            {QStringLiteral("list"), QVariantList{nested, QStringLiteral("Bearer zzz")}},
        };
        QVariantMap withShortKeys = data;
        for (const char *key : {"token", "key", "pass", "pwd", "otp", "code", "refresh", "private_key"})
            withShortKeys.insert(QString::fromLatin1(key), QStringLiteral("s3cr3t"));
        withShortKeys.insert(QStringLiteral("code"), QStringLiteral("482913"));
        withShortKeys.insert(QStringLiteral("errorCode"), QStringLiteral("E1"));
        const QVariantMap nestedShort{{QStringLiteral("inner"), withShortKeys}};
        const QVariantMap shortOut = AppDiagnostics::sanitizeMap(nestedShort).value("inner").toMap();
        for (const char *key : {"token", "key", "pass", "pwd", "otp", "code", "refresh", "private_key"})
            QVERIFY2(shortOut.value(QString::fromLatin1(key)).toString() == QStringLiteral("<redacted>"), key);
        QCOMPARE(shortOut.value("errorCode").toString(), QStringLiteral("E1"));
        // A failure's code is no secret.
        const QVariantMap failure{{QStringLiteral("code"), QStringLiteral("REST-REPLY-TOO-LARGE")}};
        QCOMPARE(AppDiagnostics::sanitizeMap(failure), failure);

        const QVariantMap out = AppDiagnostics::sanitizeMap(data);
        QCOMPARE(out.value("router_Password").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(out.value("API-Key").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(out.value("SessionToken").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(out.value("token").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(out.value("relayTicket").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(out.value("paypal-signature").toString(), QStringLiteral("<redacted>"));
        const QVariantList list = out.value("list").toList();
        QCOMPARE(list.at(0).toMap().value("apiKey").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(list.at(0).toMap().value("note").toString(), QStringLiteral("password=<redacted>"));
        QCOMPARE(list.at(1).toString(), QStringLiteral("Bearer <redacted>"));
    }

    void recordsToMemoryStreamAndFile()
    {
        QSignalSpy spy(m_log.get(), &AppDiagnostics::entryRecorded);
        m_log->record(QStringLiteral("connection"), QStringLiteral("CONNECT-OK"), QStringLiteral("password: x"),
                      QStringLiteral("r1"), DiagnosticSeverity::warning, {{QStringLiteral("n"), 3}});
        m_log->record(QStringLiteral("connection"), {}, QStringLiteral("bare"));
        QCOMPARE(spy.count(), 2);
        const auto first = spy.at(0).at(0).value<DiagnosticEntry>();
        QCOMPARE(first.message, QStringLiteral("password: <redacted>"));
        QVERIFY(first.id.endsWith(QStringLiteral("-0")));
        const QList<QByteArray> lines = fileLines();
        QCOMPARE(lines.size(), 2);
        const QJsonObject second = QJsonDocument::fromJson(lines.at(1)).object();
        QVERIFY(!second.contains(QStringLiteral("code")));
        QVERIFY(!second.contains(QStringLiteral("routerId")));
        QVERIFY(!second.contains(QStringLiteral("data")));
        QVERIFY(second.value(QStringLiteral("at")).toString().endsWith(QLatin1Char('Z')));

        // After a restart the file still holds both; the newest comes first.
        AppDiagnostics restarted;
        restarted.setDirectories(std::make_shared<platform::RootedAppDirectories>(m_dir->path()));
        const auto recent = test::run(restarted.loadRecent());
        QCOMPARE(recent.size(), 2);
        QCOMPARE(recent.at(0).message, QStringLiteral("bare"));
        QVERIFY(recent.at(0).code.isEmpty() && recent.at(0).routerId.isEmpty());
        QCOMPARE(recent.at(1).code, QStringLiteral("CONNECT-OK"));
        QCOMPARE(recent.at(1).severity, DiagnosticSeverity::warning);
    }

    void entriesOfOneMillisecondKeepTheirOrder()
    {
        // Recorded in a burst, many entries share a millisecond.
        for (int i = 0; i < 200; ++i)
            m_log->record(QStringLiteral("c"), {}, QString::number(i));
        const auto check = [](const QList<DiagnosticEntry> &recent) {
            QCOMPARE(recent.size(), 200);
            for (int i = 0; i < 200; ++i)
                QCOMPARE(recent.at(i).message, QString::number(199 - i));
        };
        check(test::run(m_log->loadRecent(1000)));
        AppDiagnostics restarted;
        restarted.setDirectories(std::make_shared<platform::RootedAppDirectories>(m_dir->path()));
        check(test::run(restarted.loadRecent(1000)));
    }

    void skipsBadLinesAndKeepsMemoryBound()
    {
        QDir().mkpath(QFileInfo(filePath()).absolutePath());
        QFile f(filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not json\n[1,2]\n\n{\"id\":\"x-1\",\"message\":\"from file\",\"at\":\"2020-01-01T00:00:00.000Z\"}\n");
        f.close();
        for (int i = 0; i < AppDiagnostics::memoryLimit + 1; ++i)
            m_log->record(QStringLiteral("c"), QStringLiteral("C"), QString::number(i));
        QCOMPARE(m_log->entries().size(), AppDiagnostics::memoryLimit);
        QCOMPARE(m_log->entries().first().message, QStringLiteral("1"));
        const auto recent = test::run(m_log->loadRecent(2000));
        QCOMPARE(recent.last().message, QStringLiteral("from file"));
        QCOMPARE(recent.last().category, QStringLiteral("general"));
        // The file keeps the first entry that memory dropped.
        QVERIFY(std::any_of(recent.begin(), recent.end(), [](const DiagnosticEntry &e) { return e.message == "0"; }));
    }

    void rewritesFileAboveTwoMebibytes()
    {
        const QString big(2000, QLatin1Char('x'));
        int i = 0;
        while (QFileInfo(filePath()).size() < AppDiagnostics::fileLimitBytes - 4000)
            m_log->record(QStringLiteral("c"), {}, big + QString::number(i++));
        const int before = fileLines().size();
        QVERIFY(before > AppDiagnostics::rewriteKeep);
        // The entry that passes the limit makes the file shrink to the newest 600.
        while (fileLines().size() > before - 1 && fileLines().size() != AppDiagnostics::rewriteKeep)
            m_log->record(QStringLiteral("c"), {}, big + QStringLiteral("last"));
        const QList<QByteArray> lines = fileLines();
        QCOMPARE(lines.size(), AppDiagnostics::rewriteKeep);
        QVERIFY(lines.last().contains("xlast"));
    }

    // The log is readable by its owner alone: a new one, and one that an
    // earlier version (or a copy) left readable by others once it is
    // appended to, or rewritten past its limit.
    void logFileIsPrivate_data()
    {
        QTest::addColumn<QByteArray>("existing"); // null: no file yet
        QTest::newRow("new") << QByteArray();
        QTest::newRow("readable by others, appended to") << QByteArray("{\"id\":\"1-0\"}\n");
        QTest::newRow("readable by others, rewritten") << QByteArray(AppDiagnostics::fileLimitBytes, 'x').append('\n');
    }
    void logFileIsPrivate()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are a Unix matter");
#endif
        QFETCH(QByteArray, existing);
        if (!existing.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(filePath()).absolutePath()));
            QFile old(filePath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            QCOMPARE(old.write(existing), existing.size());
            QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther));
        }
        m_log->record(QStringLiteral("c"), {}, QStringLiteral("one"));
        QVERIFY(fileLines().last().contains("\"one\""));
        const auto permissions = QFileInfo(filePath()).permissions();
        QVERIFY(permissions & QFileDevice::ReadOwner);
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    // The exports hold the workspace's details like the log itself: readable
    // by their owner alone, a new file and one they replace.
    void exportsArePrivate_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("report") << true << false;
        QTest::newRow("events") << false << false;
        QTest::newRow("report over a readable file") << true << true;
        QTest::newRow("events over a readable file") << false << true;
    }
    void exportsArePrivate()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are a Unix matter");
#endif
        QFETCH(bool, report);
        QFETCH(bool, replacing);
        m_log->record(QStringLiteral("c"), {}, QStringLiteral("one"));
        const QString chosen =
            m_dir->filePath(report ? QStringLiteral("out.cvdiag.json") : QStringLiteral("out.jsonl"));
        if (replacing) {
            QFile old(chosen);
            QVERIFY(old.open(QIODevice::WriteOnly));
            QVERIFY(old.setPermissions(old.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        m_log->setSavePathChooser([chosen](QString, QString, QString) -> QCoro::Task<QString> { co_return chosen; });
        const QString path = report ? test::run(m_log->exportReport({})) : test::run(m_log->exportEventsJsonl());
        QCOMPARE(path, chosen);
        QVERIFY(QFileInfo(path).size() > 0);
        const auto permissions = QFileInfo(path).permissions();
        QVERIFY(permissions & QFileDevice::ReadOwner);
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    void hugeEntriesStayBounded()
    {
        // One entry far above the file limit is cut to its bound.
        m_log->record(QStringLiteral("c"), {}, QString(10 * 1024 * 1024, QLatin1Char('m')), {},
                      DiagnosticSeverity::error,
                      {{QStringLiteral("body"), QString(1024 * 1024, QLatin1Char('b'))},
                       {QStringLiteral("parts"), QVariantList(5000, QStringLiteral("0123456789"))}});
        QVERIFY(QFileInfo(filePath()).size() < 64 * 1024);
        const DiagnosticEntry entry = m_log->entries().last();
        QVERIFY(entry.message.startsWith(QString(AppDiagnostics::maxTextChars, QLatin1Char('m'))));
        QVERIFY(entry.message.size() < AppDiagnostics::maxTextChars + 100);
        QVERIFY(!entry.data.contains(QStringLiteral("body")));

        // Entries near their bound: a rewrite leaves room for many more appends.
        const QString large(4000, QLatin1Char('x'));
        for (int i = 0; i < 1200; ++i) {
            m_log->record(QStringLiteral("c"), {}, large + QString::number(i));
            QVERIFY(QFileInfo(filePath()).size() <= AppDiagnostics::fileLimitBytes);
        }
        QVERIFY(fileLines().last().contains("x1199"));
    }

    void clearAndExport()
    {
        m_log->record(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("one"));
        m_log->setSavePathChooser([](QString, QString, QString) -> QCoro::Task<QString> { co_return QString(); });
        const QString report = test::run(m_log->exportReport(
            {{QStringLiteral("password"), QStringLiteral("x")}, {QStringLiteral("endpoint"), QStringLiteral("h")}}));
        QVERIFY(report.contains(QStringLiteral("diagnostics_exports/Corvane_Diagnostics_")));
        QVERIFY(report.endsWith(QStringLiteral(".cvdiag.json")));
        QFile rf(report);
        QVERIFY(rf.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(rf.readAll()).object();
        QCOMPARE(root.value("format").toString(), QStringLiteral("corvane-diagnostics"));
        QCOMPARE(root.value("report").toObject().value("password").toString(), QStringLiteral("<redacted>"));
        QCOMPARE(root.value("events").toArray().size(), 1);

        test::run(m_log->clear());
        QVERIFY(!QFile::exists(filePath()));
        const QString events = test::run(m_log->exportEventsJsonl());
        QCOMPARE(QFileInfo(events).size(), 0);
        QVERIFY(QFileInfo(events).fileName().startsWith(QStringLiteral("Corvane_Diagnostic_Events_")));
    }
};

QTEST_GUILESS_MAIN(AppDiagnosticsTest)
#include "tst_app_diagnostics.moc"
