/*
 * Saves and withdraws customers on a simulated router, v7 over REST and v6 over the API, and
 * checks the helpers for phone numbers, links, prices and remaining time. The router cases take a
 * client from the rig, run each action to its end with test::run and then look into the router's
 * own store, so they judge what the router holds and not just what the action reports. The record
 * that one save returns carries the router's ids and is what the next save or withdrawal starts
 * from. The helper cases need no router.
 */
#include "core/errors.h"
#include "features/vip/vip_customer_actions.h"

#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QTest>
#include <QUrlQuery>

using namespace corvane;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// The record has no router ids, as for a customer not yet saved there. The password is filled
// because the payload leaves an empty one out.
VipCustomer newCustomer(const QString &card, const QString &profile)
{
    VipCustomer c;
    c.id = card;
    c.cardNumber = card;
    c.password = QStringLiteral("pw");
    c.customerName = QStringLiteral("سالم");
    c.profile = profile;
    return c;
}

// Counts instead of just finding, so that a second user made under the same name is noticed. The
// name sits under "username" on v6 and under "name" on v7.
int usersNamed(testbed::RouterMenuStore &store, const QString &name)
{
    const QString key = store.isV6() ? QStringLiteral("username") : QStringLiteral("name");
    int n = 0;
    for (const Row &row : store.rows(store.userMenu()))
        n += row.value(key) == name;
    return n;
}

} // namespace

class VipCustomerActionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // RouterOS v7 answers a missing item with 404: the update of a user deleted
    // on the router makes it again, and withdrawing a vanished user completes.
    void v7MissingUserIsRecognised()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        testbed::RouterMenuStore &router = rig.restRouter().store();
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        const VipCustomer fresh = newCustomer(QStringLiteral("vip-404"), QStringLiteral("1-Month"));
        // No previous record is passed, which marks the customer as new.
        const VipRouterSaveResult first = test::run(VipCustomerActions::saveOnRouter(client, fresh, std::nullopt));
        QVERIFY(!first.problem);
        QVERIFY(first.record.routerUserId);
        QVERIFY(first.record.routerUserProfileId);
        QCOMPARE(usersNamed(router, "vip-404"), 1);

        // The user goes behind the program's back: first.record still holds its id, so the next
        // save starts with an update of an item that is no longer there.
        QVERIFY(router.deleteUserByName("vip-404"));
        VipCustomer edited = first.record;
        edited.customerName = QStringLiteral("سالم علي");
        const VipRouterSaveResult second = test::run(VipCustomerActions::saveOnRouter(client, edited, first.record));
        QVERIFY2(!second.problem, qPrintable(second.problem.value_or(QString())));
        QCOMPARE(usersNamed(router, "vip-404"), 1);
        // A new id shows that the user was made again; an update in place would have kept the old
        // one.
        QVERIFY(*second.record.routerUserId != *first.record.routerUserId);

        QVERIFY(router.deleteUserByName("vip-404"));
        // The aim of a withdrawal is that the user is gone, so finding it gone already counts as
        // success.
        QVERIFY(test::run(VipCustomerActions::removeFromRouter(client, second.record)));
        bool missing = false;
        try {
            // Updates an id no user has, to get the exception the client really throws and not one
            // built by hand.
            test::run(
                client->update(QStringLiteral("/user-manager/user"), QStringLiteral("*FFFF"), {{"comment", "x"}}));
        } catch (...) {
            missing = VipCustomerActions::isMissingRouterItem(std::current_exception());
        }
        QVERIFY(missing);
        // The wording alone does not make a missing item: a StateError with the router's phrase is
        // not one.
        QVERIFY(!VipCustomerActions::isMissingRouterItem(
            std::make_exception_ptr(StateError(QStringLiteral("no such item")))));
        test::run(client->close());
    }

    // A save that made the user but failed on the package keeps the user's id,
    // and a later save takes that user over by its name instead of failing on
    // a second one.
    void v6PartlyFailedSaveIsContinued()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        testbed::RouterMenuStore &router = rig.apiRouter().store();
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        // The router has no such package, so the user is created and the assignment after it
        // fails.
        const VipCustomer c = newCustomer(QStringLiteral("vip-part"), QStringLiteral("No-Such-Package"));
        const VipRouterSaveResult first = test::run(VipCustomerActions::saveOnRouter(client, c, std::nullopt));
        QVERIFY(first.problem);
        // The id comes back although a problem is reported, so the caller can store it and
        // continue from there.
        QVERIFY(first.record.routerUserId);
        QCOMPARE(usersNamed(router, "vip-part"), 1);

        VipCustomer retry = c; // as a new customer again, without the ids of the first attempt
        retry.profile = QStringLiteral("1-Week");
        const VipRouterSaveResult second = test::run(VipCustomerActions::saveOnRouter(client, retry, std::nullopt));
        QVERIFY2(!second.problem, qPrintable(second.problem.value_or(QString())));
        // The same id proves that the existing user was taken over by its name, since retry
        // carries no id.
        QCOMPARE(*second.record.routerUserId, *first.record.routerUserId);
        QCOMPARE(usersNamed(router, "vip-part"), 1);
        for (const Row &row : router.rows(router.userMenu())) {
            // On v6 the user's own row names its package, so the assignment can be read here
            // without a second menu.
            if (row.value("username") == "vip-part")
                QCOMPARE(row.value("actual-profile"), QStringLiteral("1-Week"));
        }
        // A user id the router does not know: v6 traps, and the withdrawal completes.
        VipCustomer gone = second.record;
        // Name and id are both changed, so that neither leads to the user that does exist.
        gone.cardNumber = QStringLiteral("never-there");
        gone.routerUserId = QStringLiteral("*FFFF");
        QVERIFY(test::run(VipCustomerActions::removeFromRouter(client, gone)));
        test::run(client->close());
    }

    void phoneAndLink_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("digits");
        QTest::newRow("plus, blanks, dashes") << "+967 771-234-567"
                                              << "967771234567";
        // The international prefix 00 is dropped, as the plus sign is above.
        QTest::newRow("leading 00") << "00967771234567"
                                    << "967771234567";
        // A single leading zero stays, because nothing in the number tells which country code
        // should replace it.
        QTest::newRow("local zero kept") << "0771234567"
                                         << "0771234567";
        // The digits are turned into ASCII and the leading 00 goes here too, so the result equals
        // that of the Latin form above.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("٠٠٩٦٧٧٧١٢٣٤٥٦٧") << "967771234567";
        QTest::newRow("Persian digits") << QStringLiteral("۹۶۷۷۷۱۲۳۴۵۶۷") << "967771234567";
        QTest::newRow("no digits") << QStringLiteral("واتساب") << "";
    }
    void phoneAndLink()
    {
        QFETCH(QString, typed);
        QFETCH(QString, digits);
        QCOMPARE(VipCustomerActions::normalizePhone(typed), digits);
        // The ampersand would end the text parameter if it were not escaped, and reading the
        // parameter back has to give the whole message. In the row without digits the path is just
        // the slash.
        const QUrl link = VipCustomerActions::whatsappLink(digits, QStringLiteral("مرحبًا {x} & more"));
        QCOMPARE(link.scheme(), QStringLiteral("https"));
        QCOMPARE(link.host(), QStringLiteral("wa.me"));
        QCOMPARE(link.path(), QLatin1Char('/') + digits);
        QCOMPARE(QUrlQuery(link).queryItemValue("text", QUrl::FullyDecoded), QStringLiteral("مرحبًا {x} & more"));
    }

    void pricesAndValidity()
    {
        // A is listed twice, first with a blank price. The blank one is passed over, and the price
        // comes from the second.
        const QList<QVariantMap> profiles{
            {{"name", "A"}, {"price", " "}}, {{"name", "A"}, {"price", "1500"}}, {{"name", "B"}, {"price", "-5"}}};
        // Money counts in the currency's smallest unit: 1500 stays 1500 in YER with no decimals
        // and becomes 150000 in USD with two.
        QCOMPARE(VipCustomerActions::profilePrice(profiles, "A", "YER"), std::optional<Money>(Money(1500, "YER", 0)));
        QCOMPARE(VipCustomerActions::profilePrice(profiles, "A", "USD"), std::optional<Money>(Money(150000, "USD", 2)));
        // A negative price is treated like a missing one, as is a package that is not listed.
        QVERIFY(!VipCustomerActions::profilePrice(profiles, "B", "YER"));
        QVERIFY(!VipCustomerActions::profilePrice(profiles, "C", "YER"));
        const Timestamp now = Timestamp::nowLocal();
        // The largest unit that fits is used and rounded down: 36 hours read as one day, 50 as two
        // days, 90 minutes as one hour, and 30 minutes as less than an hour.
        QCOMPARE(*VipCustomerActions::remainingText(now.addSeconds(36 * 3600), now), QStringLiteral("يوم واحد"));
        QCOMPARE(*VipCustomerActions::remainingText(now.addSeconds(50 * 3600), now), QStringLiteral("يومان"));
        QCOMPARE(*VipCustomerActions::remainingText(now.addSeconds(90 * 60), now), QStringLiteral("ساعة واحدة"));
        QCOMPARE(*VipCustomerActions::remainingText(now.addSeconds(30 * 60), now), QStringLiteral("أقل من ساعة"));
        QCOMPARE(*VipCustomerActions::remainingText(now.addSeconds(-60), now), QStringLiteral("منتهي"));
        QVERIFY(!VipCustomerActions::remainingText(std::nullopt, now));
        const QVariantMap payload = VipCustomerActions::routerPayload(newCustomer("x", ""));
        QCOMPARE(payload.value("disabled").toString(), QStringLiteral("no"));
        VipCustomer noPassword = newCustomer("x", "");
        // An empty password leaves the key out of the payload altogether instead of sending a
        // blank value.
        noPassword.password.clear();
        QVERIFY(!VipCustomerActions::routerPayload(noPassword).contains("password"));
    }
};

QTEST_GUILESS_MAIN(VipCustomerActionsTest)
#include "tst_vip_customer_actions.moc"
