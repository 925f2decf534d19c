#include "testbed.h"

#include "cloud/simulated_cloud.h"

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
    if (m_running)
        return true;
    SimulatedCloud::Options cloudOptions;
    cloudOptions.host = m_options.host;
    cloudOptions.relayGrants = &m_grants;
    m_cloud = new SimulatedCloud(cloudOptions, this);
    if (!m_cloud->start()) {
        m_error = QStringLiteral("cloud: ") + m_cloud->errorString();
        delete m_cloud;
        m_cloud = nullptr;
        return false;
    }
    connect(m_cloud, &SimulatedCloud::codeSent, this,
            [this](const QString &email, const QString &code, const QString &kind) {
                Q_EMIT notice(QStringLiteral("cloud: %1 code for %2: %3").arg(kind, email, code));
            });
    const QString demo = m_cloud->createUser(QString::fromLatin1(demoEmail), QString::fromLatin1(demoPassword),
                                             QStringLiteral("Corvane Demo"));
    m_cloud->createWorkspace(demo, QStringLiteral("Corvane Demo"));
    m_running = true;
    return true;
}

void Testbed::stop()
{
    if (m_cloud) {
        m_cloud->stop();
        delete m_cloud;
        m_cloud = nullptr;
    }
    m_running = false;
}

QStringList Testbed::describe() const
{
    QStringList lines;
    lines << QStringLiteral("corvane-testbed on %1").arg(m_options.host);
    if (!m_running) {
        lines << QStringLiteral("(not running)");
        return lines;
    }
    if (m_cloud) {
        lines << QStringLiteral("cloud: %1 (publishable key %2)").arg(m_cloud->url(), m_cloud->publishableKey());
        lines << QStringLiteral("cloud: demo account %1 / %2 (one-time codes are printed here)")
                     .arg(QString::fromLatin1(demoEmail), QString::fromLatin1(demoPassword));
    }
    return lines;
}

QStringList Testbed::environment() const
{
    QStringList lines;
    if (m_cloud) {
        lines << QStringLiteral("CORVANE_CLOUD_URL=") + m_cloud->url();
        lines << QStringLiteral("CORVANE_PUBLISHABLE_KEY=") + m_cloud->publishableKey();
    }
    return lines;
}

} // namespace corvane::testbed
