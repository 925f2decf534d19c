#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace corvane::testbed {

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

private:
    Options m_options;
    QString m_error;
    bool m_running = false;
};

} // namespace corvane::testbed
