#include "core/corrected_clock.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/data/sync_merge.h"
#include "core/sync/cloud_client.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/supabase_sync_service.h"
#include "features/vip/vip_controller.h"
#include "testbed/cloud/simulated_cloud.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

#include "bench/bench_support.h"

// The far side of bench_sync_cycle (whose account is bench@corvane.test with
// the password "correct horse battery"), in a process of its own so that its
// memory is not counted as the application's: the simulated cloud, and the
// other device that fills the workspace with customers and edits them.
// Started with the number of customers, it prints one line
// "ready <url> <publishable key> <workspace>", then
// answers one line a command read from its input:
//   code      the last one-time code the cloud sent: "code <digits>"
//   edit <n>  the other device notes customer n: "edited"
// It ends when its input ends.

using namespace corvane;

namespace {

const QString email = QStringLiteral("bench@corvane.test");
const QString password = QStringLiteral("correct horse battery");
const QString otherDevice = QStringLiteral("other-device");

// The simulated cloud on a thread of its own: it answers while this thread
// waits for the other device's requests.
class CloudThread
{
public:
    CloudThread()
    {
        m_cloud = new testbed::SimulatedCloud(testbed::SimulatedCloud::Options{});
        m_cloud->moveToThread(&m_thread);
        m_thread.start();
        on([this] { m_cloud->start(); });
    }
    ~CloudThread()
    {
        on([this] { delete m_cloud; });
        m_thread.quit();
        m_thread.wait();
    }
    void on(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(m_cloud, work, Qt::BlockingQueuedConnection);
    }
    testbed::SimulatedCloud &cloud() { return *m_cloud; }

private:
    QThread m_thread;
    testbed::SimulatedCloud *m_cloud = nullptr;
};

// The customer list as the VIP screen stores it; `changed` carries a note.
QJsonObject listPayload(int count, int changed = -1, const QString &note = {})
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(bench::vipCustomer(i, i == changed ? note : QString()));
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

void say(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int customers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    if (customers < 1) {
        std::cerr << "sync_cycle_cloud: give the number of customers" << std::endl;
        return 2;
    }
    CloudThread cloudThread;
    QString workspace;
    QString url;
    cloudThread.on([&] {
        const QString user = cloudThread.cloud().createUser(email, password);
        workspace = cloudThread.cloud().createWorkspace(user, QStringLiteral("Bench"));
        url = cloudThread.cloud().url() + QStringLiteral("/");
    });
    SupabaseSyncSettings settings;
    settings.url = url;
    settings.publishableKey = cloudThread.cloud().publishableKey();
    settings.email = email;
    settings.workspaceId = workspace;
    settings.enabled = true;

    // The other device's customers, pushed before the application signs in.
    SupabaseSyncService other([]() -> QCoro::Task<void> { co_return; }, [](std::exception_ptr) {},
                              [](const QString &address, const QString &key) {
                                  return std::make_unique<CloudClient>(address, key, CloudClient::Options{});
                              },
                              std::make_shared<CorrectedClock>());
    bench::await(other.connect(settings, password));
    const QString listKey = VipController::customersPrefix +
                            VipController::safeKeyPart(AppDataScope::router(workspace, QStringLiteral("r1")));
    const auto rule = SyncKeyRegistry::mergeRuleFor(LegacyDataBridge::preferenceType, listKey);
    const Timestamp at = Timestamp::nowUtc().addSeconds(-3600);
    SyncEntity list{LegacyDataBridge::preferenceType, listKey, {}, at, false, false, otherDevice};
    list.payload = SyncMerge::stamp(*rule, listPayload(customers), std::nullopt, at, otherDevice);
    bench::await(other.pushRecords({list}));

    say(QStringLiteral("ready %1 %2 %3").arg(url, settings.publishableKey, workspace));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("code")) {
            QString code;
            cloudThread.on([&] { code = cloudThread.cloud().lastCode(email); });
            say(QStringLiteral("code ") + code);
        } else if (words.value(0) == QLatin1String("edit") && words.size() == 2) {
            const int round = words[1].toInt();
            const Timestamp later = std::max(list.updatedAt.addSeconds(1), Timestamp::nowUtc());
            SyncEntity next = list;
            next.payload =
                SyncMerge::stamp(*rule, listPayload(customers, round % customers, QStringLiteral("note %1").arg(round)),
                                 list, later, otherDevice);
            next.updatedAt = later;
            bench::await(other.pushRecords({next}));
            list = std::move(next);
            say(QStringLiteral("edited"));
        } else {
            say(QStringLiteral("unknown ") + QString::fromStdString(line));
        }
    }
    return 0;
}
