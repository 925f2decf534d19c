// The VIP customers' flows without widgets, over a backend whose router,
// metadata and link opener the cases script: the order of the writes, what a
// failure midway leaves behind and what the operator is told.
#include "core/errors.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customers_workflow.h"
#include "platform/preferences_store.h"

#include "support/fake_vip_backend.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

using test::FakeVipBackend;
using test::kVipUsersPath;

// What one case works with: a store over its own preferences, a scripted backend and the workflow
// on top. The order of the members matters. Each is built from those above it, and they are
// destroyed in reverse, so the workflow goes before the backend it points to without owning it.
struct Fixture
{
    // The preferences live in a directory that is removed with the fixture, so no case sees the
    // customers of another.
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<VipController> store = std::make_shared<VipController>(
        prefs, nullptr, nullptr, QString(), QStringList(), QStringLiteral("s"), QString());
    FakeVipBackend backend{store};
    // Held by pointer so that a case can destroy the workflow while one of its flows is still
    // waiting.
    std::unique_ptr<VipCustomersWorkflow> flows = std::make_unique<VipCustomersWorkflow>(&backend);

    // Waits for the store to finish loading, so that a case starts from a settled list of
    // customers.
    Fixture() { QTRY_VERIFY(!store->loading()); }

    // Builds what the editor would hand over. The id follows from the card, "id-5001" for 5001,
    // which is how the cases find the record again. A manual expiry lies three days ahead, inside
    // the five days in which a reminder is due; in router mode the expiry stays empty.
    // syncWithRouter keeps its default, which sends the save to the router, so a case that stays
    // local has to clear it.
    static VipEditorResult entered(const QString &card, VipExpiryMode mode = VipExpiryMode::manual)
    {
        VipEditorResult r;
        r.customer.id = QStringLiteral("id-") + card;
        r.customer.cardNumber = card;
        r.customer.customerName = QStringLiteral("عميل ") + card;
        r.customer.profile = QStringLiteral("1-Month");
        r.customer.whatsapp = QStringLiteral("967771234567");
        r.customer.expiryMode = mode;
        if (mode == VipExpiryMode::manual)
            r.customer.manualExpiryAt = Timestamp::nowLocal().addSeconds(3 * 86400);
        return r;
    }
};

} // namespace

class VipCustomersWorkflowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A new card: the router's user and assignment first, then the store and
    // the card's metadata; busy while it runs; the price from the profiles.
    void newCustomerGoesToRouterThenStore()
    {
        Fixture f;
        // The price of a saved customer is looked up in the loaded profiles, so they have to be
        // there before the save.
        test::run(f.flows->loadProfiles());
        QSignalSpy changed(f.flows.get(), &VipCustomersWorkflow::changed);
        bool sawBusy = false;
        // Busy has ended by the time save returns, so it is sampled at each change signal, and a
        // single sighting is kept.
        QObject::connect(f.flows.get(), &VipCustomersWorkflow::changed, f.flows.get(),
                         [&] { sawBusy = sawBusy || f.flows->busy(); });
        const WorkflowOutcome notice = test::run(f.flows->save(Fixture::entered(QStringLiteral("5001")), std::nullopt));
        QCOMPARE(notice.kind, WorkflowOutcome::Kind::done);
        QCOMPARE(notice.text, QStringLiteral("تم حفظ عميل VIP داخل التطبيق. وتمت مزامنة بيانات Corvane."));
        QVERIFY(sawBusy);
        QVERIFY(!f.flows->busy());
        // The filter drops the reads and leaves the two writes in their order: the assignment
        // names a user, so the user has to exist first.
        QCOMPARE(f.backend.router->calls.filter(QStringLiteral("create")),
                 (QStringList{QStringLiteral("create /user-manager/user"),
                              QStringLiteral("create /user-manager/user-profile")}));
        const auto stored = f.store->customerById(QStringLiteral("id-5001"));
        QVERIFY(stored);
        // The id that the router gave to the user it had just made.
        QCOMPARE(stored->routerUserId, std::optional<QString>(QStringLiteral("*1")));
        // The editor left the price empty; 3000 comes from the loaded profile 1-Month.
        QCOMPARE(stored->profilePrice, QStringLiteral("3000"));
        QCOMPARE(f.backend.metadata, QStringList{QStringLiteral("save 5001")});

        // An edit that renames the card moves its metadata.
        VipEditorResult edit = Fixture::entered(QStringLiteral("5002"));
        // With the id and router id of the stored record, the new card number reads as a rename
        // and not as another customer.
        edit.customer.id = stored->id;
        edit.customer.routerUserId = stored->routerUserId;
        const WorkflowOutcome edited = test::run(f.flows->save(edit, *stored));
        QCOMPARE(edited.text, QStringLiteral("تم تحديث بيانات عميل VIP داخل التطبيق. وتمت مزامنة بيانات Corvane."));
        // The first entry belongs to the save above and is skipped. The metadata under the old
        // card has to go, or 5001 would keep describing a customer that now has card 5002.
        QCOMPARE(f.backend.metadata.mid(1), (QStringList{QStringLiteral("delete 5001"), QStringLiteral("save 5002")}));

        // With the cloud out of reach the save claims no sync: it was kept
        // here (and on the router) and goes to the other devices later.
        f.backend.cloudUp = false;
        const WorkflowOutcome offline =
            test::run(f.flows->save(Fixture::entered(QStringLiteral("5003")), std::nullopt));
        QCOMPARE(offline.text, QStringLiteral("تم حفظ عميل VIP داخل التطبيق. وحُفظ على الراوتر، وستصل بياناته إلى "
                                              "أجهزتك الأخرى عند عودة الاتصال."));
        VipEditorResult localOnly = Fixture::entered(QStringLiteral("5004"));
        // Without the router step the notice must not claim that the router has the customer, so
        // the sentence about it is missing from the text expected below.
        localOnly.syncWithRouter = false;
        const WorkflowOutcome offlineLocal = test::run(f.flows->save(localOnly, std::nullopt));
        QCOMPARE(offlineLocal.text,
                 QStringLiteral("تم حفظ عميل VIP داخل التطبيق. وستصل بياناته إلى أجهزتك الأخرى عند عودة الاتصال."));
        QVERIFY(f.store->customerById(QStringLiteral("id-5004")));
    }

    // Another device renamed the customer while the editor was open: the
    // save keeps that name and adds the editor's own change, in the list and
    // in the card's metadata.
    void anEditorOpenedEarlierKeepsWhatArrivedMeanwhile()
    {
        Fixture f;
        test::run(f.flows->loadProfiles());
        VipEditorResult first = Fixture::entered(QStringLiteral("5001"));
        first.syncWithRouter = false;
        QCOMPARE(test::run(f.flows->save(first, std::nullopt)).kind, WorkflowOutcome::Kind::done);
        // The record as it was when the editor opened. It is passed to the save as the base
        // against which both sides' changes are measured.
        const VipCustomer opened = *f.store->customerById(QStringLiteral("id-5001"));

        VipCustomer arrived = opened;
        arrived.customerName = QStringLiteral("علي عمر");
        // Writing straight to the store stands in for the other device: the stored record moves on
        // while the editor's copy does not.
        test::run(f.store->upsert(arrived));

        VipEditorResult edit;
        // The editor still holds the old name. It equals the one in opened, so it counts as
        // untouched and the newer stored name stays; the comment differs from opened, so it is the
        // operator's change and goes in.
        edit.customer = opened;
        edit.customer.comment = QStringLiteral("ملاحظة");
        edit.syncWithRouter = false;
        QCOMPARE(test::run(f.flows->save(edit, opened)).kind, WorkflowOutcome::Kind::done);
        const auto stored = f.store->customerById(QStringLiteral("id-5001"));
        QCOMPARE(stored->customerName, QStringLiteral("علي عمر"));
        QCOMPARE(stored->comment, std::optional<QString>(QStringLiteral("ملاحظة")));
        // The metadata is written from the merged record. Taken from the editor's copy, it would
        // spread the old name to the other devices.
        const QJsonObject card = f.backend.metadataFields.value(QStringLiteral("5001"));
        QCOMPARE(card.value(QStringLiteral("customerName")).toString(), QStringLiteral("علي عمر"));
        QCOMPARE(card.value(QStringLiteral("localNote")).toString(), QStringLiteral("ملاحظة"));
    }

    // A field the operator changed that another device changed while the
    // editor was open: the save stands, what it replaced is recorded and the
    // notice says so; the router gets the customer as merged, with what
    // arrived meanwhile (the other device's name and card password).
    void aFieldBothChangedIsAConflictAndTheRouterGetsTheMergedCustomer()
    {
        Fixture f;
        test::run(f.flows->loadProfiles());
        VipEditorResult first = Fixture::entered(QStringLiteral("5001"));
        // With a router id on the record the later save updates a user instead of creating one,
        // and the fake keeps the fields of that update for the check below.
        first.customer.routerUserId = QStringLiteral("*9");
        first.syncWithRouter = false;
        QCOMPARE(test::run(f.flows->save(first, std::nullopt)).kind, WorkflowOutcome::Kind::done);
        const VipCustomer opened = *f.store->customerById(QStringLiteral("id-5001"));

        VipCustomer arrived = opened;
        // Three fields change on the other side. The editor touches just the comment, so the name
        // and password merge silently and the comment is the one field that collides.
        arrived.customerName = QStringLiteral("علي عمر");
        arrived.password = QStringLiteral("new-pass");
        arrived.comment = QStringLiteral("من الجهاز الآخر");
        test::run(f.store->upsert(arrived));

        VipEditorResult edit;
        edit.customer = opened;
        edit.customer.comment = QStringLiteral("من هذا الجهاز");
        edit.syncWithRouter = true;
        const WorkflowOutcome outcome = test::run(f.flows->save(edit, opened));
        const auto stored = f.store->customerById(QStringLiteral("id-5001"));
        // Where both sides changed a field, the operator's value stands.
        QCOMPARE(stored->comment, std::optional<QString>(QStringLiteral("من هذا الجهاز")));
        QCOMPARE(stored->customerName, QStringLiteral("علي عمر"));
        QCOMPARE(stored->password, QStringLiteral("new-pass"));
        QCOMPARE(f.backend.conflicts.size(), 1);
        const SyncConflict &conflict = f.backend.conflicts.first();
        // The name and password were changed on one side alone, so they are not listed.
        QCOMPARE(conflict.fields, QStringList{QStringLiteral("comment")});
        QCOMPARE(conflict.record, QStringLiteral("عملاء VIP"));
        // The text that lost is kept in the conflict, as it is no longer in the stored record.
        QVERIFY2(conflict.replacedValue.contains(QStringLiteral("من الجهاز الآخر")),
                 qPrintable(conflict.replacedValue));
        // The notice names the field by its Arabic label, not by the key "comment".
        QVERIFY2(outcome.text.contains(QStringLiteral("الملاحظة")), qPrintable(outcome.text));
        QVERIFY(!f.backend.router->updates.isEmpty());
        // The editor's copy still had the old password. Finding the new one here shows that the
        // merge comes before the router write; the other order would put the old password back on
        // the card.
        QCOMPARE(f.backend.router->updates.last().value(QStringLiteral("password")).toString(),
                 QStringLiteral("new-pass"));

        // Different fields, or none changed meanwhile: no conflict.
        VipEditorResult again;
        // The edit starts from the record as stored now and nothing arrives in between, so the
        // count of conflicts stays at one.
        again.customer = *stored;
        again.customer.whatsapp = QStringLiteral("967770000000");
        again.syncWithRouter = false;
        test::run(f.flows->save(again, *stored));
        QCOMPARE(f.backend.conflicts.size(), 1);
    }

    // A card the router already runs on a package: the save takes that
    // package away only when the operator says so; unasked or answered no,
    // it stays on the card and becomes the customer's. The editor starts on it.
    void runningPackageIsAskedBeforeItGoes_data()
    {
        // An int, because there are three situations and not two: not being able to ask is
        // different from being told no, though both must leave the package alone.
        QTest::addColumn<int>("answer"); // -1: no question set, 0: no, 1: yes
        QTest::newRow("no question") << -1;
        QTest::newRow("answered no") << 0;
        QTest::newRow("answered yes") << 1;
    }
    void runningPackageIsAskedBeforeItGoes()
    {
        QFETCH(int, answer);
        Fixture f;
        test::run(f.flows->loadProfiles());
        f.backend.router->users = {{{".id", "*7"}, {"name", "7001"}}};
        // The card has a used-up package and a running one. Just the second may be reported as
        // current or come up in the question.
        f.backend.router->assignments = {
            {{".id", "*4"}, {"user", "7001"}, {"profile", "1-Day"}, {"state", "used"}},
            {{".id", "*5"}, {"user", "7001"}, {"profile", "1-Hour"}, {"state", "running-active"}}};
        // The blanks around the typed card number must not keep the user from being found.
        QCOMPARE(test::run(f.flows->currentProfileOf(QStringLiteral(" 7001 "))),
                 std::optional<QString>(QStringLiteral("1-Hour")));
        QStringList asked;
        // The parameters are taken by value, so the coroutine owns its copies of the names however
        // long the answer takes.
        if (answer >= 0)
            f.flows->setReplaceRunningQuestion([&asked, answer](QString running, QString chosen) -> QCoro::Task<bool> {
                asked << running + QStringLiteral(" -> ") + chosen;
                co_return answer == 1;
            });

        // The customer is new to the store although the router has the card, so there is no
        // previous record to pass.
        const WorkflowOutcome notice = test::run(f.flows->save(Fixture::entered(QStringLiteral("7001")), std::nullopt));

        // The first filter keeps the calls on assignments, the second those that begin with create
        // or remove, so lists and other reads do not count as writes.
        const QStringList writes = f.backend.router->calls.filter(QStringLiteral("user-profile"))
                                       .filter(QRegularExpression(QStringLiteral("^(create|remove)")));
        const auto stored = f.store->customerById(QStringLiteral("id-7001"));
        QVERIFY(stored);
        if (answer >= 0)
            QCOMPARE(asked, QStringList{QStringLiteral("1-Hour -> 1-Month")});
        if (answer == 1) {
            // The running assignment goes before the new one is made. The used one, *4, is left
            // where it is.
            QCOMPARE(writes, (QStringList{QStringLiteral("remove /user-manager/user-profile *5"),
                                          QStringLiteral("create /user-manager/user-profile")}));
            QCOMPARE(stored->profile, QStringLiteral("1-Month"));
        } else {
            QCOMPARE(writes, QStringList());
            // The operator chose 1-Month, but the record has to match what the router runs, so it
            // takes over 1-Hour together with the id of that assignment.
            QCOMPARE(stored->profile, QStringLiteral("1-Hour"));
            QCOMPARE(stored->routerUserProfileId, std::optional<QString>(QStringLiteral("*5")));
            // The notice has to say that the package stayed, since the operator had picked another
            // one.
            QVERIFY2(notice.text.contains(QStringLiteral("بقيت الباقة الجارية على الكرت كما هي")),
                     qPrintable(notice.text));
        }
        // Whatever the answer, the user found under the card's name is taken over with its id and
        // not made a second time.
        QCOMPARE(stored->routerUserId, std::optional<QString>(QStringLiteral("*7")));
    }

    // The cards to adopt: named users only, sorted; on v7 each carries its
    // assignment's profile and id, on v6 its actual profile. No router: the
    // state error.
    void routerCardsToAdopt()
    {
        Fixture f;
        // Given out of order and with a nameless user in the middle, so that both the sorting and
        // the filter have something to do.
        f.backend.router->users = {{{"name", "b-2"}}, {{"name", ""}}, {{"name", "A-1"}}};
        // An assignment points to its user by name, and that is what joins the two lists. b-2 has
        // none and ends up with an empty profile.
        f.backend.router->assignments = {{{"user", "A-1"}, {"profile", "1-Month"}, {".id", "*9"}}};
        QList<QVariantMap> cards = test::run(f.flows->routerCards());
        QCOMPARE(cards.size(), 2);
        QCOMPARE(VipCustomersWorkflow::cardName(cards[0]), QStringLiteral("A-1"));
        QCOMPARE(cards[0].value("profile").toString(), QStringLiteral("1-Month"));
        QCOMPARE(cards[0].value("routerUserProfileId").toString(), QStringLiteral("*9"));
        QCOMPARE(cards[1].value("profile").toString(), QString());

        f.backend.router = std::make_shared<test::FakeVipRouter>(
            test::confirmedProfile(QStringLiteral("10.0.0.2"), RouterOsGeneration::v6));
        // Both profile fields are filled with different values, to show that actual-profile is the
        // one that is read.
        f.backend.router->users = {{{"username", "v6-card"}, {"actual-profile", "1-Day"}, {"profile", "old"}}};
        cards = test::run(f.flows->routerCards());
        QCOMPARE(cards.size(), 1);
        QCOMPARE(VipCustomersWorkflow::cardName(cards[0]), QStringLiteral("v6-card"));
        QCOMPARE(cards[0].value("profile").toString(), QStringLiteral("1-Day"));
        // One list is enough on v6, because the user's row already carries the package; the
        // assignments are not asked for.
        QCOMPARE(f.backend.router->calls, QStringList{QStringLiteral("list /user-manager/user")});

        // A missing router is reported as an error and not as an empty list, which would read as a
        // router without cards.
        f.backend.router.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, test::run(f.flows->routerCards()));
    }

    // Failures midway: a router refusal keeps the local save and says so; a
    // local failure after the store write is a failure notice; an adopted
    // card without a price is saved with a warning; a router-mode expiry is
    // synchronised at once.
    void failuresMidway()
    {
        Fixture f;
        test::run(f.flows->loadProfiles());
        // Calls on the users' path fail from here on, until failOn is cleared.
        f.backend.router->failOn = kVipUsersPath;
        const WorkflowOutcome routerDown =
            test::run(f.flows->save(Fixture::entered(QStringLiteral("6001")), std::nullopt));
        // Partial and not failed: the customer is in the store, and just the router's side is
        // missing.
        QCOMPARE(routerDown.kind, WorkflowOutcome::Kind::partial);
        QVERIFY(routerDown.text.startsWith(QStringLiteral("تم حفظ عميل VIP داخل التطبيق. تعذرت مزامنة الراوتر: ")));
        QVERIFY(f.store->customerById(QStringLiteral("id-6001")));
        // A flag left set by a failed flow would keep the screen locked, so it is checked after
        // failures as well as after success.
        QVERIFY(!f.flows->busy());

        f.backend.router->failOn.clear();
        // The metadata is written after the store, so this failure comes when the customer is
        // already kept.
        f.backend.metadataFailure = std::make_exception_ptr(StateError(QStringLiteral("database is locked")));
        const WorkflowOutcome local = test::run(f.flows->save(Fixture::entered(QStringLiteral("6002")), std::nullopt));
        QVERIFY(local.isFailure());
        QCOMPARE(local.text, QStringLiteral("تعذر حفظ بيانات VIP المحلية: database is locked"));
        // The store write is not taken back when the metadata fails.
        QVERIFY(f.store->customerById(QStringLiteral("id-6002")));
        QVERIFY(!f.flows->busy());

        f.backend.metadataFailure = nullptr;
        VipEditorResult adopted = Fixture::entered(QStringLiteral("6003"), VipExpiryMode::router);
        // The card exists on the router already, and its package has no price to invoice by. The
        // customer is kept all the same, and the warning gives the missing price as the reason.
        adopted.existingCard = true;
        adopted.customer.profile = QStringLiteral("no-price");
        const WorkflowOutcome noPrice = test::run(f.flows->save(adopted, std::nullopt));
        QCOMPARE(noPrice.kind, WorkflowOutcome::Kind::partial);
        QCOMPARE(noPrice.text, QStringLiteral("تم حفظ عميل VIP داخل التطبيق. تعذرت مزامنة الراوتر: تمت إضافة VIP، "
                                              "لكن لا يوجد سعر مسجل لهذه الباقة."));
        // The two saves before this one were in manual mode and asked for no sync, so the single
        // sync belongs to the adopted card.
        QCOMPARE(f.backend.syncs, 1);

        f.backend.profilesFailure = std::make_exception_ptr(StateError(QStringLiteral("لا يوجد اتصال بالراوتر.")));
        const auto profiles = test::run(f.flows->loadProfiles());
        QVERIFY(profiles.isFailure());
        QCOMPARE(profiles.text, QStringLiteral("تعذر تحميل الباقات: لا يوجد اتصال بالراوتر."));
        // The loading flag has to drop after a failure too, or the list of packages would appear
        // to load for ever.
        QVERIFY(!f.flows->loadingProfiles());
    }

    // Withdrawal stops at the first failure: a router refusal leaves the
    // record and the metadata in place.
    void withdrawStopsAtTheFirstFailure()
    {
        Fixture f;
        VipCustomer c = Fixture::entered(QStringLiteral("7001")).customer;
        c.routerUserId = QStringLiteral("*7");
        // Put straight into the store, past the workflow, so the metadata list is still empty and
        // anything in it later comes from the withdrawal.
        test::run(f.store->upsert(c));
        f.backend.router->users = {
            {{QStringLiteral(".id"), QStringLiteral("*7")}, {QStringLiteral("name"), QStringLiteral("7001")}}};
        f.backend.router->failOn = kVipUsersPath;
        // The router is asked first. Had the record gone first, a refusal would leave a live card
        // on the router that the program no longer knows.
        const WorkflowOutcome refused = test::run(f.flows->withdraw(c, true));
        QVERIFY(refused.isFailure());
        QVERIFY(f.store->customerById(c.id));
        QVERIFY(f.backend.metadata.isEmpty());

        f.backend.router->failOn.clear();
        // The same call goes through once the router answers, which works because the refusal left
        // the record and its router id untouched.
        const WorkflowOutcome done = test::run(f.flows->withdraw(c, true));
        QCOMPARE(done.text, QStringLiteral("تم سحب الكرت من VIP بنجاح."));
        QVERIFY(f.backend.router->calls.contains(QStringLiteral("remove /user-manager/user *7")));
        QVERIFY(!f.store->customerById(c.id));
        QCOMPARE(f.backend.metadata, QStringList{QStringLiteral("delete 7001")});
    }

    // The reminder opens WhatsApp with the due template; only "sent" marks it,
    // "not sent" (the operator backing out) changes nothing.
    void reminderMarksOnlyWhatWasSent()
    {
        Fixture f;
        VipCustomer c = Fixture::entered(QStringLiteral("8001")).customer;
        test::run(f.store->upsert(c));
        // Makes sure that the three days of the fixture lie inside the window; otherwise the
        // checks below would fail for a reason that is hard to see.
        QVERIFY(VipCustomer::isReady(c.reminderState(Timestamp::nowLocal()).action));

        VipCustomer noPhone = c;
        // The number is checked before anything is opened, and the refusal tells the operator what
        // to enter.
        noPhone.whatsapp.clear();
        const auto refused = f.flows->startReminder(noPhone);
        QVERIFY(!refused.opened);
        QCOMPARE(refused.notice.text, QStringLiteral("أدخل رقم واتساب مع رمز الدولة."));
        // Now the number is fine, but the link cannot be opened, which has to come back as a
        // failure and not as a started reminder.
        f.backend.opens = false;
        QVERIFY(f.flows->startReminder(c).notice.isFailure());
        f.backend.opens = true;

        // Starting marks nothing. It reports which of the two messages was due, and the caller
        // hands that back to finishReminder, so the mark lands on the message that was really
        // opened.
        const auto start = f.flows->startReminder(c);
        QVERIFY(start.opened);
        QVERIFY(start.preExpiry);
        QCOMPARE(f.backend.opened.last().host(), QStringLiteral("wa.me"));
        const WorkflowOutcome backedOut =
            test::run(f.flows->finishReminder(c, start.preExpiry, VipReminderAnswer::notSent));
        QVERIFY(backedOut.isDone());
        // Backing out counts as done, with an empty text, so there is nothing to show.
        QVERIFY(backedOut.text.isEmpty());
        QVERIFY(!f.store->customerById(c.id)->preExpirySentAt);
        QVERIFY(f.backend.metadata.isEmpty());
        test::run(f.flows->finishReminder(c, start.preExpiry, VipReminderAnswer::sent));
        QVERIFY(f.store->customerById(c.id)->preExpirySentAt);
        QCOMPARE(f.backend.metadata, QStringList{QStringLiteral("save 8001")});

        // Printing: nothing chosen is refused; chosen cards carry the customer.
        WorkflowOutcome notice;
        // An empty choice yields no job, and the reason is written through the pointer.
        QVERIFY(!f.flows->printJob({}, &notice));
        QCOMPARE(notice.text, QStringLiteral("حدد عميل VIP واحدًا على الأقل."));
        const auto job = f.flows->printJob({c.id}, &notice);
        QVERIFY(job);
        QCOMPARE(job->cards.size(), 1);
        QCOMPARE(job->cards.first().username, QStringLiteral("8001"));
        QCOMPARE(job->tag, QStringLiteral("عملاء VIP"));
    }

    // The reminder's due message, its sent mark, a printed card's remaining
    // time and the expiry switch are judged by the program's clock, here
    // more than a year behind this computer's.
    void remindersAndCardsFollowTheProgramsClock()
    {
        Fixture f;
        // 400 days back, so any step that reads the computer's clock instead gives a plainly
        // different answer.
        const Timestamp now = Timestamp::nowLocal().addSeconds(-400 * 86400);
        // The workflow was built before this line, so the case holds only if the clock is fetched
        // from the backend when it is needed.
        f.backend.clock = std::make_shared<test::ManualTime>(now);
        VipCustomer c = Fixture::entered(QStringLiteral("8101")).customer;
        // Three days ahead by the program's clock and about 397 days past by the computer's. The
        // wrong clock would make it an expired card, and preExpiry would be false.
        c.manualExpiryAt = now.addSeconds(3 * 86400);
        test::run(f.store->upsert(c));

        const auto start = f.flows->startReminder(c);
        QVERIFY(start.opened);
        QVERIFY(start.preExpiry);
        test::run(f.flows->finishReminder(c, start.preExpiry, VipReminderAnswer::sent));
        // The manual clock stands still, so the mark can be compared with now exactly.
        QCOMPARE(f.store->customerById(c.id)->preExpirySentAt, std::optional<Timestamp>(now));

        // A caller that does not want the notice may pass a null pointer.
        const auto job = f.flows->printJob({c.id}, nullptr);
        QVERIFY(job);
        QCOMPARE(job->cards.first().validity, VipCustomerActions::remainingText(c.manualExpiryAt, now));

        VipCustomer router = c;
        router.expiryMode = VipExpiryMode::router;
        // By the program's clock the card still has a day to run, so no sync is offered; by the
        // computer's it would be long over.
        router.routerExpiryAt = now.addSeconds(86400);
        QVERIFY(!f.flows->offersExpirySync(router));
    }

    // The screen going away while the router write is pending ends the flow
    // quietly: nothing reaches the store afterwards.
    void screenGoneMidwayCancels()
    {
        Fixture f;
        // The fake router keeps its call waiting until released is emitted, which holds the save
        // in the middle of its router step.
        f.backend.router->hold = true;
        bool finished = false;
        // The lambda gets a name because its coroutine reaches the captures through it after each
        // wait. A temporary would be gone by the time the flow resumes.
        auto flow = [&]() -> QCoro::Task<void> {
            co_await f.flows->save(Fixture::entered(QStringLiteral("9001")), std::nullopt);
            finished = true;
        };
        auto task = flow();
        // Waits until the save is under way; destroying the workflow earlier would test a flow
        // that had not started.
        QTRY_VERIFY(f.flows->busy());
        // The order matters: the workflow goes first, then the router answers, so the flow wakes
        // up with its owner gone.
        f.flows.reset();
        Q_EMIT f.backend.router->released();
        // The awaited save has to come back to its caller even then, without hanging or throwing.
        QTRY_VERIFY(finished);
        QVERIFY(!f.store->customerById(QStringLiteral("id-9001")));
    }

    // The account's flows over the billing: the step that fails and what the
    // operator reads; one stopped before the books writes nothing.
    void billingFlows_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("failsAt"); // a billing step, "sync", "no billing", "no router", "reversed"
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        // The kinds travel as plain ints, which the test table can hold and print without
        // registering the enum.
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        const QString booksRefuse = QStringLiteral("تعذر الحفظ في دفتر الفواتير.");
        const QString noRouter = QStringLiteral("لا يوجد اتصال بالراوتر.");
        // The fake records a step as it is asked for, so a refused step still appears in the
        // expected calls. An empty list means that the books were not reached at all.
        const QStringList renewed{QStringLiteral("renew 6001 1-Month r1")};
        const QStringList paid{QStringLiteral("pay inv-1")};
        const QStringList reversedCall{QStringLiteral("reverse pay-1")};
        const QStringList moved{QStringLiteral("currency id-6001 USD")};

        QTest::newRow("renewal") << "renew"
                                 << "" << done << "تم التجديد وإنشاء الفاتورة VIP-0001." << renewed;
        // Paying at once adds no second call here: the renewal carries the payment with it, and
        // just the notice differs.
        QTest::newRow("renewal paid now") << "renew paid"
                                          << "" << done << "تم التجديد وإنشاء الفاتورة وتسجيل السداد." << renewed;
        QTest::newRow("renewal refused by the books") << "renew"
                                                      << "renew" << failed << booksRefuse << renewed;
        // The renewal stands once invoiced; the next sync catches the expiry up.
        QTest::newRow("renewal, its expiry sync fails")
            << "renew"
            << "sync" << done << "تم التجديد وإنشاء الفاتورة VIP-0001." << renewed;
        QTest::newRow("renewal without billing") << "renew"
                                                 << "no billing" << failed << noRouter << QStringList();
        QTest::newRow("renewal without router") << "renew"
                                                << "no router" << failed << noRouter << QStringList();
        QTest::newRow("payment") << "pay"
                                 << "" << done << "تم تسجيل السداد بنجاح." << paid;
        QTest::newRow("payment refused") << "pay"
                                         << "pay" << failed << booksRefuse << paid;
        QTest::newRow("payment without billing") << "pay"
                                                 << "no billing" << failed << "تعذر تسجيل السداد." << QStringList();
        QTest::newRow("reversal") << "reverse"
                                  << "" << done << "تم عكس السداد وإعادة حساب رصيد العميل." << reversedCall;
        QTest::newRow("reversal refused") << "reverse"
                                          << "reverse" << failed << booksRefuse << reversedCall;
        // Reversing twice is no failure: the operator gets what was wanted, and the books are not
        // asked again.
        QTest::newRow("reversal of a reversed payment")
            << "reverse"
            << "reversed" << done << "هذا السداد معكوس بالفعل." << QStringList();
        QTest::newRow("currency") << "currency"
                                  << "" << done << "تم تغيير عملة الحساب وتحديث 2 فاتورة غير مسددة." << moved;
        QTest::newRow("currency refused") << "currency"
                                          << "currency" << failed << booksRefuse << moved;
        QTest::newRow("currency without billing") << "currency"
                                                  << "no billing" << failed << noRouter << QStringList();
    }
    void billingFlows()
    {
        QFETCH(QString, flow);
        QFETCH(QString, failsAt);
        Fixture f;
        VipCustomer customer = Fixture::entered(QStringLiteral("6001")).customer;
        customer.currencyCode = QStringLiteral("YER");
        // The customer has to be in the store beforehand, since the currency check at the end
        // reads the record back from there.
        test::run(f.store->upsert(customer));
        // Rows such as "sync" or "no router" name no billing step, so this has no effect for them
        // and one of the conditions below sets up the trouble.
        f.backend.billingFailsAt = failsAt;
        if (failsAt == QLatin1String("sync"))
            f.backend.syncFailure = std::make_exception_ptr(StateError(QStringLiteral("sync down")));
        if (failsAt == QLatin1String("no billing"))
            f.backend.billingThere = false;
        if (failsAt == QLatin1String("no router"))
            f.backend.router.reset();
        VipPayment payment;
        payment.id = QStringLiteral("pay-1");
        payment.customerId = customer.id;
        payment.invoiceId = QStringLiteral("inv-1");
        payment.amount = Money(5000, QStringLiteral("YER"), 0);
        if (failsAt == QLatin1String("reversed"))
            f.backend.reversed << payment.id;

        WorkflowOutcome outcome;
        // Matches both "renew" and "renew paid"; the ending decides whether the renewal is paid at
        // once.
        if (flow.startsWith(QLatin1String("renew"))) {
            const VipRenewalInput input{QStringLiteral("1-Month"), payment.amount, flow.endsWith(QLatin1String("paid")),
                                        VipPaymentMethod::cash, QString()};
            outcome = test::run(f.flows->renew(customer, input));
        } else if (flow == QLatin1String("pay")) {
            VipPaymentInput input{VipInvoice(), payment.amount, VipPaymentMethod::cash, QString(), QString()};
            input.invoice.id = QStringLiteral("inv-1");
            outcome = test::run(f.flows->recordPayment(input));
        } else if (flow == QLatin1String("reverse")) {
            outcome = test::run(f.flows->reversePayment(payment, QStringLiteral("خطأ في المبلغ")));
        } else {
            outcome = test::run(f.flows->changeCurrency(customer, QStringLiteral("USD"), std::nullopt));
        }

        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(f.backend.billingCalls, "calls");
        // Checked for every row, so the flag has to be cleared on refusals and early exits as
        // well.
        QVERIFY(!f.flows->billingBusy());
        // The account's currency moves only after its invoices did.
        if (flow == QLatin1String("currency"))
            QCOMPARE(f.store->customerById(customer.id)->currencyCode,
                     outcome.isDone() ? QStringLiteral("USD") : QStringLiteral("YER"));
        // A renewal that reached the books is followed by one expiry sync, which counts even when
        // the sync itself fails. After a refusal there is nothing to fetch, so none is tried.
        if (flow.startsWith(QLatin1String("renew")) && !f.backend.billingCalls.isEmpty())
            QCOMPARE(f.backend.syncs, outcome.isDone() ? 1 : 0);
    }

    // An adopted card's first invoice refused by the books: the customer is
    // kept and the notice says why the invoice is missing.
    void adoptedCardWithoutItsInvoice()
    {
        Fixture f;
        test::run(f.flows->loadProfiles());
        // Just the invoice step is refused, which comes after the customer has been saved.
        f.backend.billingFailsAt = QStringLiteral("invoice");
        VipEditorResult adopted = Fixture::entered(QStringLiteral("6002"));
        // An existing card gets its first invoice on adoption. With the router left out, the
        // refused invoice is the one thing that can go wrong here.
        adopted.existingCard = true;
        adopted.syncWithRouter = false;
        const WorkflowOutcome outcome = test::run(f.flows->save(adopted, std::nullopt));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::partial);
        QVERIFY2(outcome.text.endsWith(QStringLiteral("تعذرت مزامنة الراوتر: تعذر الحفظ في دفتر الفواتير.")),
                 qPrintable(outcome.text));
        // The step was tried once, with the card number, and not repeated after the refusal.
        QCOMPARE(f.backend.billingCalls, QStringList{QStringLiteral("invoice 6002")});
        QVERIFY(f.store->customerById(QStringLiteral("id-6002")));
    }

    // The workflow going away while the books write: the flow ends cancelled
    // and leaves the account's state alone.
    void billingOwnerGoneMidwayCancels()
    {
        Fixture f;
        // The books hold their answer until releaseBilling, so the payment can be caught in the
        // middle.
        f.backend.holdBilling = true;
        VipPaymentInput input{VipInvoice(), Money(5000, QStringLiteral("YER"), 0), VipPaymentMethod::cash, QString(),
                              QString()};
        input.invoice.id = QStringLiteral("inv-1");
        // Stays empty until the flow returns, so having a value also tells that the flow has
        // ended.
        std::optional<WorkflowOutcome> outcome;
        auto flow = [&]() -> QCoro::Task<void> { outcome = co_await f.flows->recordPayment(input); };
        auto task = flow();
        QTRY_VERIFY(f.flows->billingBusy());
        // The workflow goes while the payment is pending, and the books answer afterwards. The
        // resumed flow must not touch its former owner and has to notice that it is gone.
        f.flows.reset();
        f.backend.releaseBilling();
        QTRY_VERIFY(outcome);
        QVERIFY(outcome->isCancelled());
        // The payment had already been handed to the books, so cancelling does not undo it; it
        // just ends the workflow's part.
        QCOMPARE(f.backend.billingCalls, QStringList{QStringLiteral("pay inv-1")});
    }
};

QTEST_GUILESS_MAIN(VipCustomersWorkflowTest)
#include "tst_vip_customers_workflow.moc"
