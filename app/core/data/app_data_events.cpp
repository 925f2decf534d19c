/*
 * Numbers change notifications and emits them to listeners, folding local ones made during a hold
 * into one signal and dropping both kinds after disposal.
 */
#include "core/data/app_data_events.h"

#include <utility>

namespace corvane {

AppDataEvents::AppDataEvents(QObject *parent)
    : QObject(parent)
{}

void AppDataEvents::notifyLocalChanged()
{
    if (m_disposed)
        return;
    if (m_holds > 0) {
        m_heldChange = true;
        return;
    }
    Q_EMIT localChanges(++m_revision);
}

AppDataEvents::LocalChangeHold::LocalChangeHold(AppDataEvents *events)
    : m_events(events)
{
    if (m_events)
        ++m_events->m_holds;
}

AppDataEvents::LocalChangeHold::~LocalChangeHold()
{
    // With two holds, the first to end takes the count from 2 to 1 and returns; the second reaches
    // 0 and tells.
    if (!m_events || --m_events->m_holds > 0 || !std::exchange(m_events->m_heldChange, false))
        return;
    m_events->notifyLocalChanged();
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
