/*
 * Checks that disposing a controller ends a write that is still waiting for its database. Rig
 * builds one of three controllers over a gated database and hides their differences behind the
 * write, dispose and written closures, so one test body serves them all. The order matters:
 * loading ends while the gate is open, then the gate closes, the write starts and blocks, the
 * controller is disposed, and the gate opens again. The flow must then end with WorkflowCancelled
 * and no changed() signal, while what reached the database depends on the controller.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_repository.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
#include "platform/preferences_store.h"
#include "support/database_gate.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using test::run;

namespace {

enum class Owner { whatsappSettings, notificationSettings, books };

// A controller over a database whose openings a case holds back, and what it
// wrote there.
struct Rig
{
    // Members are destroyed in reverse order, so the directory comes first to outlive the database
    // and preferences files in it, and the owner goes before the repository, gate, events and
    // database it works with.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("local.sqlite3")), std::make_shared<SystemClock>());
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    AppDataEvents events;
    test::DatabaseGate gate{db};
    std::shared_ptr<AccountingRepository> repository;
    std::unique_ptr<QObject> owner;
    // These closures hold the controller as a raw pointer, so they may be called only while owner
    // is alive.
    std::function<QCoro::Task<void>()> write;
    std::function<void()> dispose;
    std::function<bool()> written;

    explicit Rig(Owner kind)
    {
        db->setNamespace(QStringLiteral("ws-1"));
        switch (kind) {
        case Owner::whatsappSettings: {
            auto *c = new WhatsAppBusinessSettingsController(gate.future(), &events);
            owner.reset(c);
            write = [c] { return c->setEnabled(true); };
            dispose = [c] { c->dispose(); };
            // Reads the database itself and not through the gate, so the answer does not depend on
            // whether the gate is open.
            written = [this] {
                return db
                    ->getEntity(WhatsAppBusinessSettingsController::entityType,
                                WhatsAppBusinessSettingsController::entityId)
                    .has_value();
            };
            // Loading has to finish here, before the test closes the gate. Otherwise a wait of the
            // load could be mistaken for the wait of the write.
            QTRY_VERIFY(!c->loading());
            break;
        }
        case Owner::notificationSettings: {
            auto *c = new NotificationSettingsController(gate.future(), prefs, &events, QStringLiteral("ws-1_r1"));
            owner.reset(c);
            write = [c] { return c->save(c->settings().copyWith({.hour = 5})); };
            dispose = [c] { c->dispose(); };
            written = [this] {
                return db->getEntity(NotificationSettingsController::entityType, QStringLiteral("ws-1_r1")).has_value();
            };
            QTRY_VERIFY(!c->loading());
            break;
        }
        case Owner::books: {
            repository =
                std::make_shared<AccountingRepository>(gate.future(), &events, std::make_shared<SystemClock>());
            auto *c = new AccountingController(&events, repository);
            owner.reset(c);
            // The wrapper drops the result so that all three writes share the type Task<void>. A
            // coroutine lambda finds its captures in the closure object, not in its own frame, so
            // write must stay alive until the flow has ended.
            write = [c]() -> QCoro::Task<void> {
                co_await c->createNetworkExpense({.amount = Money(100, QStringLiteral("YER"), 0),
                                                  .payee = QStringLiteral("p"),
                                                  .reason = QStringLiteral("r"),
                                                  .title = QStringLiteral("t")});
            };
            dispose = [c] { c->dispose(); };
            // This read goes through the repository and thus the gated future, so it is to be
            // called after the gate has opened.
            written = [this] { return !run(repository->loadNetworkExpenses()).isEmpty(); };
            QTRY_VERIFY(!c->loading());
            break;
        }
        }
    }
};

} // namespace

class DisposeEndsFlowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A controller disposed while a write waits for the database: the write's
    // flow ends there as cancelled, and the controller tells nothing after. A
    // settings store writes nothing; the books' write was under way on the
    // file and stands (only what followed it ends).
    void disposeMidwayEndsTheFlow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("writeStands");
        QTest::newRow("WhatsApp settings") << int(Owner::whatsappSettings) << false;
        QTest::newRow("notification settings") << int(Owner::notificationSettings) << false;
        QTest::newRow("books") << int(Owner::books) << true;
    }
    void disposeMidwayEndsTheFlow()
    {
        QFETCH(int, kind);
        QFETCH(bool, writeStands);
        Rig rig{Owner(kind)};
        rig.gate.closed = true;
        // Loading may already have waited at the gate, so the write's wait is counted from here
        // and not from zero.
        const int before = rig.gate.waits;
        test::detail::Outcome<bool> outcome;
        auto writing = test::detail::captureVoid(rig.write(), &outcome);
        // One more wait means that the write has reached the closed gate and hangs there.
        // Disposing any earlier would test a write that had not begun to wait.
        QTRY_COMPARE(rig.gate.waits, before + 1);
        // Attached after the write has blocked, so signals from its start are not counted. The
        // owner is known just as a QObject here, hence the string form of the signal.
        QSignalSpy changed(rig.owner.get(), SIGNAL(changed()));
        rig.dispose();
        rig.gate.open();
        QTRY_VERIFY(outcome.done);
        QVERIFY(outcome.error);
        QVERIFY_THROWS_EXCEPTION(WorkflowCancelled, std::rethrow_exception(outcome.error));
        QCOMPARE(changed.count(), 0);
        // False for the two settings stores, where nothing may be stored, and true for the books,
        // whose expense remains although its flow was cancelled.
        QCOMPARE(rig.written(), writeStands);
    }
};

QTEST_GUILESS_MAIN(DisposeEndsFlowsTest)
#include "tst_dispose_ends_flows.moc"
