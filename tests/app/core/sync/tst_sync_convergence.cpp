// Two installations of the application signed into one workspace of the
// simulated cloud, each with its own data folder, over real sockets (each
// through a link the test can cut, as when a computer goes offline): the real
// cloud service, login security, sync controller and VIP customer store on both.
#include "core/auth/router_credential_vault.h"
#include "core/backup/backup_service.h"
#include "core/clock.h"
#include "core/data/app_data_scope.h"
#include "core/data/local_metadata_store.h"
#include "core/database/local_app_database.h"
#include "core/json_text.h"
#include "core/data/app_data_events.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_controller.h"
#include "core/data/sync_merge.h"
#include "core/sync/sync_settings_store.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer_actions.h"
#include "features/vip/vip_customers_workflow.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/cuttable_link.h"
#include "support/fake_vip_backend.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"
#include "support/two_installations.h"
#include "support/vip_sync_installation.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString email = test::VipInstallation::email;
const QString password = test::VipInstallation::password;

// The VIP editor's save over one installation: the customer goes to its
// store, what the router then says of the card (`routerAnswer`, which runs
// before it is written) and the card's notes follow.
class EditorSaveBackend : public test::FakeVipBackend
{
public:
    explicit EditorSaveBackend(test::VipInstallation &device)
        : FakeVipBackend(std::shared_ptr<VipController>(device.vip.get(), [](VipController *) {}))
        , m_device(device)
    {}

    QCoro::Task<void> syncWithRouter() override
    {
        co_await routerAnswer();
        auto customer = m_device.vip->customerById(QStringLiteral("1"));
        customer->routerUserId = QStringLiteral("*7");
        customer->lastRouterSyncAt = m_device.clock->now();
        co_await m_device.vip->upsert(*customer);
    }
    QCoro::Task<void> saveCardMetadata(ConnectionProfile, QString card, QJsonObject fields) override
    {
        co_await m_device.metadata->saveUserMetadata(m_device.routerProfile, card, fields);
    }

    std::function<QCoro::Task<void>()> routerAnswer;

private:
    test::VipInstallation &m_device;
};

} // namespace

class TestSyncConvergence : public QObject, test::TwoInstallations<test::VipInstallation>
{
    Q_OBJECT

    // B's operator saves its own customer 3, with a note, when the merge went to its worker.
    QMetaObject::Connection addOnBWhileMerging(bool &saved)
    {
        return connect(m_b->controller.get(), &SyncController::mergeStarted, this, [this, &saved] {
            if (saved)
                return;
            saved = true;
            VipCustomer customer;
            customer.id = QStringLiteral("3");
            customer.customerName = QStringLiteral("Badr");
            customer.cardNumber = QStringLiteral("card-3");
            customer.comment = QStringLiteral("from B");
            m_b->save(customer);
        });
    }

    // Both computers end alike, B with `expected`, and `replaced` is recorded on one of them.
    void endAlikeRecording(const QStringList &expected, const QString &replaced)
    {
        QVERIFY(runUntil([&] {
            return m_a->customers() == m_b->customers() && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_a->rows(), m_b->rows());
        QCOMPARE(m_b->customers(), expected);
        const QString recorded = (m_a->replacedValues() + m_b->replacedValues()).join(QLatin1Char('\n'));
        QVERIFY2(recorded.contains(replaced), qPrintable(recorded));
    }

    // Both computers hold customer 1, added on A, and nothing waits.
    bool aliOnBoth()
    {
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        return runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali"} && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        });
    }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        startTwo(email, password);
        QVERIFY(runUntil([] { return true; }));
    }

    void cleanup()
    {
        if (m_a && m_a->vip)
            m_a->vip->dispose();
        if (m_b && m_b->vip)
            m_b->vip->dispose();
        stopTwo();
    }

    void anEditReachesTheOtherDevice()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("dark"); }));

        // And back the other way.
        const auto accent = key(QStringLiteral("appearance_accent_v6"));
        m_b->edit(accent, QStringLiteral("teal"));
        QVERIFY(runUntil([&] { return m_a->value(accent) == QStringLiteral("teal"); }));
        QCOMPARE(m_a->value(theme), QStringLiteral("dark"));
    }

    void concurrentEditsSettleOnTheNewer()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        // Neither has seen the other's edit when it captures its own; the
        // later capture wins on both sides.
        m_a->edit(theme, QStringLiteral("from-a"));
        // A's change goes at once. Its cycle (which stamps its edit) runs to
        // its end with the clock standing still, so B's later stamp cannot
        // depend on how fast the sockets are; B's pull on the notice waits
        // for the clock, so B edits without having seen A's edit.
        m_time->advance(0);
        QVERIFY(m_a->controller->syncRunning());
        m_time->advance(300);
        m_b->edit(theme, QStringLiteral("from-b"));
        QVERIFY(!m_b->controller->syncRunning());
        QVERIFY(QTest::qWaitFor([&] { return !m_a->controller->syncRunning(); }, 30000));
        QVERIFY(runUntil([&] {
            return m_a->value(theme) == QStringLiteral("from-b") && m_b->value(theme) == QStringLiteral("from-b");
        }));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_a->value(theme), QStringLiteral("from-b"));
        QCOMPARE(m_b->value(theme), QStringLiteral("from-b"));
        QCOMPARE(m_a->database->pendingCount(), 0);
        QCOMPARE(m_b->database->pendingCount(), 0);
    }

    // One workspace on two computers: what the operator saves on either, at
    // nearly the same time or with one of them offline, ends on both, the
    // two databases equal; what a later edit replaced is in the audit log of
    // the computer whose edit it was.
    void bothComputersKeepWhatWasSaved_data()
    {
        QTest::addColumn<bool>("bOffline");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("customers");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("conflictOn");
        QTest::addColumn<QString>("replaced");
        const QString ali = QStringLiteral("1:Ali");
        const QString salem = QStringLiteral("2:Salem");
        const QString seedPoint = QStringLiteral("1000/Old");
        QTest::newRow("add / add") << false << QStringList{"a add 3 سالم علي", "b add 4 هدى"}
                                   << QStringList{ali, salem, "3:سالم علي", "4:هدى"} << seedPoint << ""
                                   << "";
        QTest::newRow("add / edit") << false << QStringList{"a add 3 سالم علي", "b note 2 ملاحظة"}
                                    << QStringList{ali, "2:Salem:ملاحظة", "3:سالم علي"} << seedPoint << ""
                                    << "";
        QTest::newRow("edit / edit, two customers") << false << QStringList{"a note 1 من A", "b note 2 من B"}
                                                    << QStringList{"1:Ali:من A", "2:Salem:من B"} << seedPoint << ""
                                                    << "";
        QTest::newRow("edit / edit, one customer") << false << QStringList{"a note 1 من A", "b note 1 من B"}
                                                   << QStringList{"1:Ali:من B", salem} << seedPoint << "a"
                                                   << "comment: من A";
        QTest::newRow("edit / edit, one customer, two fields")
            << false << QStringList{"a rename 1 علي عمر", "b note 1 من B"} << QStringList{"1:علي عمر:من B", salem}
            << seedPoint << ""
            << "";
        QTest::newRow("remove / edit") << false << QStringList{"a remove 1", "b note 2 ملاحظة"}
                                       << QStringList{"2:Salem:ملاحظة"} << seedPoint << ""
                                       << "";
        QTest::newRow("offline: add / add") << true << QStringList{"a add 3 سالم علي", "b add 4 هدى"}
                                            << QStringList{ali, salem, "3:سالم علي", "4:هدى"} << seedPoint << ""
                                            << "";
        QTest::newRow("offline: remove / add") << true << QStringList{"b remove 2", "a add 3 سالم علي"}
                                               << QStringList{ali, "3:سالم علي"} << seedPoint << ""
                                               << "";
        QTest::newRow("offline: remove / later edit and refresh")
            << true << QStringList{"a remove 1", "b note 1 من B", "b refresh 1"} << QStringList{"1:Ali:من B", salem}
            << seedPoint << "a"
            << "(حُذف)";
        QTest::newRow("offline: remove / later router refresh")
            << true << QStringList{"a remove 1", "b refresh 1"} << QStringList{salem} << seedPoint << ""
            << "";
        QTest::newRow("offline: edit / later offline edit") << true << QStringList{"a note 1 من A", "b note 1 من B"}
                                                            << QStringList{"1:Ali:من B", salem} << seedPoint << "a"
                                                            << "comment: من A";
        QTest::newRow("offline: offline edit / later edit") << true << QStringList{"b note 1 من B", "a note 1 من A"}
                                                            << QStringList{"1:Ali:من A", salem} << seedPoint << "b"
                                                            << "comment: من B";
        QTest::newRow("offline: sales point, two fields")
            << true << QStringList{"a field defaultCommissionBasisPoints 1500", "b field location New"}
            << QStringList{ali, salem} << "1500/New"
            << ""
            << "";
        QTest::newRow("offline: sales point, one field")
            << true
            << QStringList{"a field defaultCommissionBasisPoints 1500", "b field defaultCommissionBasisPoints 1200"}
            << QStringList{ali, salem} << "1200/Old"
            << "a"
            << "1500";
        QTest::newRow("merge restore") << false
                                       << QStringList{"a backup", "b add 3 سالم علي", "wait", "a note 1 بعد النسخة",
                                                      "wait",     "a restore merge"}
                                       << QStringList{"1:Ali:بعد النسخة", salem, "3:سالم علي"} << seedPoint << ""
                                       << "";
        QTest::newRow("replace restore") << false
                                         << QStringList{"a backup", "b add 3 سالم علي", "wait", "a note 2 بعد النسخة",
                                                        "wait",     "a restore replace"}
                                         << QStringList{ali, salem} << seedPoint << ""
                                         << "";
    }
    void bothComputersKeepWhatWasSaved()
    {
        QFETCH(bool, bOffline);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, customers);
        QFETCH(QString, point);
        QFETCH(QString, conflictOn);
        QFETCH(QString, replaced);

        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        m_a->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        m_a->setPointField(QStringLiteral("name"), QStringLiteral("Shop"));
        m_a->setPointField(QStringLiteral("defaultCommissionBasisPoints"), 1000);
        m_a->setPointField(QStringLiteral("location"), QStringLiteral("Old"));
        const QStringList seeded{QStringLiteral("1:Ali"), QStringLiteral("2:Salem")};
        QVERIFY(runUntil([&] {
            return m_b->customers() == seeded && m_b->point() == QStringLiteral("1000/Old") &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));

        if (bOffline)
            m_b->link->cut();
        QByteArray backup;
        for (const QString &step : std::as_const(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("wait")) {
                QVERIFY(runUntil([&] {
                    return m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0 &&
                           m_a->customers() == m_b->customers();
                }));
                continue;
            }
            test::VipInstallation &side = words.first() == QLatin1String("a") ? *m_a : *m_b;
            const QString verb = words.value(1);
            const QString rest = words.mid(3).join(QLatin1Char(' '));
            if (verb == QLatin1String("add")) {
                side.addCustomer(words.value(2), rest);
            } else if (verb == QLatin1String("note")) {
                side.setNote(words.value(2), rest);
            } else if (verb == QLatin1String("rename")) {
                side.rename(words.value(2), rest);
            } else if (verb == QLatin1String("refresh")) {
                side.refresh(words.value(2));
            } else if (verb == QLatin1String("remove")) {
                run(side.vip->remove(words.value(2)));
            } else if (verb == QLatin1String("field")) {
                bool number = false;
                const int value = rest.toInt(&number);
                side.setPointField(words.value(2), number ? QJsonValue(value) : QJsonValue(rest));
            } else if (verb == QLatin1String("backup")) {
                backup = run(side.controller->createLocalBackup(false)).bytes;
            } else if (verb == QLatin1String("restore")) {
                QVERIFY(run(side.controller->restoreLocalBackup(backup, words.value(2) == QLatin1String("replace"))));
            } else {
                QFAIL(qPrintable(step));
            }
            // The next save comes half a second later.
            m_time->advance(500);
            QTest::qWait(20);
        }
        if (bOffline) {
            // Offline, its saves stay here and wait (once its sync has
            // gathered them, which may come after the other side is done).
            QVERIFY(runUntil([&] { return m_a->database->pendingCount() == 0 && m_b->database->pendingCount() > 0; }));
            m_b->link->restore();
            run(m_b->controller->syncNow());
        }
        QVERIFY(runUntil([&] {
            return m_a->customers() == customers && m_b->customers() == customers && m_a->point() == point &&
                   m_b->point() == point && m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));
        // What a sync wrote back into a store may be captured by the next one:
        // two more rounds each, and both hold the same rows.
        for (int round = 0; round < 2; ++round) {
            run(m_a->controller->syncNow());
            run(m_b->controller->syncNow());
        }
        run(m_a->controller->syncNow());
        QCOMPARE(m_a->customers(), customers);
        QCOMPARE(m_b->customers(), customers);
        QCOMPARE(m_a->rows(), m_b->rows());
        // The notes kept on each card say what the customer list says.
        QCOMPARE(m_a->cards(), m_b->cards());
        for (const QString &customer : std::as_const(customers))
            QVERIFY2(m_b->cards().contains(QStringLiteral("card-") + customer),
                     qPrintable(customer + QStringLiteral(" / ") + m_b->cards().join(QStringLiteral(" | "))));

        // The list is still the one stored under its key, as readers without
        // the merge read it.
        const QString key = VipController::customersPrefix +
                            VipController::safeKeyPart(AppDataScope::router(m_workspace, QStringLiteral("r1")));
        QCOMPARE(QJsonDocument::fromJson(m_b->value(key).toUtf8()).array().size(), customers.size());

        if (conflictOn.isEmpty()) {
            QCOMPARE(m_a->replacedValues(), QStringList());
            QCOMPARE(m_b->replacedValues(), QStringList());
        } else {
            const test::VipInstallation &loser = conflictOn == QLatin1String("a") ? *m_a : *m_b;
            QVERIFY2(loser.replacedValues().contains(replaced), qPrintable(loser.replacedValues().join(" | ")));
            // One change, one entry, under the record the operator knows
            // (the card's notes copy the customer and say nothing of their own).
            QCOMPARE(loser.replacedValues().size(), 1);
            for (const QString &record : loser.conflictRecords())
                QVERIFY2(record != QStringLiteral("بيانات مستخدمي الراوتر"), qPrintable(record));
            // Both devices by the names they registered (the list loaded for
            // it when it was not yet): never an id, never unnamed.
            const QStringList named{m_a->controller->settings().deviceName, m_b->controller->settings().deviceName};
            for (const QString &device : loser.conflictDevices())
                QVERIFY2(device.startsWith(named.at(0)) || device.startsWith(named.at(1)), qPrintable(device));
        }
    }

    // An editor left open on B while A changed the note: B's save keeps B's
    // note, and the entry names A's change with A's device and time, also
    // when B's own save was stamped before the entry is written.
    void anEditorLeftOpenNamesWhatItReplaced_data()
    {
        QTest::addColumn<bool>("stampedFirst");
        // How far B's clock runs ahead of the cloud's (which tells its time then).
        QTest::addColumn<qint64>("bAhead");
        QTest::newRow("recorded at once") << false << qint64(0);
        QTest::newRow("recorded once the save was stamped") << true << qint64(0);
        QTest::newRow("B's clock two hours ahead") << false << qint64(2 * 3600 * 1000);
    }
    void anEditorLeftOpenNamesWhatItReplaced()
    {
        QFETCH(bool, stampedFirst);
        QFETCH(qint64, bAhead);
        if (bAhead != 0) {
            stopTwo();
            startTwo(email, password, [](test::CloudFixture &fixture, const std::shared_ptr<test::ManualTime> &time) {
                fixture.tellTime(time);
            });
            m_b->clock->setOffsetMs(bAhead);
        }
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        QVERIFY(runUntil([&] { return m_b->customers() == QStringList{QStringLiteral("1:Ali")}; }));
        const VipCustomer opened = *m_b->vip->customerById(QStringLiteral("1"));
        m_time->advance(60'000);
        const Timestamp changedOnA = m_time->now();
        m_a->setNote(QStringLiteral("1"), QStringLiteral("from A"));
        QVERIFY(runUntil([&] { return m_b->customers() == QStringList{QStringLiteral("1:Ali:from A")}; }));
        m_time->advance(60'000);
        VipCustomer edited = opened;
        edited.comment = QStringLiteral("from B");
        const auto stamp = [&] {
            if (stampedFirst)
                run(m_b->controller->syncNow());
        };
        const Timestamp savedOnB = m_time->now();
        QCOMPARE(m_b->saveOpened(opened, edited, stamp), QStringList{QStringLiteral("comment")});
        // What the operator is told names it too.
        QCOMPARE(m_b->replacedDevice, m_a->controller->settings().deviceName);
        QVERIFY(runUntil([&] {
            return m_a->customers() == QStringList{QStringLiteral("1:Ali:from B")} &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));
        QCOMPARE(m_b->replacedValues(), QStringList{QStringLiteral("comment: from A")});
        QCOMPARE(m_b->conflictDevices(),
                 (QStringList{m_b->controller->settings().deviceName + QStringLiteral(" (هذا الجهاز)"),
                              m_a->controller->settings().deviceName}));
        for (const QJsonObject &event : m_b->database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == SyncMerge::conflictAction) {
                const auto details = event.value(QStringLiteral("details")).toObject();
                const auto replacedAt = Timestamp::parse(details.value(QStringLiteral("replacedAt")).toString());
                QVERIFY(replacedAt);
                QVERIFY(qAbs(replacedAt->millisecondsSinceEpoch() - changedOnA.millisecondsSinceEpoch()) < 2000);
                // B's save, on the cloud's time as well.
                const auto keptAt = Timestamp::parse(details.value(QStringLiteral("keptAt")).toString());
                QVERIFY(keptAt);
                QVERIFY2(qAbs(keptAt->millisecondsSinceEpoch() - savedOnB.millisecondsSinceEpoch()) < 2000,
                         qPrintable(keptAt->toIso8601()));
            }
    }

    // The cloud keeps the last push it got. A push that arrives late (made
    // first, sent last) does not split the devices: the one holding the
    // later change sends it again, both end equal, and the conflict is
    // written once however often the devices sync.
    void aPushThatArrivesLateIsOutweighed()
    {
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Badr"));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Badr"} && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        // B saves first, offline: its change is stamped, not sent.
        m_b->link->cut();
        m_b->rename(QStringLiteral("1"), QStringLiteral("Badr B"));
        QTRY_VERIFY_WITH_TIMEOUT(m_b->database->pendingCount() > 0, 10000);
        m_time->advance(10);
        // A saves 10 ms later and sends it.
        m_a->rename(QStringLiteral("1"), QStringLiteral("Badr A"));
        QVERIFY(runUntil([&] { return m_a->database->pendingCount() == 0; }));
        // B's older change reaches the cloud after A's, past B's pull.
        m_b->link->restore();
        const QList<SyncEntity> late = m_b->database->dirtyEntities();
        QVERIFY(!late.isEmpty());
        run(m_b->service->pushRecords(late));
        m_b->database->markClean(late);

        const QStringList expected{"1:Badr A"};
        QVERIFY(runUntil([&] {
            return m_a->customers() == expected && m_b->customers() == expected && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        for (int round = 0; round < 3; ++round) {
            run(m_a->controller->syncNow());
            run(m_b->controller->syncNow());
        }
        QCOMPARE(m_a->customers(), expected);
        QCOMPARE(m_b->customers(), expected);
        QCOMPARE(m_a->rows(), m_b->rows());
        // Each computer that met the two versions says so once, however often it synced.
        const QString said = m_a->replacedValues().join('|') + " / " + m_b->replacedValues().join('|');
        QVERIFY2(m_a->replacedValues().size() <= 1 && m_b->replacedValues().size() <= 1, qPrintable(said));
        QVERIFY2(m_b->replacedValues().contains(QStringLiteral("customerName: Badr B")), qPrintable(said));
    }

    // What another installation (broken, hostile, or an older version with a
    // bug) pushes never destroys what this one holds: a list cut short, a
    // version without a usable clock, one id twice.
    void aBrokenVersionFromTheCloudDestroysNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("list cut short") << "cut";
        QTest::newRow("no clock") << "no clock";
        QTest::newRow("clock of another shape") << "clock text";
        QTest::newRow("one id twice") << "twice";
    }
    void aBrokenVersionFromTheCloudDestroysNothing()
    {
        QFETCH(QString, damage);
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        m_a->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        const QStringList seeded{"1:Ali", "2:Salem"};
        QVERIFY(runUntil([&] {
            return m_b->customers() == seeded && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        // B adds one more, not yet sent.
        m_b->link->cut();
        m_b->addCustomer(QStringLiteral("3"), QStringLiteral("Huda"));
        QTRY_VERIFY_WITH_TIMEOUT(m_b->database->pendingCount() > 0, 10000);

        const QString key = test::VipInstallation::customersKey(m_workspace);
        SyncEntity row = *m_a->database->getEntity(QStringLiteral("preference"), key);
        const QString text = row.payload.value(QStringLiteral("value")).toString();
        if (damage == QLatin1String("cut")) {
            row.payload.insert(QStringLiteral("value"), text.left(text.size() / 2));
        } else if (damage == QLatin1String("no clock")) {
            row.payload = SyncMerge::withoutClock(row.payload);
            row.payload.insert(QStringLiteral("value"), QStringLiteral("[]"));
        } else if (damage == QLatin1String("clock text")) {
            row.payload.insert(SyncMerge::clockKey, QStringLiteral("x"));
            row.payload.insert(QStringLiteral("value"), QStringLiteral("[]"));
        } else {
            QJsonArray list = QJsonDocument::fromJson(text.toUtf8()).array();
            QJsonObject impostor = list.first().toObject();
            impostor.insert(QStringLiteral("customerName"), QStringLiteral("Impostor"));
            list.prepend(impostor);
            row.payload.insert(QStringLiteral("value"),
                               QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        }
        row.updatedAt = m_time->now().addSeconds(1);
        run(m_a->service->pushRecords({row}));
        m_time->advance(2000);
        m_b->link->restore();

        // (Of one id twice, the later entry stands: Ali, not the impostor before him.)
        const QStringList expected{"1:Ali", "2:Salem", "3:Huda"};
        QVERIFY(runUntil([&] {
            return m_b->customers() == expected && m_a->customers() == expected && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_a->rows(), m_b->rows());
        QCOMPARE(QJsonDocument::fromJson(m_b->value(key).toUtf8()).array().size(), 3);
    }

    // A list saved here beyond what the other computer takes (a note of
    // 70,000 characters, saved before the field held it) is held back, and
    // the sync says which record and customer; nothing reaches the other
    // computer to be refused there. Shortened, it goes.
    void aRecordBeyondTheBoundsIsHeldBackAndNamed()
    {
        QVERIFY(aliOnBoth());
        m_a->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali", "2:Salem"} && m_a->database->pendingCount() == 0;
        }));
        const auto refusals = [](const test::VipInstallation &device) {
            int count = 0;
            for (const QJsonObject &event : device.database->loadAuditEvents())
                count += event.value(QStringLiteral("action")).toString() == LocalAppDatabase::remoteRefusedAction;
            return count;
        };
        m_a->setNote(QStringLiteral("2"), QStringLiteral("x").repeated(70000));
        QTRY_VERIFY_WITH_TIMEOUT(m_a->database->pendingCount() > 0, 10000);
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        const QString said = m_a->controller->status().message.value_or(QString());
        QVERIFY2(said.contains(QStringLiteral("عملاء VIP")) && said.contains(QStringLiteral("Salem")),
                 qPrintable(said));
        QVERIFY(m_a->database->pendingCount() > 0);
        QCOMPARE(m_b->customers(), (QStringList{"1:Ali", "2:Salem"}));
        QCOMPARE(refusals(*m_b), 0);

        m_a->setNote(QStringLiteral("2"), QStringLiteral("short"));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali", "2:Salem:short"} && m_a->database->pendingCount() == 0;
        }));
        QVERIFY(!m_a->controller->status().message.value_or(QString()).contains(QStringLiteral("Salem")));
        QCOMPARE(refusals(*m_b), 0);

        // A customer record of the first generation, too large as a whole, is
        // named by the customer too.
        m_a->database->captureEntityNow(QStringLiteral("vip_customer"), QStringLiteral("legacy-7"),
                                        {{QStringLiteral("id"), QStringLiteral("legacy-7")},
                                         {QStringLiteral("customerName"), QStringLiteral("Huda")},
                                         {QStringLiteral("comment"), QStringLiteral("x").repeated(4200000)}});
        run(m_a->controller->syncNow());
        const QString legacy = m_a->controller->status().message.value_or(QString());
        QVERIFY2(legacy.contains(QStringLiteral("Huda")), qPrintable(legacy.left(300)));
        QCOMPARE(refusals(*m_b), 0);
    }

    // One save of the VIP editor is one upload: what it writes after the
    // customer (what the router says of the card, the card's notes) goes
    // with it, not in a second upload a moment later.
    void oneEditorSaveIsOneUpload()
    {
        QVERIFY(aliOnBoth());
        EditorSaveBackend backend(*m_a);
        // The router answers late, once a sync could have started.
        backend.routerAnswer = [this]() -> QCoro::Task<void> {
            m_time->advance(0);
            while (m_a->controller->syncRunning())
                co_await qCoro(m_a->controller.get(), &SyncController::cycleEnded);
        };
        VipCustomersWorkflow workflow(&backend);
        const VipCustomer opened = *m_a->vip->customerById(QStringLiteral("1"));
        VipEditorResult result;
        result.customer = opened;
        result.customer.comment = QStringLiteral("note");
        result.syncWithRouter = false;
        const auto pushes = [this] {
            return m_fixture->cloud.countRequests("POST", QStringLiteral("/rest/v1/sync_records"));
        };
        const int before = pushes();
        const WorkflowOutcome saved = run(workflow.save(result, opened));
        QVERIFY2(saved.kind == WorkflowOutcome::Kind::done, qPrintable(saved.text));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali:note"} && m_b->cards() == QStringList{"card-1:Ali:note"} &&
                   m_a->database->pendingCount() == 0;
        }));
        // Past the gathering of a burst of changes: nothing more goes.
        for (int wait = 0; wait < 3; ++wait) {
            m_time->advance(SyncController::localChangeDebounceMs);
            QTRY_VERIFY(!m_a->controller->syncRunning());
        }
        QCOMPARE(pushes() - before, 1);
        QCOMPARE(m_b->vip->customerById(QStringLiteral("1"))->routerUserId, std::optional<QString>("*7"));
    }

    // A time from the future does not become a device's clock: a later edit
    // elsewhere still wins, and a customer removed by a far-future tombstone
    // can be added again.
    void aTimeFromTheFutureDoesNotRuleTheWorkspace()
    {
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        m_a->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali", "2:Salem"} && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        // A version stamped 9999 that removes Salem.
        const QString key = test::VipInstallation::customersKey(m_workspace);
        const auto far = *Timestamp::parse(QStringLiteral("9999-12-31T23:59:59Z"));
        SyncEntity row = *m_a->database->getEntity(QStringLiteral("preference"), key);
        QJsonArray list =
            QJsonDocument::fromJson(row.payload.value(QStringLiteral("value")).toString().toUtf8()).array();
        list.removeLast();
        row.payload.insert(QStringLiteral("value"),
                           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        QJsonObject clock = row.payload.value(SyncMerge::clockKey).toObject();
        clock.insert(QStringLiteral("removed"),
                     QJsonObject{{QStringLiteral("value/2"), QJsonArray{far.toIso8601(), QStringLiteral("impostor")}}});
        row.payload.insert(SyncMerge::clockKey, clock);
        row.updatedAt = far;
        row.deviceId = QStringLiteral("impostor");
        run(m_a->service->pushRecords({row}));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali"} && m_a->customers() == QStringList{"1:Ali"} &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));
        // Salem comes back on B, and a later edit on A outweighs B's earlier one.
        m_b->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        m_time->advance(500);
        m_b->setNote(QStringLiteral("1"), QStringLiteral("من B"));
        m_time->advance(500);
        m_a->setNote(QStringLiteral("1"), QStringLiteral("من A"));
        const QStringList expected{"1:Ali:من A", "2:Salem"};
        QVERIFY(runUntil([&] {
            return m_a->customers() == expected && m_b->customers() == expected && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        for (int round = 0; round < 3; ++round) {
            run(m_a->controller->syncNow());
            run(m_b->controller->syncNow());
        }
        QCOMPARE(m_b->customers(), expected);
        for (const SyncEntity &entity : m_b->database->allEntities(true))
            QVERIFY2(entity.updatedAt < m_time->now().addSeconds(600), qPrintable(entity.entityId));
    }

    // A version stamped from the future by another computer reaches B, which
    // has no list yet, while B's operator adds a customer under an id the
    // version holds. B brings the times back, but who added the customer
    // stays the other computer: B's own customer is merged with it as one
    // made apart, and the name it replaces is recorded.
    void aVersionFromTheFutureKeepsWhoMadeItsCustomers()
    {
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        run(m_a->controller->syncNow());
        const QString key = test::VipInstallation::customersKey(m_workspace);
        QVERIFY(!m_b->database->getEntity(QStringLiteral("preference"), key));

        // Another computer's version, two hours ahead, that adds customer 3
        // (with the version itself, its clock naming no time of its own).
        SyncEntity row = *m_a->database->getEntity(QStringLiteral("preference"), key);
        QJsonArray list =
            QJsonDocument::fromJson(row.payload.value(QStringLiteral("value")).toString().toUtf8()).array();
        QJsonObject added = list.first().toObject();
        added.insert(QStringLiteral("id"), QStringLiteral("3"));
        added.insert(QStringLiteral("customerName"), QStringLiteral("Nabil"));
        added.insert(QStringLiteral("cardNumber"), QStringLiteral("card-3"));
        list.append(added);
        row.payload.insert(QStringLiteral("value"),
                           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        row.updatedAt = m_time->now().addSeconds(2 * 3600);
        row.deviceId = QStringLiteral("f0f0f0f0-0000-4000-8000-000000000003");
        run(m_a->service->pushRecords({row}));

        bool saved = false;
        const auto saving = addOnBWhileMerging(saved);
        run(m_b->controller->syncNow());
        disconnect(saving);
        QVERIFY(saved);
        endAlikeRecording({"1:Ali", "3:Badr:from B"}, QStringLiteral("Nabil"));
    }

    // A computer whose clock is off (minutes, hours, a day, either way) syncs
    // as one whose clock is right: after its edits both converge and then
    // stay quiet, it is told once that its clock is off, and a later edit on
    // the other computer outweighs its earlier one.
    //
    // Then, once both are in step, what happens next (`turn`): B's clock is
    // set right after the notice; the cloud tells 2100 in one answer; the
    // cloud's answers jump two hours either way. Edits on both computers
    // still reach the other, in the order they were made, and no time from
    // the future is stamped.
    void aComputerWhoseClockIsOffSyncsLikeAnyOther_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("turn");
        constexpr qint64 minute = 60 * 1000;
        QTest::newRow("10 minutes ahead") << 10 * minute << QString();
        QTest::newRow("10 minutes behind") << -10 * minute << QString();
        QTest::newRow("2 hours ahead") << 120 * minute << QString();
        QTest::newRow("2 hours behind") << -120 * minute << QString();
        QTest::newRow("a day ahead") << 1440 * minute << QString();
        QTest::newRow("a day behind") << -1440 * minute << QString();
        QTest::newRow("10 minutes ahead, set right after the notice") << 10 * minute << QStringLiteral("set right");
        QTest::newRow("2 hours behind, set right after the notice") << -120 * minute << QStringLiteral("set right");
        QTest::newRow("10 minutes ahead, then 2 hours ahead") << 10 * minute << QStringLiteral("further");
        QTest::newRow("one reply dated 2100 among right ones") << qint64(0) << QStringLiteral("2100");
        QTest::newRow("replies jumping +-2 h") << qint64(0) << QStringLiteral("jumping");
    }
    void aComputerWhoseClockIsOffSyncsLikeAnyOther()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, turn);
        // B's clock is off; the cloud tells the right time.
        stopTwo();
        m_fixture = std::make_unique<test::CloudFixture>();
        m_fixture->seedUser(email, password, &m_workspace);
        m_time = std::make_shared<test::ManualTime>();
        m_fixture->tellTime(m_time);
        const QString root = m_dir.path() + QStringLiteral("/skewed%1%2").arg(offset).arg(turn);
        m_a = std::make_unique<test::VipInstallation>(root + QStringLiteral("/a"), *m_fixture, m_time);
        m_b = std::make_unique<test::VipInstallation>(root + QStringLiteral("/b"), *m_fixture, m_time, offset);
        m_a->signIn(*m_fixture, m_workspace);
        m_b->signIn(*m_fixture, m_workspace);
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        const auto settled = [&](const QStringList &expected) {
            return runUntil([&] {
                return m_a->customers() == expected && m_b->customers() == expected &&
                       m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
            });
        };

        // B's edits: one made before it ever reached the cloud, one after.
        m_b->link->cut();
        m_b->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        m_time->advance(1000);
        m_b->link->restore();
        QVERIFY(settled({"1:Ali"}));
        m_b->setNote(QStringLiteral("1"), QStringLiteral("من B"));
        QVERIFY(settled({"1:Ali:من B"}));

        // Then quiet: once the last notices of the cloud were taken, a minute
        // without edits syncs nothing.
        const Timestamp noticesTaken = m_time->now().addMilliseconds(5000);
        QVERIFY(runUntil([&] { return !(m_time->now() < noticesTaken); }, 1000));
        const auto requests = [&] {
            return m_fixture->cloud.countRequests("POST", QStringLiteral("/rest/v1/sync_records")) +
                   m_fixture->cloud.countRequests("GET", QStringLiteral("/rest/v1/sync_records"));
        };
        // (What came from the future is recorded once for each version, not again each sync.)
        const auto refusals = [](const test::VipInstallation &device) {
            int count = 0;
            for (const QJsonObject &event : device.database->loadAuditEvents())
                count += event.value(QStringLiteral("action")).toString() == LocalAppDatabase::remoteRefusedAction;
            return count;
        };
        const int before = requests();
        const int refusedBefore = refusals(*m_a) + refusals(*m_b);
        const Timestamp quietEnd = m_time->now().addMilliseconds(60 * 1000);
        QVERIFY(runUntil([&] { return !(m_time->now() < quietEnd); }, 5000));
        QCOMPARE(requests() - before, 0);
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(refusals(*m_a) + refusals(*m_b), refusedBefore);

        // Edits ordered as they were made: A's, five seconds after B's, stands.
        m_b->setNote(QStringLiteral("1"), QStringLiteral("B later"));
        m_time->advance(5000);
        m_a->setNote(QStringLiteral("1"), QStringLiteral("A last"));
        QVERIFY(settled({"1:Ali:A last"}));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_a->rows(), m_b->rows());

        // Told once, on B only.
        const auto clockNotices = [](const test::VipInstallation &device) {
            return device.controller->status().notices.filter(QStringLiteral("ساعة هذا الجهاز"));
        };
        QCOMPARE(clockNotices(*m_a).size(), 0);
        QCOMPARE(clockNotices(*m_b).size(), offset == 0 ? 0 : 1);
        if (offset != 0)
            QVERIFY2(
                clockNotices(*m_b).first().contains(offset > 0 ? QStringLiteral("متقدمة") : QStringLiteral("متأخرة")),
                qPrintable(clockNotices(*m_b).first()));
        if (turn.isEmpty())
            return;

        const auto rightTime = [time = m_time] {
            return QDateTime::fromMSecsSinceEpoch(time->now().millisecondsSinceEpoch(), Qt::UTC);
        };
        if (turn == QLatin1String("set right")) {
            m_b->clock->setOffsetMs(0);
        } else if (turn == QLatin1String("further")) {
            m_b->clock->setOffsetMs(120 * 60 * 1000);
        } else if (turn == QLatin1String("2100")) {
            // The next answer (B's pull, below) tells 2100; the others the time.
            auto told = std::make_shared<int>(0);
            m_fixture->cloud.setToldTime([rightTime, told] {
                return ++*told == 1 ? QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC) : rightTime();
            });
        } else {
            // Every other answer two hours off, ahead and behind in turn (and
            // no two alike, so that whichever computer meets them, none agree).
            auto told = std::make_shared<int>(0);
            m_fixture->cloud.setToldTime([rightTime, told] {
                const int n = (*told)++;
                const qint64 off = 7200 + 10 * n;
                return rightTime().addSecs(n % 4 == 1 ? off : n % 4 == 3 ? -off : 0);
            });
        }
        // One computer syncs at a time, a cycle of its own (not one that a
        // notice of the other's push started before it).
        const auto synced = [&](test::VipInstallation &device) {
            run(device.controller->syncNow());
            run(device.controller->syncNow());
            QVERIFY2(device.controller->status().phase == SyncPhase::complete,
                     qPrintable(device.controller->status().error.value_or(QString())));
        };
        m_time->advance(1000);
        m_b->setNote(QStringLiteral("1"), QStringLiteral("B after"));
        synced(*m_b);
        synced(*m_a);
        QCOMPARE(m_a->customers(), QStringList{"1:Ali:B after"});
        m_time->advance(5000);
        m_a->setNote(QStringLiteral("1"), QStringLiteral("A after"));
        synced(*m_a);
        synced(*m_b);
        QCOMPARE(m_b->customers(), QStringList{"1:Ali:A after"});
        m_time->advance(5000);
        m_b->setNote(QStringLiteral("1"), QStringLiteral("B last"));
        synced(*m_b);
        synced(*m_a);
        synced(*m_b);
        QCOMPARE(m_a->customers(), QStringList{"1:Ali:B last"});
        QCOMPARE(m_b->customers(), QStringList{"1:Ali:B last"});
        QCOMPARE(m_a->rows(), m_b->rows());
        // Nothing stamped beyond now, on either computer.
        const Timestamp limit = m_time->now().addMilliseconds(LocalAppDatabase::allowedSkewMs);
        for (const auto *device : {m_a.get(), m_b.get()})
            for (const SyncEntity &row : device->database->allEntities(true))
                QVERIFY2(!(limit < row.updatedAt.toUtc()), qPrintable(row.updatedAt.toIso8601()));
        // One notice at most, of the offset as it is now: none once B's clock is right.
        QCOMPARE(clockNotices(*m_a).size(), 0);
        if (turn == QLatin1String("further")) {
            QCOMPARE(clockNotices(*m_b).size(), 1);
            QVERIFY2(clockNotices(*m_b).first().contains(QStringLiteral("متقدمة بـساعتين")),
                     qPrintable(clockNotices(*m_b).first()));
        } else {
            QCOMPARE(clockNotices(*m_b).size(), 0);
        }
    }

    // B's clock goes ahead after B last synced: B's edit is stamped with a
    // time from the future until B's next sync finds the clock off. That
    // edit leaves B with its time brought back, so A never meets it from the
    // future (brought back to A's own now, it would outweigh B's next edit,
    // made over it, and replace it without a trace).
    void anEditMadeBeforeTheClockWasFoundOffIsOutweighedByTheNext_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::newRow("2 hours ahead") << qint64(120 * 60 * 1000);
        QTest::newRow("a day ahead") << qint64(1440 * 60 * 1000);
    }
    void anEditMadeBeforeTheClockWasFoundOffIsOutweighedByTheNext()
    {
        QFETCH(qint64, offset);
        // The cloud tells its time.
        stopTwo();
        startTwo(email, password, [](test::CloudFixture &fixture, const std::shared_ptr<test::ManualTime> &time) {
            fixture.tellTime(time);
        });
        QVERIFY(aliOnBoth());
        m_b->clock->setOffsetMs(offset);
        m_b->setNote(QStringLiteral("1"), QStringLiteral("first"));
        // The sync that finds the clock off, with the clock standing.
        run(m_b->controller->syncNow());
        QCOMPARE(m_b->database->pendingCount(), 0);
        QVERIFY(m_b->database->clockCorrectionMs() < -offset + 5000);

        // B's next edit waits offline; A syncs two seconds later.
        m_b->link->cut();
        m_b->setNote(QStringLiteral("1"), QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(m_b->database->pendingCount() > 0, 10000);
        m_time->advance(2000);
        run(m_a->controller->syncNow());
        QCOMPARE(m_a->customers(), QStringList{"1:Ali:first"});
        m_b->link->restore();
        QVERIFY(runUntil([&] {
            return m_a->customers() == QStringList{"1:Ali:second"} && m_b->customers() == QStringList{"1:Ali:second"} &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_b->customers(), QStringList{"1:Ali:second"});
        QCOMPARE(m_a->rows(), m_b->rows());
        // Nothing from the future reached A.
        for (const QJsonObject &event : m_a->database->loadAuditEvents())
            QVERIFY2(event.value(QStringLiteral("action")).toString() != LocalAppDatabase::remoteRefusedAction,
                     qPrintable(QJsonDocument(event).toJson()));
    }

    // The merge runs beside the window: a customer the operator saves while
    // it runs (made from the list as it was before) is not overwritten by
    // what the merge writes back; it is merged again with it, and both
    // computers end with the save and what the other one added.
    void aSaveWhileTheMergeRunsIsMergedAgain()
    {
        QVERIFY(aliOnBoth());
        m_b->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        // B's change goes at once; A's pull on the notice waits for the
        // test's clock, so that A's own cycle below is the one that takes it.
        m_time->advance(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_b->database->pendingCount() == 0 && !m_b->controller->syncRunning(), 60000);

        bool saved = false;
        const auto saving = connect(m_a->controller.get(), &SyncController::changed, this, [&] {
            if (saved || m_a->controller->status().phase != SyncPhase::merging)
                return;
            saved = true;
            // Once the cycle has read the preferences and handed the merge to its worker.
            QTimer::singleShot(0, this, [&] {
                QCOMPARE(m_a->customers(), QStringList{"1:Ali"});
                m_a->setNote(QStringLiteral("1"), QStringLiteral("أثناء الدمج"));
            });
        });
        run(m_a->controller->syncNow());
        disconnect(saving);
        QVERIFY(saved);
        const QStringList both{"1:Ali:أثناء الدمج", "2:Salem"};
        QVERIFY(runUntil([&] {
            return m_a->customers() == both && m_b->customers() == both && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
    }

    // Two saves while the merge runs: a customer added (and merged with the
    // one the other computer added under the same id, whose later rename
    // outweighs the name it was added with), then renamed. The rename is a
    // change of what the first save made, later than the other computer's
    // name, and stands; the name it replaces is recorded.
    void aSecondSaveWhileTheMergeRunsKeepsItsEdit()
    {
        QVERIFY(aliOnBoth());
        // A adds customer 3 and renames it, each pushed by a sync of its own,
        // with the clock standing: B does not sync meanwhile.
        m_a->addCustomer(QStringLiteral("3"), QStringLiteral("Nabil"));
        run(m_a->controller->syncNow());
        m_a->rename(QStringLiteral("3"), QStringLiteral("Nabil Renamed"));
        run(m_a->controller->syncNow());
        QCOMPARE(m_a->database->pendingCount(), 0);

        // B's operator adds its own customer 3 once the merge went to its
        // worker, and renames it once that save went to be merged.
        bool added = false;
        bool renamed = false;
        const auto adding = addOnBWhileMerging(added);
        const auto renaming = connect(m_b->controller.get(), &SyncController::savesMerging, this, [&] {
            if (renamed)
                return;
            renamed = true;
            m_b->rename(QStringLiteral("3"), QStringLiteral("Badr Renamed"));
        });
        run(m_b->controller->syncNow());
        disconnect(adding);
        disconnect(renaming);
        QVERIFY(added && renamed);
        // A's name gave way to a later edit made without it in view.
        endAlikeRecording({"1:Ali", "3:Badr Renamed:from B"}, QStringLiteral("Nabil Renamed"));
    }

    // A setting the operator deletes while the merge runs on its worker, one
    // the merge writes a newer version of, stays deleted on both computers.
    void aDeletionWhileTheMergeRunsHolds()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] {
            return m_b->value(theme) == QStringLiteral("dark") && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        m_time->advance(500);
        m_b->edit(theme, QStringLiteral("light"));
        // B pushes with the test's clock standing, so A's own cycles (their
        // debounce runs on that clock) wait: the one below brings "light".
        run(m_b->controller->syncNow());
        QCOMPARE(m_b->database->pendingCount(), 0);
        QCOMPARE(m_a->value(theme), QStringLiteral("dark"));

        bool removed = false;
        // Inside the emission: after the cycle read the preferences, before
        // the worker's merge is looked at again.
        const auto removing = connect(m_a->controller.get(), &SyncController::mergeStarted, this, [&] {
            if (removed)
                return;
            removed = true;
            m_a->preferences->remove(theme);
            m_a->events->notifyLocalChanged();
        });
        run(m_a->controller->syncNow());
        disconnect(removing);
        QVERIFY(removed);
        QVERIFY(!m_a->preferences->contains(theme));
        QVERIFY(runUntil([&] {
            return !m_a->preferences->contains(theme) && !m_b->preferences->contains(theme) &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));
        run(m_b->controller->syncNow());
        run(m_a->controller->syncNow());
        QVERIFY(!m_a->preferences->contains(theme));
        QVERIFY(!m_b->preferences->contains(theme));
    }

    // A replace restore writes its rows after it took its copy of them: what
    // was written meanwhile (an edit here, a sync merge bringing the other
    // computer's edit) meets the restored record as another version would,
    // and both computers keep it beside what the restore put back.
    void whatIsWrittenDuringARestoreIsKept_data()
    {
        QTest::addColumn<bool>("fromTheOtherComputer");
        QTest::newRow("an edit here") << false;
        QTest::newRow("a sync merge") << true;
    }
    void whatIsWrittenDuringARestoreIsKept()
    {
        QFETCH(bool, fromTheOtherComputer);
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->setPointField(QStringLiteral("name"), QStringLiteral("Shop"));
        m_a->setPointField(QStringLiteral("defaultCommissionBasisPoints"), 1000);
        m_a->setPointField(QStringLiteral("location"), QStringLiteral("Old"));
        QVERIFY(runUntil([&] {
            return m_b->point() == QStringLiteral("1000/Old") && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        const QByteArray backup = run(m_a->controller->createLocalBackup(false)).bytes;
        m_time->advance(500);
        m_a->setPointField(QStringLiteral("location"), QStringLiteral("New"));
        QVERIFY(runUntil([&] {
            return m_b->point() == QStringLiteral("1000/New") && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));

        // Once the rows to restore are copied and made, before they are written.
        bool written = false;
        BackupRestoreObserver observer;
        observer.progress = [&](const BackupRestoreProgress &report) {
            if (written || report.stage != BackupRestoreProgress::Stage::importing || report.done == 0)
                return;
            written = true;
            // (The time is moved and the row written without turning the
            // event loop: a timer falling due on the way would let the
            // restore go on meanwhile.)
            m_time->setNow(m_time->now().addMilliseconds(100));
            if (fromTheOtherComputer) {
                m_b->setPointFieldNow(QStringLiteral("defaultCommissionBasisPoints"), 1500);
                const auto row = m_b->database->getEntity(QStringLiteral("sales_point"), QStringLiteral("sp1"));
                QVERIFY(row);
                QCOMPARE(m_a->database->mergeRemoteEntities({*row}), 1);
            } else {
                m_a->setPointFieldNow(QStringLiteral("defaultCommissionBasisPoints"), 1500);
            }
            QCOMPARE(m_a->point(), QStringLiteral("1500/New"));
        };
        QVERIFY(run(m_a->controller->restoreLocalBackup(backup, true, {}, observer)));
        QVERIFY(written);
        QCOMPARE(m_a->point(), QStringLiteral("1500/Old"));
        QVERIFY(runUntil([&] {
            return m_b->point() == QStringLiteral("1500/Old") && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        run(m_a->controller->syncNow());
        QCOMPARE(m_a->point(), QStringLiteral("1500/Old"));
        QCOMPARE(m_a->rows(), m_b->rows());
    }

    // The question before a replace counts what the operator knows: the
    // customers inside the VIP list one by one, a sales point as one, and
    // none of the program's own records (the marker a replace leaves).
    // Answered no, nothing changes; the replace then reaches the other
    // computer, which keeps saying so until it is dismissed.
    void theReplaceQuestionCountsCustomersNotRecords()
    {
        m_a->openVip(m_workspace);
        m_b->openVip(m_workspace);
        m_a->addCustomer(QStringLiteral("1"), QStringLiteral("Ali"));
        m_a->addCustomer(QStringLiteral("2"), QStringLiteral("Salem"));
        m_a->setPointField(QStringLiteral("name"), QStringLiteral("Shop"));
        QVERIFY(runUntil([&] {
            return m_b->customers() == QStringList{"1:Ali", "2:Salem"} && m_a->database->pendingCount() == 0 &&
                   m_b->database->pendingCount() == 0;
        }));
        const QByteArray backup = run(m_a->controller->createLocalBackup(false)).bytes;

        // On the other computer: one customer added, one edited, one removed; a sales point edited.
        m_b->addCustomer(QStringLiteral("3"), QStringLiteral("سالم علي"));
        m_time->advance(500);
        m_b->setNote(QStringLiteral("1"), QStringLiteral("بعد النسخة"));
        m_time->advance(500);
        run(m_b->vip->remove(QStringLiteral("2")));
        m_time->advance(500);
        m_b->setPointField(QStringLiteral("location"), QStringLiteral("New"));
        const QStringList after{"1:Ali:بعد النسخة", "3:سالم علي"};
        QVERIFY(runUntil([&] {
            return m_a->customers() == after && m_a->point() == QStringLiteral("/New") &&
                   m_a->database->pendingCount() == 0 && m_b->database->pendingCount() == 0;
        }));

        QList<BackupRestorePreview> asked;
        bool yes = false;
        const auto confirm = [&](BackupRestorePreview preview) -> QCoro::Task<bool> {
            asked.append(preview);
            co_return yes;
        };
        QVERIFY(!run(m_a->controller->restoreLocalBackup(backup, true, confirm)));
        QCOMPARE(asked.size(), 1);
        const BackupRestorePreview &preview = asked.first();
        QVERIFY(preview.replace);
        const QString vip = QStringLiteral("عملاء VIP");
        QCOMPARE(preview.removed.value(vip), 1);  // سالم علي, added since
        QCOMPARE(preview.reverted.value(vip), 1); // Ali's note
        QCOMPARE(preview.returned.value(vip), 1); // Salem
        QCOMPARE(preview.reverted.value(QStringLiteral("نقاط البيع")), 1);
        QVERIFY(preview.kinds.value(vip) >= 2);
        QVERIFY(preview.kinds.value(QStringLiteral("نقاط البيع")) >= 1);
        // Only the operator's words: no storage kinds, no keys.
        for (const auto *counts : {&preview.removed, &preview.reverted, &preview.returned, &preview.kinds})
            for (const QString &kind : counts->keys())
                QVERIFY2(!kind.contains(QLatin1Char('_')) && kind != QStringLiteral("إعداد"), qPrintable(kind));
        // Answered no: nothing changed.
        QCOMPARE(m_a->customers(), after);

        yes = true;
        QVERIFY(run(m_a->controller->restoreLocalBackup(backup, true, confirm)));
        QCOMPARE(m_a->customers(), (QStringList{"1:Ali", "2:Salem"}));
        // Asked again, the replace would change no customer, and the marker
        // the last one left is not the operator's to count.
        yes = false;
        QVERIFY(!run(m_a->controller->restoreLocalBackup(backup, true, confirm)));
        QCOMPARE(asked.size(), 3);
        for (const auto *counts : {&asked.last().removed, &asked.last().reverted, &asked.last().returned}) {
            QCOMPARE(counts->value(vip), 0);
            QVERIFY2(!counts->contains(QStringLiteral("سجلات أخرى")), qPrintable(counts->keys().join(',')));
        }
        QVERIFY(runUntil([&] { return m_b->customers() == QStringList{"1:Ali", "2:Salem"}; }));
        QTRY_COMPARE_WITH_TIMEOUT(m_b->controller->status().notices.size(), 1, 30000);
    }
};

QTEST_GUILESS_MAIN(TestSyncConvergence)
#include "tst_sync_convergence.moc"
