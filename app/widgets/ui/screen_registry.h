#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace corvane {

class ProviderContainer;

// Where the screens of the other parts of the application make themselves
// known by name ("RouterGatewayScreen", "VipCustomersScreen", "ResourceScreen"
// with {"kind": "profiles"} ...), so that the shell and the More tab can open
// them without depending on them. A name that nobody registered opens a page
// that says the screen is not available yet.
class ScreenRegistry
{
public:
    using Factory = std::function<QWidget *(ProviderContainer &container, const QVariantMap &arguments)>;

    static void add(const QString &name, Factory factory);
    static bool has(const QString &name);
    // The screen, or the not-available page titled `title`.
    static QWidget *make(const QString &name, ProviderContainer &container, const QString &title,
                         const QVariantMap &arguments = {});
};

// The page shown in place of a screen that this build does not have yet.
QWidget *unavailableScreen(const QString &title, bool withFrame = true);

} // namespace corvane
