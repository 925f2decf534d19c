#pragma once

// What the two-installation sync tests share: a new account on a new
// simulated cloud, two installations of it (the test's own kind) signed into
// its workspace, their syncs debounced on one test clock. A test class takes it
// in beside `QObject` and starts it in its `init()`.
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

template<typename Installation>
class TwoInstallations
{
protected:
    QTemporaryDir m_dir;
    std::unique_ptr<CloudFixture> m_fixture;
    std::shared_ptr<ManualTime> m_time;
    std::unique_ptr<Installation> m_a;
    std::unique_ptr<Installation> m_b;
    QString m_workspace;

    // A new cloud with the account `email`, and both installations signed in
    // (each in a folder of its own under the test's folder). `prepare` sees
    // the cloud and the clock before the installations are made.
    void startTwo(const QString &email, const QString &password,
                  const std::function<void(CloudFixture &, const std::shared_ptr<ManualTime> &)> &prepare = {})
    {
        m_fixture = std::make_unique<CloudFixture>();
        m_fixture->seedUser(email, password, &m_workspace);
        m_time = std::make_shared<ManualTime>();
        if (prepare)
            prepare(*m_fixture, m_time);
        static int serial = 0;
        const QString root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_a = std::make_unique<Installation>(root + QStringLiteral("/a"), *m_fixture, m_time);
        m_b = std::make_unique<Installation>(root + QStringLiteral("/b"), *m_fixture, m_time);
        m_a->signIn(*m_fixture, m_workspace);
        m_b->signIn(*m_fixture, m_workspace);
    }

    void stopTwo()
    {
        m_a.reset();
        m_b.reset();
        m_fixture.reset();
    }

    // Lets the sockets deliver (a minute of real time at most) while the
    // simulated clock moves by `step` a round, never beyond `limitMs` in all
    // when one is given.
    bool runUntil(const std::function<bool()> &done, qint64 step = 100, std::optional<qint64> limitMs = std::nullopt)
    {
        return runSyncUntil(*m_time, {m_a->controller.get(), m_b->controller.get()}, done, step, limitMs);
    }

    // A workspace's preference key.
    QString key(const QString &name) const { return name + QStringLiteral("_") + m_workspace; }
};

} // namespace corvane::test
