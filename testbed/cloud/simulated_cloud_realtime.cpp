// The realtime side of the simulated cloud: Phoenix channels over WebSocket
// announcing changes of `sync_records` to the members of their workspace.
#include "testbed/cloud/simulated_cloud.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvane::testbed {

// One signal may stand for several waiting sockets, so the loop drains the queue until
// nextPendingConnection() returns null. A socket with another path or API key is closed and
// skipped before it reaches m_sockets, so it gets no message handler. The key is read from the
// query string of the WebSocket URL; user tokens come later, inside the join payload.
void SimulatedCloud::onRealtimeConnection()
{
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        const QUrlQuery query(socket->requestUrl());
        if (!socket->requestUrl().path().startsWith(QLatin1String("/realtime/v1/websocket")) ||
            query.queryItemValue(QStringLiteral("apikey")) != m_options.publishableKey) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("invalid api key"));
            socket->deleteLater();
            continue;
        }
        m_sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onRealtimeMessage(socket, text); });
        // The subscriptions hold raw socket pointers, so they must go together with the socket or
        // announceChange would send through a deleted object. Deletion is deferred because the
        // socket itself is emitting this signal.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            m_subscriptions.removeIf([socket](const Subscription &s) { return s.socket == socket; });
            socket->deleteLater();
        });
    }
}

void SimulatedCloud::sendRealtime(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Dispatches one Phoenix message by its event. Text that does not parse to a JSON object yields
// empty strings for topic and event and so ends at the "unmatched topic" error at the bottom; the
// connection stays open.
void SimulatedCloud::onRealtimeMessage(QWebSocket *socket, const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = message["topic"].toString();
    const QString event = message["event"].toString();
    const QJsonValue ref = message["ref"];
    const QJsonValue joinRef = message["join_ref"];
    const QJsonObject payload = message["payload"].toObject();
    // Echoes topic, ref and join_ref, by which a Phoenix client pairs the answer with its request.
    const auto reply = [&](const QString &status, const QJsonObject &response) {
        sendRealtime(socket, {{"topic", topic},
                              {"event", "phx_reply"},
                              {"payload", QJsonObject{{"status", status}, {"response", response}}},
                              {"ref", ref},
                              {"join_ref", joinRef}});
    };
    if (event == QLatin1String("heartbeat") && topic == QLatin1String("phoenix")) {
        reply(QStringLiteral("ok"), {});
        return;
    }
    if (event == QLatin1String("phx_join")) {
        // Joining a topic again replaces the socket's former subscriptions to it, so one change is
        // not announced twice. This runs before the token check, which means a failed rejoin
        // leaves the topic without subscriptions.
        m_subscriptions.removeIf([&](const Subscription &s) { return s.socket == socket && s.topic == topic; });
        QString error;
        const auto caller = callerForToken(payload["access_token"].toString(), &error);
        if (!caller) {
            reply(QStringLiteral("error"), {{"reason", error.isEmpty() ? QStringLiteral("Unauthorized") : error}});
            return;
        }
        QJsonArray accepted;
        for (const QJsonValue &value : payload["config"]["postgres_changes"].toArray()) {
            const QJsonObject wanted = value.toObject();
            const QString filter = wanted["filter"].toString();
            if (wanted["schema"].toString() != QLatin1String("public") ||
                wanted["table"].toString() != QLatin1String("sync_records") ||
                !filter.startsWith(QLatin1String("workspace_id=eq."))) {
                reply(QStringLiteral("error"), {{"reason", QStringLiteral("Invalid postgres_changes subscription")}});
                return;
            }
            // The required prefix "workspace_id=eq." is 16 characters long, so
            // "workspace_id=eq.w1" leaves "w1".
            const QString workspaceId = filter.mid(16);
            if (!canRead(*caller, workspaceId)) {
                reply(QStringLiteral("error"),
                      {{"reason", QStringLiteral("Unauthorized: not a member of the workspace")}});
                return;
            }
            Subscription subscription{socket,
                                      topic,
                                      workspaceId,
                                      payload["access_token"].toString(),
                                      joinRef.toString(),
                                      m_nextSubscriptionId++};
            m_subscriptions.append(subscription);
            // The client gets its own request back with the subscription id added. announceChange
            // puts the same id into "ids", which ties a later change to this entry.
            QJsonObject echoed = wanted;
            echoed.insert(QStringLiteral("id"), subscription.id);
            accepted.append(echoed);
        }
        reply(QStringLiteral("ok"), {{"postgres_changes", accepted}});
        // The join is answered first, then a separate system message reports the database
        // subscription. It answers no request, hence the null ref. The channel is the topic
        // without its first nine characters: "realtime:records" gives "records".
        sendRealtime(socket, {{"topic", topic},
                              {"event", "system"},
                              {"payload", QJsonObject{{"channel", topic.mid(9)},
                                                      {"extension", "postgres_changes"},
                                                      {"message", "Subscribed to PostgreSQL"},
                                                      {"status", "ok"}}},
                              {"ref", QJsonValue()},
                              {"join_ref", joinRef}});
        return;
    }
    if (event == QLatin1String("access_token")) {
        // A renewed token replaces the stored one without a rejoin and without a reply. It matters
        // at the next change, when announceChange checks the stored token again.
        for (Subscription &subscription : m_subscriptions)
            if (subscription.socket == socket && subscription.topic == topic)
                subscription.accessToken = payload["access_token"].toString();
        return;
    }
    if (event == QLatin1String("phx_leave")) {
        m_subscriptions.removeIf([&](const Subscription &s) { return s.socket == socket && s.topic == topic; });
        reply(QStringLiteral("ok"), {});
        return;
    }
    reply(QStringLiteral("error"), {{"reason", QStringLiteral("unmatched topic")}});
}

// Sends one message per matching subscription. A DELETE comes with an empty record, so the
// workspace is then taken from oldRecord, which must therefore carry workspace_id; its column list
// is empty too.
void SimulatedCloud::announceChange(const QString &type, const QJsonObject &record, const QJsonObject &oldRecord)
{
    const QString workspaceId =
        record.isEmpty() ? oldRecord["workspace_id"].toString() : record["workspace_id"].toString();
    for (const Subscription &subscription : std::as_const(m_subscriptions)) {
        if (subscription.workspaceId != workspaceId)
            continue;
        QString error;
        // Access is worked out anew for each change instead of being remembered from the join. The
        // subscription stays in the list when this fails, so a fresh token sent with
        // "access_token" lets it hear changes again.
        const auto caller = callerForToken(subscription.accessToken, &error);
        if (!caller || !canRead(*caller, workspaceId))
            continue; // a lapsed token or a removed member hears nothing more
        QJsonArray columns;
        for (auto it = record.begin(); it != record.end(); ++it)
            columns.append(QJsonObject{{"name", it.key()}, {"type", "text"}});
        const QJsonObject data{{"schema", "public"}, {"table", "sync_records"}, {"commit_timestamp", ts(now())},
                               {"type", type},       {"record", record},        {"old_record", oldRecord},
                               {"columns", columns}, {"errors", QJsonValue()}};
        sendRealtime(subscription.socket,
                     {{"topic", subscription.topic},
                      {"event", "postgres_changes"},
                      {"payload", QJsonObject{{"ids", QJsonArray{subscription.id}}, {"data", data}}},
                      {"ref", QJsonValue()},
                      {"join_ref", subscription.joinRef}});
    }
}

int SimulatedCloud::realtimeSubscriptionCount() const
{
    return int(m_subscriptions.size());
}

// Cuts the connections from the server side. The handlers are disconnected before abort(), since
// the disconnected signal would otherwise run the cleanup from onRealtimeConnection as well; the
// lists are cleared and the sockets released here instead. The loop walks a copy because m_sockets
// is already empty by then.
void SimulatedCloud::dropRealtimeConnections()
{
    m_subscriptions.clear();
    const auto sockets = m_sockets;
    m_sockets.clear();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace corvane::testbed
