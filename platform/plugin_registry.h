#pragma once

#include "platform/platform_export.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane::platform {

// The host registers each platform plug-in here under its name; the app reads
// them back by interface. An interface names its plug-in with a static
// `pluginName`.
class CORVANE_PLATFORM_EXPORT PluginRegistry
{
public:
    template<typename Interface>
    void registerPlugin(std::shared_ptr<Interface> plugin)
    {
        m_plugins.insert(QString::fromLatin1(Interface::pluginName), std::static_pointer_cast<void>(std::move(plugin)));
        m_order.append(QString::fromLatin1(Interface::pluginName));
    }

    template<typename Interface>
    std::shared_ptr<Interface> plugin() const
    {
        return std::static_pointer_cast<Interface>(m_plugins.value(QString::fromLatin1(Interface::pluginName)));
    }

    template<typename Interface>
    bool has() const
    {
        return m_plugins.contains(QString::fromLatin1(Interface::pluginName));
    }

    // Names in the order they were registered (a later registration under the
    // same name replaces the plug-in but keeps the first position).
    QStringList registrationOrder() const;

private:
    QHash<QString, std::shared_ptr<void>> m_plugins;
    QStringList m_order;
};

} // namespace corvane::platform
