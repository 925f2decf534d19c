#include "testbed.h"

namespace corvane::testbed {

Testbed::Testbed(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{}

Testbed::~Testbed()
{
    stop();
}

bool Testbed::start()
{
    m_running = true;
    return true;
}

void Testbed::stop()
{
    m_running = false;
}

QStringList Testbed::describe() const
{
    QStringList lines;
    lines << QStringLiteral("corvane-testbed on %1").arg(m_options.host);
    if (!m_running)
        lines << QStringLiteral("(not running)");
    return lines;
}

QStringList Testbed::environment() const
{
    return {};
}

} // namespace corvane::testbed
