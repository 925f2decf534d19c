/*
 * Checks the router editor's form logic with no widgets on screen. Values enter as text,
 * generation and mode; moving between the four steps, numbered 0 to 3, checks what is being left;
 * saving checks the form again and returns a router with its password and the connect flag. Host
 * is checked on leaving step 0, port and mode on leaving step 1, and the credentials belong to
 * step 2. A model built without a router starts from new-router defaults, while one built from a
 * saved router keeps its identity and has stricter rules for changing the mode. The tests share no
 * state, since each builds its own model.
 */
#include "features/routers/router_editor_model.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using Field = RouterEditorModel::Field;

namespace {

// Builds the saved router that the editing tests start from. A router fresh from create already
// counts as confirmed, so the unconfirmed case needs the extra round trip below.
ManagedRouter savedRouter(RouterOsGeneration generation, RouterOsTransport transport, int port, bool useTls = false,
                          bool confirmed = true)
{
    ManagedRouter::NewRouter fields;
    fields.name = QStringLiteral("الفرع");
    fields.host = QStringLiteral("10.0.0.1");
    fields.port = port;
    fields.username = QStringLiteral("ops");
    fields.generation = generation;
    fields.transport = transport;
    fields.useTls = useTls;
    fields.legacyCustomer = QStringLiteral("cust");
    ManagedRouter router = ManagedRouter::create(fields, Timestamp::nowUtc());
    // The flag is cleared by writing the router out as a sync payload, overwriting one key and
    // reading it back. The lambda runs before the assignment, so it still sees the router made by
    // create.
    if (!confirmed)
        router = ManagedRouter::fromSyncPayload(
            [&] {
                QJsonObject payload = router.toSyncPayload();
                payload.insert(QStringLiteral("controlModeConfirmed"), false);
                return payload;
            }(),
            Timestamp::nowUtc());
    return router;
}

} // namespace

class TestRouterEditorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Types a password and nothing else, so the other values compared here are the model's own
    // defaults for a new router.
    void newRouterDefaultsSaveAsV7RestHttp()
    {
        RouterEditorModel model;
        QCOMPARE(model.text(Field::host), QStringLiteral("192.168.88.1"));
        QCOMPARE(model.text(Field::port), QStringLiteral("80"));
        model.setText(Field::password, QStringLiteral("  secret "));
        // Jumping from step 0 straight to 3 checks just the host, which already holds a usable
        // default.
        QVERIFY(model.goToStep(3).passed);
        const auto result = model.save(false, Timestamp::nowUtc());
        QVERIFY(result);
        QCOMPARE(result->router.generation(), RouterOsGeneration::v7);
        QCOMPARE(result->router.connectionMode(), RouterOsConnectionMode::restHttp);
        QCOMPARE(result->router.port(), 80);
        QCOMPARE(result->router.username(), QStringLiteral("cv-app"));
        QCOMPARE(result->router.legacyCustomer(), QStringLiteral("admin"));
        // No name was typed, so the router is named after its host.
        QCOMPARE(result->router.name(), QStringLiteral("192.168.88.1"));
        QVERIFY(result->router.controlModeConfirmed());
        // The model leaves the workspace empty; it is not part of what the form decides.
        QVERIFY(result->router.workspaceId().isEmpty());
        QCOMPARE(result->password, QStringLiteral("  secret ")); // handed on untrimmed
        QVERIFY(!result->connect);
    }

    // A bad host yields two texts: one shown at the field and one returned as the notice of the
    // refused move. Rows with both texts empty must pass.
    void hostRules_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("fieldMessage"); // empty = passes
        QTest::addColumn<QString>("notice");
        const QString invalidField =
            QStringLiteral("أدخل عنوان IPv4 أو IPv6 أو اسم نطاق صالحًا، دون مسافات أو منفذ أو مسار.");
        const QString invalidNotice = QStringLiteral("عنوان الراوتر غير صالح؛ أدخل IPv4 أو IPv6 أو اسم نطاق.");
        QTest::newRow("ipv4") << "192.168.1.1"
                              << ""
                              << "";
        // Blanks around the address are tolerated, unlike the blank inside the address in the
        // "inner blank" row.
        QTest::newRow("ipv4 padded") << "  10.0.0.1  "
                                     << ""
                                     << "";
        QTest::newRow("ipv6") << "2001:db8::1"
                              << ""
                              << "";
        QTest::newRow("dns") << "router.example.net"
                             << ""
                             << "";
        QTest::newRow("dns trailing dot") << "router.example.net."
                                          << ""
                                          << "";
        QTest::newRow("idn") << "راوتر.example"
                             << ""
                             << "";
        // Blanks alone count as an empty host and get their own message instead of the one for an
        // invalid address.
        QTest::newRow("empty") << "   "
                               << "أدخل عنوان الراوتر."
                               << "أدخل عنوان الراوتر قبل المتابعة.";
        QTest::newRow("scheme") << "http://10.0.0.1"
                                << "أدخل عنوان IP أو الدومين فقط من دون بروتوكول."
                                << "احذف البروتوكول من عنوان الراوتر.";
        QTest::newRow("inner blank") << "10.0.0 .1" << invalidField << invalidNotice;
        QTest::newRow("control char") << QStringLiteral("router\tone") << invalidField << invalidNotice;
        // The line break sits between two visible parts, so trimming the ends cannot remove it and
        // the check itself has to refuse it.
        QTest::newRow("newline") << QStringLiteral("a.example\nb") << invalidField << invalidNotice;
        // The port has a field of its own, so a host that carries one is refused rather than
        // split.
        QTest::newRow("with port") << "10.0.0.1:8728" << invalidField << invalidNotice;
        QTest::newRow("with path") << "router.example/rest" << invalidField << invalidNotice;
        // 300 is above the 255 limit of an IPv4 part. The text must not slip through as a domain
        // name made of digits.
        QTest::newRow("bad ipv4") << "192.168.1.300" << invalidField << invalidNotice;
        QTest::newRow("label dash") << "-router.example" << invalidField << invalidNotice;
        // Two dots in a row leave an empty label between them.
        QTest::newRow("double dot") << "a..example" << invalidField << invalidNotice;
    }
    // Leaving step 0 for step 1 is what triggers the host check.
    void hostRules()
    {
        QFETCH(QString, host);
        QFETCH(QString, fieldMessage);
        QFETCH(QString, notice);
        RouterEditorModel model;
        model.setText(Field::host, host);
        const auto check = model.goToStep(1);
        // A field without an error gives no value, which value_or turns into the empty text used
        // by the passing rows.
        QCOMPARE(model.fieldError(Field::host).value_or(QString()), fieldMessage);
        QCOMPARE(check.passed, notice.isEmpty());
        QCOMPARE(check.notice, notice);
        // A refused move leaves the wizard on step 0.
        QCOMPARE(model.currentStep(), notice.isEmpty() ? 1 : 0);
        // This holds for valid hosts too: trying to leave the step marks the field as one whose
        // error may be shown, whether or not there is an error to show.
        QVERIFY(model.showsError(Field::host));
    }

    void portRules_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("saved"); // 0 = refused
        // The accepted range is 1 to 65535, so 0 and 65536 are the nearest values outside it.
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("too big") << "65536" << 0;
        QTest::newRow("word") << "eighty" << 0;
        // 0x50 would be 80 if the prefix were understood; the port is read as decimal only.
        QTest::newRow("hex") << "0x50" << 0;
        QTest::newRow("negative") << "-80" << 0;
        QTest::newRow("max") << "65535" << 65535;
        QTest::newRow("spaces") << " 8080 " << 8080;
        // Arabic-Indic digits are read as the same number as their Latin forms, here 8080.
        QTest::newRow("arabic digits") << QStringLiteral("٨٠٨٠") << 8080;
    }
    // The password is filled in first because save checks the credentials as well, and the
    // accepted rows have to get through it.
    void portRules()
    {
        QFETCH(QString, port);
        QFETCH(int, saved);
        RouterEditorModel model;
        model.setText(Field::password, QStringLiteral("x"));
        QVERIFY(model.goToStep(1).passed);
        model.setText(Field::port, port);
        // The move from step 1 to step 2 is the one that checks the port.
        const auto check = model.goToStep(2);
        QCOMPARE(check.passed, saved != 0);
        if (!saved) {
            QCOMPARE(check.notice, QStringLiteral("أدخل منفذًا صحيحًا بين 1 و65535."));
            return;
        }
        const auto result = model.save(true, Timestamp::nowUtc());
        QVERIFY(result);
        QCOMPARE(result->router.port(), saved);
        QVERIFY(result->connect);
    }

    // On a new router, a generation brings its own mode and standard port: v6 gives the API on
    // 8728 and v7 gives REST over HTTP on 80.
    void generationSwitchOnNewRouterResetsPort()
    {
        RouterEditorModel model;
        QSignalSpy changed(&model, &RouterEditorModel::changed);
        model.setGeneration(RouterOsGeneration::v6);
        QCOMPARE(model.mode(), RouterOsConnectionMode::api);
        QCOMPARE(model.text(Field::port), QStringLiteral("8728"));
        QVERIFY(!model.modeChoiceRequired());
        QCOMPARE(model.endpointPreview(), QStringLiteral("api://192.168.88.1:8728"));
        model.setGeneration(RouterOsGeneration::v6); // no change, no notification
        // Two calls were made with v6, but the second changed nothing, so the count stays at 1.
        QCOMPARE(changed.count(), 1);
        model.setGeneration(RouterOsGeneration::v7);
        QCOMPARE(model.mode(), RouterOsConnectionMode::restHttp);
        QCOMPARE(model.text(Field::port), QStringLiteral("80"));
        QCOMPARE(model.endpointPreview(), QStringLiteral("http://192.168.88.1:80/rest"));
    }

    // On a saved router the generation alone must not pick a mode. The port stays as saved and the
    // connection step is blocked until setMode is called.
    void generationSwitchOnSavedRouterNeedsExplicitMode()
    {
        // The second argument says that a password is already stored. Port 8080 is no mode's
        // default here, so any reset of it would show.
        RouterEditorModel model(savedRouter(RouterOsGeneration::v7, RouterOsTransport::rest, 8080), true);
        QVERIFY(!model.modeChoiceRequired());
        model.setGeneration(RouterOsGeneration::v6);
        QCOMPARE(model.text(Field::port), QStringLiteral("8080"));
        QVERIFY(model.modeChoiceRequired());
        QVERIFY(model.goToStep(1).passed);
        auto check = model.goToStep(2);
        QVERIFY(!check.passed);
        QCOMPARE(check.notice, QStringLiteral("اختر خدمة الربط المسموحة لهذا الجيل صراحةً."));
        model.setMode(RouterOsConnectionMode::api);
        // Choosing a mode does reset the port: the saved 8080 gives way to the API default 8728.
        QCOMPARE(model.text(Field::port), QStringLiteral("8728"));
        QVERIFY(model.goToStep(2).passed);
        // A stored password lets the empty field pass; the result keeps it empty.
        QCOMPARE(model.passwordLabel(), QStringLiteral("كلمة المرور الجديدة (اتركها فارغة للإبقاء عليها)"));
        const auto result = model.save(false, Timestamp::nowUtc());
        QVERIFY(result);
        QVERIFY(result->password.isEmpty());
        QCOMPARE(result->router.generation(), RouterOsGeneration::v6);
        QCOMPARE(result->router.transport(), RouterOsTransport::api);
        QVERIFY(result->router.isSupportedControlMode());
    }

    // Two different reasons for a saved mode to need correcting: REST over TLS, and a plain REST
    // mode that was never confirmed.
    void unsupportedSavedModes_data()
    {
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("restHttps") << true << true;
        QTest::newRow("unconfirmed") << false << false;
    }
    void unsupportedSavedModes()
    {
        QFETCH(bool, useTls);
        QFETCH(bool, confirmed);
        // Both rows use port 443, so the later change to 80 can only come from setMode.
        const ManagedRouter router =
            savedRouter(RouterOsGeneration::v7, RouterOsTransport::rest, 443, useTls, confirmed);
        RouterEditorModel model(router, true);
        QVERIFY(model.modeChoiceRequired());
        QVERIFY(model.showsUnsupportedModeWarning());
        // Plain REST HTTP is a control mode even while unconfirmed; REST over TLS is not. Both
        // still require a choice.
        QCOMPARE(model.modeIsControlMode(), !useTls);
        if (useTls)
            QVERIFY(model.connectionDescription().startsWith(QStringLiteral("طريقة اتصال محفوظة")));
        QVERIFY(model.goToStep(1).passed);
        QVERIFY(!model.goToStep(2).passed);
        // In the unconfirmed row this mode is already the current one. Choosing it again must
        // still count as confirmation, so an early return for an unchanged mode would break that
        // row.
        model.setMode(RouterOsConnectionMode::restHttp);
        QCOMPARE(model.text(Field::port), QStringLiteral("80"));
        QVERIFY(!model.showsUnsupportedModeWarning());
        const auto result = model.save(false, Timestamp::nowUtc());
        QVERIFY(result);
        QVERIFY(!result->router.useTls());
        QVERIFY(result->router.controlModeConfirmed());
        // Correcting the mode edits the same router, so its id and creation time survive.
        QCOMPARE(result->router.id(), router.id());
        QCOMPARE(result->router.createdAt(), router.createdAt());
    }

    void portWarnings_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("warning");
        QTest::newRow("default") << "80"
                                 << "";
        // 443 belongs to another mode, so the text names both modes instead of just calling the
        // port custom.
        QTest::newRow("other mode's default") << "443"
                                              << "تنبيه: المنفذ 443 هو المنفذ الافتراضي لـ REST HTTPS — www-ssl، بينما "
                                                 "الطريقة المختارة هي REST HTTP — www.";
        QTest::newRow("custom") << "8080"
                                << "تم استخدام منفذ مخصص بدل المنفذ الافتراضي 80 لخدمة www.";
        // Text that is no number gives no warning here; the step check is what refuses it.
        QTest::newRow("not a number") << "abc"
                                      << "";
    }
    void portWarnings()
    {
        QFETCH(QString, port);
        QFETCH(QString, warning);
        RouterEditorModel model;
        model.setText(Field::port, port);
        QCOMPARE(model.standardPortWarning().value_or(QString()), warning);
    }

    void saveTakesTheOperatorToTheFirstFailingStep()
    {
        RouterEditorModel model;
        model.setText(Field::username, QStringLiteral("  "));
        QVERIFY(model.goToStep(3).passed); // a tap on a later step checks only the current one
        RouterEditorModel::Check check;
        // Save checks the steps itself, stops at the first failing one, moves there and reports
        // through the optional last argument.
        QVERIFY(!model.save(false, Timestamp::nowUtc(), &check));
        QCOMPARE(model.currentStep(), 2);
        QCOMPARE(check.notice, QStringLiteral("أدخل اسم مستخدم RouterOS."));
        model.setText(Field::username, QStringLiteral("ops"));
        // With the user name fixed, the same step now fails on the missing password, since a new
        // router has none stored to fall back on.
        QVERIFY(!model.save(false, Timestamp::nowUtc(), &check));
        QCOMPARE(check.notice, QStringLiteral("أدخل كلمة مرور RouterOS."));
        model.setText(Field::password, QStringLiteral("   ")); // blanks are a password
        QVERIFY(model.save(false, Timestamp::nowUtc(), &check));
    }

    void backwardMovesNeverCheck()
    {
        RouterEditorModel model;
        QVERIFY(model.goToStep(1).passed);
        // Port 0 would fail the move to step 2, so a passing move back to 0 shows that nothing was
        // checked.
        model.setText(Field::port, QStringLiteral("0"));
        QVERIFY(model.goToStep(0).passed);
        QCOMPARE(model.currentStep(), 0);
        // Step 7 does not exist. The call reports success but does not move, so passed alone does
        // not prove that the step changed.
        QVERIFY(model.goToStep(7).passed); // ignored
        QCOMPARE(model.currentStep(), 0);
    }
};

// The guiless main creates a core application without a window system, which is enough because the
// model is no widget.
QTEST_GUILESS_MAIN(TestRouterEditorModel)
#include "tst_router_editor_model.moc"
