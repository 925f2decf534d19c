#include "core/presentation/display_text.h"
#include "features/diagnostics/ui/diagnostics_screen.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include "support/app_fixture.h"
#include "support/router_test_rig.h"
#include "support/screen_render.h"
#include "support/visual_text.h"

#include <QFile>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QCursor>

#include <memory>
#include <QWidgetAction>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QLabel>
#include <QtTest>

using namespace corvane;

namespace {

const DiagnosticEntry *findCode(const QList<DiagnosticEntry> &entries, const QString &code)
{
    for (const auto &entry : entries)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The path a toast announced after "...في:\n".
// The path a toast announces, as a file name (without the marks that keep it left to right).
QString announcedPath(DiagnosticsScreen &screen)
{
    for (auto *toast : screen.window()->findChildren<Toast *>()) {
        const QString text = toast->message();
        const int at = text.indexOf(QLatin1Char('\n'));
        if (text.contains(QStringLiteral("في:")) && at > 0)
            return withoutDirectionMarks(text.mid(at + 1)).trimmed();
    }
    return {};
}

} // namespace

class TestDiagnosticsScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    // The manual test runs against the simulated router of each generation.
    void manualTestAgainstTheRouter_data()
    {
        QTest::addColumn<bool>("rest");
        QTest::newRow("v6 api") << false;
        QTest::newRow("v7 rest") << true;
    }
    void manualTestAgainstTheRouter()
    {
        QFETCH(bool, rest);
        test::RouterTestRig rig(rest ? test::RouterTestRig::Kind::Rest : test::RouterTestRig::Kind::Api);
        test::AppFixture f;
        f.container.overrideWith(appControllerProvider, [&](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [&](const ConnectionProfile &) -> std::shared_ptr<RouterOsClient> {
                    if (rest)
                        return std::shared_ptr<RouterOsClient>(rig.restClient());
                    return std::shared_ptr<RouterOsClient>(rig.apiClient());
                },
                *f.diagnostics);
        });
        QVERIFY(test::run(f.app()->connect(rig.loopbackProfile(), QStringLiteral("r1"), QStringLiteral("المكتب"))));

        PageNavigator navigator;
        auto *screen = new DiagnosticsScreen(f.container);
        navigator.setHome(screen);
        navigator.resize(1280, 720);
        navigator.show();
        screen->testConnection();
        QTRY_VERIFY(!screen->testing());
        const auto *ok = findCode(f.diagnostics->entries(), QStringLiteral("DIAG-CONNECTION-OK"));
        QVERIFY(ok);
        QCOMPARE(ok->routerId, QStringLiteral("r1"));
        QVERIFY(!ok->data.value(QStringLiteral("version")).toString().isEmpty());
        QTRY_VERIFY(findCode(screen->entries(), QStringLiteral("DIAG-CONNECTION-OK")));
    }

    // The screen going while the router answers the test: the test is in
    // the log all the same, and its end touches nothing of the screen.
    void screenGoingWhileTheTestRuns()
    {
        test::RouterTestRig rig(test::RouterTestRig::Kind::Rest);
        test::AppFixture f;
        f.container.overrideWith(appControllerProvider, [&](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [&](const ConnectionProfile &) { return std::shared_ptr<RouterOsClient>(rig.restClient()); },
                *f.diagnostics);
        });
        QVERIFY(test::run(f.app()->connect(rig.loopbackProfile(), QStringLiteral("r1"), QStringLiteral("المكتب"))));
        auto screen = std::make_unique<DiagnosticsScreen>(f.container);
        screen->show();
        screen->testConnection();
        QVERIFY(screen->testing());
        screen.reset();
        QTRY_VERIFY(findCode(f.diagnostics->entries(), QStringLiteral("DIAG-CONNECTION-OK")));
    }

    // A full log: a burst of new entries goes on top of the cards already
    // built, as many of the last ones go, and the oldest entries drop off the
    // list; the cards further down are built as the list is scrolled to them.
    void newEntriesGoOnTopOfAFullList()
    {
        test::AppFixture f;
        for (int i = 0; i < 520; ++i)
            f.diagnostics->record(QStringLiteral("router-command"), QStringLiteral("API-COMMAND"),
                                  QStringLiteral("أمر %1").arg(i));
        PageNavigator navigator;
        auto *screen = new DiagnosticsScreen(f.container);
        navigator.setHome(screen);
        navigator.resize(1280, 720);
        navigator.show();
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(screen->entries().size(), DiagnosticsScreen::shownLimit);
        const int built = screen->builtCards();
        QVERIFY(built > 0 && built < DiagnosticsScreen::shownLimit);
        QList<QPointer<QWidget>> before;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("event")))
            before.append(card);
        QCOMPARE(before.size(), built);

        QSignalSpy changed(screen, &DiagnosticsScreen::listChanged);
        for (int i = 0; i < 3; ++i)
            f.diagnostics->record(QStringLiteral("diagnostics"), QString(), QStringLiteral("جديد %1").arg(i));
        QTRY_COMPARE(screen->entries().first().message, QStringLiteral("جديد 2"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(screen->entries().size(), DiagnosticsScreen::shownLimit);
        QCOMPARE(screen->entries().last().message, QStringLiteral("أمر 23"));
        QCOMPARE(screen->findChild<StatusBadge *>(QStringLiteral("countBadge"))->label(), QStringLiteral("500"));
        QCOMPARE(screen->builtCards(), built);
        int kept = 0;
        for (const QPointer<QWidget> &card : before)
            kept += card ? 1 : 0;
        QCOMPARE(kept, built - 3);
        // The newest stands on top once the page is laid out again.
        const auto topCardSays = [&](const QString &text) {
            QWidget *top = nullptr;
            for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("event")))
                if (!top || card->y() < top->y())
                    top = card;
            for (AppLabel *label : top->findChildren<AppLabel *>())
                if (label->text() == text)
                    return true;
            return false;
        };
        QTRY_VERIFY(topCardSays(QStringLiteral("جديد 2")));

        // Scrolled to the end again and again, every entry gets its card.
        QScrollBar *bar = screen->findChild<QScrollArea *>()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bar->setValue(bar->maximum());
                return screen->builtCards() == DiagnosticsScreen::shownLimit;
            }(),
            20000);
    }

    // The connection card is laid out for its width from the first frame: a
    // test that rebuilds it moves nothing below it.
    void connectionCardKeepsItsLayout()
    {
        test::AppFixture f;
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("r2"));
        PageNavigator navigator;
        auto *screen = new DiagnosticsScreen(f.container);
        navigator.setHome(screen);
        navigator.resize(1366, 768);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        QTRY_VERIFY(!screen->loading());
        auto *card = screen->findChild<QWidget *>(QStringLiteral("connectionOverview"));
        QVERIFY(card);
        // The connection's state reads in the application's words, never the state's own name.
        {
            auto *state = card->findChild<QLabel *>(QStringLiteral("info:الحالة الفنية"));
            QVERIFY(state);
            const QString shown = withoutDirectionMarks(state->text());
            QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("^[^a-zA-Z]+$"))), qPrintable(shown));
        }
        const auto height = [&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return card->height();
        };
        const int before = height();
        screen->testConnection();
        QTRY_VERIFY(!screen->testing());
        QCOMPARE(height(), before);
    }

    // The page stays where the operator left it: a test started from the
    // button (which it disables meanwhile) leaves the page and the button
    // where they were, and the entries it logs go on without moving the card
    // under the pointer.
    void testsAndNewEntriesKeepThePageStill()
    {
        test::AppFixture f;
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v7, QStringLiteral("r2"));
        for (int i = 0; i < 40; ++i)
            f.diagnostics->record(QStringLiteral("router-command"), QStringLiteral("API-COMMAND"),
                                  QStringLiteral("أمر %1").arg(i));
        PageNavigator navigator;
        auto *screen = new DiagnosticsScreen(f.container);
        navigator.setHome(screen);
        navigator.resize(1366, 768);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        QTRY_VERIFY(!screen->loading());
        auto *scroll = screen->findChild<QScrollArea *>();
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1000);
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("testButton"));
        const auto settle = [] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };

        // Twice from the button, the pointer on it: the page never moves.
        for (int round = 0; round < 2; ++round) {
            settle();
            const int value = bar->value();
            const QPoint at = button->mapTo(&navigator, QPoint());
            const int logged = int(f.diagnostics->entries().size());
            QTest::mouseMove(button);
            QCursor::setPos(button->mapToGlobal(button->rect().center()));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!screen->testing());
            QTRY_VERIFY(screen->entries().size() > logged);
            settle();
            QCOMPARE(bar->value(), value);
            QCOMPARE(button->mapTo(&navigator, QPoint()), at);
            QCOMPARE(button->window()->focusWidget(), button);
        }
        // The time the test took reads "58 ms." in the notice's Arabic line,
        // its full stop after the unit, not before the number.
        QString told;
        for (auto *toast : navigator.findChildren<Toast *>())
            if (toast->message().contains(QStringLiteral("ms")))
                told = toast->message();
        const QString taken = QRegularExpression(QStringLiteral("\\d+")).match(told).captured();
        QVERIFY2(!taken.isEmpty(), qPrintable(told));
        QCOMPARE(test::wordsLeftToRight(told, {taken, QStringLiteral("ms"), QStringLiteral(".")}, Qt::RightToLeft),
                 (QStringList{taken, QStringLiteral("ms"), QStringLiteral(".")}));

        // Scrolled into the list, the pointer on a card: new entries go on
        // top and the card stays under the pointer.
        bar->setValue(bar->maximum() / 2);
        settle();
        const QPoint middle = scroll->viewport()->rect().center();
        QCursor::setPos(scroll->viewport()->mapToGlobal(middle));
        QWidget *under = scroll->viewport()->childAt(middle);
        while (under && under->objectName() != QStringLiteral("event"))
            under = under->parentWidget();
        QVERIFY(under);
        const QPoint at = under->mapTo(&navigator, QPoint());
        QSignalSpy changed(screen, &DiagnosticsScreen::listChanged);
        for (int i = 0; i < 3; ++i)
            f.diagnostics->record(QStringLiteral("diagnostics"), QString(), QStringLiteral("جديد %1").arg(i));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(screen->entries().first().message, QStringLiteral("جديد 2"));
        settle();
        QCOMPARE(under->mapTo(&navigator, QPoint()), at);
        for (const bool dark : {false, true})
            for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
                test::useTheme(dark);
                test::renderScreen(
                    navigator, size,
                    QStringLiteral("diagnostics_kept_%1_%2").arg(size.width()).arg(dark ? "dark" : "light"));
            }
        test::useTheme(false);
    }

    void failedTestAndExports()
    {
        test::useTheme(false);
        test::AppFixture f;
        f.connectRouter(QStringLiteral("192.168.88.1"), RouterOsGeneration::v6, QStringLiteral("r2"));
        PageNavigator navigator;
        auto *screen = new DiagnosticsScreen(f.container);
        navigator.setHome(screen);
        navigator.resize(1280, 720);
        navigator.show();
        // The router stops answering after the connection was made.
        f.activeClient()->testFailure = std::make_exception_ptr(
            RouterOsException(QStringLiteral("انتهت مهلة الاتصال"), QVariantMap{{"code", "API-TIMEOUT"}}));
        screen->testConnection();
        QTRY_VERIFY(!screen->testing());
        const auto *failed = findCode(f.diagnostics->entries(), QStringLiteral("DIAG-CONNECTION-FAILED"));
        QVERIFY(failed);
        QVERIFY(failed->message.startsWith(QStringLiteral("فشل اختبار الاتصال اليدوي: ")));
        QCOMPARE(int(failed->severity), int(DiagnosticSeverity::error));
        test::renderScreen(navigator, QSize(1280, 720), QStringLiteral("diagnostics_light_wide"));

        // The report names the router but carries no password.
        const QString report = test::run(f.diagnostics->exportReport(DiagnosticsScreen::reportFor(*f.app())));
        const QString reportText = readAll(report);
        QVERIFY(reportText.contains(QStringLiteral("192.168.88.1")));
        QVERIFY(!reportText.contains(QStringLiteral("secret")));

        // The export menu's entries show a title over what each gives; a click exports.
        auto *exportButton = screen->findChild<QToolButton *>(QStringLiteral("exportButton"));
        QMenu *menu = exportButton->menu();
        menu->popup(exportButton->mapToGlobal(QPoint(0, exportButton->height())));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
        QWidget *eventsEntry = qobject_cast<QWidgetAction *>(menu->actions().at(1))->defaultWidget();
        QStringList lines;
        for (AppLabel *label : eventsEntry->findChildren<AppLabel *>())
            lines << label->text();
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("سجل الأحداث JSONL"), QStringLiteral("كل حدث في سطر مستقل للفحص الفني")}));
        QTest::mouseClick(eventsEntry, Qt::LeftButton);
        QTRY_VERIFY(!menu->isVisible());
        QTRY_VERIFY(!announcedPath(*screen).isEmpty());
        const QString events = readAll(announcedPath(*screen));
        QVERIFY(events.contains(QStringLiteral("DIAG-CONNECTION-FAILED")));

        test::useTheme(true);
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("diagnostics_dark_narrow"));
        test::renderScreen(navigator, QSize(420, 860), QStringLiteral("diagnostics_dark_narrow"));
        test::useTheme(false);
    }
};

QTEST_MAIN(TestDiagnosticsScreen)
#include "tst_diagnostics_screen.moc"
