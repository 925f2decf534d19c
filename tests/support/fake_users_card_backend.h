/*
 * Answers the router and store requests of a users card from public fields, and logs them as short
 * texts that a test can compare in order. A test fills the fields first, runs the code under test,
 * then reads `calls` and `disabledUsers`. The reads that can fail have an optional failure text
 * beside their data, and log themselves before they throw. Writes leave the answer fields as they
 * are, so a test that wants a later read to show a change has to set it itself.
 */
#pragma once

#include "core/errors.h"
#include "features/users/users_card_workflow.h"
#include "features/users/users_tab_state.h"

#include <QCoroSignal>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane::test {

// A gate the fake's monitor step waits at until it is opened.
class UsersCardGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Emit it only once `monitor()` is waiting: the await catches the next emission, and an
    // earlier one is lost.
    void opened();
};

// The router and store steps, answered from fields; every call is logged in order.
class FakeUsersCardBackend final : public UsersCardBackend
{
public:
    bool v7 = true;
    bool profile = true;
    QStringList calls;
    QVariantMap monitorRow;
    // Holds the message of the StateError to throw; when it is set, `monitorRow` is not returned.
    std::optional<QString> monitorFailure;
    UsersCardGate *monitorGate = nullptr;
    QList<QVariantMap> sessionRows;
    std::optional<QString> sessionsFailure;
    QList<QVariantMap> limitations;
    QJsonObject local;
    // setDisabled fails on this user (after changing the ones before it).
    QString failOnUser;
    QStringList disabledUsers;
    UsersBulkActions::DeleteOutcome deleteOutcome;
    QList<SalesPoint> points;
    QList<QVariantMap> printRows;
    QSet<QString> sessionUsers;
    std::optional<QString> sessionUsersFailure;

    bool hasProfile() const override { return profile; }
    bool isV7() const override { return v7; }
    QString voucherLoginUrl() const override { return QStringLiteral("http://login.net"); }
    QString host() const override { return QStringLiteral("10.0.0.1"); }

    QCoro::Task<void> setDisabled(QList<QVariantMap> users, bool disabled) override
    {
        for (const QVariantMap &u : users) {
            const QString name = UsersTabState::nameOf(u);
            // Stops the loop midway: with users a, b, c and `failOnUser` b, only a is logged and
            // listed in `disabledUsers`, and c is never reached. Unlike the failing reads, the
            // failing user leaves no entry in `calls`.
            if (name == failOnUser)
                throw StateError(QStringLiteral("تعذر إيقاف ") + name);
            calls.append(QStringLiteral("disabled %1 %2").arg(name).arg(disabled));
            disabledUsers.append(name);
        }
        co_return;
    }
    QCoro::Task<UsersBulkActions::DeleteOutcome> deleteUsers(QList<QVariantMap> users, QList<QVariantMap>,
                                                             QList<QVariantMap>, bool close, bool assignments) override
    {
        // Only the number of users and the two flags are logged; the bools come out as 1 or 0, so
        // two users with both flags set give "delete 2 1 1".
        calls.append(QStringLiteral("delete %1 %2 %3").arg(users.size()).arg(close).arg(assignments));
        co_return deleteOutcome;
    }
    QCoro::Task<void> assignProfile(QList<QVariantMap> users, QString p) override
    {
        calls.append(QStringLiteral("assign %1 %2").arg(users.size()).arg(p));
        co_return;
    }
    QList<SalesPoint> activeSalesPoints() const override { return points; }
    QCoro::Task<void> handToSalesPoint(QList<QVariantMap> users, QString p, QString price, SalesPoint) override
    {
        // `p` and `price` go in through one `arg()` call, so a "%3" inside `p` stays plain text
        // instead of being taken for the place of the price.
        calls.append(QStringLiteral("sell %1 %2 %3").arg(users.size()).arg(p, price));
        co_return;
    }
    QCoro::Task<QList<QVariantMap>> readForPrinting(QList<QVariantMap>) override
    {
        calls.append(QStringLiteral("read"));
        co_return printRows;
    }
    QCoro::Task<QVariantMap> monitor(QString reference) override
    {
        calls.append(QStringLiteral("monitor ") + reference);
        // The call is already logged here, so a test can see that the request started while it is
        // still held. The failure is looked at after the gate, which lets a test choose the
        // outcome during the wait.
        if (monitorGate)
            co_await qCoro(monitorGate, &UsersCardGate::opened);
        if (monitorFailure)
            throw StateError(*monitorFailure);
        co_return monitorRow;
    }
    QCoro::Task<QList<QVariantMap>> sessionsOf(QString user) override
    {
        calls.append(QStringLiteral("sessions ") + user);
        if (sessionsFailure)
            throw StateError(*sessionsFailure);
        co_return sessionRows;
    }
    QCoro::Task<QSet<QString>> usersWithSessions() override
    {
        calls.append(QStringLiteral("session users"));
        if (sessionUsersFailure)
            throw StateError(*sessionUsersFailure);
        co_return sessionUsers;
    }
    QCoro::Task<QList<QVariantMap>> profileLimitations(QString p) override
    {
        calls.append(QStringLiteral("limitations ") + p);
        co_return limitations;
    }
    QCoro::Task<QJsonObject> localMetadata(QString user) override
    {
        calls.append(QStringLiteral("local ") + user);
        co_return local;
    }
    QCoro::Task<void> addAssignment(QString p, QString user, bool now) override
    {
        calls.append(QStringLiteral("add %1 %2 %3").arg(p, user).arg(now));
        co_return;
    }
    QCoro::Task<void> setAssignmentActive(QString id, bool active) override
    {
        calls.append(QStringLiteral("active %1 %2").arg(id).arg(active));
        co_return;
    }
    QCoro::Task<void> deleteAssignment(QString id) override
    {
        calls.append(QStringLiteral("unassign ") + id);
        co_return;
    }
    // Only logs. `printed` and `marksChanged` stay untouched, so a test that needs the mark to
    // vanish edits the set and calls the callback itself.
    QCoro::Task<void> clearPrintMark(QString name) override
    {
        calls.append(QStringLiteral("unmark ") + name);
        co_return;
    }
    bool isPrinted(const QString &name) const override { return printed.contains(name); }
    // Keeps just the latest callback and ignores the owner object, so the callback is not dropped
    // when that object dies; do not call it after that.
    void watchPrintMarks(QObject *, std::function<void()> changed) override { marksChanged = std::move(changed); }
    QSet<QString> printed;
    std::function<void()> marksChanged;
    QCoro::Task<void> reloadList(bool showLoader) override
    {
        calls.append(QStringLiteral("reload %1").arg(showLoader));
        co_return;
    }
};

} // namespace corvane::test
