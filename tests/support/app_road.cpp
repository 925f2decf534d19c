/*
 * Runs the whole application in a real window against an in-process testbed and walks it through
 * its pages. The constructor starts the testbed, puts its settings in the environment and only
 * then opens the window. Each step finds widgets by object name, acts on them and waits for the
 * page that should follow. A step that fails records the test failure and returns false, so
 * callers must check the result before the next step. Signing up comes first, then adding a
 * router, which opens the shell whose tabs openTab() selects.
 */
#include "support/app_road.h"

#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "features/account/ui/account_auth_screen.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/routers/router_hub_controller.h"
#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "main/ui/corvane_app.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/page_navigator.h"

#include "support/agreeing_prompter.h"
#include "support/router_gateway_driver.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

// QVERIFY returns nothing: these steps report a failure and return false.
#define ROAD_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(cond), #cond, "", __FILE__, __LINE__))                                   \
            return false;                                                                                              \
    } while (false)
// The wait's own result is dropped and the condition is evaluated once more, so that a failure is
// reported with its text. The condition runs many times and must bear repeating.
#define ROAD_WAIT(cond)                                                                                                \
    do {                                                                                                               \
        static_cast<void>(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, roadTimeout));                      \
        ROAD_CHECK(cond);                                                                                              \
    } while (false)

namespace corvane::test {

bool clickButton(QWidget *root, const char *name)
{
    auto *button = child<QPushButton>(root, name);
    if (!QTest::qVerify(button != nullptr, name, "no such button", __FILE__, __LINE__))
        return false;
    // A screen follows its model on the next turn of the event loop, so a button
    // may still be catching up with what the test just waited for.
    QPointer<QPushButton> guard(button);
    // Deletion ends the wait as well, since a button that is gone would never become enabled; the
    // check below tells the two apart.
    static_cast<void>(QTest::qWaitFor([&] { return !guard || guard->isEnabled(); }, roadTimeout));
    if (!QTest::qVerify(guard != nullptr, name, "button deleted while waiting", __FILE__, __LINE__))
        return false;
    if (!QTest::qVerify(button->isEnabled(), name, "button disabled", __FILE__, __LINE__))
        return false;
    button->click();
    return true;
}

AppRoad::AppRoad(int routerUsers)
    : m_bed(testbed::Testbed::Options{QStringLiteral("127.0.0.1"), 0, {}, routerUsers})
{
    // Without the testbed no step can work, and a constructor has no result to return, so the
    // process ends here.
    if (!m_bed.start())
        qFatal("testbed: %s", qPrintable(m_bed.errorString()));
    for (const QString &line : m_bed.environment()) {
        // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        qputenv(line.left(eq).toLatin1().constData(), line.mid(eq + 1).toUtf8());
    }
    // Opened last, so the application starts with the testbed's variables already set.
    open();
}

AppRoad::~AppRoad()
{
    // The application goes first, while the testbed and the fake plug-ins it talks to are still
    // there.
    close();
}

void AppRoad::open()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the parent and owns the application widget; `m_app` only points to it.
    m_app = new CorvaneApp(m_platform.registry, nullptr, m_window.get());
    layout->addWidget(m_app);
    m_window->resize(1280, 720);
    m_window->show();
}

void AppRoad::close()
{
    m_window.reset();
    // Deleting the window deleted the application widget too, so the pointer is cleared with it.
    m_app = nullptr;
    // What the window scheduled for deletion goes now, before the peers stop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every screen, controller or container reference taken before this call belongs to the old window
// and must be fetched again.
void AppRoad::restart()
{
    close();
    open();
}

ProviderContainer &AppRoad::container() const
{
    return m_app->container();
}

std::shared_ptr<AppController> AppRoad::controller() const
{
    return container().read(appControllerProvider);
}

AccountAuthScreen *AppRoad::auth() const
{
    // Null while another page is home, which lets signUp() wait on it.
    return qobject_cast<AccountAuthScreen *>(m_app->navigator()->home());
}

RouterHubScreen *AppRoad::hub() const
{
    return gatewayHub(*m_app);
}

HomeShell *AppRoad::shell() const
{
    return qobject_cast<HomeShell *>(m_app->navigator()->home());
}

bool AppRoad::signUp(const QString &email, const QString &password, const QString &name)
{
    ROAD_WAIT(m_app->homeKind() == QLatin1String("auth") && auth());
    AccountAuthScreen *screen = auth();
    // Set before the form is submitted, so that the consent question and the e-mail notice are
    // answered without a dialog that would hold up the test.
    screen->setPrompter(std::make_shared<AgreeingPrompter>());
    ROAD_CHECK(clickButton(screen, "createMode"));
    child<FormField>(screen, "nameField")->setText(name);
    child<FormField>(screen, "emailField")->setText(email);
    child<FormField>(screen, "passwordField")->setText(password);
    child<FormField>(screen, "confirmationField")->setText(password);
    ROAD_CHECK(clickButton(screen, "submitButton"));
    ROAD_WAIT(m_app->pageKind() == QLatin1String("routers"));
    return true;
}

bool AppRoad::addAndConnect(const QString &name, RouterOsGeneration generation, const QString &user,
                            const QString &secret)
{
    ROAD_WAIT(hub());
    // Taken before connecting, so the last check proves a new pipe: with 2 before, it needs at
    // least 3 after.
    const int pipesBefore = m_bed.relay()->pipesEstablished();
    // The task stays open while the editor is used, so it is kept here and finished further down.
    QCoro::Task<void> adding = hub()->controller()->openEditorTask(std::nullopt);
    RouterEditorScreen *editor = nullptr;
    ROAD_WAIT((editor = qobject_cast<RouterEditorScreen *>(m_app->navigator()->top())));
    fillRouterEditor(*editor, name, generation, user, secret);
    QTest::mouseClick(child<QPushButton>(editor, "primaryButton"), Qt::LeftButton);
    // The first pairing script is offered before the connection is tried.
    ModalSheet *script = nullptr;
    // Not a ROAD_WAIT, because that would return before the log below could be printed.
    if (!QTest::qWaitFor([&] { return (script = openDialog(QStringLiteral("pairingScriptDialog"))) != nullptr; },
                         roadTimeout)) {
        // What the application logged tells why the pairing never came.
        const auto diagnostics = container().read(diagnosticsProvider);
        const QList<DiagnosticEntry> entries = diagnostics ? diagnostics->entries() : QList<DiagnosticEntry>();
        // Prints the last 15 entries at most: 40 entries start at index 25, and fewer than 15
        // start at 0.
        for (qsizetype i = std::max<qsizetype>(0, entries.size() - 15); i < entries.size(); ++i)
            qInfo().noquote() << entries[i].at.toIso8601() << entries[i].category << entries[i].code
                              << entries[i].message;
        // `script` is still null here, so this check records the failure and returns false.
        ROAD_CHECK(script);
    }
    script->reject();
    ROAD_WAIT(m_app->homeKind() == QLatin1String("shell"));
    // With the shell open the editor's task can end; it is run to its end so that nothing of it is
    // left for later steps.
    run(std::move(adding));
    ROAD_CHECK(controller()->profile() && controller()->profile()->generation() == generation);
    // The client reached the router through the relay's TLS pipe.
    ROAD_CHECK(m_bed.relay()->pipesEstablished() > pipesBefore);
    return true;
}

bool AppRoad::addAndConnect(RouterOsGeneration generation, const QString &name)
{
    // The v7 router is reached over REST and the other generation over the API, each with its own
    // credentials.
    if (generation == RouterOsGeneration::v7) {
        auto *rest = m_bed.restRouter();
        return addAndConnect(name, generation, rest->username(), rest->password());
    }
    auto *api = m_bed.apiRouter();
    return addAndConnect(name, generation, api->username(), api->password());
}

bool AppRoad::disconnect()
{
    run(controller()->disconnect());
    ROAD_WAIT(m_app->homeKind() == QLatin1String("gateway"));
    return true;
}

QWidget *AppRoad::openTab(const std::function<bool(QWidget *)> &matches) const
{
    HomeShell *home = shell();
    if (!home)
        return nullptr;
    for (int i = 0; i < HomeShell::tabLabels().size(); ++i) {
        QWidget *screen = home->tabScreen(i);
        // A tab may have no screen, and such tabs are skipped. The first screen that matches
        // decides; later tabs are not tried.
        if (!screen || !matches(screen))
            continue;
        // Tab 2 is selected through the widget named "pill2". A tab that is already selected is
        // not clicked again.
        if (home->selectedIndex() != i)
            QTest::mouseClick(child(home, qPrintable(QStringLiteral("pill%1").arg(i))), Qt::LeftButton);
        // Visibility is read right after the click, without waiting, so a screen that is not yet
        // shown gives null.
        return screen->isVisible() ? screen : nullptr;
    }
    return nullptr;
}

} // namespace corvane::test
