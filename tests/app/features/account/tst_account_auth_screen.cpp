// The real sign-in gate, account and profile screens inside the root, driven
// offscreen against the simulated cloud over loopback sockets.
#include "support/account_fixture.h"
#include "support/layout_probe.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include "core/database/local_app_database.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/account/account_deletion_service.h"
#include "features/account/account_media_controller.h"
#include "features/account/account_providers.h"
#include "features/account/ui/account_auth_prompter.h"
#include "features/account/ui/account_auth_screen.h"
#include "features/account/ui/account_hero.h"
#include "features/account/ui/account_screen.h"
#include "features/account/ui/delete_account_screen.h"
#include "features/account/ui/edit_profile_screen.h"
#include "features/account/ui/password_recovery_screen.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace corvane;
using corvane::test::AccountFixture;

namespace {

const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("secret-1");

// Expected for a mistyped code and for one that has expired: the screen words both alike.
const QString wrongCodeText = QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا ثم أعد المحاولة.");
const QString rateLimitText = QStringLiteral("تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد المحاولة.");

// Searches all descendants by object name. The result is null when the name is missing or belongs
// to a widget of another type, and the warning then names the culprit before a caller uses the
// pointer. The default type is enough for checks of visibility or enabled state.
template<typename T = QWidget>
T *child(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

FormField *field(QWidget *root, const char *name)
{
    return child<FormField>(root, name);
}

// The field's whole text is selected.
bool wholeSelected(FormField *field)
{
    // The empty case is ruled out first, as an empty field has nothing to select. Both ends are
    // checked, because a selection may start at 0 and still stop short.
    return !field->text().isEmpty() && field->edit()->selectionStart() == 0 &&
           field->edit()->selectionLength() == field->text().size();
}

// Triggers the button without a mouse event, so the click itself moves no focus. A disabled button
// would silently ignore click(), hence the check before it. A failed QVERIFY leaves only this
// helper; the calling test goes on.
void click(QWidget *root, const char *name)
{
    auto *button = child<QPushButton>(root, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

// Encodes a one-coloured square in memory, size being the edge in pixels, so the picture tests
// need no file on disk.
QByteArray pngBytes(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(0x2E7D32));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers the sign-in screen's questions in place of the operator and keeps
// what it was shown.
struct FakePrompter : AccountAuthPrompter
{
    // Neither coroutine suspends, so the answer is there as soon as the screen asks. That lets a
    // test read consentAsked straight after the click, without waiting.
    QCoro::Task<bool> askPrivacyConsent(QWidget *) override
    {
        ++consentAsked;
        co_return agree;
    }
    QCoro::Task<void> showEmailConfirmation(QWidget *, const QString &text) override
    {
        confirmations.append(text);
        co_return;
    }
    // Starts as a refusal: a test has to set it before a sign-up can go past the consent question.
    bool agree = false;
    int consentAsked = 0;
    QStringList confirmations;
};

// The root window at a wide size, shown over the fixture's container. Tests declare it after the
// AccountFixture, so that it is destroyed before the container it was built on.
struct Gate
{
    explicit Gate(AccountFixture &f)
        : root(*f.container)
    {
        root.resize(1280, 720);
        root.show();
    }
    // Looks at the navigator's home page at the moment of the call. It is null once another kind
    // of page is home, for example after signing in, so read it again after a sign-out instead of
    // keeping the old pointer.
    AccountAuthScreen *auth() const { return qobject_cast<AccountAuthScreen *>(root.navigator()->home()); }
    CorvaneApp root;
};

} // namespace

class AccountAuthScreenTest : public QObject
{
    Q_OBJECT

    static bool hasNotice(const QString &text) { return AccountFixture::notices().contains(text); }
    // A failure shows once: in the card's error box when it is open, else as a toast.
    static bool showsFailure(AccountAuthScreen *auth, const QString &text)
    {
        // Tests poll this with QTRY_VERIFY, because the failure arrives with the cloud's answer.
        // Either place is accepted, so a test need not know whether the card was open at that
        // moment.
        if (hasNotice(text))
            return true;
        // The box has to be visible as well: a hidden one does not count, even if it still carries
        // the text.
        for (const Notice *notice : auth->findChildren<Notice *>()) {
            if (notice->isVisible() && notice->text() == text)
                return true;
        }
        return false;
    }

    // Signed in through the controller (password, then the e-mailed code).
    static void signInDirectly(AccountFixture &f)
    {
        // The first call makes the cloud send a code and returns the challenge id; the second
        // needs that id, the code and the same password and settings again. The code is read
        // between the two, when it has been sent.
        auto sync = f.controller();
        const auto settings = f.settingsFor(email);
        const QString challenge = test::run(sync->beginLoginVerification(password, settings));
        test::run(sync->completeLoginVerification(challenge, f.cloud.cloud.lastCode(email), password, settings));
    }

    // The root takes its theme from the appearance controller.
    static void setDark(AccountFixture &f, Gate &gate, bool dark)
    {
        // Goes through the controller, as a user's choice would, and then waits for the root to
        // follow, so that callers can render or read style sheets straight away.
        test::run(f.container->read(appearanceControllerProvider)
                      ->setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light));
        QTRY_COMPARE(gate.root.darkTheme(), dark);
    }

    // Gives null when the row did not bring the deletion screen to the top, so callers check the
    // result before use.
    static DeleteAccountScreen *openDeletion(Gate &gate, AccountScreen *account)
    {
        click(account, "deleteAccountRow");
        return qobject_cast<DeleteAccountScreen *>(gate.root.navigator()->top());
    }

    // Password step, then the code the simulated cloud e-mailed.
    static void signIn(AccountFixture &f, Gate &gate, bool remember)
    {
        AccountAuthScreen *auth = gate.auth();
        QVERIFY(auth);
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        child<QCheckBox>(auth, "rememberDevice")->setChecked(remember);
        click(auth, "submitButton");
        QTRY_VERIFY(auth->challengeId().has_value());
        field(auth, "codeField")->setText(f.cloud.cloud.lastCode(email));
        click(auth, "verifyButton");
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("routers"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test calls this once before the other slots. Light is the baseline theme here, and
        // tests that switch the process theme set it back to light.
        initialiseApplication();
        test::useTheme(false);
    }

    // Failures the cloud raises, worded by the failure table for this screen:
    // a login challenge that expired before the code came (the notice, and the
    // error box's wording of the controller's status) and an unreachable cloud.
    void cloudFailuresShowTheSignInTexts()
    {
        testbed::SimulatedCloud::Options options;
        // Shortened so that the challenge can run out on the simulated clock.
        options.loginChallengeSeconds = 60;
        AccountFixture f(options);
        f.cloud.seedUser(email, password);
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        click(auth, "submitButton");
        QTRY_VERIFY(auth->challengeId().has_value());
        // 120 seconds on the cloud's own clock is past the 60 that the challenge lives, with no
        // real waiting.
        f.cloud.cloud.advanceClock(120);
        field(auth, "codeField")->setText(f.cloud.cloud.lastCode(email));
        click(auth, "verifyButton");
        const QString expired = QStringLiteral("انتهت مهلة التحقق. ارجع وسجّل الدخول بالبريد وكلمة المرور من جديد.");
        QTRY_VERIFY(showsFailure(auth, expired));
        // The controller keeps its own wording of the failure while the box shows the screen's.
        // Both are pinned, so neither text can replace the other unnoticed.
        QCOMPARE(f.controller()->status().error,
                 std::optional<QString>(
                     QStringLiteral("انتهت مهلة التحقق من تسجيل الدخول. أدخل البريد وكلمة المرور من جديد.")));
        QTRY_COMPARE(child<Notice>(auth, "errorBox")->message(), expired);

        click(auth, "backToSignIn");
        // Stopped only after the return to the password step, so that the next submit is the first
        // call to meet a cloud that does not answer.
        f.cloud.cloud.stop();
        // Going back emptied this field; without a password the form would be refused locally and
        // never try the cloud.
        field(auth, "passwordField")->setText(password);
        click(auth, "submitButton");
        QTRY_VERIFY(showsFailure(
            auth, QStringLiteral("تعذر الوصول إلى خدمة المزامنة. تحقق من الإنترنت وDNS ثم أعد المحاولة.")));
    }

    // The error box under a refused password takes room of its own: every
    // field keeps its height, wide and narrow, and no input is cut.
    void aRefusedPasswordKeepsTheFieldsWhole()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        // Every size gets a window of its own, so the starting heights are measured on a card that
        // has not shown an error yet.
        for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
            Gate gate(f);
            gate.root.resize(size);
            AccountAuthScreen *auth = gate.auth();
            // Heights mean something only after the first layout, which the exposed window has
            // been through.
            QVERIFY(QTest::qWaitForWindowExposed(&gate.root));
            const QList<FormField *> fields = {field(auth, "emailField"), field(auth, "passwordField")};
            QList<int> before;
            for (FormField *input : fields)
                before.append(input->height());
            fields[0]->setText(email);
            fields[1]->setText(QStringLiteral("not-the-password"));
            click(auth, "submitButton");
            auto *box = child<Notice>(auth, "errorBox");
            QTRY_VERIFY(box->isVisible());
            // Lets the layout that the appearing box asked for take place; otherwise the old
            // heights could be read and the comparison would pass for nothing.
            QCoreApplication::processEvents();
            for (int i = 0; i < fields.size(); ++i) {
                FormField *field = fields[i];
                QCOMPARE(field->height(), before[i]);
                QVERIFY2(field->input()->height() >= 46, qPrintable(field->objectName()));
                // The inner input must lie wholly within its field, which catches a field that
                // kept its height while its content was pushed out.
                QVERIFY(field->rect().contains(field->input()->geometry()));
            }
            // The box shows its whole text.
            QVERIFY(box->height() >= box->minimumSizeHint().height());
            // Wrapped text needs more height the narrower the box is, so the check uses the width
            // the box really got.
            QVERIFY(box->height() >= box->heightForWidth(box->width()));
        }
    }

    void theGateAsksForTheAccountAndChecksItsFields()
    {
        AccountFixture f;
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        QVERIFY(auth);
        QCOMPARE(gate.root.pageKind(), QStringLiteral("auth"));
        // No Windows Hello here: the "remember" box is offered, no smart-login card.
        QTRY_VERIFY(child<QCheckBox>(auth, "rememberDevice")->isVisible());
        QVERIFY(!child(auth, "smartLoginCard")->isVisible());

        // Empties the log so that the zero count further down covers just the two submits of this
        // test.
        f.cloud.cloud.clearRequestLog();
        // Two inputs just short of valid: an address without an @ and a password of five
        // characters where six are needed. The errors are read without waiting, since the form
        // checks itself during the click.
        field(auth, "emailField")->setText(QStringLiteral("owner.corvane"));
        field(auth, "passwordField")->setText(QStringLiteral("12345"));
        click(auth, "submitButton");
        QCOMPARE(field(auth, "emailField")->error(), QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا."));
        QCOMPARE(field(auth, "passwordField")->error(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف."));

        click(auth, "createMode");
        QVERIFY(auth->createMode());
        // Switching the mode drops the password but keeps the address, so the user need not type
        // it again.
        QVERIFY(field(auth, "passwordField")->text().isEmpty());
        QCOMPARE(field(auth, "emailField")->text(), QStringLiteral("owner.corvane"));
        field(auth, "emailField")->setText(email);
        // A single letter is too short for a name, though the field is not empty.
        field(auth, "nameField")->setText(QStringLiteral("م"));
        field(auth, "passwordField")->setText(password);
        // Differs from the password in its last character alone, so a comparison of lengths would
        // not be enough.
        field(auth, "confirmationField")->setText(QStringLiteral("secret-2"));
        click(auth, "submitButton");
        QCOMPARE(field(auth, "nameField")->error(), QStringLiteral("أدخل اسمًا صحيحًا."));
        QCOMPARE(field(auth, "confirmationField")->error(), QStringLiteral("كلمتا المرور غير متطابقتين."));
        // No sign-in began: the session turns busy before its first request.
        QVERIFY(!f.controller()->busy());
        QCOMPARE(f.cloud.cloud.requests().size(), 0);

        // Layout steps: panel beside the card from 980.
        gate.root.resize(979, 720);
        QTRY_VERIFY(!child(auth, "brandPanel")->isVisible());
        QVERIFY(child(auth, "compactBrand")->isVisible());
        // One pixel more than the width above, which pins the exact edge of the layout step.
        gate.root.resize(980, 720);
        QTRY_VERIFY(child(auth, "brandPanel")->isVisible());
    }

    void signUpThenSignOut()
    {
        AccountFixture f;
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        click(auth, "createMode");
        field(auth, "nameField")->setText(QStringLiteral("مالك الشبكة"));
        // Blanks around the address and capitals in it must go: below, both the cloud's user and
        // the controller's address are looked up as the plain lower-case form.
        field(auth, "emailField")->setText(QStringLiteral("  Owner@Corvane.test "));
        field(auth, "passwordField")->setText(password);
        field(auth, "confirmationField")->setText(password);

        // Declined consent: nothing is sent.
        auto prompter = std::make_shared<FakePrompter>();
        // Set before submitting, as the screen would otherwise open its real consent sheet. The
        // test shares ownership of the prompter so that it can read the counters afterwards.
        auth->setPrompter(prompter);
        f.cloud.cloud.clearRequestLog();
        click(auth, "submitButton");
        QCOMPARE(prompter->consentAsked, 1);
        // No sign-in began: the session turns busy before its first request.
        QVERIFY(!f.controller()->busy());
        QCOMPARE(f.cloud.cloud.requests().size(), 0);

        // The fields are not filled again: a refused consent must leave the form as it was, so
        // that a second submit can succeed.
        prompter->agree = true;
        click(auth, "submitButton");
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("routers"));
        // This cloud does not ask for a confirmed address, so the account opens at once and no
        // message about an e-mail may appear.
        QVERIFY(prompter->confirmations.isEmpty());
        QVERIFY(!f.cloud.cloud.userId(email).isEmpty());
        QCOMPARE(f.controller()->currentUserEmail(), email);

        // The account page signs out at once; the gate comes back.
        auto *account = new AccountScreen(*f.container);
        gate.root.navigator()->push(account);
        QCOMPARE(account->hero()->hasAvatarImage(), false);
        click(account, "signOutRow");
        // Both outcomes are right: the sign-out may still be running or may have finished within
        // the click. Asking for busy alone would make the test depend on timing.
        QVERIFY(account->busy() || gate.root.pageKind() == QLatin1String("auth"));
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("auth"));
        QVERIFY(!f.controller()->connected());
        // The gate's unlock attempt finds no stored session: it says nothing,
        // not even an empty notice.
        AccountAuthScreen *back = gate.auth();
        QVERIFY(back);
        QTRY_VERIFY(back->isVisible());
        // Its own unlock attempt on showing holds the card until it has ended.
        QTRY_VERIFY(child<QPushButton>(back, "smartLoginCard")->isEnabled());
        click(back, "smartLoginCard");
        // QString() equals any empty text, so this finds a toast that was raised without words.
        QVERIFY(!AccountFixture::notices().contains(QString()));
    }

    // The application's own consent sheet over the window: the confirm button
    // waits for the box, and Escape sends nothing.
    void privacyConsentSheet()
    {
        AccountFixture f;
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        click(auth, "createMode");
        field(auth, "nameField")->setText(QStringLiteral("مالك الشبكة"));
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        field(auth, "confirmationField")->setText(password);
        f.cloud.cloud.clearRequestLog();
        // No prompter was set here, so this click leads to the real sheet.
        click(auth, "submitButton");
        ModalSheet *sheet = nullptr;
        // The assignment inside the polled condition keeps the sheet once it turns up; until then
        // it yields null and the wait goes on.
        QTRY_VERIFY((sheet = ModalSheet::openOver(auth)));
        QCOMPARE(sheet->objectName(), QStringLiteral("privacyConsent"));
        auto *accept = child<QPushButton>(sheet, "privacyAccept");
        QVERIFY(!accept->isEnabled());
        // The themes are switched while the sheet is open, so the pictures also show whether an
        // open sheet follows the change.
        for (bool dark : {false, true}) {
            setDark(f, gate, dark);
            test::renderScreen(gate.root, QSize(1280, 720),
                               QStringLiteral("auth_consent_") +
                                   (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        setDark(f, gate, false);
        // The key goes to the widget that has the focus, as a real key press would. The check
        // after it shows that opening the sheet moved the focus into it; Escape sent to the page
        // beneath would prove nothing.
        QWidget *focused = sheet->window()->focusWidget();
        QVERIFY(focused && (focused == sheet || sheet->isAncestorOf(focused)));
        QTest::keyClick(focused, Qt::Key_Escape);
        // The answer arrives at once: the screen has given up by now.
        QVERIFY(!ModalSheet::openOver(auth));
        // The form can be submitted again after the refusal and is not left locked as busy.
        QVERIFY(child<QPushButton>(auth, "submitButton")->isEnabled());
        QCOMPARE(f.cloud.cloud.requests().size(), 0);

        click(auth, "submitButton");
        QTRY_VERIFY((sheet = ModalSheet::openOver(auth)));
        // The second submit opened a sheet of its own, so the button from the first one must not
        // be used any more.
        accept = child<QPushButton>(sheet, "privacyAccept");
        child<QCheckBox>(sheet, "privacyAgree")->click();
        QVERIFY(accept->isEnabled());
        accept->click();
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("routers"));
        QVERIFY(!f.cloud.cloud.userId(email).isEmpty());
    }

    void signUpThatNeedsAConfirmedAddress()
    {
        testbed::SimulatedCloud::Options options;
        // With this option a sign-up creates the account but no session, so the screen has to send
        // the user to the mailbox and not to the routers.
        options.requireEmailConfirmation = true;
        AccountFixture f(options);
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        click(auth, "createMode");
        field(auth, "nameField")->setText(QStringLiteral("مالك الشبكة"));
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        field(auth, "confirmationField")->setText(password);
        auto prompter = std::make_shared<FakePrompter>();
        prompter->agree = true;
        auth->setPrompter(prompter);
        click(auth, "submitButton");
        QTRY_COMPARE(prompter->confirmations.size(), 1);
        // The whole message is compared, with the address set into it, so that the user sees which
        // mailbox to open.
        QCOMPARE(prompter->confirmations.first(),
                 QStringLiteral("تم إنشاء الحساب. افتح رسالة Supabase في ") + email +
                     QStringLiteral("، أكد البريد، ثم اختر تسجيل الدخول.\n\nبعد التأكيد ارجع للتطبيق وسجّل الدخول."));
        // The card returns to sign-in with the address kept and the password emptied, ready for
        // the moment the address is confirmed.
        QVERIFY(!auth->createMode());
        QCOMPARE(field(auth, "emailField")->text(), email);
        QVERIFY(field(auth, "passwordField")->text().isEmpty());
    }

    void signInWithTheEmailedCode()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();

        // A wrong password.
        field(auth, "emailField")->setText(email);
        // Seven characters pass the form's own length check, so the refusal must come from the
        // cloud.
        field(auth, "passwordField")->setText(QStringLiteral("wrong-1"));
        click(auth, "submitButton");
        QTRY_VERIFY(showsFailure(
            auth, QStringLiteral("البريد أو كلمة المرور غير صحيحة. تأكد من البيانات أو أنشئ حسابًا جديدًا.")));
        QVERIFY(!auth->challengeId());
        // The password is focused and selected, to type it again at once.
        QTRY_COMPARE(auth->window()->focusWidget(), field(auth, "passwordField")->edit());
        QVERIFY(wholeSelected(field(auth, "passwordField")));

        field(auth, "passwordField")->setText(password);
        click(auth, "submitButton");
        QTRY_VERIFY(auth->challengeId().has_value());
        QVERIFY(child(auth, "codeField")->isVisible());
        // Kept for later: it is tried again when a newer code exists and this one is too old.
        const QString first = f.cloud.cloud.lastCode(email);

        // Letters cannot be typed; five digits fail without a cloud call.
        FormField *code = field(auth, "codeField");
        // Typed key by key, because the letters are dropped as they are entered: "12ab3" leaves
        // "123".
        QTest::keyClicks(code->edit(), QStringLiteral("12ab3"));
        QCOMPARE(code->text(), QStringLiteral("123"));
        code->setText(QStringLiteral("12345"));
        f.cloud.cloud.clearRequestLog();
        click(auth, "verifyButton");
        QCOMPARE(code->error(), QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام."));
        QCOMPARE(f.cloud.cloud.requests().size(), 0);

        // A wrong code: the notice and the controller's error, still on the code step.
        code->setText(first == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        click(auth, "verifyButton");
        QTRY_VERIFY(showsFailure(auth, wrongCodeText));
        QTRY_VERIFY(child(auth, "errorBox")->isVisible());
        QCOMPARE(child<Notice>(auth, "errorBox")->message(), wrongCodeText); // the screen's wording of the status
        QVERIFY(auth->challengeId().has_value());
        // As after a wrong password, the cursor goes back to the field with its content selected,
        // so typing replaces the wrong code.
        QTRY_COMPARE(auth->window()->focusWidget(), code->edit());
        QVERIFY(wholeSelected(code));

        // Asking again at once: the cloud's rate limit, and no code is sent.
        const auto sentBefore = f.cloud.cloud.sentCodes().size();
        click(auth, "resendButton");
        QTRY_VERIFY(showsFailure(auth, rateLimitText));
        // The click helper refuses a disabled button, so the next resend has to wait until this
        // one has been dealt with.
        QTRY_VERIFY(child<QPushButton>(auth, "resendButton")->isEnabled());
        QCOMPARE(f.cloud.cloud.sentCodes().size(), sentBefore);

        // Past the limit a new code comes; the first one has expired by then.
        f.cloud.cloud.advanceClock(590);
        click(auth, "resendButton");
        QTRY_VERIFY(hasNotice(QStringLiteral("تم إرسال رمز تحقق جديد إلى بريدك.")));
        QCOMPARE(f.cloud.cloud.sentCodes().size(), sentBefore + 1);
        const QString second = f.cloud.cloud.lastCode(email);
        // Together with the 590 seconds above, the first code is now 610 seconds old and the
        // second only 20, so one must fail and the other still work.
        f.cloud.cloud.advanceClock(20);
        code->setText(first);
        QTRY_VERIFY(child<QPushButton>(auth, "verifyButton")->isEnabled());
        click(auth, "verifyButton");
        QTRY_VERIFY(showsFailure(auth, wrongCodeText));
        QTRY_VERIFY(child<QPushButton>(auth, "verifyButton")->isEnabled());

        // The same challenge takes the new code, so neither the resend nor the failed tries have
        // ended it.
        code->setText(second);
        click(auth, "verifyButton");
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("routers"));
        // No trust was asked for: nothing kept for the next start.
        QVERIFY(!f.controller()->settings().refreshToken);
    }

    void backToSignInNeedsThePasswordAgain()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        click(auth, "submitButton");
        QTRY_VERIFY(auth->challengeId().has_value());
        click(auth, "backToSignIn");
        // Gone within the click, without waiting for the cloud. A challenge kept here would leave
        // the screen on the code step.
        QVERIFY(!auth->challengeId());
        QVERIFY(field(auth, "passwordField")->text().isEmpty());
        QVERIFY(child(auth, "submitButton")->isVisible());
    }

    // Enter on "تذكر هذا الجهاز" signs in, as Enter in the password field does.
    void enterOnRememberSignsIn()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        Gate gate(f);
        gate.root.activateWindow();
        // Keyboard focus is given only in an active window, so without this wait the focus check
        // below could fail at random.
        QVERIFY(QTest::qWaitForWindowActive(&gate.root));
        AccountAuthScreen *auth = gate.auth();
        field(auth, "emailField")->setText(email);
        field(auth, "passwordField")->setText(password);
        auto *remember = child<QCheckBox>(auth, "rememberDevice");
        remember->setFocus();
        QTRY_VERIFY(remember->hasFocus());
        QTest::keyClick(remember, Qt::Key_Return);
        QTRY_VERIFY(auth->challengeId().has_value());
        // Return submits the form and must not tick the box as well, or the device would be
        // remembered unasked.
        QVERIFY(!remember->isChecked());
    }

    void rememberedDeviceOpensTheNextStart()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        auto sync = f.controller();
        const auto settings = f.settingsFor(email);
        const QString challenge = test::run(sync->beginLoginVerification(password, settings));
        test::run(sync->completeLoginVerification(challenge, f.cloud.cloud.lastCode(email), password, settings));
        // Trust comes after the finished sign-in, since it is the signed-in session that is kept
        // for the next start.
        test::run(sync->trustCurrentDevice(QStringLiteral("remembered")));
        QVERIFY(sync->rememberedLoginAvailable());
        // Lets go of the test's own reference before the restart, so that it does not keep the old
        // controller alive beside the new one.
        sync.reset();
        f.restart();
        // Connected with no password or code given, which can only come from what was stored
        // before the restart.
        QVERIFY(f.controller()->connected());
        Gate next(f);
        QCOMPARE(next.root.pageKind(), QStringLiteral("routers"));
    }

    void passwordRecoveryFromTheGate()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        Gate gate(f);
        AccountAuthScreen *auth = gate.auth();
        field(auth, "emailField")->setText(email);
        click(auth, "forgotPassword");
        auto *recovery = qobject_cast<PasswordRecoveryScreen *>(gate.root.navigator()->top());
        QVERIFY(recovery);
        // The address typed at the gate is carried over, so it need not be entered twice.
        QCOMPARE(field(recovery, "recoveryEmail")->text(), email);
        // One button serves both steps: here it asks for the code, and once the code has been sent
        // it submits the code and the new password.
        click(recovery, "recoverySubmit");
        QTRY_VERIFY(recovery->codeSent());
        const QString sent = QStringLiteral("إذا كان البريد مسجلًا فستصلك رسالة الاستعادة. أدخل الرمز الموجود فيها.");
        QCOMPARE(recovery->message(), sent);

        field(recovery, "recoveryCode")->setText(f.cloud.cloud.lastCode(email));
        // Seven characters, one below the minimum of eight here. The two entries match, so the
        // length is the only thing to refuse.
        field(recovery, "recoveryPassword")->setText(QStringLiteral("seven77"));
        field(recovery, "recoveryConfirmation")->setText(QStringLiteral("seven77"));
        click(recovery, "recoverySubmit");
        QCOMPARE(field(recovery, "recoveryPassword")->error(), QStringLiteral("استخدم 8 أحرف على الأقل."));

        // A wrong code: the service's own message after the prefix.
        const QString real = f.cloud.cloud.lastCode(email);
        field(recovery, "recoveryCode")
            ->setText(real == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        field(recovery, "recoveryPassword")->setText(QStringLiteral("new-pass-1"));
        field(recovery, "recoveryConfirmation")->setText(QStringLiteral("new-pass-1"));
        click(recovery, "recoverySubmit");
        // Only the prefix is fixed; what follows is the service's own message and may vary.
        QTRY_VERIFY(recovery->message().startsWith(QStringLiteral("تعذرت الاستعادة: ")));

        // Becomes null when the screen is deleted, so the wait below can tell a page that has gone
        // from one that is still there without touching freed memory.
        QPointer<PasswordRecoveryScreen> page(recovery);
        // Only the code is replaced: after the failed try the new password must still stand in
        // both fields, and the real code must still be good.
        field(recovery, "recoveryCode")->setText(real);
        click(recovery, "recoverySubmit");
        QTRY_VERIFY(!page || gate.root.navigator()->top() == auth);
        QTRY_VERIFY(hasNotice(QStringLiteral("تم تغيير كلمة المرور. سجّل الدخول بالكلمة الجديدة ثم رمز التحقق.")));

        // The new password opens the code step.
        field(auth, "passwordField")->setText(QStringLiteral("new-pass-1"));
        // Past the limit on sending codes: the recovery has just had one mailed, and signing in
        // needs another for the same address.
        f.cloud.cloud.advanceClock(61);
        click(auth, "submitButton");
        QTRY_VERIFY(auth->challengeId().has_value());
    }

    void editingTheProfile()
    {
        AccountFixture f;
        f.cloud.seedUser(email, password);
        // Signed in before the window is made, so the root opens on the routers and never shows
        // the gate.
        signInDirectly(f);
        Gate gate(f);
        QCOMPARE(gate.root.pageKind(), QStringLiteral("routers"));
        auto *account = new AccountScreen(*f.container);
        gate.root.navigator()->push(account);
        // The rows' titles keep the dots under their last letters ("الشخصي",
        // "نهائي") over their subtitles, on a wide and on a narrow window.
        for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
            gate.root.resize(size);
            // The resize reaches the page through the layout; measuring labels earlier would check
            // the previous width.
            QTRY_COMPARE(account->width(), size.width());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The helper lists the labels that are cut, and joining them puts every one into the
            // failure message at once.
            const QStringList cut = test::labelsCutAtEdge(account);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
            for (const bool dark : {false, true}) {
                test::useTheme(dark);
                test::renderScreen(gate.root, size,
                                   QStringLiteral("account_rows_%1_%2").arg(size.width()).arg(dark ? "dark" : "light"));
            }
            test::useTheme(false);
        }
        gate.root.resize(1280, 720);
        click(account, "editProfileRow");
        auto *editor = qobject_cast<EditProfileScreen *>(gate.root.navigator()->top());
        QVERIFY(editor);

        // Name: blank refused by the account service, then saved.
        field(editor, "profileName")->setText(QStringLiteral("   "));
        click(editor, "saveName");
        QTRY_COMPARE(editor->message(), QStringLiteral("الاسم مطلوب، بحد أقصى 80 حرفًا."));
        // The input stops at the same 80 characters that the message above names.
        QCOMPARE(field(editor, "profileName")->edit()->maxLength(), 80);
        field(editor, "profileName")->setText(QStringLiteral("مالك الشبكة"));
        click(editor, "saveName");
        QTRY_COMPARE(editor->message(), QStringLiteral("تم حفظ الاسم."));
        // The stored settings and the name the controller reports must both change, or parts of
        // the program would go on showing the old one.
        QCOMPARE(f.controller()->settings().fullName, QStringLiteral("مالك الشبكة"));
        QCOMPARE(f.controller()->currentUserName(), QStringLiteral("مالك الشبكة"));

        // Pictures: 9 MiB refused, a PNG kept, then removed.
        QVERIFY(child(editor, "removeAvatar")->isHidden());
        EditProfileScreen::PickedImage picked{QByteArray(9 * 1024 * 1024, 'x'), QStringLiteral("big.png")};
        // The lambda holds a reference, so assigning to picked changes what the next click
        // delivers. The picker is set on the class and not on one editor; it has to be cleared
        // before picked goes out of scope.
        EditProfileScreen::setImagePicker([&picked](QWidget *) { return std::optional(picked); });
        click(editor, "pickAvatar");
        QTRY_COMPARE(editor->message(), AccountMediaController::sizeMessage);
        auto media = f.container->read(accountMediaControllerProvider);
        // A refused picture must leave nothing behind, not even a path.
        QVERIFY(!media->avatarPath());
        // The capital extension is deliberate input: the file type must not depend on the case of
        // the name.
        picked = {pngBytes(64), QStringLiteral("me.PNG")};
        click(editor, "pickAvatar");
        QTRY_COMPARE(editor->message(), QStringLiteral("تم تحديث صورة الحساب."));
        QVERIFY(media->avatarPath() && QFileInfo::exists(*media->avatarPath()));
        QVERIFY(!child(editor, "removeAvatar")->isHidden());
        // A cover chosen with the mouse, scrolled half-way: the focus stays on
        // its button, the page where it was, and the name is not selected.
        gate.root.resize(1280, 420);
        auto *scroll = editor->findChild<QScrollArea *>(QStringLiteral("profileScroll"));
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 100);
        scroll->verticalScrollBar()->setValue(60);
        picked = {pngBytes(96), QStringLiteral("cover.png")};
        auto *pickCover = child<QPushButton>(editor, "pickCover");
        // A real mouse click, unlike the helper's, may move the focus to the button, and the focus
        // is what is checked afterwards.
        QTest::mouseClick(pickCover, Qt::LeftButton);
        QTRY_COMPARE(editor->message(), QStringLiteral("تم تحديث غلاف الحساب."));
        QVERIFY(media->coverPath());
        // Carries out the layout that the new cover and message asked for, so a jump of the scroll
        // position would have happened before it is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(QApplication::focusWidget(), pickCover);
        QCOMPARE(scroll->verticalScrollBar()->value(), 60);
        QVERIFY(!field(editor, "profileName")->edit()->hasSelectedText());
        gate.root.resize(1280, 720);
        // Puts back the empty picker, as the lambda must not outlive the local variable it refers
        // to.
        EditProfileScreen::setImagePicker({});

        // E-mail change request and the invalid address.
        field(editor, "profileNewEmail")->setText(QStringLiteral("not an address"));
        click(editor, "requestEmailChange");
        QTRY_COMPARE(editor->message(), QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا."));

        // Narrow: the sections stand one under the other.
        gate.root.resize(700, 720);
        QTRY_VERIFY(!editor->sideBySide());
        gate.root.resize(1280, 720);
        QTRY_VERIFY(editor->sideBySide());

        gate.root.navigator()->pop();
        // The account page was open underneath the whole time, so it has to follow the change of
        // picture without being built again.
        QTRY_VERIFY(account->hero()->hasAvatarImage());
        click(account, "editProfileRow");
        // The row opens a new editor; the earlier pointer belongs to the page that was popped.
        editor = qobject_cast<EditProfileScreen *>(gate.root.navigator()->top());
        click(editor, "removeAvatar");
        QTRY_COMPARE(editor->message(), QStringLiteral("تم حذف صورة الحساب."));
        QVERIFY(!media->avatarPath());
    }

    void deletingTheAccount()
    {
        AccountFixture f;
        QString workspace;
        const QString user = f.cloud.seedUser(email, password, &workspace);
        signInDirectly(f);
        Gate gate(f);
        QCOMPARE(gate.root.pageKind(), QStringLiteral("routers"));
        // A local trace of the workspace and a cloud file of the account.
        QCOMPARE(f.database->currentNamespace(), workspace);
        f.database->addAuditEvent(QStringLiteral("router_added"), QStringLiteral("r1"), QStringLiteral("router"));
        {
            // A client apart from the application's session puts the file in place. The path
            // starts with the user and the workspace, which ties the file to this account.
            auto client = f.cloud.client();
            test::run(client->signInWithPassword(email, password));
            test::run(client->upload(QStringLiteral("corvane-backups"),
                                     user + QLatin1Char('/') + workspace + QStringLiteral("/backups/a.cvbackup"), "zip",
                                     {}));
        }
        auto *account = new AccountScreen(*f.container);
        gate.root.navigator()->push(account);

        // Leaving the deletion screen: nothing signed out, the verified session closed.
        DeleteAccountScreen *screen = openDeletion(gate, account);
        QVERIFY(screen);
        field(screen, "deletionPassword")->setText(password);
        click(screen, "deletionSend");
        QTRY_VERIFY(screen->codeSent());
        field(screen, "deletionCode")->setText(f.cloud.cloud.lastCode(email));
        click(screen, "deletionVerify");
        QTRY_VERIFY(screen->preview().has_value());
        // Shared ownership keeps the service alive after its screen is popped, so that its session
        // can still be asked about.
        std::shared_ptr<AccountDeletionService> left = screen->service();
        QVERIFY(left->hasVerifiedSession());
        gate.root.navigator()->pop();
        // Checked without waiting: leaving the page must drop the right to delete at once, while
        // the normal sign-in stays.
        QVERIFY(!left->hasVerifiedSession());
        QVERIFY(f.controller()->connected());
        left.reset();

        screen = openDeletion(gate, account);
        QVERIFY(screen);
        // The second visit starts from the first step again; nothing of the code already verified
        // may carry over.
        QVERIFY(!child(screen, "deletionCode")->isVisible());
        QCOMPARE(child<QPushButton>(screen, "deletionSend")->text(), QStringLiteral("إرسال رمز التحقق"));
        click(screen, "deletionSend");
        QTRY_COMPARE(screen->message(), QStringLiteral("أدخل كلمة المرور."));

        // A wrong password: the cloud's refusal, no code step.
        f.cloud.cloud.advanceClock(61); // past the code rate limit of the round above
        field(screen, "deletionPassword")->setText(QStringLiteral("wrong-1"));
        click(screen, "deletionSend");
        // Nothing has run the event loop since the click, so the answer cannot have arrived yet
        // and the locked state can be read reliably.
        QVERIFY(screen->busy());
        QVERIFY(!child(screen, "deletionSend")->isEnabled());
        QVERIFY(!child(screen, "deletionPassword")->isEnabled());
        QVERIFY(child(screen, "deletionProgress")->isVisible());
        QTRY_VERIFY(!screen->busy());
        QVERIFY(!screen->message().isEmpty());
        QVERIFY(!screen->codeSent());

        field(screen, "deletionPassword")->setText(password);
        click(screen, "deletionSend");
        QTRY_VERIFY(screen->codeSent());
        QCOMPARE(screen->message(),
                 QStringLiteral("أُرسل رمز التحقق إلى بريد حسابك. صلاحية خطوة الحذف بعد التحقق خمس دقائق."));
        // The password is wiped once the code has been sent, so it does not stay in the field
        // through the later steps.
        QVERIFY(field(screen, "deletionPassword")->text().isEmpty());
        QCOMPARE(child<QPushButton>(screen, "deletionSend")->text(), QStringLiteral("طلب رمز جديد"));
        QVERIFY(child(screen, "deletionCode")->isVisible());

        // A short code never reaches the cloud; a wrong one is refused by it.
        FormField *code = field(screen, "deletionCode");
        QTest::keyClicks(code->edit(), QStringLiteral("12ab3"));
        QCOMPARE(code->text(), QStringLiteral("123"));
        click(screen, "deletionVerify");
        QTRY_COMPARE(screen->message(), QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام."));
        const QString real = f.cloud.cloud.lastCode(email);
        code->setText(real == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        click(screen, "deletionVerify");
        QTRY_VERIFY(screen->message().contains(QLatin1String("otp_expired"))); // the cloud's own words
        // A refused code must not open the preview, since the preview leads to the delete button.
        QVERIFY(!screen->preview());

        code->setText(real);
        click(screen, "deletionVerify");
        QTRY_VERIFY(screen->preview().has_value());
        QVERIFY(!child(screen, "deletionPassword")->isVisible());
        QCOMPARE(child<QLabel>(screen, "deletionWorkspaceCount")->text(), QStringLiteral("مساحات العمل التي ستُحذف: 1"));
        // U+200F is the right-to-left mark. It keeps the line in Arabic direction although the
        // workspace name is written in Latin letters.
        QCOMPARE(child<QLabel>(screen, "deletionWorkspace")->text(),
                 QChar(0x200F) + QStringLiteral("• Workspace of ") + email);

        // The typed e-mail must be the account's (case and blanks aside).
        auto *remove = child<QPushButton>(screen, "deletionDelete");
        QVERIFY(!remove->isEnabled());
        // A well-formed address, but of somebody else: being valid is not enough to enable the
        // button.
        field(screen, "deletionConfirmation")->setText(QStringLiteral("staff@corvane.test"));
        QVERIFY(!remove->isEnabled());
        field(screen, "deletionConfirmation")->setText(QStringLiteral("  OWNER@corvane.test "));
        QVERIFY(remove->isEnabled());

        // Deleted: the root is back at the sign-in gate, the cloud account and
        // the workspace's local traces are gone.
        QPointer<DeleteAccountScreen> page(screen);
        // Held beyond the page's life, since the list of deleted workspaces and the end of the
        // session are read from it afterwards.
        std::shared_ptr<AccountDeletionService> service = screen->service();
        remove->click();
        QVERIFY(page->busy());
        // Either there is no way back or it is disabled, so the page cannot be left in the middle
        // of a deletion.
        QVERIFY(!page->shell()->backButton() || !page->shell()->backButton()->isEnabled());
        QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("auth"));
        QVERIFY(!page);
        QVERIFY(f.cloud.cloud.userId(email).isEmpty());
        QVERIFY(!f.controller()->connected());
        QCOMPARE(service->deletedWorkspaceIds(), QStringList{workspace});
        // Polled, because the session may close a little after the gate has appeared.
        QTRY_VERIFY(!service->hasVerifiedSession());
        // Selects the deleted workspace again, so that the empty list speaks of it and not of
        // whichever namespace is current after the sign-out.
        f.database->setNamespace(workspace);
        QVERIFY(f.database->loadAuditEvents().isEmpty());
    }

    void renders()
    {
        const QString names[] = {QStringLiteral("light"), QStringLiteral("dark")};
        for (bool dark : {false, true}) {
            // Each theme gets its own cloud and window, so the second pass starts signed out like
            // the first.
            AccountFixture f;
            // The names are given in Arabic so that the pictures show right-to-left text in the
            // places where user and workspace appear.
            f.cloud.cloud.createWorkspace(f.cloud.cloud.createUser(email, password, QStringLiteral("مالك الشبكة")),
                                          QStringLiteral("الشبكة الرئيسية"));
            Gate gate(f);
            setDark(f, gate, dark);
            // The sign-in card was made before the switch and follows it.
            QVERIFY(
                child(gate.auth(), "authCard")->styleSheet().contains(AppTheme::current().shared().cardSurface.name()));
            const QString theme = names[dark ? 1 : 0];
            test::renderScreen(gate.root, QSize(1280, 720), QStringLiteral("auth_wide_") + theme);
            test::renderScreen(gate.root, QSize(480, 860), QStringLiteral("auth_narrow_") + theme);
            AccountAuthScreen *auth = gate.auth();
            click(auth, "createMode");
            test::renderScreen(gate.root, QSize(760, 900), QStringLiteral("auth_create_") + theme);
            click(auth, "signInMode");
            gate.root.resize(1280, 720);
            // Signs in behind the open gate; the root has to notice the new session by itself and
            // move on to the routers.
            signInDirectly(f);
            QTRY_COMPARE(gate.root.pageKind(), QStringLiteral("routers"));
            QWidget *recovery = new PasswordRecoveryScreen(*f.container, email);
            gate.root.navigator()->push(recovery);
            test::renderScreen(gate.root, QSize(1280, 720), QStringLiteral("recovery_") + theme);
            gate.root.navigator()->pop();
            auto *account = new AccountScreen(*f.container);
            gate.root.navigator()->push(account);
            test::renderScreen(gate.root, QSize(1280, 720), QStringLiteral("account_") + theme);
            test::renderScreen(gate.root, QSize(480, 860), QStringLiteral("account_narrow_") + theme);

            DeleteAccountScreen *deletion = openDeletion(gate, account);
            QVERIFY(deletion);
            test::renderScreen(gate.root, QSize(1280, 720), QStringLiteral("delete_account_") + theme);
            // The sign-in above has just had a code sent, so the clock must pass the rate limit
            // before the deletion can ask for another.
            f.cloud.cloud.advanceClock(61);
            field(deletion, "deletionPassword")->setText(password);
            click(deletion, "deletionSend");
            QTRY_VERIFY(deletion->codeSent());
            test::renderScreen(gate.root, QSize(1280, 860), QStringLiteral("delete_account_code_") + theme);
            field(deletion, "deletionCode")->setText(f.cloud.cloud.lastCode(email));
            click(deletion, "deletionVerify");
            QTRY_VERIFY(deletion->preview().has_value());
            // The matching address is there for the picture of the enabled delete button. It is
            // not pressed, as the profile pages below still need the account.
            field(deletion, "deletionConfirmation")->setText(email);
            test::renderScreen(gate.root, QSize(1280, 860), QStringLiteral("delete_account_preview_") + theme);
            test::renderScreen(gate.root, QSize(480, 900), QStringLiteral("delete_account_narrow_") + theme);
            gate.root.navigator()->pop();

            auto *editor = new EditProfileScreen(*f.container);
            gate.root.navigator()->push(editor);
            test::renderScreen(gate.root, QSize(1280, 720), QStringLiteral("profile_") + theme);
            test::renderScreen(gate.root, QSize(480, 860), QStringLiteral("profile_narrow_") + theme);
        }
        // The last pass ended in dark; this restores the theme set at the start.
        test::useTheme(false);
    }
};

QTEST_MAIN(AccountAuthScreenTest)
#include "tst_account_auth_screen.moc"
