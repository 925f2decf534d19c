#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/router/router_live_dashboard_controller.h"
#include "core/router/v6_user_lifecycle.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/resource_components.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "features/users/ui/users_card_actions.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "support/wheel_turn.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

QStringList shownNames(const UsersScreen &screen)
{
    QStringList names;
    const UsersListModel &model = screen.model();
    for (int i = 0; i < model.rowCount(); ++i)
        names.append(model.index(i).data(UsersListModel::NameRole).toString());
    return names;
}

QStringList storeNames(const QList<Row> &rows, const QString &key)
{
    QStringList names;
    for (const Row &row : rows)
        names.append(row.value(key));
    return names;
}

void waitLoaded(UsersScreen &screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(!screen.state().loading(), 10000);
    QVERIFY2(!screen.state().errorText(), qPrintable(screen.state().errorText().value_or(QString())));
}

// The screen at `size`, shown with its cards read.
void showLoaded(UsersScreen &screen, QSize size)
{
    screen.resize(size);
    screen.show();
    waitLoaded(screen);
}

// A profile of the simulated v7 router whose package starts when assigned.
QString profileStartingWhenAssigned(RouterAppFixture &f)
{
    for (const Row &p : f.store().rows("/user-manager/profile"))
        if (p.value("starts-when") == "assigned")
            return p.value("name");
    return {};
}

// A v7 card with one package of `profile`, started at `start` and shown "running".
void addV7Card(RouterAppFixture &f, const QString &name, const QString &profile, const QString &start)
{
    f.store().insertRow("/user-manager/user", Row{{"name", name}, {"group", "default"}, {"disabled", "false"}});
    f.store().insertRow("/user-manager/user-profile",
                        Row{{"user", name}, {"profile", profile}, {"state", "running"}, {"start-time", start}});
}

} // namespace

class UsersScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void v7ListsSearchesAndFilters()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 120);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        const QList<Row> users = f.store().rows("/user-manager/user");
        QCOMPARE(shownNames(screen), storeNames(users, "name"));
        QCOMPARE(screen.columns(), 4);
        QCOMPARE(screen.state().liveController()->consumers(), QSet<QString>{"users"});

        // Every v7 card's stage follows its assignment, a disabled user wins
        // and a card connected now is in use.
        QHash<QString, QString> state;
        for (const Row &a : f.store().rows("/user-manager/user-profile"))
            state.insert(a.value("user"), a.value("state"));
        QSet<QString> connected;
        for (const Row &s : f.store().rows("/user-manager/session"))
            if (s.value("active") == "true")
                connected.insert(s.value("user"));
        QStringList expired, disabled, batch;
        for (const Row &u : users) {
            if (u.value("disabled") == "true")
                disabled.append(u.value("name"));
            else if (state.value(u.value("name")) == "used" && !connected.contains(u.value("name")))
                expired.append(u.value("name"));
            if (u.value("comment").contains("batch-1"))
                batch.append(u.value("name"));
        }
        screen.chip(int(CardFilter::expired))->click();
        QCOMPARE(shownNames(screen), expired);
        QVERIFY(screen.chip(int(CardFilter::expired))->text().endsWith(QStringLiteral("(%1)").arg(expired.size())));
        screen.chip(int(CardFilter::disabled))->click();
        QCOMPARE(shownNames(screen), disabled);

        // Searching narrows at each keystroke; the chip counts stay over all users.
        screen.chip(int(CardFilter::all))->click();
        QTest::keyClicks(screen.searchEdit(), "BATCH-1");
        QCOMPARE(shownNames(screen), batch);
        QVERIFY(screen.chip(int(CardFilter::all))->text().contains(QString::number(users.size())));
        screen.searchFieldBox()->setCurrentIndex(int(CardSearchField::name));
        QVERIFY(shownNames(screen).isEmpty());
        screen.searchFieldBox()->setCurrentIndex(int(CardSearchField::all));
        screen.searchEdit()->clear();

        // Searching a status label finds the cards of that status.
        screen.searchEdit()->setText(QStringLiteral("منتهي"));
        QCOMPARE(shownNames(screen), expired);
        screen.searchEdit()->clear();

        // The profile filter lists the catalogue's profiles and narrows to the cards of one.
        QTRY_VERIFY(screen.profileFilterBox()->count() == 9);
        QCOMPARE(screen.profileFilterBox()->itemText(0), QStringLiteral("كل الباقات"));
        const int at = screen.profileFilterBox()->findData(QStringLiteral("1-Day"));
        screen.profileFilterBox()->setCurrentIndex(at);
        emit screen.profileFilterBox()->activated(at);
        for (const QString &name : shownNames(screen))
            QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", name}}).profile, std::optional<QString>("1-Day"));
        QVERIFY(!shownNames(screen).isEmpty());
    }

    void selectionSurvivesSearch()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        UsersTabState &state = screen.state();
        state.selectAll(screen.model().rows());
        QCOMPARE(state.selection().size(), 40);
        QTest::keyClicks(screen.searchEdit(), "batch-0");
        QCOMPARE(state.selection().size(), 40);
        // All shown already selected: those (and only those) are released.
        const int shown = screen.model().rowCount();
        state.selectAll(screen.model().rows());
        QCOMPARE(state.selection().size(), 40 - shown);
        screen.chip(int(CardFilter::waiting))->click();
        QVERIFY(state.selection().isEmpty());
    }

    // "إلغاء التحديد" releases every selected card, shown or filtered out.
    void clearSelectionReleasesEveryCard()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        QTest::mouseClick(screen.findChild<QPushButton *>("selectAll"), Qt::LeftButton);
        QCOMPARE(screen.state().selection().size(), 40);
        QTest::keyClicks(screen.searchEdit(), "batch-0");
        auto *clear = screen.findChild<QPushButton *>("clearSelection");
        QVERIFY(clear && clear->isVisible());
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(screen.state().selection().isEmpty());
        QVERIFY(!screen.actions().selectionPanel()->isVisible());
    }

    // Nothing under the pointer moves as a selection starts or ends: the
    // panel takes the header's place, and the filters and cards stay put.
    void selectionMovesNothingUnderThePointer_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("480x700") << QSize(480, 700);
    }
    void selectionMovesNothingUnderThePointer()
    {
        QFETCH(QSize, size);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(size);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        waitLoaded(screen);
        QListView *list = screen.listView();
        const auto places = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The filters, and the cards as they stand under the filters
            // (whose chips may wrap anew as the counts come in).
            QWidget *results = screen.findChild<QPushButton *>("selectAll")->parentWidget();
            const int filtersEnd = results->mapTo(&screen, QPoint(0, results->height())).y();
            return QList<QPoint>{screen.searchEdit()->mapTo(&screen, QPoint()),
                                 QPoint(0, list->viewport()->mapTo(&screen, QPoint()).y() - filtersEnd)};
        };
        // The cards are laid out: the page is taller than the window.
        QTRY_VERIFY(screen.scrollArea()->verticalScrollBar()->maximum() > 0);
        const QList<QPoint> before = places();
        screen.state().toggle(screen.state().users().at(screen.model().userIndex(0)));
        QTRY_VERIFY(screen.actions().selectionPanel()->isVisible());
        QTRY_COMPARE(places(), before);
        // Clicked, "إلغاء التحديد" goes with the panel and takes no scroll with it.
        QTest::mouseClick(screen.findChild<QPushButton *>("clearSelection"), Qt::LeftButton);
        QTRY_VERIFY(screen.hero()->isVisible());
        QTRY_COMPARE(places(), before);
        QCOMPARE(screen.scrollArea()->verticalScrollBar()->value(), 0);
    }

    // A selection made with the header scrolled out of sight shows its panel
    // over the top of the cards, in view, and moves nothing; scrolled back to
    // the top the panel stands in the header's place again.
    void selectionWhileScrolledShowsThePanel()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(480, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        waitLoaded(screen);
        QScrollBar *bar = screen.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1000);
        bar->setValue(1000);
        QListView *list = screen.listView();
        const auto cardsAt = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return list->viewport()->mapTo(&screen, QPoint());
        };
        const QPoint before = cardsAt();
        screen.state().toggle(screen.state().users().at(screen.model().userIndex(0)));
        QWidget *panel = screen.actions().selectionPanel();
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(screen.panelPinned());
        QWidget *viewport = screen.scrollArea()->viewport();
        const QRect shown(panel->mapTo(&screen, QPoint()), panel->size());
        const QRect inView(viewport->mapTo(&screen, QPoint()), viewport->size());
        QVERIFY2(
            inView.contains(shown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        QCOMPARE(bar->value(), 1000);
        QCOMPARE(cardsAt(), before);
        bar->setValue(0);
        QTRY_VERIFY(!screen.panelPinned());
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(screen.findChild<QWidget *>("usersHeaderSlot")->isAncestorOf(panel));
        QTest::mouseClick(screen.findChild<QPushButton *>("clearSelection"), Qt::LeftButton);
        QTRY_VERIFY(screen.hero()->isVisible());
        QVERIFY(!panel->isVisible());
    }

    // The selection panel's buttons take the colours of the theme shown now,
    // not of the one the tab was built in.
    void selectionPanelFollowsTheTheme()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        test::useTheme(true);
        UsersScreen screen(f.app.container);
        test::useTheme(false);
        const QString sheet = screen.actions().selectionPanel()->styleSheet();
        QVERIFY2(sheet.contains(AppTheme::current().chipBackground.name(QColor::HexArgb)), qPrintable(sheet));
    }

    // The wheel over the profile filter, just chosen with the mouse, scrolls
    // the page: the filter and the list stay.
    void wheelLeavesTheProfileFilter()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 60);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1366, 768);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        waitLoaded(screen);
        QTRY_VERIFY(screen.profileFilterBox()->isVisible());
        const QString fault = test::wheelChangesChoice(screen.profileFilterBox());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(screen.state().profileFilter(), screen.profileFilterBox()->currentData().toString());
    }

    // Runs against a real router too: the cards are the router's users.
    void v6ListsTheRoutersUsers()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 90);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(800, 720));
        // What the router holds, read by a client of its own.
        auto reader = f.rig.apiClient();
        const QList<RouterRow> users = test::run(reader->list(QStringLiteral("/user-manager/user")));
        test::run(reader->close());
        if (users.isEmpty())
            QSKIP("needs users on the router");
        QStringList names;
        for (const RouterRow &user : users)
            names.append(user.value("name").toString());
        QCOMPARE(shownNames(screen), names);
        QCOMPARE(screen.columns(), 2);
        // v6 rows carry their item id, which is the selection key.
        QCOMPARE(UsersTabState::keyOf(screen.state().users().first()), users.first().value(".id").toString());
        const RouterRow &one = users.at(std::min<qsizetype>(17, users.size() - 1));
        QTest::keyClicks(screen.searchEdit(), one.value("name").toString());
        QVERIFY(shownNames(screen).contains(one.value("name").toString()));
        const CardInfo info = screen.state().cardInfo(QVariantMap{{"name", one.value("name")}});
        if (one.contains("profile"))
            QCOMPARE(info.profile, std::optional<QString>(one.value("profile").toString()));
        if (!f.rig.isReal()) {
            QCOMPARE(shownNames(screen), QStringList{one.value("name").toString()});
            QVERIFY(!info.endTime);
        }
    }

    void reconnectFollowsTheNewLiveView()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.show();
        waitLoaded(screen);
        RouterLiveDashboardController *first = screen.state().liveController();
        QPointer<RouterLiveDashboardController> old(first);
        f.connect();
        QTRY_VERIFY(screen.state().liveController() != first);
        QVERIFY(!old || old->isClosed());
        RouterLiveDashboardController *now = screen.state().liveController();
        QVERIFY(!now->isClosed());
        QTRY_COMPARE(now->consumers(), QSet<QString>{"users"});
        QTRY_VERIFY(now->monitoring());
        QCOMPARE(screen.model().rowCount(), 20);
    }

    // A v7 card whose package started when it was assigned shows no use in
    // its assignment: a closed session since that start says it was used, as
    // the money side reads it, when the tab loads and when the live view sees
    // the customer log off.
    void v7CardUsedAndLoggedOffIsNoLongerWaiting()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QString assigned;
        for (const Row &p : f.store().rows("/user-manager/profile"))
            if (p.value("starts-when") == "assigned")
                assigned = p.value("name");
        QVERIFY(!assigned.isEmpty());
        const QString start = "2024-06-01 10:00:00";
        QString laterPackage;
        for (const QString name : {"used", "earlier", "untouched", "later"}) {
            f.store().insertRow("/user-manager/user", Row{{"name", name}, {"group", "default"}, {"disabled", "false"}});
            laterPackage = f.store().insertRow(
                "/user-manager/user-profile",
                Row{{"user", name}, {"profile", assigned}, {"state", "running"}, {"start-time", start}});
        }
        const auto closedSession = [&](const QString &user, const QString &started, const QString &ended) {
            f.store().insertRow(
                "/user-manager/session",
                Row{{"user", user}, {"active", "false"}, {"started", started}, {"ended", ended}, {"uptime", "1h"}});
        };
        closedSession("used", "2024-06-01 11:00:00", "2024-06-01 12:00:00");
        // Ended before this package started: a use of an earlier one.
        closedSession("earlier", "2024-05-01 11:00:00", "2024-05-01 12:00:00");

        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        const auto status = [&](const QString &name) {
            return screen.state().cardInfo(QVariantMap{{"name", name}}).status;
        };
        QCOMPARE(status("used"), CardStatus::active);
        QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", "used"}}).profile, std::optional<QString>(assigned));
        QCOMPARE(status("earlier"), CardStatus::waiting);
        QCOMPARE(status("untouched"), CardStatus::waiting);

        // "later" logs in and off while the tab is shown; the live view reads the router anew each time.
        RouterLiveDashboardController *live = screen.state().liveController();
        const auto hasOpenSession = [&] {
            return std::any_of(screen.state().sessions().cbegin(), screen.state().sessions().cend(),
                               [](const RouterRow &s) { return s.text(QStringLiteral("user")) == "later"; });
        };
        const QString session = f.store().insertRow(
            "/user-manager/session",
            Row{{"user", "later"}, {"active", "true"}, {"started", "2024-06-01 13:00:00"}, {"ended", ""}});
        QVERIFY(f.store().setRowFields("/user-manager/user-profile", laterPackage, Row{{"state", "running-active"}}));
        test::run(live->refreshAll());
        QTRY_VERIFY(hasOpenSession());
        QCOMPARE(status("later"), CardStatus::active);
        QVERIFY(f.store().setRowFields("/user-manager/session", session,
                                       Row{{"active", "false"}, {"ended", "2024-06-01 14:00:00"}}));
        QVERIFY(f.store().setRowFields("/user-manager/user-profile", laterPackage, Row{{"state", "running"}}));
        test::run(live->refreshAll());
        QTRY_VERIFY(!hasOpenSession());
        QCOMPARE(status("later"), CardStatus::active);
        QCOMPARE(status("untouched"), CardStatus::waiting);
    }

    // The tab reads no session history but the sessions of the cards whose
    // use only their sessions show, by a query; when that read fails, the
    // cards stand as their open sessions show them, with a notice, and the
    // cards that were read are listed all the same.
    void v7TabReadsOnlyTheSessionsItsCardsNeed()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QString assigned;
        for (const Row &p : f.store().rows("/user-manager/profile"))
            if (p.value("starts-when") == "assigned")
                assigned = p.value("name");
        for (const QString name : {"used", "online"})
            f.store().insertRow("/user-manager/user", Row{{"name", name}, {"group", "default"}, {"disabled", "false"}});
        f.store().insertRow(
            "/user-manager/user-profile",
            Row{{"user", "used"}, {"profile", assigned}, {"state", "running"}, {"start-time", "2024-06-01 10:00:00"}});
        f.store().insertRow("/user-manager/session", Row{{"user", "used"},
                                                         {"active", "false"},
                                                         {"started", "2024-06-01 11:00:00"},
                                                         {"ended", "2024-06-01 12:00:00"}});
        // "online" lost its assignment while connected.
        f.store().insertRow("/user-manager/session",
                            Row{{"user", "online"}, {"active", "true"}, {"started", "2024-06-01 13:00:00"}});
        for (int i = 0; i < 30; ++i)
            f.store().insertRow("/user-manager/session", Row{{"user", QStringLiteral("gone-%1").arg(i)},
                                                             {"active", "false"},
                                                             {"started", "2024-01-01 11:00:00"},
                                                             {"ended", "2024-01-01 12:00:00"}});
        testbed::SimulatedRestRouter &router = f.rig.restRouter();
        router.clearReceived();

        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        const auto status = [&](const QString &name) {
            return screen.state().cardInfo(QVariantMap{{"name", name}}).status;
        };
        int sessionReads = 0;
        for (const testbed::RestRequest &request : router.received()) {
            if (request.path != QLatin1String("/rest/user-manager/session/print"))
                continue;
            ++sessionReads;
            QVERIFY2(request.body.contains(".query") && !request.body.contains("gone-"), request.body.constData());
        }
        QVERIFY(sessionReads > 0);
        QCOMPARE(status("used"), CardStatus::active);
        QCOMPARE(status("online"), CardStatus::active);
        QCOMPARE(screen.state().count(CardFilter::waiting), 0);

        testbed::RestFault fault;
        fault.method = "POST";
        fault.path = QStringLiteral("/rest/user-manager/session/print");
        fault.count = -1;
        fault.bodyContains = "user=used";
        router.addFault(fault);
        QSignalSpy notices(&screen.state(), &UsersTabState::notice);
        test::run(screen.state().load(true));
        QVERIFY2(!screen.state().errorText(), qPrintable(screen.state().errorText().value_or(QString())));
        QCOMPARE(screen.state().users().size(), 6);
        QCOMPARE(status("used"), CardStatus::waiting);
        QCOMPARE(status("online"), CardStatus::active);
        QStringList texts;
        for (const QList<QVariant> &notice : std::as_const(notices))
            texts.append(notice.first().toString());
        QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                             [](const QString &text) {
                                 return text.startsWith(QStringLiteral("تعذر قراءة جلسات الكروت المستعملة"));
                             }),
                 qPrintable(texts.join(QLatin1Char('\n'))));
    }

    // Of the cards between sessions, the router is asked only for what ended
    // since each card's package started (less the clock allowance): a card's
    // older history is not sent, and every card stands as its whole history
    // would show it. A start the router may not order by is read whole.
    void v7TabAsksOnlyForSessionsSinceThePackageStarted()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QString assigned;
        for (const Row &p : f.store().rows("/user-manager/profile"))
            if (p.value("starts-when") == "assigned")
                assigned = p.value("name");
        QVERIFY(!assigned.isEmpty());
        const QString session = "/user-manager/session";
        const auto card = [&](const QString &name, const QString &start) {
            f.store().insertRow("/user-manager/user", Row{{"name", name}, {"group", "default"}, {"disabled", "false"}});
            f.store().insertRow(
                "/user-manager/user-profile",
                Row{{"user", name}, {"profile", assigned}, {"state", "running"}, {"start-time", start}});
        };
        const auto closed = [&](const QString &user, const QString &started, const QString &ended) {
            Row row{{"user", user}, {"active", "false"}, {"started", started}, {"uptime", "1h"}};
            if (!ended.isEmpty())
                row.insert("ended", ended);
            f.store().insertRow(session, row);
        };
        // Sold once before: a long history from an earlier package.
        const auto oldHistory = [&](const QString &user) {
            for (int day = 1; day <= 20; ++day) {
                const QString date = QStringLiteral("2024-05-%1").arg(day, 2, 10, QLatin1Char('0'));
                closed(user, date + " 11:00:00", date + " 12:00:00");
            }
        };
        card("used", "2024-06-01 10:00:00");
        oldHistory("used");
        closed("used", "2024-06-01 11:00:00", "2024-06-01 12:00:00");
        // Ended on the allowance's first second: still this package's.
        card("edge", "2024-06-01 10:00:00");
        oldHistory("edge");
        closed("edge", "2024-06-01 09:40:00", "2024-06-01 09:55:00");
        // Ended a second before it: an earlier package's.
        card("before", "2024-06-01 10:00:00");
        oldHistory("before");
        closed("before", "2024-06-01 09:40:00", "2024-06-01 09:54:59");
        // A closed session whose end the router does not give counts by its start.
        card("unended", "2024-07-01 08:00:00");
        closed("unended", "2024-07-01 09:00:00", QString());
        // A start in the older form: every session of the card is read.
        card("oldform", "jun/01/2024 10:00:00");
        oldHistory("oldform");

        f.rig.restRouter().clearReceived();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));

        // What the router sent for each session read, by the query as it was received.
        QList<QStringList> queries;
        for (const testbed::RestRequest &request : f.rig.restRouter().received())
            if (request.path == QLatin1String("/rest/user-manager/session/print"))
                queries.append(QJsonDocument::fromJson(request.body)
                                   .object()
                                   .value(QStringLiteral(".query"))
                                   .toVariant()
                                   .toStringList());
        QVERIFY(!queries.isEmpty());
        QHash<QString, int> sent;
        for (const QStringList &words : std::as_const(queries)) {
            QVERIFY2(!words.isEmpty(), "a session read without a query");
            for (const Row &row : f.store().printWhere(session, {}, words))
                ++sent[row.value("user")];
        }
        // Open sessions come with the live view; these are the closed ones since each start.
        QCOMPARE(sent.value("used"), 1);
        QCOMPARE(sent.value("edge"), 1);
        QCOMPARE(sent.value("before"), 0);
        QCOMPARE(sent.value("unended"), 1);
        QCOMPARE(sent.value("oldform"), 20);

        // Each card as the rule judges it over the router's whole history.
        const QList<RouterRow> assignments = screen.state().liveController()->assignments();
        const PackageStarts starts = packageStartsOf(screen.state().liveController()->profiles());
        QList<RouterRow> history;
        for (const Row &row : f.store().rows(session)) {
            QVariantMap map;
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                map.insert(it.key(), it.value());
            history.append(RouterRow(map));
        }
        for (const QString name : {"used", "edge", "before", "unended", "oldform"}) {
            QList<RouterRow> own;
            for (const RouterRow &row : std::as_const(assignments))
                if (row.text(QStringLiteral("user")) == name)
                    own.append(row);
            QList<const RouterRow *> sessions;
            for (const RouterRow &row : std::as_const(history))
                if (row.text(QStringLiteral("user")) == name)
                    sessions.append(&row);
            const CardStatus expected =
                classifyV7UserProfileLifecycle(own, starts, sessions) == V7UserProfileLifecycle::active
                    ? CardStatus::active
                    : CardStatus::waiting;
            QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", name}}).status, expected);
        }
        QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", "used"}}).status, CardStatus::active);
        QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", "edge"}}).status, CardStatus::active);
        QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", "before"}}).status, CardStatus::waiting);
        QCOMPARE(screen.state().cardInfo(QVariantMap{{"name", "unended"}}).status, CardStatus::active);
    }

    // However the router takes the bound on the sessions' ends (compares it
    // as text, refuses it, ignores it), the tab holds of each card exactly the
    // closed sessions that ended since its package started, or whose end does
    // not read; a refused bound is read by names and asked no more.
    void v7TabHoldsTheSessionsSinceThePackageWhateverTheRouterMakesOfTheBound_data()
    {
        QTest::addColumn<testbed::OrderingQuery>("ordering");
        QTest::newRow("compares text") << testbed::OrderingQuery::comparesText;
        QTest::newRow("refuses") << testbed::OrderingQuery::refuses;
        QTest::newRow("ignores") << testbed::OrderingQuery::ignores;
    }
    void v7TabHoldsTheSessionsSinceThePackageWhateverTheRouterMakesOfTheBound()
    {
        QFETCH(testbed::OrderingQuery, ordering);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const QString assigned = profileStartingWhenAssigned(f);
        QVERIFY(!assigned.isEmpty());
        const auto closed = [&](const QString &user, const QString &started, const QString &ended) {
            f.store().insertRow("/user-manager/session",
                                Row{{"user", user}, {"active", "false"}, {"started", started}, {"ended", ended}});
        };
        const QString start = "2024-06-01 10:00:00";
        // Each card also has the history of an earlier package, in both of the router's forms.
        const auto earlierPackage = [&](const QString &user) {
            closed(user, "2024-05-02 11:00:00", "2024-05-02 12:00:00");
            closed(user, "may/20/2024 11:00:00", "may/20/2024 12:00:00");
        };
        addV7Card(f, "used", assigned, start);
        earlierPackage("used");
        closed("used", "2024-06-01 11:00:00", "2024-06-01 12:00:00");
        // Closed, its end not given: judged by its start.
        addV7Card(f, "blank", assigned, start);
        earlierPackage("blank");
        closed("blank", "2024-06-01 11:00:00", "");
        addV7Card(f, "olderform", assigned, start);
        earlierPackage("olderform");
        closed("olderform", "jun/02/2024 11:00:00", "jun/02/2024 12:00:00");
        addV7Card(f, "before", assigned, start);
        earlierPackage("before");
        // A start in the older form: the card's whole history is read.
        addV7Card(f, "whole", assigned, "jun/01/2024 10:00:00");
        earlierPackage("whole");
        closed("whole", "2024-06-01 11:00:00", "2024-06-01 12:00:00");

        testbed::SimulatedRestRouter &router = f.rig.restRouter();
        router.setOrderingQuery(ordering);
        router.clearReceived();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        for (int load = 0; load < 2; ++load) {
            RouterLiveDashboardController *live = screen.state().liveController();
            QVERIFY2(!live->cardSessionsError(), qPrintable(live->cardSessionsError().value_or(QString())));
            QHash<QString, QStringList> held;
            for (const RouterRow &row : live->cardSessions())
                held[row.text(QStringLiteral("user"))].append(row.text(QStringLiteral("ended")));
            QCOMPARE(held.value("used"), QStringList{"2024-06-01 12:00:00"});
            QCOMPARE(held.value("blank"), QStringList{""});
            QCOMPARE(held.value("olderform"), QStringList{"jun/02/2024 12:00:00"});
            QCOMPARE(held.value("before"), QStringList());
            QCOMPARE(held.value("whole").size(), 3);
            const auto status = [&](const QString &name) {
                return screen.state().cardInfo(QVariantMap{{"name", name}}).status;
            };
            for (const QString name : {"used", "blank", "olderform", "whole"})
                QVERIFY2(status(name) == CardStatus::active, qPrintable(name));
            QCOMPARE(status("before"), CardStatus::waiting);
            test::run(screen.state().load(true));
            waitLoaded(screen);
        }
        int bounded = 0;
        for (const testbed::RestRequest &request : router.received())
            if (request.path == QLatin1String("/rest/user-manager/session/print") && request.body.contains(">ended"))
                ++bounded;
        if (ordering == testbed::OrderingQuery::refuses)
            QCOMPARE(bounded, 1);
        else
            QVERIFY(bounded >= 2);
    }

    void hiddenTabDropsItsLoad()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.show();
        waitLoaded(screen);
        const int generation = screen.state().loadGeneration();
        f.store().seed(5);
        auto reload = screen.state().load(false);
        screen.hide();
        QVERIFY(screen.state().loadGeneration() > generation + 1);
        test::run(std::move(reload));
        QCOMPARE(screen.state().users().size(), 20);
        QVERIFY(screen.state().liveController()->consumers().isEmpty());
    }

    void emptyAndFailedLoads()
    {
        test::AppFixture app;
        UsersScreen screen(app.container);
        screen.show();
        QTRY_VERIFY(!screen.state().loading());
        QCOMPARE(screen.state().errorText(), std::optional<QString>(QStringLiteral("لا يوجد اتصال نشط.")));

        RouterAppFixture f(RouterTestRig::Kind::Rest, 0);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen empty(f.app.container);
        empty.show();
        waitLoaded(empty);
        QVERIFY(empty.state().users().isEmpty());
        QVERIFY(!empty.listView()->isVisible());
    }

    // Every card paints inside its own cell, whatever its row: text placed from
    // the top of the list instead of the card would land on other cards.
    void cardsPaintInsideTheirCells_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QSize>("size");
        QTest::newRow("rtl-wide") << Qt::RightToLeft << QSize(1280, 720);
        QTest::newRow("ltr-wide") << Qt::LeftToRight << QSize(1280, 720);
        QTest::newRow("rtl-narrow") << Qt::RightToLeft << QSize(420, 820);
    }
    void cardsPaintInsideTheirCells()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QSize, size);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.setLayoutDirection(direction);
        showLoaded(screen, size);
        QListView *view = screen.listView();
        QAbstractItemDelegate *delegate = view->itemDelegate();
        int checked = 0;
        for (int row = 0; row < view->model()->rowCount() && checked < 6; ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QRect cell = view->visualRect(index);
            if (cell.top() < cell.height())
                continue; // only cards well below the top of the list show the fault
            QImage canvas(cell.right() + 40, cell.bottom() + 40, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = cell;
            option.direction = direction;
            QPainter painter(&canvas);
            delegate->paint(&painter, option, index);
            painter.end();
            for (int y = 0; y < canvas.height(); ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
                for (int x = 0; x < canvas.width(); ++x) {
                    if (qAlpha(line[x]) != 0 && !cell.contains(x, y))
                        QFAIL(qPrintable(QStringLiteral("row %1 painted at (%2, %3) outside its cell (%4, %5 %6x%7)")
                                             .arg(row)
                                             .arg(x)
                                             .arg(y)
                                             .arg(cell.x())
                                             .arg(cell.y())
                                             .arg(cell.width())
                                             .arg(cell.height())));
                }
            }
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // Past the header and the filters the cards fill the whole window: the page scrolls as one.
    void cardsTakeTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1366, 768);
        QTest::newRow("narrow") << QSize(480, 700);
    }
    void cardsTakeTheWindow()
    {
        QFETCH(QSize, size);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 300);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, size);
        auto *scroll = qobject_cast<QScrollArea *>(screen.scrollArea());
        QVERIFY(scroll);
        QListView *list = screen.listView();
        QTRY_VERIFY(list->height() > size.height());
        // Scrolled to the list's top (the page may still settle its layout
        // meanwhile), the list fills the whole viewport.
        const auto listFillsTheViewport = [&] {
            const int listTop = list->mapTo(scroll->widget(), QPoint(0, 0)).y();
            scroll->verticalScrollBar()->setValue(listTop);
            const QRect shown = QRect(list->mapTo(scroll->viewport(), QPoint(0, 0)), list->size())
                                    .intersected(scroll->viewport()->rect());
            return shown.height() == scroll->viewport()->height();
        };
        QTRY_VERIFY(listFillsTheViewport());
        // The floating add button stays over the list.
        QVERIFY(screen.addUserButton()->isVisible());
        QVERIFY(screen.rect().contains(screen.addUserButton()->geometry()));
    }

    // The header names the connection: host, version and mode, and the count of cards.
    void heroNamesTheConnection()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 12);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        const QString pills = screen.hero()->pillTexts().join(QLatin1Char('|'));
        const ConnectionProfile profile = *f.app.container.read(appControllerProvider)->profile();
        QVERIFY2(pills.contains(profile.host()), qPrintable(pills));
        QVERIFY2(pills.contains("RouterOS v7"), qPrintable(pills));
        QVERIFY2(pills.contains(QStringLiteral("الحسابات: 12")), qPrintable(pills));
    }

    // Each pill of the header shows its emoji beside its words, never over
    // them, a count that changed while the tab was hidden too: on a v6
    // router, at every width from 1366 down to 420.
    void heroPillsKeepTheirEmojiBesideTheWords()
    {
        const QSize size(1366, 768);
        RouterAppFixture f(RouterTestRig::Kind::Api, 12);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, size);
        // The count changes while the tab is hidden.
        screen.hide();
        f.store().insertRow(f.store().userMenu(), Row{{"name", "late-card"}, {"customer", "admin"}});
        test::run(screen.state().load(false));
        screen.show();
        QTRY_VERIFY(screen.hero()->pillTexts().join('|').contains(QStringLiteral(": 13")));
        // Every width from the narrow window to the wide one, the hero side by side and stacked.
        for (int width = size.width(); width >= 420; width -= 23) {
            screen.resize(width, size.height());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QList<QWidget *> pills = screen.hero()->findChildren<QWidget *>(QStringLiteral("heroPill"));
            QCOMPARE(pills.size(), 4);
            for (QWidget *pill : pills) {
                const QList<AppLabel *> parts = pill->findChildren<AppLabel *>();
                QCOMPARE(parts.size(), 2);
                const QRect mark = parts[0]->geometry(), words = parts[1]->geometry();
                const QString where = QStringLiteral("%1 wide, %2: emoji %3-%4, words %5-%6 in a pill %7 wide")
                                          .arg(width)
                                          .arg(parts[1]->text())
                                          .arg(mark.left())
                                          .arg(mark.right())
                                          .arg(words.left())
                                          .arg(words.right())
                                          .arg(pill->width());
                QVERIFY2(!mark.intersects(words), qPrintable(where));
                QVERIFY2(pill->rect().contains(mark) && pill->rect().contains(words), qPrintable(where));
                // Right to left, the emoji leads.
                QVERIFY2(mark.left() > words.right(), qPrintable(where));
            }
        }
        screen.resize(size);
        test::renderScreen(screen, size, QStringLiteral("users_hero_v6"));
    }

    // One user with a chosen name and password, from the floating button; the button waits while busy.
    void addsOneUser()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        QCOMPARE(screen.addUserButton()->text(), QStringLiteral("إضافة مستخدم"));
        screen.state().setBusy(true);
        QVERIFY(!screen.addUserButton()->isEnabled());
        screen.state().setBusy(false);
        QVERIFY(screen.addUserButton()->isEnabled());
        screen.addUserButton()->click();
        ResourceEditorSheet *sheet = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (sheet = qobject_cast<ResourceEditorSheet *>(ModalSheet::openOver(&screen))); }, 10000));
        QVERIFY(!sheet->editing());
        QCOMPARE(sheet->saveButton()->text(), QStringLiteral("حفظ التغييرات"));
        QCOMPARE(sheet->textField("group")->text(), "default");
        sheet->textField("name")->setText("walk-in-7");
        sheet->textField("password")->setText("s3cret");
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        // The sheet closed on a save, and the screen says so (a toast lives
        // four seconds: read it before the list has reloaded).
        const auto toastSays = [&screen](const QString &text) {
            const QList<Toast *> toasts = screen.window()->findChildren<Toast *>();
            return std::any_of(toasts.begin(), toasts.end(), [&](Toast *t) { return t->message() == text; });
        };
        QTRY_VERIFY(toastSays(QStringLiteral("تمت إضافة المستخدم.")));
        bool stored = false;
        for (const Row &row : f.store().rows("/user-manager/user"))
            stored = stored || (row.value("name") == "walk-in-7" && row.value("password") == "s3cret");
        QVERIFY(stored);
        QTRY_VERIFY_WITH_TIMEOUT(shownNames(screen).contains("walk-in-7"), 10000);
    }

    // The reset button clears every search setting, where to search included.
    void resetClearsEverySearchSetting()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 30);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, QSize(1280, 720));
        screen.searchFieldBox()->setCurrentIndex(int(CardSearchField::comment));
        QTest::keyClicks(screen.searchEdit(), "batch");
        screen.chip(int(CardFilter::waiting))->click();
        QVERIFY(screen.resetButton()->isVisibleTo(&screen));
        screen.resetButton()->click();
        QCOMPARE(screen.state().searchField(), CardSearchField::all);
        QCOMPARE(screen.searchFieldBox()->currentIndex(), int(CardSearchField::all));
        QCOMPARE(screen.state().statusFilter(), CardFilter::all);
        QVERIFY(screen.searchEdit()->text().isEmpty());
        QCOMPARE(shownNames(screen).size(), 30);
    }

    void renders_data() { test::addThemeSizeRows(QSize(420, 820)); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        test::useTheme(dark);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 60);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        showLoaded(screen, size);
        // Loaded means loaded with the profiles: their filter is there on the first showing.
        QVERIFY(!screen.state().profiles().isEmpty());
        QVERIFY(screen.profileFilterBox()->isVisibleTo(&screen) && screen.profileFilterBox()->count() > 1);
        const RouterRow picked = screen.state().users().at(0);
        screen.state().toggle(picked);
        // The cards in sight: on a narrow window the filters above them fill the first screen.
        {
            auto *page = screen.findChild<QScrollArea *>(QStringLiteral("pageScroll"));
            QVERIFY(page);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            page->verticalScrollBar()->setValue(screen.listView()->mapTo(page->widget(), QPoint(0, 0)).y() - 8);
        }
        const QImage image = test::renderScreen(
            screen, size, QStringLiteral("users_screen_") + QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(image.size(), size);
        QVERIFY(screen.listView()->isVisible());

        // The page is painted in the theme asked for.
        qint64 lightness = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                lightness += image.pixelColor(x, y).lightness();
        const qint64 samples = qint64((image.height() + 3) / 4) * ((image.width() + 3) / 4);
        QVERIFY2(dark ? lightness / samples < 100 : lightness / samples > 155,
                 qPrintable(QString::number(lightness / samples)));

        // Cards with their texts fill the list: the first one lies in the
        // visible part and is far from one flat colour.
        QListView *list = screen.listView();
        QVERIFY(screen.model().rowCount() > 0);
        const QRect first = list->visualRect(screen.model().index(0));
        QVERIFY(list->viewport()->rect().contains(first.topLeft()));
        const QPoint origin = list->viewport()->mapTo(&screen, first.topLeft());
        const QImage card = image.copy(QRect(origin, first.size()));
        QSet<QRgb> colours;
        for (int y = 0; y < card.height(); ++y)
            for (int x = 0; x < card.width(); ++x)
                colours.insert(card.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

        // The picked user's card shows that it is picked.
        int row = -1;
        for (int i = 0; i < screen.model().rowCount() && row < 0; ++i)
            if (screen.model().index(i).data(UsersListModel::SelectedRole).toBool())
                row = i;
        QVERIFY(row >= 0);
        const QRect pickedRect = list->visualRect(screen.model().index(row));
        QVERIFY(list->viewport()->rect().contains(pickedRect.center()));
        // The part of the card the page shows: the page ends above its floating button.
        auto *page = screen.findChild<QScrollArea *>(QStringLiteral("pageScroll"));
        QVERIFY(page);
        const QRect pageView(page->viewport()->mapTo(&screen, QPoint(0, 0)), page->viewport()->size());
        const QRect pickedArea =
            QRect(list->viewport()->mapTo(&screen, pickedRect.topLeft()), pickedRect.size()) & pageView;
        QVERIFY(!pickedArea.isEmpty());
        screen.state().toggle(picked);
        const QImage unpicked = test::renderScreen(screen, size, QStringLiteral("users_screen_unpicked"));
        QVERIFY(image.copy(pickedArea) != unpicked.copy(pickedArea));
        test::useTheme(false);
    }
};

QTEST_MAIN(UsersScreenTest)
#include "tst_users_screen.moc"
