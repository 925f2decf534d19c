/*
 * Tests the appearance settings against real preference files in a temporary folder. A controller
 * reads its values when it is built, under keys that end in a suffix made from the workspace name.
 * A setter changes the value in memory, announces it, writes it to the store and then reports a
 * local change, and the tests check the effects of that order. A data change event makes the
 * controller read the store again until it is disposed. Tests keep their own pointer to the store
 * to prepare values or see what was written.
 */
#include "core/data/app_data_events.h"
#include "core/errors.h"
#include "features/appearance/appearance_controller.h"
#include "platform/preferences_store.h"

#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using platform::PreferencesStore;

class TestAppearanceController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The counter goes up before use, giving prefs1.json, prefs2.json and so on. Each call thus
    // starts with a file that no other test has written to.
    std::shared_ptr<PreferencesStore> freshStore()
    {
        static int n = 0;
        return std::make_shared<PreferencesStore>(m_dir.filePath(QStringLiteral("prefs%1.json").arg(++n)));
    }

private Q_SLOTS:
    // Enums are compared as int, so a failure prints plain numbers. The defaults checked here are
    // also what unreadable stored names fall back to.
    void freshStoreGivesDefaults()
    {
        AppearanceController c(freshStore(), nullptr, QString());
        QCOMPARE(int(c.themeMode()), int(AppThemeMode::light));
        QCOMPARE(c.accent(), 0);
        QCOMPARE(c.seedColor(), QColor::fromRgba(0xFF246BFD));
        QCOMPARE(c.compactCards(), false);
        QCOMPARE(int(c.surfaceStyle()), int(AppSurfaceStyle::soft));
        QCOMPARE(c.cardRadius(), 20.0);
        QCOMPARE(c.showDashboardCharts(), true);
        QCOMPARE(c.colorfulMetrics(), true);
        // toString puts the type name in front, whereas the store holds the bare name, such as
        // "pureWhite". The two forms can't be swapped.
        QCOMPARE(toString(AppSurfaceStyle::pureWhite), QStringLiteral("AppSurfaceStyle.pureWhite"));
    }

    // The name is trimmed first, and if nothing is left the suffix is "local". Characters that
    // don't fit a key each become an underscore, so "ab c/1" gives "ab_c_1", while letters,
    // digits, dashes and underscores stay as they are.
    void scopeOfKeys_data()
    {
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("empty") << QString() << QStringLiteral("local");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("local");
        QTest::newRow("unsafe") << QStringLiteral("ab c/1") << QStringLiteral("ab_c_1");
        QTest::newRow("uuid") << QStringLiteral(" 1f-A_9 ") << QStringLiteral("1f-A_9");
    }
    void scopeOfKeys()
    {
        QFETCH(QString, workspace);
        QFETCH(QString, suffix);
        AppearanceController c(freshStore(), nullptr, workspace);
        QCOMPARE(c.themeKey(), QStringLiteral("appearance_theme_v6_") + suffix);
        QCOMPARE(c.colorMetricsKey(), QStringLiteral("appearance_color_metrics_v6_") + suffix);
    }

    // Accents are held to 0 to 7 and radii to 12 to 32: 9 becomes 7, -1 becomes 0, 40 becomes 32
    // and 5 becomes 12, while 3 and 14 pass unchanged. Names must match in case too, so "Dark" and
    // "PureWhite" fall back to light and soft.
    void storedValuesAreClampedAndReadStrictly_data()
    {
        QTest::addColumn<qint64>("accent");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<int>("wantAccent");
        QTest::addColumn<double>("wantRadius");
        QTest::addColumn<int>("wantTheme");
        QTest::addColumn<int>("wantSurface");
        QTest::newRow("high") << qint64(9) << 40.0 << "dark"
                              << "tinted" << 7 << 32.0 << int(AppThemeMode::dark) << int(AppSurfaceStyle::tinted);
        QTest::newRow("low") << qint64(-1) << 5.0 << "Dark"
                             << "PureWhite" << 0 << 12.0 << int(AppThemeMode::light) << int(AppSurfaceStyle::soft);
        QTest::newRow("system") << qint64(3) << 14.0 << "system"
                                << "pureWhite" << 3 << 14.0 << int(AppThemeMode::system)
                                << int(AppSurfaceStyle::pureWhite);
    }
    void storedValuesAreClampedAndReadStrictly()
    {
        QFETCH(qint64, accent);
        QFETCH(double, radius);
        QFETCH(QString, theme);
        QFETCH(QString, surface);
        auto store = freshStore();
        // The keys are written out in full instead of being asked from the controller, so a change
        // to their format, which would lose users' saved settings, fails here.
        store->setInt(QStringLiteral("appearance_accent_v6_w1"), accent);
        store->setDouble(QStringLiteral("appearance_radius_v6_w1"), radius);
        store->setString(QStringLiteral("appearance_theme_v6_w1"), theme);
        store->setString(QStringLiteral("appearance_surface_v6_w1"), surface);
        // Built only after the store is filled, because the stored values are read during
        // construction.
        AppearanceController c(store, nullptr, QStringLiteral("w1"));
        QTEST(c.accent(), "wantAccent");
        QTEST(c.cardRadius(), "wantRadius");
        QTEST(int(c.themeMode()), "wantTheme");
        QTEST(int(c.surfaceStyle()), "wantSurface");
    }

    void settersNotifyBeforeWritingAndSignalOneLocalChange()
    {
        auto store = freshStore();
        AppDataEvents events;
        AppearanceController c(store, &events, QStringLiteral("w1"));
        QSignalSpy local(&events, &AppDataEvents::localChanges);
        QSignalSpy data(&events, &AppDataEvents::changes);
        // Starts as true, so finding it false later proves both that the signal came and that the
        // key was not yet in the store at that moment.
        bool storedAtNotify = true;
        connect(&c, &AppearanceController::changed, this, [&] { storedAtNotify = store->contains(c.themeKey()); });
        test::run(c.setThemeMode(AppThemeMode::system));
        QVERIFY(!storedAtNotify);
        QCOMPARE(store->getString(c.themeKey()), std::optional<QString>(QStringLiteral("system")));
        // A setter reports through localChanges only. The changes signal stays silent, as a
        // setting is not a change to the data.
        QCOMPARE(local.count(), 1);
        QCOMPARE(data.count(), 0);

        // The stored value is the clamped one, not the one passed in: 12 is written as 7, and the
        // radii 40 and 3 as 32 and 12.
        test::run(c.setAccent(12));
        QCOMPARE(store->getInt(c.accentKey()), std::optional<qint64>(7));
        test::run(c.setCardRadius(40));
        QCOMPARE(store->getDouble(c.radiusKey()), std::optional<double>(32));
        test::run(c.setCardRadius(3));
        QCOMPARE(store->getDouble(c.radiusKey()), std::optional<double>(12));
        // The same value again still writes and signals.
        test::run(c.setCardRadius(12));
        // One signal for the theme, one for the accent and three for the radius calls.
        QCOMPARE(local.count(), 5);
    }

    // The events object is optional: with null the setters still write. The empty workspace puts
    // the values under the "local" suffix.
    void withoutEventsSettersStoreQuietly()
    {
        auto store = freshStore();
        AppearanceController c(store, nullptr, QString());
        test::run(c.setCompactCards(true));
        test::run(c.setSurfaceStyle(AppSurfaceStyle::tinted));
        QCOMPARE(store->getBool(QStringLiteral("appearance_compact_v6_local")), std::optional<bool>(true));
        QCOMPARE(store->getString(QStringLiteral("appearance_surface_v6_local")),
                 std::optional<QString>(QStringLiteral("tinted")));
    }

    // The older keys have no workspace suffix. They are used when the current accent key is
    // absent, and their values are copied to the current keys while the controller is being built.
    void legacyValuesMigrateOnceWithoutTheAccentKey()
    {
        auto store = freshStore();
        store->setString(QStringLiteral("appearance_theme_v5"), QStringLiteral("dark"));
        store->setBool(QStringLiteral("appearance_compact_v5"), true);
        AppearanceController c(store, nullptr, QString());
        QCOMPARE(int(c.themeMode()), int(AppThemeMode::dark));
        QCOMPARE(c.compactCards(), true);
        QCOMPARE(store->getString(c.themeKey()), std::optional<QString>(QStringLiteral("dark")));
        // The old entry is copied, not moved, so it is still there after the migration.
        QVERIFY(store->contains(QStringLiteral("appearance_theme_v5")));

        // With the current accent key present the legacy values are ignored.
        auto other = freshStore();
        // The accent key alone decides: the current theme key is missing here too, yet the old
        // theme is not taken and the default light applies.
        other->setInt(QStringLiteral("appearance_accent_v6_local"), 2);
        other->setString(QStringLiteral("appearance_theme_v5"), QStringLiteral("dark"));
        AppearanceController d(other, nullptr, QString());
        QCOMPARE(int(d.themeMode()), int(AppThemeMode::light));
        QCOMPARE(d.accent(), 2);
    }

    void dataChangedReloadsUntilDisposed()
    {
        auto store = freshStore();
        AppDataEvents events;
        AppearanceController c(store, &events, QStringLiteral("w"));
        // Written straight to the store, so the controller keeps its old value until the event
        // tells it to read again.
        store->setBool(c.chartsKey(), false);
        QSignalSpy changed(&c, &AppearanceController::changed);
        events.notifyDataChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.showDashboardCharts(), false);
        // After this the controller no longer follows the events: the second one brings neither a
        // signal nor a new value, but the last value can still be read.
        c.dispose();
        store->setBool(c.chartsKey(), true);
        events.notifyDataChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.showDashboardCharts(), false);
    }

    // The new value is in memory before the write starts, so it survives the failure. The local
    // change is reported only after a successful write, which is why the spy counts none.
    void failedWriteThrowsAndKeepsTheValueInMemory()
    {
        QTemporaryDir dir;
        // A folder where the file should be: every write fails, even for root.
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        QVERIFY(QDir().mkpath(path));
        auto store = std::make_shared<PreferencesStore>(path);
        AppDataEvents events;
        AppearanceController c(store, &events, QString());
        QSignalSpy local(&events, &AppDataEvents::localChanges);
        CORVANE_VERIFY_THROWS(test::run(c.setAccent(4)), StateError);
        QCOMPARE(c.accent(), 4);
        QCOMPARE(local.count(), 0);
    }
};

QTEST_MAIN(TestAppearanceController)
#include "tst_appearance_controller.moc"
