#pragma once

#include "core/api/router_api_ssl_engine.h"

#include <QTimer>

namespace corvane {

// A menu watched over the API: a /listen on the monitor channel whose pushed
// rows are delivered at once, falling back to /print polling whenever the
// listen fails or ends, and listening again after a growing pause.
class RouterApiWatch : public RouterWatch
{
    Q_OBJECT
public:
    RouterApiWatch(RouterApiSslEngine *engine, QString path, int intervalMs, QStringList properties, QVariantMap query);
    ~RouterApiWatch() override;

private:
    void startListen();
    void startPolling();
    void scheduleListen();
    QCoro::Task<void> emitSnapshot();
    void onListenFailed();
    void onListenEnded();

    QPointer<RouterApiSslEngine> m_engine;
    QString m_path;
    int m_intervalMs;
    QStringList m_selection;
    bool m_stopped = false;
    QTimer m_pollTimer;
    std::unique_ptr<RouterApiListenStream> m_listen;
    QString m_lastDigest;
    int m_failedListens = 0;
    bool m_pollRunning = false;
};

} // namespace corvane
