#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace corvane {

// A page's rebuild, run once after the changes that came together (a flow's
// start, the data it changed and its end) have all been told: each `queue()`
// before it runs asks for the same one rebuild. Nothing runs once `owner` went.
class RebuildQueue
{
public:
    RebuildQueue(QObject *owner, std::function<void()> rebuild)
        : m_owner(owner)
        , m_rebuild(std::move(rebuild))
    {}

    void queue()
    {
        if (m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_queued = false;
            m_rebuild();
        });
    }

private:
    QObject *m_owner;
    std::function<void()> m_rebuild;
    bool m_queued = false;
};

} // namespace corvane
