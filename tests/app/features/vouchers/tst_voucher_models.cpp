/*
 * Checks how VoucherCredential::fromUser turns a router user row, held as a QVariantMap, into the
 * data printed on a card. Qt Test runs fromUserFallbacks once for each row that
 * fromUserFallbacks_data adds, so a new case of precedence is one more row in that table. Values
 * with a single source key are compared in fromUserPlainKeys. Fields that may be missing are
 * optionals, which lets the checks tell an absent value from one that is there but empty.
 */
#include "features/vouchers/voucher_models.h"

#include <QtTest>

using namespace corvane;

namespace {

using Given = std::optional<QString>;

} // namespace

// Qt Test keeps column values as Qt metatypes, so the optional is declared as one for
// addColumn<Given> and QFETCH(Given, ...). The macro specialises a Qt template and therefore
// stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

// A card's printable data read from a router user row: what the caller gives
// wins, then each key of the row in its turn; a null value counts as absent,
// an empty text as present.
class TestVoucherModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The first four columns are the input, the last four the expected credential. QFETCH and
    // QTEST look columns up by their text name while the test runs, so a column renamed here must
    // be renamed in fromUserFallbacks too; the compiler does not notice a mismatch.
    void fromUserFallbacks_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<Given>("givenProfile");
        QTest::addColumn<Given>("givenLimit");
        QTest::addColumn<Given>("givenSpeed");
        QTest::addColumn<QString>("username");
        QTest::addColumn<Given>("profile");
        QTest::addColumn<Given>("dataLimit");
        QTest::addColumn<Given>("speed");
        const Given none;
        QTest::newRow("name before username") << QVariantMap{{"name", "c-1"}, {"username", "u-1"}} << none << none
                                              << none << "c-1" << none << none << none;
        QTest::newRow("username of a v6 row") << QVariantMap{{"username", "u-1"}, {"actual-profile", "1-Day"}} << none
                                              << none << none << "u-1" << Given("1-Day") << none << none;
        // The name key exists but holds a null QVariant, so the lookup goes on to username and
        // gives u-2.
        QTest::newRow("null name falls through") << QVariantMap{{"name", QVariant()}, {"username", "u-2"}} << none
                                                 << none << none << "u-2" << none << none << none;
        // An empty text is a value: the lookup stops at name, and u-3 is not used.
        QTest::newRow("empty name is a name")
            << QVariantMap{{"name", ""}, {"username", "u-3"}} << none << none << none << "" << none << none << none;
        QTest::newRow("no name at all") << QVariantMap{{"comment", "x"}} << none << none << none << "" << none << none
                                        << none;
        QTest::newRow("profile before actual-profile")
            << QVariantMap{{"name", "a"}, {"profile", "5GB"}, {"actual-profile", "1-Day"}} << none << none << none
            << "a" << Given("5GB") << none << none;
        QTest::newRow("given profile wins") << QVariantMap{{"name", "a"}, {"profile", "5GB"}} << Given("VIP") << none
                                            << none << "a" << Given("VIP") << none << none;
        // This row and the next two drop the limit keys from the front, one at a time: 5G, then
        // 4G, then 3G. Together they fix the whole order of the three keys, not just the winner.
        QTest::newRow("transfer-limit first")
            << QVariantMap{{"name", "a"}, {"transfer-limit", "5G"}, {"data-limit", "4G"}, {"limit-bytes-total", "3G"}}
            << none << none << none << "a" << none << Given("5G") << none;
        QTest::newRow("data-limit next") << QVariantMap{{"name", "a"},
                                                        {"data-limit", "4G"},
                                                        {"limit-bytes-total", "3G"}}
                                         << none << none << none << "a" << none << Given("4G") << none;
        QTest::newRow("limit-bytes-total last") << QVariantMap{{"name", "a"}, {"limit-bytes-total", "3G"}} << none
                                                << none << none << "a" << none << Given("3G") << none;
        QTest::newRow("given limit wins") << QVariantMap{{"name", "a"}, {"transfer-limit", "5G"}} << none << Given("1G")
                                          << none << "a" << none << Given("1G") << none;
        QTest::newRow("rate-limit before rx/tx")
            << QVariantMap{{"name", "a"}, {"rate-limit", "8M/8M"}, {"rate-limit-rx", "2M"}, {"rate-limit-tx", "4M"}}
            << none << none << none << "a" << none << none << Given("8M/8M");
        // Without rate-limit the two halves are joined in the order rx/tx, so 2M and 4M give
        // 2M/4M.
        QTest::newRow("rx and tx joined")
            << QVariantMap{{"name", "a"}, {"rate-limit-rx", "2M"}, {"rate-limit-tx", "4M"}} << none << none << none
            << "a" << none << none << Given("2M/4M");
        // One half alone stands without a slash, and the blanks around it are dropped.
        QTest::newRow("only tx, trimmed") << QVariantMap{{"name", "a"}, {"rate-limit-tx", " 4M "}} << none << none
                                          << none << "a" << none << none << Given("4M");
        // A half that is blank after trimming counts as missing, so the speed is absent here and
        // not a lone slash.
        QTest::newRow("both blank: no speed")
            << QVariantMap{{"name", "a"}, {"rate-limit-rx", " "}, {"rate-limit-tx", ""}} << none << none << none << "a"
            << none << none << none;
        QTest::newRow("given speed wins")
            << QVariantMap{{"name", "a"}, {"rate-limit", "8M/8M"}, {"rate-limit-rx", "2M"}} << none << none
            << Given("10M") << "a" << none << none << Given("10M");
    }
    void fromUserFallbacks()
    {
        QFETCH(QVariantMap, row);
        QFETCH(Given, givenProfile);
        QFETCH(Given, givenLimit);
        QFETCH(Given, givenSpeed);
        // The two nullopt arguments in the middle are price and validity, which fromUserPlainKeys
        // covers.
        const VoucherCredential c =
            VoucherCredential::fromUser(row, givenProfile, std::nullopt, std::nullopt, givenLimit, givenSpeed);
        QTEST(c.username, "username");
        QTEST(c.profile, "profile");
        QTEST(c.dataLimit, "dataLimit");
        QTEST(c.speed, "speed");
    }

    // The other values come from their one key each.
    void fromUserPlainKeys()
    {
        const QVariantMap row{{"name", "a"},          {"password", "p1"},      {"validity", "1d"},
                              {"price", "500"},       {"comment", "lobby"},    {".id", "*1F"},
                              {"customer-name", "س"}, {"whatsapp", "96890000"}};
        const VoucherCredential c = VoucherCredential::fromUser(row, std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(c.password, QStringLiteral("p1"));
        QCOMPARE(c.validity, Given("1d"));
        QCOMPARE(c.price, Given("500"));
        QCOMPARE(c.comment, Given("lobby"));
        QCOMPARE(c.id, Given("*1F"));
        QCOMPARE(c.customerName, Given("س"));
        QCOMPARE(c.whatsapp, Given("96890000"));
        // The same row with price and validity given: 700 and 7d win over the row's own 500 and
        // 1d.
        const VoucherCredential given = VoucherCredential::fromUser(row, std::nullopt, Given("700"), Given("7d"));
        QCOMPARE(given.price, Given("700"));
        QCOMPARE(given.validity, Given("7d"));
        // The password is a plain QString, not an optional, so a row without that key gives an
        // empty text. A null and an empty QString compare equal here.
        QCOMPARE(VoucherCredential::fromUser({{"name", "a"}}, std::nullopt, std::nullopt, std::nullopt).password,
                 QString());
    }
};

QTEST_MAIN(TestVoucherModels)
#include "tst_voucher_models.moc"
