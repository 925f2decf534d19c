#pragma once

#include "widgets/ui/page_navigator.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace corvane::platform {
class PluginRegistry;
class BinaryMessenger;
} // namespace corvane::platform

namespace corvane {

class ProviderContainer;
enum class AppThemeMode;

// Once per process: the application's fonts, Qt's Arabic translations, the
// right-to-left layout and the application's name.
void initialiseApplication();

// The root of the application's window. On every change of the app
// controller, the appearance controller or the sync state it chooses the page:
// a loading page while the sync state initialises or the saved connection is
// restored, the sign-in screen while no cloud account is connected, the router
// gateway while no router is connected, else the home shell. A new navigator
// is made whenever the page kind (loading, auth, routers) changes.
class CorvaneApp : public QWidget
{
    Q_OBJECT
public:
    CorvaneApp(platform::PluginRegistry &plugins, platform::BinaryMessenger *messenger, QWidget *parent = nullptr);
    // Runs inside a container made by the caller (tests).
    explicit CorvaneApp(ProviderContainer &container, QWidget *parent = nullptr);
    ~CorvaneApp() override;

    ProviderContainer &container() const { return *m_container; }
    PageNavigator *navigator() const { return m_navigator; }
    // "loading", "auth" or "routers".
    const QString &pageKind() const { return m_pageKind; }
    // What the navigator's home page is: "loading", "auth", "gateway" or "shell".
    const QString &homeKind() const { return m_homeKind; }
    int navigatorGeneration() const { return m_navigatorGeneration; }
    bool darkTheme() const { return m_dark; }

private:
    void setUp();
    void rebuild();
    void applyAppearance();

    std::unique_ptr<ProviderContainer> m_ownContainer;
    ProviderContainer *m_container;
    platform::BinaryMessenger *m_messenger = nullptr;
    QPointer<PageNavigator> m_navigator;
    QString m_pageKind;
    QString m_homeKind;
    int m_navigatorGeneration = 0;
    bool m_dark = false;
    // The theme mode and accent of the account last signed in, for the sign-in page after a sign-out.
    std::optional<std::pair<AppThemeMode, int>> m_accountLook;
    bool m_rebuilding = false;
    bool m_keepingAlive = false;
};

} // namespace corvane
