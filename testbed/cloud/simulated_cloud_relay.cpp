// Relay tickets and capabilities: what the simulated relay will accept for a
// router of a workspace.
#include "simulated_cloud.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace corvane::testbed {

QJsonObject SimulatedCloud::issueRelayTicket(const Caller &caller, const QString &workspaceId, const QString &routerId)
{
    Q_UNUSED(caller);
    Q_UNUSED(workspaceId);
    Q_UNUSED(routerId);
    QByteArray bytes(32, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return {{"ticket", QString::fromLatin1(bytes.toHex())}, {"expires_at", ts(now().addSecs(60))}};
}

QJsonObject SimulatedCloud::issueRelayCapabilities(const Caller &caller, const QString &workspaceId)
{
    const QDateTime expires = now().addSecs(m_options.capabilitySeconds);
    QJsonArray capabilities;
    for (const RouterControl &router : std::as_const(m_routers)) {
        if (router.workspaceId != workspaceId)
            continue;
        const QString body = QStringLiteral("v2.%1.%2.%3.%4.%5")
                                 .arg(expires.toSecsSinceEpoch())
                                 .arg(workspaceId, caller.sessionId, caller.userId, QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QByteArray mac = QMessageAuthenticationCode::hash(body.toUtf8(), m_jwtSecret, QCryptographicHash::Sha256);
        capabilities.append(QJsonObject{{"router_id", router.routerId},
                                        {"capability", body + QLatin1Char('.') + QString::fromLatin1(mac.toHex())}});
    }
    return {{"workspace_id", workspaceId}, {"expires_at", ts(expires)}, {"capabilities", capabilities}};
}

} // namespace corvane::testbed
