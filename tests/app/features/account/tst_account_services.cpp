// The account's services without screens: the fingerprint / Windows Hello
// check, the pictures kept on this device, password recovery against the
// simulated cloud and the trusted-device step of the sync controller.
#include "support/account_fixture.h"
#include "support/cloud_fixture.h"
#include "support/hostile_images.h"
#include "support/test_support.h"

#include "core/errors.h"
#include "core/image_content.h"
#include "core/sync/login_security_service.h"
#include "features/account/account_media_controller.h"
#include "features/account/biometric_auth_service.h"
#include "features/account/password_recovery_service.h"
#include "platform/app_directories.h"
#include "platform/fake/fake_plugins.h"
#include "platform/method_channel.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QFileInfo>

using namespace corvane;
using corvane::test::run;
using Result = platform::LocalAuthentication::Result;

namespace {

// A host whose focus channel counts the calls.
struct FocusHost
{
    FocusHost()
    {
        messenger.setMessageHandler(
            QStringLiteral("corvane/window_focus"),
            [this](const QByteArray &, const platform::BinaryMessenger::Reply &reply) {
                ++calls;
                reply(platform::StandardMethodCodec::encodeResult(platform::MethodResult::success(true)));
            });
    }
    platform::LocalBinaryMessenger messenger;
    int calls = 0;
};

} // namespace

class AccountServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void biometricOutcomes_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("focusCalls");
        QTest::newRow("verified") << true << int(Result::Authenticated) << true << QString() << 1;
        QTest::newRow("closed without verification")
            << true << int(Result::Failed) << false
            << QStringLiteral("لم يكتمل التحقق. أعد المحاولة ولا تغلق نافذة البصمة.") << 1;
        QTest::newRow("cancelled") << true << int(Result::Cancelled) << false
                                   << QStringLiteral("تم إلغاء التحقق بالبصمة أو Windows Hello.") << 1;
        QTest::newRow("locked out")
            << true << int(Result::LockedOut) << false
            << QStringLiteral("تم قفل التحقق مؤقتًا بسبب محاولات فاشلة. افتح الجهاز بالرمز ثم أعد المحاولة.") << 1;
        // This machine: no Windows Hello; no prompt, so no focus request.
        QTest::newRow("not available")
            << false << int(Result::Authenticated) << false
            << QStringLiteral(
                   "البصمة أو Windows Hello غير مفعّلة على هذا الجهاز. أضف بصمة أو PIN من إعدادات النظام أولًا.")
            << 0;
    }

    void biometricOutcomes()
    {
        QFETCH(bool, available);
        QFETCH(int, result);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        QFETCH(int, focusCalls);
        auto platformCheck = std::make_shared<platform::FakeLocalAuthentication>();
        platformCheck->available = available;
        platformCheck->result = Result(result);
        FocusHost host;
        BiometricAuthService service(platformCheck, &host.messenger);
        QCOMPARE(run(service.authenticate()), verified);
        QCOMPARE(service.lastError().value_or(QString()), error);
        QCOMPARE(host.calls, focusCalls);
        if (available)
            QCOMPARE(platformCheck->reasons, QStringList{BiometricAuthService::defaultReason});
    }

    void biometricMessagesForUnknownKinds()
    {
        // A known code by itself, never by a search of the text around it.
        QCOMPARE(BiometricAuthService::messageForCode(QStringLiteral("systemCanceled"), std::nullopt),
                 QStringLiteral("تم إلغاء التحقق بالبصمة أو Windows Hello."));
        QCOMPARE(BiometricAuthService::messageForCode(QStringLiteral("LocalAuthException(code: userCanceled)"),
                                                      std::nullopt),
                 QStringLiteral("فشل التحقق بالبصمة أو Windows Hello (LocalAuthException(code: userCanceled))."));
        QCOMPARE(BiometricAuthService::messageForCode(QStringLiteral("Weird"), QStringLiteral("  broke  ")),
                 QStringLiteral("فشل التحقق: broke (Weird)."));
        QCOMPARE(BiometricAuthService::messageForCode(QStringLiteral("Weird"), QStringLiteral("  ")),
                 QStringLiteral("فشل التحقق بالبصمة أو Windows Hello (Weird)."));
        // A host without the focus handler: the prompt's result stands, nothing is printed.
        auto platformCheck = std::make_shared<platform::FakeLocalAuthentication>();
        platformCheck->available = true;
        platform::LocalBinaryMessenger bare;
        BiometricAuthService service(platformCheck, &bare);
        QVERIFY(run(service.authenticate()));
    }

    void accountPictures()
    {
        test::FakePlatform platform;
        auto preferences = platform.get<platform::PreferencesStore>();
        auto directories = platform.get<platform::AppDirectories>();
        AccountMediaController media(preferences, directories, QStringLiteral("ws/1"));
        QTRY_VERIFY(!media.loading());
        QVERIFY(!media.avatarPath());
        QCOMPARE(media.scope(), QStringLiteral("ws_1"));

        // The file is named by the picture's content; the decoded image is kept.
        run(media.saveAvatar(test::encodedImage(QSize(90, 60), "jpeg")));
        const QString jpeg = *media.avatarPath();
        QVERIFY(jpeg.endsWith(QStringLiteral("/account_media/ws_1/avatar.jpg")));
        QVERIFY(QFileInfo::exists(jpeg));
        QCOMPARE(media.avatarImage().size(), QSize(90, 60));
        // A 9 MiB picture is refused; the old one stays.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(media.saveAvatar(QByteArray(9 * 1024 * 1024, 'x'))), StateError),
                 AccountMediaController::sizeMessage);
        QCOMPARE(*media.avatarPath(), jpeg);
        CORVANE_VERIFY_THROWS(run(media.saveAvatar(QByteArray())), StateError);
        // JPEG to PNG leaves only the PNG.
        run(media.saveAvatar(test::encodedImage(QSize(40, 40), "png")));
        QVERIFY(media.avatarPath()->endsWith(QStringLiteral("/avatar.png")));
        QVERIFY(!QFileInfo::exists(jpeg));
        // A big cover is kept decoded at what a screen needs.
        run(media.saveCover(test::encodedImage(QSize(3200, 800), "webp")));
        QVERIFY(media.coverPath()->endsWith(QStringLiteral("/cover.webp")));
        QCOMPARE(media.coverImage().size(), QSize(AccountMediaController::coverSide, 400));

        // What templates refuse is refused here too, by content: nothing is
        // written and the pictures stay.
        const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><rect "
                                           "width=\"40\" height=\"40\"/></svg>");
        for (const QByteArray &bad : {svg.toUtf8(), QByteArray("GIF89a\x01\x00\x01\x00"),
                                      test::manyScanJpeg(ImageContent::maxJpegScans + 1, QSize(40, 40))}) {
            CORVANE_VERIFY_THROWS(run(media.saveCover(bad)), ArgumentError);
            QVERIFY(media.coverPath()->endsWith(QStringLiteral("/cover.webp")));
        }

        // The next controller of the same workspace finds both, decoded off
        // the GUI thread; a vanished file counts as none, and a stored file
        // that is no such picture (an SVG named .png) shows as none.
        const QString stored = *media.avatarPath();
        QFile::remove(*media.coverPath());
        AccountMediaController again(preferences, directories, QStringLiteral("ws/1"));
        QVERIFY(again.loading());
        QTRY_VERIFY(!again.loading());
        QCOMPARE(again.avatarPath(), media.avatarPath());
        QCOMPARE(again.avatarImage().size(), QSize(40, 40));
        QVERIFY(!again.coverPath());
        QVERIFY(preferences->getString(QStringLiteral("account_cover_v1_ws_1")).has_value());
        {
            QFile file(stored);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(svg.toUtf8());
        }
        AccountMediaController tampered(preferences, directories, QStringLiteral("ws/1"));
        QTRY_VERIFY(!tampered.loading());
        QCOMPARE(tampered.avatarPath(), std::optional(stored));
        QVERIFY(tampered.avatarImage().isNull());

        // Removing a cover that does not exist still drops its preference and notifies.
        QSignalSpy changed(&again, &AccountMediaController::changed);
        run(again.removeCover());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!preferences->getString(QStringLiteral("account_cover_v1_ws_1")).has_value());
        run(again.removeAvatar());
        QVERIFY(!again.avatarPath());
        QVERIFY(again.avatarImage().isNull());
        QVERIFY(QDir(directories->applicationSupportDir() + QStringLiteral("/account_media/ws_1")).isEmpty());
    }

    // GIF and BMP pictures are taken and kept as PNG; ones kept as they came
    // before show again.
    void accountPicturesInGifAndBmp_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::newRow("GIF") << test::gifImage(QSize(60, 30)) << QStringLiteral("gif");
        QTest::newRow("BMP") << test::encodedImage(QSize(60, 30), "bmp") << QStringLiteral("bmp");
    }
    void accountPicturesInGifAndBmp()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        test::FakePlatform platform;
        auto preferences = platform.get<platform::PreferencesStore>();
        auto directories = platform.get<platform::AppDirectories>();
        AccountMediaController media(preferences, directories, QStringLiteral("ws/1"));
        QTRY_VERIFY(!media.loading());

        run(media.saveAvatar(bytes));
        QVERIFY2(media.avatarPath()->endsWith(QStringLiteral("/account_media/ws_1/avatar.png")),
                 qPrintable(*media.avatarPath()));
        QCOMPARE(media.avatarImage().size(), QSize(60, 30));
        QFile kept(*media.avatarPath());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QImage stored = QImage::fromData(kept.readAll(), "png");
        QCOMPARE(stored.size(), QSize(60, 30));
        // The stripes as drawn: orange at the start, blue past it.
        QCOMPARE(stored.pixel(2, 10), qRgb(0xEE, 0xAA, 0x22));
        QCOMPARE(stored.pixel(30, 10), qRgb(0x33, 0x66, 0x99));

        // A cover kept as it came, under its own name, before such files
        // were taken: the next controller shows it.
        const QString folder = directories->applicationSupportDir() + QStringLiteral("/account_media/ws_1");
        const QString older = folder + QStringLiteral("/cover.") + kind;
        {
            QFile file(older);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QVERIFY(preferences->setString(QStringLiteral("account_cover_v1_ws_1"), older));
        AccountMediaController again(preferences, directories, QStringLiteral("ws/1"));
        QTRY_VERIFY(!again.loading());
        QCOMPARE(again.coverPath(), std::optional(older));
        QCOMPARE(again.coverImage().size(), QSize(60, 30));
        QCOMPARE(again.avatarImage().size(), QSize(60, 30));
        // Replacing it leaves the PNG alone in the folder.
        run(again.saveCover(bytes));
        QVERIFY(again.coverPath()->endsWith(QStringLiteral("/cover.png")));
        QVERIFY(!QFileInfo::exists(older));

        // Templates still take only PNG, JPEG and WebP.
        QCOMPARE(CORVANE_VERIFY_THROWS(ImageContent::decode(bytes), ArgumentError),
                 QStringLiteral("الملف ليس صورة صالحة. استخدم PNG أو JPG أو WEBP."));
    }

    void passwordRecovery()
    {
        test::CloudFixture fx;
        const QString email = QStringLiteral("owner@corvane.test");
        fx.seedUser(email, QStringLiteral("old-password"));
        const auto project = fx.settingsFor(email);
        PasswordRecoveryService service(project.url, project.publishableKey, fx.factory());
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.resetPassword(QStringLiteral("123456"), QStringLiteral("abcdefgh"))),
                                       StateError),
                 QStringLiteral("اطلب رمز الاستعادة أولًا."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.requestCode(QStringLiteral("no-at-sign"))), ArgumentError),
                 QStringLiteral("أدخل البريد الإلكتروني الصحيح."));
        run(service.requestCode(QStringLiteral("  Owner@Corvane.test ")));
        QCOMPARE(service.pendingEmail(), std::optional<QString>(email));
        const QString code = fx.cloud.lastCode(email);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.resetPassword(code, QStringLiteral("seven77"))), ArgumentError),
                 QStringLiteral("استخدم 8 أحرف على الأقل."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(service.resetPassword(QStringLiteral("12345"), QStringLiteral("new-pass1"))),
                                       ArgumentError),
                 QStringLiteral("أدخل رمز الاستعادة المكوّن من 6 أرقام."));

        // The password change fails once after the code was accepted: the
        // retry changes it on the same session, without a second code check.
        fx.cloud.injectStatus(QStringLiteral("/auth/v1/user"), 500);
        CORVANE_VERIFY_THROWS(run(service.resetPassword(code, QStringLiteral("new-pass1"))), CloudException);
        QVERIFY(service.recoveryVerified());
        run(service.resetPassword(QStringLiteral("000000"), QStringLiteral("new-pass1")));
        QVERIFY(!service.pendingEmail());

        auto client = fx.client();
        CORVANE_VERIFY_THROWS(run(client->signInWithPassword(email, QStringLiteral("old-password"))), CloudException);
        QVERIFY(run(client->signInWithPassword(email, QStringLiteral("new-pass1"))).session.has_value());
    }

    void trustingTheDevice()
    {
        test::AccountFixture f;
        const QString email = QStringLiteral("owner@corvane.test");
        f.cloud.seedUser(email, QStringLiteral("secret-1"));
        auto sync = f.controller();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(sync->trustCurrentDevice(QStringLiteral("remembered"))), StateError),
                 QStringLiteral("سجّل الدخول أولًا قبل تذكر هذا الجهاز."));
        const auto settings = f.settingsFor(email);
        const QString challenge = run(sync->beginLoginVerification(QStringLiteral("secret-1"), settings));
        run(sync->completeLoginVerification(challenge, f.cloud.cloud.lastCode(email), QStringLiteral("secret-1"),
                                            settings));
        QVERIFY(sync->connected());
        QVERIFY(!sync->settings().refreshToken);
        QCOMPARE(CORVANE_VERIFY_THROWS(run(sync->trustCurrentDevice(QStringLiteral("always"))), ArgumentError),
                 QStringLiteral("طريقة تذكر الجهاز غير مدعومة."));

        run(sync->trustCurrentDevice(QStringLiteral("remembered")));
        const SupabaseSyncSettings &trusted = sync->settings();
        QCOMPARE(trusted.trustedDeviceSecret.value_or(QString()).size(), 43);
        QVERIFY(!trusted.trustedDeviceSecret->contains(QLatin1Char('=')));
        QCOMPARE(trusted.trustedDeviceMethod, std::optional<QString>(QStringLiteral("remembered")));
        QVERIFY(!trusted.smartLoginEnabled);
        QVERIFY(trusted.refreshToken.has_value());
        QVERIFY(sync->rememberedLoginAvailable());
        QCOMPARE(sync->status().message, QStringLiteral("تم تذكر هذا الجهاز."));
        // Only the digest reaches the cloud.
        QByteArray sent;
        for (const auto &request : f.cloud.cloud.requests())
            if (request.path.contains(QLatin1String("trust_current_device")))
                sent = request.body;
        QVERIFY(sent.contains(LoginSecurityService::hashSecret(*trusted.trustedDeviceSecret).toUtf8()));
        QVERIFY(!sent.contains(trusted.trustedDeviceSecret->toUtf8()));

        // A trust answer that is no time stores nothing.
        const auto before = sync->settings().trustedDeviceSecret;
        f.cloud.cloud.setRpcOverride(QStringLiteral("trust_current_device"),
                                     [](const QJsonObject &) { return testbed::HttpResponse::json(200, "\"soon\""); });
        QCOMPARE(CORVANE_VERIFY_THROWS(run(sync->trustCurrentDevice(QStringLiteral("biometric"))), StateError),
                 QStringLiteral("تعذر تذكر هذا الجهاز في Supabase."));
        QCOMPARE(sync->settings().trustedDeviceSecret, before);
    }

    // The code was accepted but the sign-in could not finish here: the
    // session it opened does not stay open on the server.
    void aSignInThatFailsAfterTheCodeEndsItsSession()
    {
        test::AccountFixture f;
        const QString email = QStringLiteral("owner@corvane.test");
        const QString user = f.cloud.seedUser(email, QStringLiteral("secret-1"));
        auto sync = f.controller();
        const auto settings = f.settingsFor(email);
        const QString challenge = run(sync->beginLoginVerification(QStringLiteral("secret-1"), settings));
        const int live = f.cloud.cloud.liveSessionCount(user);
        // Registering the device fails once the session is open.
        f.cloud.cloud.injectStatus(QStringLiteral("/rest/v1/devices"), 500, 5);
        CORVANE_VERIFY_THROWS(run(sync->completeLoginVerification(challenge, f.cloud.cloud.lastCode(email),
                                                                  QStringLiteral("secret-1"), settings)),
                              CorvaneError);
        QVERIFY(!sync->connected());
        QCOMPARE(f.cloud.cloud.liveSessionCount(user), live);
    }
};

QTEST_MAIN(AccountServicesTest)
#include "tst_account_services.moc"
