#include "core/data/app_data_events.h"

namespace corvane {

AppDataEvents::AppDataEvents(QObject *parent)
    : QObject(parent)
{}

void AppDataEvents::notifyLocalChanged()
{
    if (m_disposed)
        return;
    Q_EMIT localChanges(++m_revision);
}

void AppDataEvents::notifyDataChanged()
{
    if (m_disposed)
        return;
    Q_EMIT changes(++m_revision);
}

void AppDataEvents::dispose()
{
    m_disposed = true;
}

} // namespace corvane
