#include "main/ui/corvane_app.h"

#include "build_defaults.h"

#include "core/app_controller.h"
#include "core/background/background_monitor_controller.h"
#include "core/detached_task.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/providers/sync_state_source.h"
#include "widgets/ui/theme_applier.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/home_shell/ui/home_shell.h"
#include "features/vip/vip_providers.h"
#include "main/app_composition.h"
#include "main/ui/app_screens.h"
#include "platform/plugin_registry.h"
#include "platform/system_theme.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/date_time_fields.h"
#include "widgets/ui/wheel_guard.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"

#include <QApplication>
#include <QIcon>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

namespace corvane {

void initialiseApplication()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION_TEXT));
    // The window and the task bar show the application's own icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/branding/app_icon_master.svg")));
    for (const char *font :
         {":/fonts/NotoNaskhArabic-Regular.ttf", ":/fonts/NotoNaskhArabic-Bold.ttf",
          ":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf", ":/fonts/NotoKufiArabic-Regular.ttf",
          ":/fonts/NotoKufiArabic-Bold.ttf", ":/fonts/MaterialIcons-Regular.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    auto *translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QFont font(QStringLiteral("Noto Sans Arabic"));
    font.setPointSizeF(10.5);
    QApplication::setFont(font);
    WheelGuard::install();
    DateTimeFields::install();
    registerFeatures();
    registerAppScreens();
}

namespace {

QWidget *loadingPage()
{
    auto *page = new LoadingView(QStringLiteral("جارٍ تهيئة Corvane..."));
    page->setObjectName(QStringLiteral("loadingPage"));
    return page;
}

} // namespace

CorvaneApp::CorvaneApp(platform::PluginRegistry &plugins, platform::BinaryMessenger *messenger, QWidget *parent)
    : QWidget(parent)
    , m_ownContainer(std::make_unique<ProviderContainer>())
    , m_container(m_ownContainer.get())
    , m_messenger(messenger)
{
    composeFeatures(*m_container);
    // The host owns the registry for the whole run.
    m_container->overrideWithValue(
        pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(&plugins, [](platform::PluginRegistry *) {}));
    if (messenger)
        m_container->overrideWithValue(hostMessengerProvider, std::shared_ptr<platform::BinaryMessenger>(
                                                                  messenger, [](platform::BinaryMessenger *) {}));
    setUp();
}

CorvaneApp::CorvaneApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(&container)
{
    setUp();
}

CorvaneApp::~CorvaneApp()
{
    // The pages go first: they hold values of the container.
    delete m_navigator;
    if (m_ownContainer)
        m_ownContainer->dispose();
}

void CorvaneApp::setUp()
{
    setObjectName(QStringLiteral("CorvaneApp"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("Corvane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto again = [this] { rebuild(); };
    m_container->watch(appControllerProvider, this, again);
    m_container->watch(appearanceControllerProvider, this, again);
    m_container->watch(syncStateProvider, this, again);
    if (auto registry = m_container->read(pluginRegistryProvider))
        if (auto system = registry->plugin<platform::SystemTheme>())
            connect(system.get(), &platform::SystemTheme::changed, this, [this] { applyAppearance(); });
    rebuild();
}

void CorvaneApp::applyAppearance()
{
    auto appearance = m_container->read(appearanceControllerProvider);
    // A sign-out removes the account's appearance from this device and the sign-in page reads the
    // signed-out one: unless that has a look of its own, it is given the look the account had, so
    // the page does not flip to the light default under the operator. The look is kept after it is
    // given: the sign-out's own clean-up of this device's settings can still remove it, and the
    // next pass gives it again.
    if (m_container->read(syncStateProvider)->connected()) {
        if (appearance->storesLook())
            m_accountLook = std::pair{appearance->themeMode(), appearance->accent()};
    } else if (m_accountLook && appearance->workspaceId().trimmed().isEmpty() && !appearance->storesLook()) {
        const auto [mode, accent] = *m_accountLook;
        runDetached(appearance->setThemeMode(mode));
        runDetached(appearance->setAccent(accent));
    }
    bool dark = appearance->themeMode() == AppThemeMode::dark;
    if (appearance->themeMode() == AppThemeMode::system) {
        auto system = m_container->read(pluginRegistryProvider)->plugin<platform::SystemTheme>();
        dark = system && system->isDark();
    }
    const AppTheme theme = AppTheme::build(dark, appearance->seedColor(), appearance->cardRadius());
    const AppTheme &current = AppTheme::current();
    m_dark = dark;
    if (current.dark() == theme.dark() && current.scheme.primary == theme.scheme.primary &&
        current.radius == theme.radius && QApplication::palette().color(QPalette::Highlight) == theme.scheme.primary)
        return;
    applyTheme(theme);
}

void CorvaneApp::rebuild()
{
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    applyAppearance();
    auto sync = m_container->read(syncStateProvider);
    auto app = m_container->read(appControllerProvider);

    // A sign-in has a ready cloud session a moment before its workspace is
    // activated; routers saved in that moment would be scoped to no workspace
    // and vanish once it is, so the loading page stays until then.
    const bool activating = sync->connected() && sync->workspaceId().trimmed().isEmpty();
    const QString kind = (sync->initializing() || app->busy() || activating) ? QStringLiteral("loading")
                         : sync->connected()                                 ? QStringLiteral("routers")
                                                                             : QStringLiteral("auth");
    if (kind != m_pageKind || !m_navigator) {
        // A new navigator: every page pushed on the old one goes with it.
        m_pageKind = kind;
        m_homeKind.clear();
        if (m_navigator) {
            layout()->removeWidget(m_navigator);
            m_navigator->deleteLater();
        }
        m_navigator = new PageNavigator(nullptr, this);
        ++m_navigatorGeneration;
        layout()->addWidget(m_navigator);
    }

    QString home;
    if (kind == QLatin1String("loading")) {
        home = QStringLiteral("loading");
    } else if (kind == QLatin1String("auth")) {
        home = QStringLiteral("auth");
    } else {
        // Signed in: what must run whatever screen is open is kept alive here.
        if (!std::exchange(m_keepingAlive, true)) {
            m_container->watch(routerRegistryProvider, this, [this] { rebuild(); });
            m_container->watch(backgroundMonitorProvider, this, [] {});
            m_container->watch(vipNotificationCoordinatorProvider, this, [] {});
            m_container->watch(vipRouterSyncProvider, this, [] {});
        }
        // Until the workspace's routers are read, neither the gateway nor the
        // shell can tell what the operator has.
        if (m_container->read(routerRegistryProvider)->loading())
            home = QStringLiteral("loading");
        else
            home = app->client() ? QStringLiteral("shell") : QStringLiteral("gateway");
    }
    if (home != m_homeKind) {
        m_homeKind = home;
        QWidget *page = nullptr;
        if (home == QLatin1String("loading"))
            page = loadingPage();
        else if (home == QLatin1String("auth"))
            page = ScreenRegistry::make(QStringLiteral("AccountAuthScreen"), *m_container,
                                        QStringLiteral("تسجيل الدخول إلى الحساب"));
        else if (home == QLatin1String("gateway"))
            page =
                ScreenRegistry::make(QStringLiteral("RouterGatewayScreen"), *m_container, QStringLiteral("الراوترات"));
        else
            page = new HomeShell(*m_container);
        m_navigator->setHome(page);
    }
    m_rebuilding = false;
}

} // namespace corvane
