#pragma once

#include "core/api/router_api_channel.h"

namespace corvane {

// The RouterOS API engine: two channels to the loopback bridge, "command" for
// commands and "monitor" for listens and watch polls, so that long-running
// listeners never delay commands. Passes on every state of the command channel
// and the degraded / reconnecting / certificateFailed states of the monitor.
class RouterApiSslEngine : public QObject
{
    Q_OBJECT
public:
    // Throws ArgumentError ("Invalid loopback relay authorization") unless the
    // profile is the plain loopback one and the secret 64 lower-case hex digits.
    RouterApiSslEngine(ConnectionProfile profile, QString bridgeSecret, RouterApiTimeouts timeouts = {},
                       QObject *parent = nullptr);
    ~RouterApiSslEngine() override;

    const ConnectionProfile &profile() const { return m_profile; }
    const RouterApiTimeouts &timeouts() const { return m_timeouts; }
    void setTimeouts(const RouterApiTimeouts &timeouts);
    void setLimits(const RouterApiLimits &limits);

    QCoro::Task<RouterApiReply> execute(QStringList words, int timeoutMs);
    std::unique_ptr<RouterWatch> watch(QString path, int intervalMs, QStringList properties = {},
                                       QVariantMap query = {});

    RouterApiConnectionSnapshot latestSnapshot() const { return m_latest; }
    // Stores the snapshot as the latest and passes it on (dropped once closed).
    void publish(const RouterApiConnectionSnapshot &snapshot);
    void close();
    bool isClosed() const { return m_closed; }

    RouterApiChannel *commandChannel() const { return m_command; }
    RouterApiChannel *monitorChannel() const { return m_monitor; }
    // The old-encoding texts both channels have read.
    const routerapi::LegacyTexts &legacyTexts() const { return *m_command->legacyTexts(); }

    // A value as the API writes it: booleans "yes" / "no", anything else its text.
    static QString routerValue(const QVariant &value);
    // "=.proplist=a,b" when there are properties, then one "?name=value" per query entry.
    static QStringList selectionWords(const QStringList &properties, const QVariantMap &query);

Q_SIGNALS:
    void stateChanged(const corvane::RouterApiConnectionSnapshot &snapshot);
    void stateStreamClosed();

private:
    ConnectionProfile m_profile;
    RouterApiTimeouts m_timeouts;
    RouterApiChannel *m_command = nullptr;
    RouterApiChannel *m_monitor = nullptr;
    RouterApiConnectionSnapshot m_latest;
    bool m_closed = false;
};

} // namespace corvane
