// Two and three installations of one workspace, each with its own data
// folder and link to the simulated cloud, driven by a random sequence of what
// operators do (customers added, edited in one or several fields, removed;
// editors opened early and saved late; payments; computers going offline and
// back; saves at nearly the same moment; the cloud refusing a request) from a
// seed. After the quiet period at the end, every installation holds the same
// data; every value that disappeared was replaced by an operator who saw it,
// removed with its customer, or is in a conflict record; and the money is the
// sum of the payments made, once each.
//
// CI runs a fixed set of seeds; CORVANE_SYNC_SEEDS ("1-500" or "3,7,11")
// runs others, and scripts/sync_seeds.sh runs seeds for as long as asked.
#include "core/data/sync_merge.h"
#include "features/vip/vip_customer_actions.h"
#include "main/app_composition.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"
#include "support/vip_sync_installation.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

QList<quint32> seedsToRun()
{
    const QString asked = qEnvironmentVariable("CORVANE_SYNC_SEEDS").trimmed();
    if (asked.isEmpty())
        return {1, 2, 3, 4, 5, 6};
    QList<quint32> seeds;
    for (const QString &part : asked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        const quint32 from = range.value(0).toUInt();
        const quint32 to = range.size() > 1 ? range.value(1).toUInt() : from;
        for (quint32 seed = from; seed <= to; ++seed)
            seeds.append(seed);
    }
    return seeds;
}

// A customer field the operator edits: which member of the customer, and
// which member of the list entry the value shows up in.
enum class Field { name, note, whatsapp };

QString fieldValue(const VipCustomer &customer, Field field)
{
    switch (field) {
    case Field::name: return customer.customerName;
    case Field::note: return customer.comment.value_or(QString());
    case Field::whatsapp: return customer.whatsapp;
    }
    return {};
}

void setField(VipCustomer &customer, Field field, const QString &value)
{
    switch (field) {
    case Field::name: customer.customerName = value; break;
    case Field::note: customer.comment = value; break;
    case Field::whatsapp: customer.whatsapp = value; break;
    }
}

// An editor opened on one installation and saved later.
struct OpenEditor
{
    int device = 0;
    VipCustomer opened;
};

} // namespace

class TestSyncRandom : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::CloudFixture> m_fixture;
    std::shared_ptr<test::ManualTime> m_time;
    std::vector<std::unique_ptr<test::VipInstallation>> m_devices;
    QString m_workspace;

    // Values the operators wrote, and those an operator replaced with the
    // old one in view (it was what his editor or store held).
    QHash<QString, QString> m_written; // value -> the customer it was written to
    QSet<QString> m_replacedKnowingly;
    QSet<QString> m_removedIds;
    qint64 m_paid = 0;
    int m_payments = 0;

    QList<const SyncController *> controllers() const
    {
        QList<const SyncController *> out;
        for (const auto &device : m_devices)
            out.append(device->controller.get());
        return out;
    }

    bool runUntil(const std::function<bool()> &done) { return test::runSyncUntil(*m_time, controllers(), done); }

    bool settled() const
    {
        for (const auto &device : m_devices)
            if (device->database->pendingCount() != 0 || device->customers() != m_devices.front()->customers())
                return false;
        return true;
    }

    // A value an operator writes: unique, so it can be followed.
    QString newValue(QRandomGenerator &random, const QString &prefix, const QString &customerId)
    {
        const QString value = prefix + QString::number(random.bounded(1'000'000));
        m_written.insert(value, customerId);
        return value;
    }

    // The operator's save of `edited` as the editor does it; what it replaces
    // in view of the operator is followed.
    void saveEditor(test::VipInstallation &device, const VipCustomer &opened, const VipCustomer &edited)
    {
        if (const auto stored = device.vip->customerAsStored(edited.id))
            for (Field field : {Field::name, Field::note, Field::whatsapp})
                if (fieldValue(edited, field) != fieldValue(opened, field) &&
                    fieldValue(*stored, field) == fieldValue(opened, field))
                    m_replacedKnowingly.insert(fieldValue(*stored, field));
        device.saveOpened(opened, edited);
    }

private Q_SLOTS:
    void initTestCase() { registerFeatures(); }

    void init()
    {
        m_written.clear();
        m_replacedKnowingly.clear();
        m_removedIds.clear();
        m_paid = 0;
        m_payments = 0;
    }

    void cleanup()
    {
        for (auto &device : m_devices)
            if (device->vip)
                device->vip->dispose();
        m_devices.clear();
        m_fixture.reset();
    }

    void installationsEndEqual_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("installations");
        // How far each computer's clock is off the cloud's (none: all right).
        QTest::addColumn<QList<qint64>>("clocks");
        constexpr qint64 minute = 60 * 1000;
        const QList<qint64> offsets{10 * minute,   -10 * minute,  120 * minute,
                                    -120 * minute, 1440 * minute, -1440 * minute};
        for (const quint32 seed : seedsToRun())
            for (const int count : {2, 3}) {
                QTest::addRow("seed %u, %d installations", seed, count) << seed << count << QList<qint64>();
                // One computer's clock right, the others off each its own way.
                QList<qint64> clocks{0};
                for (int i = 1; i < count; ++i)
                    clocks.append(offsets.at(int((seed + quint32(i) * 5u) % quint32(offsets.size()))));
                QTest::addRow("seed %u, %d installations, clocks off", seed, count) << seed << count << clocks;
            }
    }
    void installationsEndEqual()
    {
        QFETCH(quint32, seed);
        QFETCH(int, installations);
        QFETCH(QList<qint64>, clocks);
        QRandomGenerator random(seed * 7919u + quint32(installations));

        m_fixture = std::make_unique<test::CloudFixture>();
        m_fixture->seedUser(test::VipInstallation::email, test::VipInstallation::password, &m_workspace);
        m_time = std::make_shared<test::ManualTime>();
        m_fixture->tellTime(m_time);
        const QString root = m_dir.path() + QStringLiteral("/%1-%2-%3").arg(seed).arg(installations).arg(clocks.size());
        for (int i = 0; i < installations; ++i) {
            m_devices.push_back(std::make_unique<test::VipInstallation>(root + QStringLiteral("/%1").arg(i), *m_fixture,
                                                                        m_time, clocks.value(i)));
            m_devices.back()->signIn(*m_fixture, m_workspace);
            m_devices.back()->openVip(m_workspace);
        }
        QVERIFY(runUntil([] { return true; }));

        QList<OpenEditor> editors;
        QString log;
        for (int step = 0; step < 24; ++step) {
            const int who = int(random.bounded(installations));
            test::VipInstallation &device = *m_devices[who];
            const QList<VipCustomer> customers = device.vip->customers();
            const auto someone = [&]() -> std::optional<VipCustomer> {
                if (customers.isEmpty())
                    return std::nullopt;
                return customers.at(int(random.bounded(int(customers.size()))));
            };
            const int action = int(random.bounded(100));
            if (action < 18) {
                const QString id = QString::number(random.bounded(1, 7));
                if (device.vip->customerAsStored(id)) {
                    --step;
                    continue;
                }
                VipCustomer customer;
                customer.id = id;
                customer.customerName = newValue(random, QStringLiteral("name"), id);
                log += QStringLiteral("%1 add %2 %3; ").arg(who).arg(id).arg(customer.customerName);
                customer.cardNumber = QStringLiteral("card-") + id;
                device.save(customer);
            } else if (action < 48) {
                auto customer = someone();
                if (!customer)
                    continue;
                const VipCustomer opened = *customer;
                // One field, or two at once.
                const int fields = random.bounded(3) == 0 ? 2 : 1;
                QStringList set;
                const int firstField = int(random.bounded(3));
                for (int i = 0; i < fields; ++i) {
                    const Field field = Field((firstField + i) % 3);
                    const QString value = newValue(random, QStringLiteral("v"), customer->id);
                    setField(*customer, field, value);
                    set.append(QString::number(int(field)) + QLatin1Char('=') + value);
                }
                log += QStringLiteral("%1 edit %2 %3; ").arg(who).arg(customer->id).arg(set.join(QLatin1Char(',')));
                saveEditor(device, opened, *customer);
            } else if (action < 56) {
                auto customer = someone();
                if (!customer)
                    continue;
                log += QStringLiteral("%1 remove %2; ").arg(who).arg(customer->id);
                m_removedIds.insert(customer->id);
                run(device.vip->remove(customer->id));
            } else if (action < 66) {
                // An editor opened now, saved a few steps later.
                if (auto customer = someone()) {
                    log += QStringLiteral("%1 opens %2; ").arg(who).arg(customer->id);
                    editors.append({who, *customer});
                }
            } else if (action < 74 && !editors.isEmpty()) {
                const OpenEditor editor = editors.takeAt(int(random.bounded(int(editors.size()))));
                VipCustomer edited = editor.opened;
                const Field field = Field(random.bounded(3));
                const QString value = newValue(random, QStringLiteral("late"), edited.id);
                setField(edited, field, value);
                log += QStringLiteral("%1 saves late %2 %3=%4; ")
                           .arg(editor.device)
                           .arg(edited.id)
                           .arg(int(field))
                           .arg(value);
                saveEditor(*m_devices[editor.device], editor.opened, edited);
            } else if (action < 82) {
                // A payment: money records are added, never changed.
                const qint64 amount = 100 * random.bounded(1, 20);
                const QString id = QStringLiteral("pay-%1-%2").arg(seed).arg(++m_payments);
                log += QStringLiteral("%1 pays %2; ").arg(who).arg(amount);
                run(device.database->captureEntity(
                    QStringLiteral("vip_payment"), id,
                    QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("amountMinor"), amount}}));
                device.events->notifyLocalChanged();
                m_paid += amount;
            } else if (action < 90) {
                if (device.link->isCut()) {
                    log += QStringLiteral("%1 online; ").arg(who);
                    device.link->restore();
                } else {
                    log += QStringLiteral("%1 offline; ").arg(who);
                    device.link->cut();
                }
            } else if (action < 94) {
                log += QStringLiteral("cloud refuses; ");
                m_fixture->cloud.injectStatus(QStringLiteral("sync_records"), 503);
            } else {
                // The syncs run as the debounces end: nearly at once on every device.
                log += QStringLiteral("syncs; ");
                runUntil([] { return true; });
            }
            m_time->advance(random.bounded(0, 900));
            QTest::qWait(int(random.bounded(0, 15)));
        }
        for (const OpenEditor &editor : std::as_const(editors)) {
            VipCustomer edited = editor.opened;
            setField(edited, Field::note, newValue(random, QStringLiteral("last"), edited.id));
            saveEditor(*m_devices[editor.device], editor.opened, edited);
        }

        // The quiet period: every computer back online.
        for (auto &device : m_devices)
            device->link->restore();
        m_fixture->cloud.clearFaults();
        QVERIFY2(runUntil([&] { return settled(); }), qPrintable(log));
        for (int round = 0; round < 2; ++round)
            for (auto &device : m_devices)
                run(device->controller->syncNow());
        QVERIFY2(runUntil([&] { return settled(); }), qPrintable(log));

        // Then quiet: a minute without edits syncs nothing more.
        const auto pushes = [&] {
            return m_fixture->cloud.countRequests("POST", QStringLiteral("/rest/v1/sync_records"));
        };
        const int pushed = pushes();
        const Timestamp quietEnd = m_time->now().addMilliseconds(60 * 1000);
        QVERIFY(test::runSyncUntil(
            *m_time, controllers(), [&] { return !(m_time->now() < quietEnd); }, 5000));
        QVERIFY2(pushes() == pushed,
                 qPrintable(QStringLiteral("%1 pushes after the end; steps: %2").arg(pushes() - pushed).arg(log)));

        // The same data everywhere.
        const test::VipInstallation &first = *m_devices.front();
        for (const auto &device : m_devices) {
            QCOMPARE(device->customers(), first.customers());
            QCOMPARE(device->cards(), first.cards());
            QCOMPARE(device->rows(), first.rows());
        }

        // Nothing disappeared without a trace.
        QSet<QString> kept;
        for (const VipCustomer &customer : first.vip->customers())
            for (Field field : {Field::name, Field::note, Field::whatsapp})
                kept.insert(fieldValue(customer, field));
        QStringList recorded;
        for (const auto &device : m_devices)
            recorded += device->replacedValues();
        const QString recordedText = recorded.join(QLatin1Char('\n'));
        for (auto it = m_written.cbegin(); it != m_written.cend(); ++it) {
            const QString &value = it.key();
            // Kept, replaced in view of it, recorded, or gone with a customer
            // an operator removed.
            if (kept.contains(value) || m_replacedKnowingly.contains(value) || recordedText.contains(value) ||
                m_removedIds.contains(it.value()))
                continue;
            if (qEnvironmentVariableIsSet("CORVANE_SYNC_DUMP"))
                for (const auto &device : m_devices) {
                    for (const QString &row : device->rows())
                        if (row.contains(QStringLiteral("vip_customers")))
                            qWarning().noquote() << row;
                    for (const QString &replaced : device->replacedValues())
                        qWarning().noquote() << "replaced:" << replaced;
                }
            QFAIL(qPrintable(QStringLiteral("%1 disappeared without a record; steps: %2").arg(value, log)));
        }

        // Money: every payment once, on every computer.
        for (const auto &device : m_devices) {
            qint64 total = 0;
            int count = 0;
            for (const SyncEntity &entity : device->database->allEntities(false))
                if (entity.entityType == QLatin1String("vip_payment")) {
                    total += entity.payload.value(QStringLiteral("amountMinor")).toInteger();
                    ++count;
                }
            QCOMPARE(count, m_payments);
            QCOMPARE(total, m_paid);
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncRandom)
#include "tst_sync_random.moc"
