/*
 * Tests the voucher form rules first without a router, then whole batch runs against simulated v7
 * (REST) and v6 (API) routers. A router test builds a rig, shares its client with a
 * VoucherBatchCreator, waits for create() to end and closes the client last. The batch comment
 * ties the sides together: create() returns it in the outcome, and the helpers use it to find the
 * users the router really stored. Failed and cancelled runs must still report each user they left
 * on the router.
 */
#include "features/vouchers/voucher_batch_creator.h"
#include "support/router_test_rig.h"
#include "support/voucher_batch_fixture.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::RouterTestRig;
using Row = testbed::RouterMenuStore::Row;

namespace {

using test::batchForm;
using test::names;

QList<QVariantMap> profiles()
{
    return {test::oneDayProfile()};
}

// Matches the whole comment, so users that other batches left in the same store are not counted.
QList<Row> usersWithComment(testbed::RouterMenuStore &store, const QString &comment)
{
    QList<Row> out;
    for (const Row &row : store.rows(store.userMenu())) {
        if (row.value(QStringLiteral("comment")) == comment)
            out.append(row);
    }
    return out;
}

// Overload for router rows beside the one for cards; the key is "name" on v7 and "username" on v6.
// A set ignores order but also hides duplicates, which is why callers that expect an exact number
// compare sizes as well.
QSet<QString> names(const QList<Row> &rows, const QString &key)
{
    QSet<QString> out;
    for (const auto &r : rows)
        out.insert(r.value(key));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Renaming one of a pair means renaming the other.
class VoucherBatchCreatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty message marks a form that must pass. The count is probed at both ends: 5000 is
    // accepted, while 0 and 5001 are refused with the same range message.
    void formValidation_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message");
        QTest::newRow("good") << "5000"
                              << "unlimited"
                              << "64"
                              << "";
        QTest::newRow("zero") << "0"
                              << "1"
                              << "6"
                              << "من 1 إلى 5000.";
        QTest::newRow("too many") << "5001"
                                  << "1"
                                  << "6"
                                  << "من 1 إلى 5000.";
        // An empty count gets the range message too, not a separate one for a missing value.
        QTest::newRow("empty count") << ""
                                     << "1"
                                     << "6"
                                     << "من 1 إلى 5000.";
        QTest::newRow("no shared users") << "5"
                                         << "0"
                                         << "6"
                                         << "رقم صحيح.";
        // The count " 5 " has spaces around it yet must pass: the expected message is about the 64
        // character limit on names, so a count error here would fail the row.
        QTest::newRow("long names") << " 5 "
                                    << "1"
                                    << "65"
                                    << "من 1 إلى 64.";
    }
    void formValidation()
    {
        QFETCH(QString, count);
        QFETCH(QString, shared);
        QFETCH(QString, length);
        QFETCH(QString, message);
        VoucherBatchForm f;
        f.batchCount = count;
        f.sharedUsers = shared;
        f.usernameLength = length;
        // validate() returns nothing for a good form, and value_or turns that into the empty
        // message of the data row. Fields not set here keep their defaults, which therefore have
        // to be valid.
        QCOMPARE(f.validate().value_or(QString()), message);
    }

    void classesAndDefaults()
    {
        VoucherBatchForm f;
        QCOMPARE(VoucherBatchCreator::selectedCharacters(f.usernameClasses), QStringLiteral("lowercase,numbers"));
        QCOMPARE(VoucherBatchCreator::characterPool(f.passwordClasses).size(), 57);
        f.usernameClasses.clear();
        QCOMPARE(*f.validate(), QStringLiteral("اختر نوعًا واحدًا على الأقل لأحرف اسم المستخدم."));
        // Start from a new form, because the cleared username classes would still make validate()
        // fail.
        f = VoucherBatchForm();
        f.passwordClasses.clear();
        QCOMPARE(*f.validate(), QStringLiteral("اختر نوعًا واحدًا على الأقل لأحرف كلمة المرور."));
        // Without a password there is nothing to draw characters for, so the classes cleared above
        // no longer matter.
        f.passwordMode = VoucherPasswordMode::empty;
        QVERIFY(!f.validate());
        // The profile is looked up by the selected name. Its number 2500 becomes the text "2500",
        // and the two rates are trimmed and joined, so " 2M " and "4M" print as "2M/4M".
        f.selectedProfile = QStringLiteral("1-Day");
        f.applyProfileDefaults({QVariantMap{{"name", "1-Day"},
                                            {"price", 2500},
                                            {"data-limit", "5G"},
                                            {"rate-limit-rx", " 2M "},
                                            {"rate-limit-tx", "4M"}}});
        QCOMPARE(f.printedPrice, QStringLiteral("2500"));
        QCOMPARE(f.printedDataLimit, QStringLiteral("5G"));
        QCOMPARE(f.printedSpeed, QStringLiteral("2M/4M"));
        // The label is trimmed before it is joined to the tag. Both halves matter later, since
        // users are found again by this exact text.
        QCOMPARE(VoucherBatchCreator::batchComment(QStringLiteral("CV-1"), QStringLiteral(" shop A ")),
                 QStringLiteral("CV-1 | shop A"));
    }

    void v7BatchIsReadBackByItsComment_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("empty list, then the listing") << int(testbed::RouterMenuStore::BatchReply::emptyList);
        QTest::newRow("rows") << int(testbed::RouterMenuStore::BatchReply::rows);
    }
    void v7BatchIsReadBackByItsComment()
    {
        QFETCH(int, reply);
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto &store = rig.restRouter().store();
        // The reply style has to be set before create() sends its request. With emptyList the
        // answer names no users, so the cards can only come from a later listing.
        store.setBatchReply(testbed::RouterMenuStore::BatchReply(reply));
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        VoucherBatchCreator creator(client, profiles());
        const QString tag = VoucherBatchCreator::newBatchTag();
        const VoucherBatchOutcome outcome = test::run(creator.create(batchForm(50), tag));
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
        QCOMPARE(outcome.comment, tag + QStringLiteral(" | shop A"));
        // The router shows a batch a moment after it answered.
        QTRY_COMPARE(store.pendingBatchUsers(), 0);
        const QList<Row> onRouter = usersWithComment(store, outcome.comment);
        QCOMPARE(onRouter.size(), 50);
        QCOMPARE(outcome.cards.size(), 50);
        // With 50 rows and 50 cards already checked, equal name sets show that the cards are the
        // router's own users.
        QCOMPARE(names(outcome.cards), names(onRouter, QStringLiteral("name")));
        const auto &first = outcome.cards.first();
        QVERIFY(first.id.has_value());
        QCOMPARE(first.profile, QStringLiteral("1-Day"));
        QCOMPARE(first.validity, QStringLiteral("1d"));
        QCOMPARE(first.price, QStringLiteral("2500"));
        QCOMPARE(first.password.size(), 8);
        // On v7 the profile is held in separate user-profile rows, not on the user. Each matching
        // row adds 1, so 50 cards need 50 assignments to "1-Day".
        int assigned = 0;
        for (const Row &a : store.rows(QStringLiteral("/user-manager/user-profile")))
            assigned += names(outcome.cards).contains(a.value("user")) && a.value("profile") == "1-Day";
        QCOMPARE(assigned, 50);
        test::run(client->close());
    }

    void v7SingleMapReplyNeedsNoListing()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        rig.restRouter().store().setBatchReply(testbed::RouterMenuStore::BatchReply::singleMap);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        VoucherBatchCreator creator(client, profiles());
        // Forget earlier requests, so that the count below covers create() alone. One request
        // means the single user in the reply was enough and no listing followed.
        rig.restRouter().clearReceived();
        const VoucherBatchOutcome outcome = test::run(creator.create(batchForm(1), VoucherBatchCreator::newBatchTag()));
        QCOMPARE(outcome.cards.size(), 1);
        QCOMPARE(rig.restRouter().received().size(), 1);
        test::run(client->close());
    }

    void v6BatchAssignsTheProfileOnTheRouter()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto &store = rig.apiRouter().store();
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        VoucherBatchCreator creator(client, profiles());
        // The spy must be attached before the run starts, or early progress signals are lost.
        QSignalSpy progress(&creator, &VoucherBatchCreator::progress);
        const VoucherBatchOutcome outcome =
            test::run(creator.create(batchForm(50), VoucherBatchCreator::newBatchTag()));
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
        const QList<Row> onRouter = usersWithComment(store, outcome.comment);
        QCOMPARE(onRouter.size(), 50);
        QCOMPARE(names(outcome.cards), names(onRouter, QStringLiteral("username")));
        // On v6 the profile can be read from the user row itself, unlike the separate rows checked
        // in the v7 test.
        for (const Row &row : onRouter)
            QCOMPARE(row.value(QStringLiteral("actual-profile")), QStringLiteral("1-Day"));
        // v6 cards carry no id, while v7 cards must have one. The name comparison above leaves the
        // test on a mismatch, so each lookup by username has a row to dereference.
        for (const auto &c : outcome.cards) {
            QCOMPARE(c.username.size(), 6);
            QVERIFY(!c.id);
            QCOMPARE(store.find(store.userMenu(), c.username)->value("password"), c.password);
        }
        QCOMPARE(progress.last().at(0).toInt(), 50);
        test::run(client->close());
    }

    // The two rows break different steps: assigning a profile the router does not know, and
    // finding free names. One digit allows at most ten names, so a request for ten cards uses them
    // up.
    void v6FailureKeepsEveryCreatedCard_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("profile the router refuses") << "NoSuch"
                                                    << "6" << 40 << "تعذر إسناد الباقة";
        QTest::newRow("names run out") << ""
                                       << "1" << 10 << "تعذر إنشاء أسماء فريدة.";
    }
    void v6FailureKeepsEveryCreatedCard()
    {
        QFETCH(QString, profile);
        QFETCH(QString, length);
        QFETCH(int, count);
        QFETCH(QString, message);
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto &store = rig.apiRouter().store();
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        VoucherBatchCreator creator(client, profiles());
        VoucherBatchForm f = batchForm(count, profile);
        f.usernameLength = length;
        // Digits alone still leave plenty of six-character names for the 40 cards of the first
        // row, so only its profile can fail.
        f.usernameClasses = {VoucherCharacterClass::numbers};
        const VoucherBatchOutcome outcome = test::run(creator.create(f, VoucherBatchCreator::newBatchTag()));
        QVERIFY(outcome.failure);
        QVERIFY2(outcome.failure->contains(message), qPrintable(*outcome.failure));
        // Every user the run left on the router is in the outcome, with its password.
        const QList<Row> onRouter = usersWithComment(store, outcome.comment);
        // Two empty sets would compare equal, so make sure the failed run did leave users behind.
        QVERIFY(!onRouter.isEmpty());
        QCOMPARE(names(outcome.cards), names(onRouter, QStringLiteral("username")));
        for (const auto &c : outcome.cards)
            QCOMPARE(store.find(store.userMenu(), c.username)->value("password"), c.password);
        test::run(client->close());
    }

    void v6CancelStopsAndKeepsTheCards()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto &store = rig.apiRouter().store();
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        VoucherBatchCreator creator(client, profiles());
        // A window of 2 keeps few requests in flight. Cancelling at 5 created cards lets those
        // finish, so the outcome holds at least 5 but fewer than 10 of the 500.
        creator.setWindow(2);
        connect(&creator, &VoucherBatchCreator::progress, &creator, [&](int created, int) {
            if (created >= 5)
                creator.cancel();
        });
        const VoucherBatchOutcome outcome =
            test::run(creator.create(batchForm(500), VoucherBatchCreator::newBatchTag()));
        // A cancelled run is reported by its own flag and must not look like a failure.
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.failure);
        QVERIFY(outcome.cards.size() >= 5 && outcome.cards.size() < 10);
        QCOMPARE(names(outcome.cards), names(usersWithComment(store, outcome.comment), QStringLiteral("username")));
        test::run(client->close());
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(VoucherBatchCreatorTest)
#include "tst_voucher_batch_creator.moc"
