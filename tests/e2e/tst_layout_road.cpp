// The pages with floating buttons through the real application window against
// the simulated v7 router, at 1366 and 480 pixels wide: wherever a page is
// scrolled to, no floating button lies over a control or over what the page
// shows, and the page's last item rests above them; a VIP save leaves the list
// where it was scrolled.
#include "features/users/ui/users_screen.h"
#include "features/users/users_tab_state.h"
#include "features/vip/ui/vip_customers_screen.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "features/vip/vip_router_sync_service.h"
#include "features/vip/ui/vip_editor_sheet.h"
#include "core/detached_task.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "main/ui/corvane_app.h"

#include "support/app_road.h"
#include "support/layout_probe.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace corvane;

namespace {

constexpr int slow = test::roadTimeout;

// The scroll area the floating buttons of `page` float over: its largest shown one.
QScrollArea *pageScroll(QWidget *page)
{
    QScrollArea *found = nullptr;
    for (QScrollArea *area : page->findChildren<QScrollArea *>())
        if (area->isVisible() && (!found || area->height() > found->height()))
            found = area;
    return found;
}

// What the floating buttons cover at the top of the page, after a short
// scroll, half-way and at its end; empty when nothing is covered anywhere.
QStringList coveredWhileScrolling(QWidget &window, QWidget *page, const QString &where)
{
    QStringList found;
    QScrollArea *scroll = pageScroll(page);
    if (!scroll)
        return {where + QStringLiteral(": no scroll area")};
    QScrollBar *bar = scroll->verticalScrollBar();
    for (const int step : {0, 1, 2, 3}) {
        const int value = step == 0 ? 0 : step == 1 ? 120 : step == 2 ? bar->maximum() / 2 : bar->maximum();
        bar->setValue(std::min(value, bar->maximum()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const QString &line : test::coveredByFloatingButtons(&window))
            found.append(QStringLiteral("%1 at %2: %3").arg(where).arg(bar->value()).arg(line));
    }
    bar->setValue(0);
    return found;
}

VipCustomer customer(int i)
{
    VipCustomer c;
    c.id = QStringLiteral("layout-%1").arg(i);
    c.cardNumber = QString::number(880100 + i);
    c.customerName = i % 2 ? QStringLiteral("سالم الحدادي") : QStringLiteral("نورة اليافعي");
    c.whatsapp = QStringLiteral("+967 771 234 56%1").arg(i);
    c.profile = QStringLiteral("1-Day");
    c.expiryMode = VipExpiryMode::manual;
    c.manualExpiryAt = Timestamp::nowLocal().addSeconds(86400 * (i + 2));
    c.syncStatus = VipRouterSyncStatus::manualOverride;
    return c;
}

} // namespace

class LayoutRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { initialiseApplication(); }

    void floatingButtonsCoverNothing()
    {
        test::AppRoad road;
        QVERIFY(road.signUp(QStringLiteral("layout@corvane.test"), QStringLiteral("layout-secret-7")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        QWidget &window = road.window();
        const QList<QSize> sizes = {QSize(1366, 768), QSize(480, 768)};

        // The cards tab and its "إضافة مستخدم".
        UsersScreen *users = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((users = road.openTab<UsersScreen>()), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!users->state().users().isEmpty(), slow);
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : sizes) {
                window.resize(size);
                QTRY_COMPARE(window.size(), size);
                const QString where = QStringLiteral("users %1x%2").arg(size.width()).arg(size.height());
                QTRY_VERIFY2(coveredWhileScrolling(window, users, where).isEmpty(),
                             qPrintable(coveredWhileScrolling(window, users, where).join(QLatin1Char('\n'))));
                test::renderScreen(window, size,
                                   QStringLiteral("layout_users_%1_%2").arg(size.width()).arg(dark ? "dark" : "light"));
            }
        }
        test::useTheme(false);

        // The VIP tab, empty and with two customers, and its two buttons.
        VipCustomersScreen *vip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vip = road.openTab<VipCustomersScreen>()), slow);
        auto store = road.container().read(vipControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!store->loading(), slow);
        for (const int count : {0, 2}) {
            if (count)
                test::run(store->upsertMany({customer(0), customer(1)}));
            for (const bool dark : {false, true})
                for (const QSize size : sizes) {
                    test::useTheme(dark);
                    window.resize(size);
                    vip->rebuildNow();
                    QTRY_COMPARE(vip->filtered().size(), count);
                    const QString where =
                        QStringLiteral("vip (%1) %2x%3").arg(count).arg(size.width()).arg(size.height());
                    QTRY_VERIFY2(coveredWhileScrolling(window, vip, where).isEmpty(),
                                 qPrintable(coveredWhileScrolling(window, vip, where).join(QLatin1Char('\n'))));
                    test::renderScreen(
                        window, size,
                        QStringLiteral("layout_vip%1_%2_%3").arg(count).arg(size.width()).arg(dark ? "dark" : "light"));
                }
            test::useTheme(false);
        }

        // An editor's save, with what follows it (the router's expiry read
        // again), leaves the list where the operator scrolled it.
        QList<VipCustomer> many;
        for (int i = 0; i < 8; ++i)
            many.append(customer(i));
        test::run(store->upsertMany(many));
        for (const QSize size : {QSize(1366, 768), QSize(480, 768)}) {
            window.resize(size);
            vip->rebuildNow();
            QTRY_COMPARE(vip->filtered().size(), 8);
            QScrollBar *bar = vip->findChild<QScrollArea *>(QStringLiteral("vipScroll"))->verticalScrollBar();
            QTRY_VERIFY(bar->maximum() > 300);
            test::settle();
            const int place = bar->maximum() / 2;
            bar->setValue(place);
            runDetached(vip->openEditor(store->customers().at(3)));
            VipEditorSheet *editor = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((editor = qobject_cast<VipEditorSheet *>(ModalSheet::openOver(&window))), slow);
            editor->nameField()->setText(editor->nameField()->text() + QStringLiteral(" ") +
                                         QString::number(size.width()));
            QVERIFY(editor->submit());
            QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&window), slow);
            QTRY_VERIFY_WITH_TIMEOUT(!vip->isBusy(), slow);
            test::run(road.container().read(vipRouterSyncProvider)->syncNow());
            QTRY_VERIFY_WITH_TIMEOUT(!store->loading(), slow);
            test::settle();
            QCOMPARE(bar->value(), place);
        }
    }
};

QTEST_MAIN(LayoutRoadTest)
#include "tst_layout_road.moc"
