/*
 * Checks which user-manager fields the capability table allows on RouterOS v6 and v7. Each case
 * builds a REST profile that differs only in its generation, then compares the table's list or the
 * outcome of splitting a payload.
 */
#include "core/api/user_manager_capabilities.h"
#include "support/test_support.h"

using namespace corvane;

class UserManagerCapabilitiesTest : public QObject
{
    Q_OBJECT
    static ConnectionProfile profile(RouterOsGeneration g)
    {
        return ConnectionProfile({}, 80, {}, {}, std::nullopt, g, RouterOsTransport::rest);
    }
private Q_SLOTS:
    void tableDiffersByGeneration()
    {
        QVERIFY(UserManagerCapabilities::supportedFields(profile(RouterOsGeneration::v6), "/user-manager/user-profile")
                    .isEmpty());
        QCOMPARE(UserManagerCapabilities::supportedFields(profile(RouterOsGeneration::v6), "/user-manager/limitation"),
                 UserManagerCapabilities::supportedFields(profile(RouterOsGeneration::v7), "/user-manager/limitation"));
        // The trailing slash makes this path different from the ones above, and the expected
        // answer is an empty list rather than an error.
        QVERIFY(
            UserManagerCapabilities::supportedFields(profile(RouterOsGeneration::v7), "/user-manager/user/").isEmpty());
    }
    void splitKeepsRouterFields()
    {
        const QVariantMap payload{
            {"name", "u1"}, {"password", "p"}, {"group", "g"}, {"customerName", "c"}, {"unknown", 1}};
        // keys() of a QVariantMap is sorted, so the expected lists are alphabetical whatever the
        // order of the payload; customerName and unknown are left out for both generations.
        QCOMPARE(UserManagerCapabilities::split(payload, profile(RouterOsGeneration::v6)).routerFields.keys(),
                 (QStringList{"name", "password"}));
        QCOMPARE(UserManagerCapabilities::split(payload, profile(RouterOsGeneration::v7)).routerFields.keys(),
                 (QStringList{"group", "name", "password"}));
    }
};

QTEST_GUILESS_MAIN(UserManagerCapabilitiesTest)
#include "tst_user_manager_capabilities.moc"
