/*
 * Feeds a watch from two sources that take turns: rows pushed by a listen stream, and snapshots
 * read on a timer while no stream runs. startListen stops the timer; a failed or ended stream
 * starts it again and books the next listen, so the two handlers and scheduleListen form a loop
 * that m_stopped ends. Snapshots are compared by digest, and an unchanged one delivers nothing.
 */
#include "core/api/router_api_watch.h"

#include "core/errors.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

RouterApiWatch::RouterApiWatch(RouterApiSslEngine *engine, QString path, int intervalMs, QStringList properties,
                               QVariantMap query)
    : m_engine(engine)
    , m_path(std::move(path))
    , m_intervalMs(intervalMs)
    , m_selection(RouterApiSslEngine::selectionWords(properties, query))
{
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { emitSnapshot(); });
    QTimer::singleShot(0, this, [this] { startListen(); });
}

RouterApiWatch::~RouterApiWatch()
{
    // Set before the listen is dropped, so a handler or a booked retry that still runs turns back
    // at its own check.
    m_stopped = true;
    m_pollTimer.stop();
    m_listen.reset(); // sends /cancel for the listen's tag
}

void RouterApiWatch::startListen()
{
    if (m_stopped || !m_engine)
        return;
    m_pollTimer.stop();
    try {
        QStringList words{m_path + QStringLiteral("/listen")};
        words += m_selection;
        m_listen = m_engine->monitorChannel()->listen(words);
        connect(m_listen.get(), &RouterApiListenStream::row, this, [this](const QVariantMap &row) {
            m_failedListens = 0;
            deliver(RouterApiLiveEvent{m_path, row, false});
        });
        // The subscription ends at its first error: an error and an end never both count.
        connect(m_listen.get(), &RouterApiListenStream::failed, this, [this](std::exception_ptr) {
            // The stream is the sender of this signal, so it is handed to deleteLater and not
            // destroyed here; m_listen is empty afterwards, which the ended handler tests.
            m_listen.release()->deleteLater();
            onListenFailed();
        });
        connect(m_listen.get(), &RouterApiListenStream::ended, this, [this] {
            if (!m_listen)
                return;
            m_listen.release()->deleteLater();
            onListenEnded();
        });
    } catch (...) {
        startPolling();
    }
}

void RouterApiWatch::onListenFailed()
{
    if (m_stopped)
        return;
    if (m_engine)
        m_engine->publish(RouterApiConnectionSnapshot{RouterApiConnectionState::degraded,
                                                      QStringLiteral("تعذر استمرار مراقبة ") + m_path +
                                                          QStringLiteral("؛ تم التحويل إلى التحديث الدوري."),
                                                      QStringLiteral("API-LISTEN-FALLBACK")});
    startPolling();
    scheduleListen();
}

void RouterApiWatch::onListenEnded()
{
    if (m_stopped)
        return;
    startPolling();
    scheduleListen();
}

void RouterApiWatch::scheduleListen()
{
    const int n = ++m_failedListens;
    const int unit = m_engine ? m_engine->timeouts().listenRetryUnitMs : 1000;
    // The pause doubles with each failure in a row and stops at 30 units: with a unit of 1000 ms
    // it runs 2000, 4000, 8000, 16000, then 30000, as 32 units are cut to 30. A pushed row sets
    // the count back to 0.
    const int pause = std::min(unit * (1 << std::min(n, 5)), unit * 30);
    QTimer::singleShot(pause, this, [this] { startListen(); });
}

void RouterApiWatch::startPolling()
{
    m_pollTimer.stop();
    emitSnapshot();
    m_pollTimer.start(std::max(1, m_intervalMs));
}

QCoro::Task<void> RouterApiWatch::emitSnapshot()
{
    // A tick that comes while a poll still runs is skipped, so an older
    // result can never arrive after a newer one.
    if (m_stopped || !m_engine || m_pollRunning)
        co_return;
    m_pollRunning = true;
    QPointer<RouterApiWatch> self(this);
    QPointer<RouterApiSslEngine> engine = m_engine;
    try {
        QStringList words{m_path + QStringLiteral("/print")};
        words += m_selection;
        const RouterApiReply reply = co_await engine->monitorChannel()->execute(words, engine->timeouts().commandMs);
        if (!self)
            co_return;
        // Cleared ahead of the early return and the deliveries below, or later ticks would be
        // skipped.
        m_pollRunning = false;
        const QList<QVariantMap> rows = toMaps(reply.rows);
        QJsonArray snapshot;
        for (const QVariantMap &row : rows)
            snapshot.append(QJsonObject::fromVariantMap(row));
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(QJsonDocument(snapshot).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                .toHex());
        if (digest == m_lastDigest)
            co_return;
        m_lastDigest = digest;
        for (const QVariantMap &row : rows) {
            // A receiver may destroy or close the watch while it handles a row, so both are asked
            // again before the next one.
            if (!self || isClosed())
                break;
            deliver(RouterApiLiveEvent{m_path, row, true});
        }
    } catch (...) {
        if (self) {
            m_pollRunning = false;
            deliverError(std::current_exception());
        }
    }
}

} // namespace corvane
