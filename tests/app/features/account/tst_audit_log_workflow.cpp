// Reading the audit log without widgets, against a scripted backend: the
// events or why they could not be read, the latest reading winning over a
// late earlier one, and the screen closing while a reading runs.
#include "features/account/audit_log_workflow.h"

#include "support/fake_audit_log_backend.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

QJsonObject auditEvent(const QString &id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("action"), QStringLiteral("vip.saved")}};
}

QStringList ids(const QList<AuditEventViewData> &events)
{
    QStringList result;
    for (const AuditEventViewData &view : events)
        result.append(view.eventId);
    return result;
}

} // namespace

class TestAuditLogWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeAuditLogBackend> m_backend;
    std::unique_ptr<AuditLogWorkflow> m_workflow;

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_shared<test::FakeAuditLogBackend>();
        m_backend->events = {auditEvent(QStringLiteral("e1")), auditEvent(QStringLiteral("e2"))};
        m_workflow = std::make_unique<AuditLogWorkflow>(m_backend);
    }

    // Loading until read; a failed reading says why and shows no events, the
    // next one that goes through clears it.
    void eventsOrWhyNot()
    {
        QVERIFY(m_workflow->loading());
        QSignalSpy changed(m_workflow.get(), &AuditLogWorkflow::changed);
        run(m_workflow->reload());
        QVERIFY(!m_workflow->loading());
        QCOMPARE(ids(m_workflow->events()), (QStringList{"e1", "e2"}));
        QCOMPARE(changed.size(), 2); // loading, then loaded
        m_backend->failing = true;
        run(m_workflow->reload());
        QCOMPARE(m_workflow->failure(), std::optional<QString>(QStringLiteral("تعذر الاتصال بالخادم.")));
        QVERIFY(m_workflow->events().isEmpty());
        m_backend->failing = false;
        run(m_workflow->reload());
        QCOMPARE(m_workflow->failure(), std::nullopt);
        QCOMPARE(m_workflow->events().size(), 2);
    }

    // A reading begun while another runs wins: the earlier one, ending
    // later, is dropped.
    void theLatestReadingWins()
    {
        m_backend->during = [&](int reading) {
            if (reading != 1)
                return;
            m_backend->events = {auditEvent(QStringLiteral("newer"))};
            run(m_workflow->reload());
        };
        run(m_workflow->reload());
        QCOMPARE(m_backend->readings, 2);
        QCOMPARE(ids(m_workflow->events()), QStringList{"newer"});
    }

    // The screen closes while the log is read: nothing of the workflow is
    // touched afterwards.
    void theScreenClosingMidwayEndsQuietly_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("the reading goes through") << false;
        QTest::newRow("the reading fails") << true;
    }
    void theScreenClosingMidwayEndsQuietly()
    {
        QFETCH(bool, failing);
        m_backend->failing = failing;
        m_backend->during = [&](int) { m_workflow.reset(); };
        run(m_workflow->reload());
        QVERIFY(!m_workflow);
        QCOMPARE(m_backend->readings, 1);
    }
};

QTEST_GUILESS_MAIN(TestAuditLogWorkflow)
#include "tst_audit_log_workflow.moc"
