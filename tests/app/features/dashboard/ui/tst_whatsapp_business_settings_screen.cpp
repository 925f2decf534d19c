/*
 * Exercises the WhatsApp Business settings page from the sender sheet down to the stored settings:
 * adding and removing senders, storage failures, and a page destroyed while its sheet is open.
 * Each case builds a page whose controller opens a temporary SQLite file through a function that
 * can be told to throw. Clicks and direct calls go through the screen to that controller, and the
 * cases then read the controller's settings and the page's notices and widgets. The controller
 * lives in the fixture's container, not in the screen, so it can still be questioned after the
 * screen is gone.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/ui/settings_parts.h"
#include "features/dashboard/ui/whatsapp_business_settings_screen.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
#include "support/app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/confirm_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

using namespace corvane;
using test::AppFixture;

namespace {

// The directory is declared before the database whose path it provides, and so is removed after
// this object has let go of it. The screen comes last and is therefore destroyed first.
struct Page
{
    AppFixture f;
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("w.sqlite3")), std::make_shared<SystemClock>());
    bool failing = false;
    std::unique_ptr<WhatsAppBusinessSettingsScreen> screen;

    // Looks at the flag on each call, so failures can be switched on and off again while the page
    // is open. The page is passed as a parameter and is thus held by the coroutine itself.
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> open(Page *p)
    {
        if (p->failing)
            throw StateError(QStringLiteral("disk full"));
        co_return std::shared_ptr<LocalAppDatabase>(p->db);
    }

    explicit Page(QSize size = QSize(1280, 900))
    {
        // The override comes before the screen is built, so that the screen finds this controller
        // in the container.
        f.container.overrideWith(whatsappBusinessSettingsProvider, [this](ProviderRef &ref) {
            return std::make_shared<WhatsAppBusinessSettingsController>([this] { return open(this); },
                                                                        ref.read(appDataEventsProvider).get());
        });
        screen = std::make_unique<WhatsAppBusinessSettingsScreen>(f.container);
        screen->resize(size);
        screen->show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->showsLoadingPage(), 10000);
    }
    WhatsAppBusinessSettingsController &controller() { return *f.container.read(whatsappBusinessSettingsProvider); }
    // Gives null if no sheet appears within the default wait, so the caller must check. It
    // searches below the screen, which works while the screen is its own window; inside another
    // window the sheet belongs to that one.
    WhatsAppSenderDialog *openDialog()
    {
        screen->findChild<QPushButton *>(QStringLiteral("addSender"))->click();
        WhatsAppSenderDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = screen->findChild<WhatsAppSenderDialog *>()) != nullptr; }))
            return nullptr;
        return dialog;
    }
};

} // namespace

class WhatsAppBusinessSettingsScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void addingSendersAndTheDefault()
    {
        Page p;
        WhatsAppSenderDialog *dialog = p.openDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->testBox()->isChecked());
        // Blanks only count as empty.
        dialog->phoneIdField()->setText(QStringLiteral("   "));
        dialog->wabaIdField()->setText(QStringLiteral("123"));
        dialog->confirm();
        QCOMPARE(dialog->refusal(), QStringLiteral("أدخل Phone Number ID وWABA ID."));
        QVERIFY(dialog->isVisible());
        // Only digits can be typed.
        dialog->phoneIdField()->clear();
        // Sent as key presses because setText() bypasses input checks, which is how the blanks got
        // in above. Of 10a9-8 only 1098 may remain.
        QTest::keyClicks(dialog->phoneIdField(), QStringLiteral("10a9-8"));
        QCOMPARE(dialog->phoneIdField()->text(), QStringLiteral("1098"));
        dialog->nameField()->setText(QStringLiteral(" الرئيسي "));
        // The WABA ID typed before the refusal is still in its field, so the sheet is now
        // complete.
        dialog->confirm();
        QTRY_COMPARE(p.controller().settings().senders.size(), 1);
        const WhatsAppBusinessSender sender = p.controller().settings().senders.first();
        QCOMPARE(sender.label, QStringLiteral("الرئيسي"));
        QCOMPARE(sender.phoneNumberId, QStringLiteral("1098"));
        QVERIFY(sender.isTest);
        // Nobody chose a default here: the first sender added must become it by itself.
        QCOMPARE(p.controller().settings().defaultSenderId.value_or(QString()), sender.id);
        QTRY_COMPARE(p.screen->findChild<QToolButton *>(QStringLiteral("senderStar"))->toolTip(),
                     QStringLiteral("الرقم الافتراضي"));

        // Removal asks first.
        QString asked;
        // Answers in place of the real dialog. The answerer is static and refers to a local
        // variable, so it has to be cleared before this case ends.
        ConfirmDialog::setAnswerer([&](const QString &title, const QString &) {
            asked = title;
            return true;
        });
        p.screen->findChild<QToolButton *>(QStringLiteral("senderDelete"))->click();
        QTRY_VERIFY(p.controller().settings().senders.isEmpty());
        QCOMPARE(asked, QStringLiteral("حذف رقم WhatsApp Business"));
        ConfirmDialog::setAnswerer({});
    }

    void failuresAreShownNeverFatal()
    {
        Page p;
        p.failing = true;
        p.screen->findChild<SwitchSettingTile *>(QStringLiteral("whatsAppEnabled"))->control()->click();
        QTRY_VERIFY(p.screen->lastNotice().startsWith(QStringLiteral("تعذر حفظ إعدادات WhatsApp Business: ")));
        auto *error = p.screen->findChild<InlineMessage *>(QStringLiteral("whatsAppError"));
        QTRY_VERIFY(error->isVisible());
        // The page shows the settings as changed in memory.
        QVERIFY(p.screen->findChild<SwitchSettingTile *>(QStringLiteral("whatsAppEnabled"))->value());
        // Names a sender that does not exist, while storage still fails; the page has to withstand
        // both.
        p.screen->setDefault(QStringLiteral("none"));
        test::run(p.screen->chooseForRouter(QStringLiteral("r1"), WhatsAppBusinessSettingsScreen::disabled));
        QVERIFY(p.screen->isVisible());
        p.failing = false;
        // With storage working again, a successful save must both lift the block on r1 and hide
        // the earlier error.
        test::run(p.screen->chooseForRouter(QStringLiteral("r1"), WhatsAppBusinessSettingsScreen::useDefault));
        QVERIFY(!p.controller().settings().isRouterDisabled(QStringLiteral("r1")));
        QTRY_VERIFY(!error->isVisible());
    }

    // The page goes while its sender sheet (the window's) is open: the answer
    // reaches nothing and nothing is stored.
    void pageGoingWhileTheSheetIsOpenStoresNothing()
    {
        Page p;
        QWidget window;
        window.resize(1280, 900);
        // Inside a parent window the sheet belongs to that window, so it outlives the page.
        p.screen->setParent(&window);
        window.show();
        p.screen->findChild<QPushButton *>(QStringLiteral("addSender"))->click();
        // Becomes null by itself when the sheet is deleted, so the wait below may ask about it
        // either way.
        QPointer<WhatsAppSenderDialog> dialog;
        QTRY_VERIFY((dialog = window.findChild<WhatsAppSenderDialog *>()) != nullptr);
        // All fields are filled in, so the sheet has no reason to refuse. Otherwise an empty store
        // would prove nothing about the missing page.
        dialog->nameField()->setText(QStringLiteral("x"));
        dialog->phoneIdField()->setText(QStringLiteral("1098"));
        dialog->wabaIdField()->setText(QStringLiteral("123"));
        // Deleting the screen also takes it out of the window's children, so the window will not
        // delete it a second time.
        p.screen.reset();
        dialog->confirm();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // Gives work still queued by the answer a chance to run before the store is found empty.
        QCoreApplication::processEvents();
        QVERIFY(p.controller().settings().senders.isEmpty());
    }

    void renders_data() { test::addThemeSizeRows(); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        test::useTheme(dark);
        Page p(size);
        WhatsAppBusinessSender a;
        a.id = QStringLiteral("a");
        a.label = QStringLiteral("الرقم الرئيسي");
        a.displayPhoneNumber = QStringLiteral("+964 770 000 0000");
        a.phoneNumberId = QStringLiteral("109876543210");
        a.wabaId = QStringLiteral("2233445566");
        test::run(p.controller().upsertSender(a));
        WhatsAppBusinessSender b = a;
        // A different id makes this a second entry instead of a replacement for the first. Without
        // a WABA ID and marked as a test number, it puts another kind of row into the picture.
        b.id = QStringLiteral("b");
        b.label = QStringLiteral("احتياطي");
        b.wabaId.clear();
        b.isTest = true;
        test::run(p.controller().upsertSender(b));
        QCOMPARE(test::renderScreen(*p.screen, size, QStringLiteral("whatsapp-") + QTest::currentDataTag()).size(),
                 size);
        test::useTheme(false);
    }
};

QTEST_MAIN(WhatsAppBusinessSettingsScreenTest)
#include "tst_whatsapp_business_settings_screen.moc"
