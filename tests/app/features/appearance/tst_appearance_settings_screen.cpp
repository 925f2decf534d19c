/*
 * Drives the appearance screen over a fake platform and checks what it shows, what its controller
 * holds and what lands in the PreferencesStore. A case builds the screen from m_container, acts on
 * widgets looked up by object name through find(), and then compares the chips, the controller and
 * the stored keys. The container and the sync state are replaced together by newRun(), while the
 * platform keeps its preferences, which is how a restart is played. The workspace comes from
 * m_sync, so setConnected() switches the keys under which choices are stored.
 */
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "core/providers/sync_state_source.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/ui/appearance_settings_screen.h"
#include "main/ui/corvane_app.h"
#include "platform/host_system.h"
#include "platform/preferences_store.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"

#include "support/screen_render.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QSlider>
#include <QtTest>

using namespace corvane;

class TestAppearanceSettingsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::FakePlatform> m_platform;
    // Holds a plain pointer into m_platform's registry, so the platform has to outlive it.
    // Declaring it after m_platform gives that order on destruction too.
    std::unique_ptr<ProviderContainer> m_container;
    // Shared with the container, so that a case can sign a workspace in or swap it while a screen
    // is open.
    std::shared_ptr<ManualSyncState> m_sync;

    std::shared_ptr<platform::PreferencesStore> prefs() { return m_platform->get<platform::PreferencesStore>(); }
    template<typename T>
    T *find(QWidget &screen, const QString &name)
    {
        // The search goes through all descendants and matches both name and type, so a widget of
        // the right name but another class counts as missing too.
        auto *w = screen.findChild<T *>(name);
        if (!w)
            qWarning() << "missing" << name;
        return w;
    }
    // The text of the summary chip called `name`.
    QString chipText(QWidget &screen, const QString &name)
    {
        // The chip may hold labels without text, which are passed over. The first one with text
        // gives the answer, and a chip with none gives an empty string.
        QWidget *chip = find<QWidget>(screen, name);
        const auto labels = chip->findChildren<QLabel *>();
        for (QLabel *label : labels)
            if (!label->text().isEmpty())
                return label->text();
        return {};
    }

private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void init()
    {
        // The platform comes first because newRun() takes the address of its registry.
        m_platform = std::make_unique<test::FakePlatform>();
        newRun();
        // The theme outlives a case: layoutFollowsTheWidth() ends in dark, and the next case must
        // start from light again.
        test::useTheme(false);
    }
    // A fresh container over the same device (a new run of the application).
    void newRun()
    {
        // Assigning destroys the previous container, so a screen built on it has to be gone before
        // this call.
        m_container = std::make_unique<ProviderContainer>();
        m_sync = std::make_shared<ManualSyncState>();
        // The registry is a member of the fake platform, so the shared pointer gets a deleter that
        // does nothing. The default one would delete memory it does not own.
        m_container->overrideWithValue(
            pluginRegistryProvider,
            std::shared_ptr<platform::PluginRegistry>(&m_platform->registry, [](platform::PluginRegistry *) {}));
        m_container->overrideWithValue<SyncStateSource>(syncStateProvider, m_sync);
    }
    void cleanup()
    {
        // Reverse order of init(): the container goes while the registry it points to is still
        // there.
        m_container.reset();
        m_platform.reset();
    }

    void defaultsAreShown()
    {
        AppearanceSettingsScreen screen(*m_container);
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("appearance_light_wide"));
        QCOMPARE(chipText(screen, QStringLiteral("themeChip")), QStringLiteral("فاتح"));
        QCOMPARE(chipText(screen, QStringLiteral("surfaceChip")), QStringLiteral("فاتح ناعم"));
        QCOMPARE(chipText(screen, QStringLiteral("densityChip")), QStringLiteral("قوائم مريحة"));
        QVERIFY(find<QAbstractButton>(screen, QStringLiteral("swatch0"))->isChecked());
        QVERIFY(!find<QAbstractButton>(screen, QStringLiteral("swatch1"))->isChecked());
        QCOMPARE(find<QSlider>(screen, QStringLiteral("radiusSlider"))->value(), 4); // 12 + 2 * 4 = 20
        // The label shows the radius and not the slider's step, so step 4 reads as 20.
        QCOMPARE(find<QLabel>(screen, QStringLiteral("radiusValue"))->text(), QStringLiteral("20"));
        QVERIFY(screen.twoColumns());
        // The system's mode names the system the program runs on.
        QStringList systemTexts;
        // The card has several labels, so their texts are gathered and the sentence is looked for
        // among them. On failure the joined list shows what was there instead.
        for (AppLabel *label : find<QWidget>(screen, QStringLiteral("theme_system"))->findChildren<AppLabel *>())
            systemTexts << label->text();
        // The sentence is built for the machine running the test, with Windows spelled out and
        // other hosts named by the platform code.
        const QString system = platform::hostIsWindows() ? QStringLiteral("Windows") : platform::hostSystemName();
        QVERIFY2(systemTexts.contains(QStringLiteral("يتبع وضع %1 أو Android تلقائيًا.").arg(system)),
                 qPrintable(systemTexts.join(QLatin1Char('|'))));
    }

    void controlsStoreAtOnce()
    {
        AppearanceSettingsScreen screen(*m_container);
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("appearance_scratch"));
        // One pointer serves the whole case because the workspace does not change here. A change
        // of workspace would give the screen another controller.
        AppearanceController *c = screen.controller();
        find<QAbstractButton>(screen, QStringLiteral("swatch2"))->click();
        // Retried until it holds, since the choice may take a turn of the event loop to arrive.
        QTRY_COMPARE(c->accent(), 2);
        QCOMPARE(prefs()->getInt(c->accentKey()), std::optional<qint64>(2));
        QVERIFY(find<QAbstractButton>(screen, QStringLiteral("swatch2"))->isChecked());
        // The number is read as alpha, red, green, blue: FF is opaque, then FF, 8A and 34.
        QCOMPARE(c->seedColor(), QColor::fromRgba(0xFFFF8A34));

        // Every stop of the slider gives the cards another roundness.
        auto *slider = find<QSlider>(screen, QStringLiteral("radiusSlider"));
        QSet<double> drawn;
        for (int step = slider->minimum(); step <= slider->maximum(); ++step) {
            slider->setValue(step);
            QTRY_COMPARE(c->cardRadius(), 12.0 + 2 * step);
            // Collects the radius of the built theme, not the controller's number. If the theme
            // clamped or rounded two stops to one value, the set would come out smaller than the
            // number of stops.
            drawn.insert(AppTheme::build(false, c->seedColor(), c->cardRadius()).radius);
        }
        // Steps 0 to 10 are 11 stops, with radii 12, 14 and so on up to 12 + 2 * 10 = 32. The loop
        // leaves the slider at the last one.
        QCOMPARE(slider->maximum(), 10);
        QCOMPARE(drawn.size(), 11);
        QCOMPARE(c->cardRadius(), 32.0);
        // The preference holds the radius itself, so step 0 is stored as 12.0 and not as 0.
        slider->setValue(0);
        QTRY_COMPARE(prefs()->getDouble(c->radiusKey()), std::optional<double>(12.0));

        // The event goes straight to the card here. choiceCardTakesTheWholeCard() sends it through
        // the window, where a child could catch it first.
        QTest::mouseClick(find<QWidget>(screen, QStringLiteral("theme_system")), Qt::LeftButton);
        QTRY_COMPARE(int(c->themeMode()), int(AppThemeMode::system));
        QCOMPARE(chipText(screen, QStringLiteral("themeChip")), QStringLiteral("حسب الجهاز"));
        QTest::mouseClick(find<QWidget>(screen, QStringLiteral("surface_tinted")), Qt::LeftButton);
        // The surface is stored by its name, so renaming a style would orphan choices already
        // saved.
        QTRY_COMPARE(prefs()->getString(c->surfaceKey()), std::optional<QString>(QStringLiteral("tinted")));

        // The name belongs to a widget around the switch, so the switch is found by type inside
        // it.
        auto *compact = find<QWidget>(screen, QStringLiteral("compactSwitch"))->findChild<AppSwitch *>();
        compact->click();
        QTRY_VERIFY(c->compactCards());
        QVERIFY(compact->isChecked());
        QCOMPARE(chipText(screen, QStringLiteral("densityChip")), QStringLiteral("قوائم مضغوطة"));
        find<QWidget>(screen, QStringLiteral("chartsSwitch"))->findChild<AppSwitch *>()->click();
        // One click stores false, which shows that the charts are on until the user turns them
        // off.
        QTRY_COMPARE(prefs()->getBool(c->chartsKey()), std::optional<bool>(false));
    }

    // A choice card is chosen by a click anywhere on it, through the window
    // as the pointer lands, or reached with Tab and taken with Space or Return.
    void choiceCardTakesTheWholeCard_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("part"); // a click on this part, else Tab from `part` then `key`
        QTest::addColumn<int>("key");
        // A key of 0 selects the mouse branch, where `part` says which child of the card is
        // clicked.
        QTest::newRow("title") << QStringLiteral("theme_dark") << QStringLiteral("title") << 0;
        QTest::newRow("icon") << QStringLiteral("theme_system") << QStringLiteral("icon") << 0;
        // In the keyboard rows `part` is the card just before `tile` in the tab order, so these
        // rows also fix that order.
        QTest::newRow("space") << QStringLiteral("theme_dark") << QStringLiteral("theme_system") << int(Qt::Key_Space);
        QTest::newRow("return") << QStringLiteral("surface_tinted") << QStringLiteral("surface_pureWhite")
                                << int(Qt::Key_Return);
    }
    void choiceCardTakesTheWholeCard()
    {
        QFETCH(QString, tile);
        QFETCH(QString, part);
        QFETCH(int, key);
        AppearanceSettingsScreen screen(*m_container);
        screen.resize(1280, 720);
        // Shown for real, because window events and keyboard focus need an exposed window.
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        AppearanceController *c = screen.controller();
        // Builds the card name of the current theme mode and of the current surface style and
        // accepts either, so one check serves both groups of cards.
        const auto chosen = [c, &tile] {
            return tile == QStringLiteral("theme_") + themeModeName(c->themeMode()) ||
                   tile == QStringLiteral("surface_") + surfaceStyleName(c->surfaceStyle());
        };
        // A card that was chosen already would let the last check pass without any input.
        QVERIFY(!chosen());
        auto *card = find<QWidget>(screen, tile);
        if (key) {
            // Reached with the keyboard from the card before it.
            screen.activateWindow();
            // QApplication::focusWidget() gives a widget of the active window, so activation has
            // to be complete before the Tab.
            QVERIFY(QTest::qWaitForWindowActive(&screen));
            find<QWidget>(screen, part)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Proves that Tab stops on the card itself and not on a child, before the key is sent
            // to it.
            QCOMPARE(QApplication::focusWidget(), card);
            QTest::keyClick(card, Qt::Key(key));
        } else {
            QWidget *target = card->findChild<IconTile *>();
            // Any part other than "icon" means the card's first label.
            if (part != QStringLiteral("icon"))
                target = card->findChild<AppLabel *>();
            QVERIFY(target);
            // Through the window, so the press lands on whatever is under the pointer.
            QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {},
                              target->mapTo(&screen, target->rect().center()));
        }
        QTRY_VERIFY(chosen());
        test::useTheme(false);
    }

    void settingsAreKeptPerWorkspace()
    {
        // Connected before the screen is built, so its first controller already belongs to ws-A.
        m_sync->setConnected(true, QStringLiteral("ws-A"), QStringLiteral("A"));
        {
            AppearanceSettingsScreen screen(*m_container);
            find<QAbstractButton>(screen, QStringLiteral("swatch5"))->click();
            QTRY_COMPARE(screen.controller()->accent(), 5);
            // Another workspace signs in: the screen follows a new controller with its own keys.
            m_sync->setConnected(true, QStringLiteral("ws-B"), QStringLiteral("B"));
            // Compared without waiting: the screen must have changed controllers by the time
            // setConnected() returns.
            QCOMPARE(screen.controller()->workspaceId(), QStringLiteral("ws-B"));
            // ws-B has nothing stored, so it shows the default accent 0 and not the 5 just chosen
            // in ws-A.
            QCOMPARE(screen.controller()->accent(), 0);
            QVERIFY(find<QAbstractButton>(screen, QStringLiteral("swatch0"))->isChecked());
        }
        // The key is written out in full, so a change to its form, which would lose saved choices,
        // fails here. The inner block has closed the screen by now, as newRun() requires.
        QCOMPARE(prefs()->getInt(QStringLiteral("appearance_accent_v6_ws-A")), std::optional<qint64>(5));
        // A new run restores the first workspace's choice.
        newRun();
        m_sync->setConnected(true, QStringLiteral("ws-A"), QStringLiteral("A"));
        AppearanceSettingsScreen again(*m_container);
        QCOMPARE(again.controller()->accent(), 5);
        QVERIFY(find<QAbstractButton>(again, QStringLiteral("swatch5"))->isChecked());
    }

    void layoutFollowsTheWidth()
    {
        AppearanceSettingsScreen screen(*m_container);
        test::renderScreen(screen, QSize(420, 900), QStringLiteral("appearance_light_narrow"));
        QVERIFY(!screen.twoColumns());
        test::useTheme(true);
        // The same screen is rendered again after the theme change and then widened, so restyling
        // and the step from one column to two are tried on a live widget.
        test::renderScreen(screen, QSize(420, 900), QStringLiteral("appearance_dark_narrow"));
        test::renderScreen(screen, QSize(1280, 720), QStringLiteral("appearance_dark_wide"));
        QVERIFY(screen.twoColumns());
    }
};

QTEST_MAIN(TestAppearanceSettingsScreen)
#include "tst_appearance_settings_screen.moc"
