/*
 * Routes requests over two channels that share one profile and one secret. One-off requests go
 * straight to the command channel, and a watch is built around the engine itself. States from both
 * channels meet in `publish`, which keeps the latest one for later callers, until `close` cuts the
 * connections and ends the state stream.
 */
#include "core/api/router_api_ssl_engine.h"

#include "core/api/router_api_watch.h"
#include "core/api/router_query_words.h"

namespace corvane {

RouterApiSslEngine::RouterApiSslEngine(ConnectionProfile profile, QString bridgeSecret, RouterApiTimeouts timeouts,
                                       QObject *parent)
    : QObject(parent)
    , m_profile(std::move(profile))
    , m_timeouts(timeouts)
{
    // Checked before either channel exists, so a refused profile or secret leaves nothing to
    // close. It reads `m_profile` because `profile` has already been moved from.
    requireLoopbackRelayAuthorization(m_profile, bridgeSecret);
    m_command = new RouterApiChannel(m_profile, bridgeSecret, QStringLiteral("command"), timeouts, this);
    m_monitor = new RouterApiChannel(m_profile, bridgeSecret, QStringLiteral("monitor"), timeouts, this);
    m_monitor->shareLegacyTexts(m_command->legacyTexts());
    connect(m_command, &RouterApiChannel::stateChanged, this, &RouterApiSslEngine::publish);
    // Other monitor states stop here, so they can't replace the command channel's state in
    // `m_latest`.
    connect(m_monitor, &RouterApiChannel::stateChanged, this, [this](const RouterApiConnectionSnapshot &s) {
        if (s.state == RouterApiConnectionState::degraded || s.state == RouterApiConnectionState::reconnecting ||
            s.state == RouterApiConnectionState::certificateFailed)
            publish(s);
    });
}

RouterApiSslEngine::~RouterApiSslEngine()
{
    // The channels are children, deleted only later by the QObject base, so both pointers still
    // hold here.
    close();
}

void RouterApiSslEngine::setTimeouts(const RouterApiTimeouts &timeouts)
{
    m_timeouts = timeouts;
    m_command->setTimeouts(timeouts);
    m_monitor->setTimeouts(timeouts);
}

void RouterApiSslEngine::setLimits(const RouterApiLimits &limits)
{
    m_command->setLimits(limits);
    m_monitor->setLimits(limits);
}

void RouterApiSslEngine::publish(const RouterApiConnectionSnapshot &snapshot)
{
    if (m_closed)
        return;
    m_latest = snapshot;
    Q_EMIT stateChanged(snapshot);
}

QCoro::Task<RouterApiReply> RouterApiSslEngine::execute(QStringList words, int timeoutMs)
{
    return m_command->execute(std::move(words), timeoutMs);
}

std::unique_ptr<RouterWatch> RouterApiSslEngine::watch(QString path, int intervalMs, QStringList properties,
                                                       QVariantMap query)
{
    return std::make_unique<RouterApiWatch>(this, std::move(path), intervalMs, std::move(properties), std::move(query));
}

void RouterApiSslEngine::close()
{
    if (m_closed)
        return;
    // Stop passing states on first, then close both channels.
    m_command->disconnect(this);
    m_monitor->disconnect(this);
    // Set before the channels close and the signal goes out, so a slot that calls `close()` again
    // returns at once.
    m_closed = true;
    m_command->close();
    m_monitor->close();
    Q_EMIT stateStreamClosed();
}

QString RouterApiSslEngine::routerValue(const QVariant &value)
{
    // Tests the stored type, since a bool's own text would be "true" or "false"; the number 1
    // stays "1".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return value.toString();
}

QStringList RouterApiSslEngine::selectionWords(const QStringList &properties, const QVariantMap &query)
{
    QStringList words;
    // With `name` and `disabled` this gives "=.proplist=name,disabled"; an empty list adds no
    // word, which leaves the router to send every property.
    if (!properties.isEmpty())
        words.append(QStringLiteral("=.proplist=") + properties.join(QLatin1Char(',')));
    for (const QString &word : routerQueryWords(query, &routerValue))
        words.append(QLatin1Char('?') + word);
    return words;
}

} // namespace corvane
