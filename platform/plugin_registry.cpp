/*
 * Lists the registered names once each, first position kept: a, b, a gives a, b.
 */
#include "platform/plugin_registry.h"

namespace corvane::platform {

QStringList PluginRegistry::registrationOrder() const
{
    QStringList unique;
    for (const QString &name : m_order) {
        if (!unique.contains(name))
            unique.append(name);
    }
    return unique;
}

} // namespace corvane::platform
