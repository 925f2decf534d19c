#pragma once

#include "testbed/relay/relay_grants.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace corvane::testbed {

class SimulatedCloud;

// The simulated peers together: what `corvane-testbed` runs and what an
// end-to-end test starts in-process. Each peer listens on 127.0.0.1.
class Testbed : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
    };

    explicit Testbed(Options options, QObject *parent = nullptr);
    explicit Testbed(QObject *parent = nullptr)
        : Testbed(Options{}, parent)
    {}
    ~Testbed() override;

    // Starts every peer; false (with `errorString`) when one cannot listen.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // One line per peer: its name and where it listens; then what a person
    // needs to use it (accounts, codes, routers).
    QStringList describe() const;
    // The environment that points the application at these peers.
    QStringList environment() const;

    SimulatedCloud *cloud() const { return m_cloud; }
    // The relay credentials the cloud issues and the relay checks.
    RelayGrants &relayGrants() { return m_grants; }

    // The demo account seeded into the cloud.
    static constexpr const char *demoEmail = "demo@corvane.test";
    static constexpr const char *demoPassword = "corvane-demo";

Q_SIGNALS:
    // Something a person at the console should see now (an e-mailed code).
    void notice(const QString &line);

private:
    Options m_options;
    QString m_error;
    bool m_running = false;
    RelayGrants m_grants;
    SimulatedCloud *m_cloud = nullptr;
};

} // namespace corvane::testbed
