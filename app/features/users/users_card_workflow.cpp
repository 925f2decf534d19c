/*
 * Runs the card actions as coroutines over two collaborators: the tab's state, read for the loaded
 * rows, and the backend, which does the router and store steps. A change usually wraps one backend
 * call in a function and hands it to run(), which raises the busy flag, carries the change out,
 * reloads the list and reports the outcome. Deletion has its own sequence, since it reloads after
 * a failure too. The reads for printing and insights take a scope token before they first suspend
 * and test it after awaiting, so cancel() ends them between steps. Preconditions are checked
 * before run(), so a refusal leaves the busy flag untouched.
 */
#include "features/users/users_card_workflow.h"

#include "core/failure_messages.h"
#include "features/users/user_insights.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

std::optional<QString> nonEmpty(const QString &text)
{
    // Nothing is trimmed here, so a text of blanks counts as present.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool positiveWhole(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    // toLongLong() gives 0 for digits beyond its range, so such a number fails like "0" does. "
    // 500 " passes, "5M" and "" do not.
    return whole.match(text.trimmed()).hasMatch() && text.trimmed().toLongLong() > 0;
}

WorkflowOutcome done(QString message, int seconds = 4)
{
    // Callers give seconds and the outcome takes milliseconds: the default 4 becomes 4000.
    return WorkflowOutcome::done(std::move(message), seconds * 1000);
}

WorkflowOutcome refused(QString message, int seconds = 4)
{
    return WorkflowOutcome::refused(std::move(message), seconds * 1000);
}

// On v6 a card with no assignment row shows its own profile as one active assignment.
QVariantMap v6OwnAssignment(const QString &name, const QString &profile, const QString &till)
{
    // The row has no .id, and _v6Synthetic marks it as built here rather than read from the
    // router.
    return {{"user", name}, {"profile", profile}, {"state", "active"}, {"till-time", till}, {"_v6Synthetic", true}};
}

} // namespace

// The state is held by reference and must outlive the workflow; the backend is owned.
UsersCardWorkflow::UsersCardWorkflow(UsersTabState &state, std::unique_ptr<UsersCardBackend> backend, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_backend(std::move(backend))
{}

// Members go in reverse order of declaration, so m_scope is destroyed while m_backend still
// exists. Keep that order in the class.
UsersCardWorkflow::~UsersCardWorkflow() = default;

QVariantMap UsersCardWorkflow::profileRow(const QString &name) const
{
    // The match is exact, case included, and the first row of that name wins.
    for (const RouterRow &p : m_state.profiles()) {
        if (p.text(QStringLiteral("name")) == name)
            return p.toMap();
    }
    return {};
}

void UsersCardWorkflow::followPrintMarks(QObject *context, std::function<void()> changed)
{
    m_backend->watchPrintMarks(context, std::move(changed));
    // The state keeps the function below and may call it after the workflow is destroyed. The
    // token is captured by value and tested before m_backend is reached; from then on a card reads
    // as not printed.
    const LifetimeScope::Token token = m_scope.token();
    m_state.setPrintMarks(
        [this, token](const QString &name) { return !token.ownerGone() && m_backend->isPrinted(name); });
}

void UsersCardWorkflow::cancel()
{
    // The scope is cancelled before the busy flag is given back, so whatever setBusy() sets off
    // already finds the gathering ended. The exchange makes a second cancel() leave the flag
    // alone.
    m_scope.cancel();
    // Only a gathering gives the busy flag back here: a change runs on to its
    // end and holds the flag until then.
    if (std::exchange(m_gathering, false))
        m_state.setBusy(false);
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::run(std::function<QCoro::Task<void>()> change, QString success)
{
    // run() is not a coroutine itself, so the tab is busy as soon as it is called. The change and
    // its text are captured by value because the work outlives this call.
    m_state.setBusy(true);
    return m_scope.run(
        [this, change, success]() -> QCoro::Task<WorkflowOutcome> {
            // The change is on the router once it went through, cancelled or
            // not. A hidden tab skips the reload and reads the list again when
            // it is shown.
            co_await m_scope.whileOwned([&] { return change(); });
            // Reached only when the change did not throw; the reload runs without the loader.
            co_await m_scope.whileOwned([&] { return m_backend->reloadList(false); });
            co_return done(success);
        },
        [this] { m_state.setBusy(false); });
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::setDisabled(QList<QVariantMap> users, bool disabled)
{
    std::function<QCoro::Task<void>()> change = [this, users, disabled]() -> QCoro::Task<void> {
        // The lambda hands on the backend's task instead of awaiting it. The backend takes its
        // arguments by value, so its coroutine does not depend on these captures.
        return m_backend->setDisabled(users, disabled);
    };
    const bool one = users.size() == 1;
    const QString success = disabled ? (one ? QStringLiteral("تم إيقاف الكرت.") : QStringLiteral("تم إيقاف الكروت."))
                                     : (one ? QStringLiteral("تم تفعيل الكرت.") : QStringLiteral("تم تفعيل الكروت."));
    co_return co_await run(std::move(change), success);
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::deleteUsers(QList<QVariantMap> users, bool closeSessions,
                                                            bool deleteAssignments)
{
    // This does not go through run(): the delete returns a result that shapes the outcome, and the
    // list must be read again even when some cards failed.
    m_state.setBusy(true);
    return m_scope.run(
        [this, users, closeSessions, deleteAssignments]() -> QCoro::Task<WorkflowOutcome> {
            // The tab's session and assignment rows as they stand now.
            const Attempt<UsersBulkActions::DeleteOutcome> deleted = co_await m_scope.attemptWhileOwned([&] {
                // Both lists are taken when the delete starts, not when the task was built, and
                // are copied into plain maps for the backend.
                return m_backend->deleteUsers(users, toMaps(m_state.sessions()), toMaps(m_state.assignments()),
                                              closeSessions, deleteAssignments);
            });
            // Three cases: the call itself failed, it finished with every card deleted, or it
            // finished with some failures. With 5 cards and 1 failure the outcome is failed, yet
            // it carries the summary rather than an exception.
            WorkflowOutcome outcome = !deleted                      ? WorkflowOutcome::failed(deleted.failure())
                                      : deleted->failures.isEmpty() ? done(deleted->summary(), 6)
                                                                    : WorkflowOutcome::failed(deleted->summary());
            // Gives the failed outcomes the same 6 seconds that done() was given above.
            outcome.noticeMs = 6000;
            // Success or not, the list is read again with its loader.
            co_await m_scope.whileOwned([&] { return m_backend->reloadList(true); });
            co_return outcome;
        },
        [this] { m_state.setBusy(false); });
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::assignProfile(QList<QVariantMap> users, QString profile)
{
    std::function<QCoro::Task<void>()> change = [this, users, profile]() -> QCoro::Task<void> {
        return m_backend->assignProfile(users, profile);
    };
    const QString said = users.size() == 1 ? QStringLiteral("تم إسناد أو تمديد الباقة للكرت المحدد.")
                                           : QStringLiteral("تم إسناد أو تمديد الباقة للكروت المحددة.");
    co_return co_await run(std::move(change), said);
}

UsersCardWorkflow::SalesPointOffer UsersCardWorkflow::salesPointOffer(const QList<QVariantMap> &users) const
{
    // Works from what is already loaded and awaits nothing, so the busy flag is not needed.
    SalesPointOffer offer;
    offer.points = m_backend->activeSalesPoints();
    if (offer.points.isEmpty()) {
        offer.refusal = refused(QStringLiteral("لا توجد نقطة بيع نشطة. أنشئ نقطة بيع أولًا."));
        return offer;
    }
    // One entry for each card, with an empty string for a card without a profile, so
    // salesPointProfile() sees those cards as well.
    QStringList profiles;
    for (const QVariantMap &user : users)
        profiles.append(m_state.cardInfo(user).profile.value_or(QString()));
    QString first;
    // The first profile that is not blank decides whose price is looked up: from "", " Gold ",
    // "Gold" it is "Gold". Trimming matters because profileRow() compares exactly.
    for (const QString &p : profiles) {
        if (!p.trimmed().isEmpty()) {
            first = p.trimmed();
            break;
        }
    }
    offer.handOff =
        UsersBulkActions::salesPointProfile(profiles, profileRow(first).value(QStringLiteral("price")).toString());
    // Cards of several profiles would be booked under one profile's price: refused.
    if (offer.handOff.refusal)
        offer.refusal = refused(*offer.handOff.refusal, 6);
    return offer;
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::handToSalesPoint(QList<QVariantMap> users, SalesPointOffer offer,
                                                                 SalesPoint point)
{
    // The refusal found while the offer was made is returned as it is, before anything is sent or
    // marked busy.
    if (offer.refusal)
        co_return *offer.refusal;
    std::function<QCoro::Task<void>()> change = [this, users, offer, point]() -> QCoro::Task<void> {
        // Profile and price come from the offer, so the cards are booked at the price the offer
        // was made with, even if the profiles were reloaded since.
        return m_backend->handToSalesPoint(users, offer.handOff.profile, offer.handOff.price, point);
    };
    const QString said = users.size() == 1 ? QStringLiteral("تمت إضافة الكرت المحدد إلى نقطة البيع.")
                                           : QStringLiteral("تمت إضافة الكروت المحددة إلى نقطة البيع.");
    co_return co_await run(std::move(change), said);
}

QCoro::Task<UsersCardWorkflow::PrintJob> UsersCardWorkflow::preparePrint(QList<QVariantMap> users)
{
    // Taken before the read suspends, so that a cancel() during the read is noticed after it.
    const LifetimeScope::Token token = m_scope.token();
    PrintJob job;
    if (!m_backend->hasProfile() || users.isEmpty()) {
        job.refusal = WorkflowOutcome::cancelled();
        co_return job;
    }
    // Address and host are read before the wait, along with the start of the read.
    job.loginUrl = m_backend->voucherLoginUrl();
    job.host = m_backend->host();
    QList<QVariantMap> rows;
    try {
        // Read again with their passwords: the listing has none, and a card never prints an empty one.
        rows = co_await m_backend->readForPrinting(users);
    } catch (...) {
        job.refusal = WorkflowOutcome::failed(std::current_exception());
        co_return job;
    }
    if (token.ended()) {
        job.refusal = WorkflowOutcome::cancelled();
        co_return job;
    }
    for (const QVariantMap &user : rows) {
        const CardInfo info = m_state.cardInfo(user);
        // A card without a profile gets an empty map, so its price, validity and limit all end up
        // absent instead of empty.
        const QVariantMap p = info.profile ? profileRow(*info.profile) : QVariantMap();
        QString limit = p.value(QStringLiteral("transfer-limit")).toString();
        if (limit.isEmpty())
            limit = p.value(QStringLiteral("data-limit")).toString();
        VoucherCredential credential =
            VoucherCredential::fromUser(user, info.profile, nonEmpty(p.value(QStringLiteral("price")).toString()),
                                        nonEmpty(p.value(QStringLiteral("validity")).toString()), nonEmpty(limit));
        // A row without a user name cannot be printed and is dropped. If 3 of 5 cards come back,
        // the job holds those 3 and no refusal; only an empty job is refused.
        if (!credential.username.isEmpty())
            job.credentials.append(credential);
    }
    if (job.credentials.isEmpty())
        job.refusal = refused(QStringLiteral("لم يعد الراوتر يعرض الكروت المحددة."));
    co_return job;
}

QList<QVariantMap> UsersCardWorkflow::waitingCardsOfProfile() const
{
    QList<QVariantMap> users;
    // Without a profile filter the answer is an empty list, not the waiting cards of every
    // profile.
    if (m_state.profileFilter().isEmpty())
        return users;
    for (int i : m_state.filtered()) {
        // filtered() holds positions in users(), so both must be read from the same state; a wait
        // inside this loop could let the list change between them.
        const RouterRow &row = m_state.users().at(i);
        if (m_state.cardInfo(row).status == CardStatus::waiting)
            users.append(row.toMap());
    }
    return users;
}

QCoro::Task<UsersCardWorkflow::WaitingCards> UsersCardWorkflow::unusedWaitingCardsOfProfile()
{
    const LifetimeScope::Token token = m_scope.token();
    WaitingCards cards;
    // On a failed or cancelled read this unreduced list stays in the result, so a caller must look
    // at `refusal` before using `users`.
    cards.users = waitingCardsOfProfile();
    if (cards.users.isEmpty() || !m_backend->isV7())
        co_return cards;
    QSet<QString> used;
    try {
        used = co_await m_backend->usersWithSessions();
    } catch (...) {
        cards.refusal = WorkflowOutcome::failed(std::current_exception());
        co_return cards;
    }
    if (token.ended()) {
        cards.refusal = WorkflowOutcome::cancelled();
        co_return cards;
    }
    // With A, B and C waiting and a session known for B, A and C remain.
    cards.users.removeIf([&used](const QVariantMap &user) { return used.contains(UsersTabState::nameOf(user)); });
    co_return cards;
}

QCoro::Task<std::optional<CardInsights>> UsersCardWorkflow::gatherInsights(QVariantMap row)
{
    const LifetimeScope::Token token = m_scope.token();
    // Every stopped exit below leaves m_gathering and the busy flag alone: cancel() has already
    // given them back, and by then the flag may belong to a newer action.
    const auto stopped = [&] { return token.ended(); };
    // The card as the tab holds it now: after a change the list was read again,
    // and the row the sheet opened with still names the profile it had then.
    const QString wanted = UsersTabState::nameOf(row);
    // A card that is no longer in the list keeps the row it was called with.
    for (const RouterRow &user : m_state.users()) {
        if (UsersTabState::nameOf(user) == wanted) {
            row = user.toMap();
            break;
        }
    }
    CardInsights insights;
    insights.user = row;
    insights.v7 = m_backend->isV7();
    insights.canAdd = m_backend->hasProfile();
    const bool hasProfile = insights.canAdd;
    const QString name = UsersTabState::nameOf(row);
    m_state.setBusy(true);
    // Tells cancel() that the busy flag belongs to a gathering, so it may be lowered at once.
    m_gathering = true;
    // The tab's own rows stand in until the router answers, and stay if that read fails.
    for (const RouterRow &s : m_state.sessions()) {
        if (s.text(QStringLiteral("user")) == name)
            insights.sessions.append(s.toMap());
    }
    // v6 has no monitor command.
    if (!hasProfile || insights.v7) {
        // The .id is preferred; the name serves for a row that has none.
        QString reference = row.value(QStringLiteral(".id")).toString();
        if (reference.isEmpty())
            reference = name;
        try {
            insights.monitor = co_await m_backend->monitor(reference);
        } catch (...) {
            // The figures stay empty.
        }
        if (stopped())
            co_return std::nullopt;
    }
    try {
        QList<QVariantMap> mine;
        const QList<QVariantMap> rows = co_await m_backend->sessionsOf(name);
        for (const QVariantMap &r : rows) {
            if (r.value(QStringLiteral("user")).toString() == name)
                mine.append(r);
        }
        // The open ones first, then the ended ones newest first (the router lists the oldest first).
        std::reverse(mine.begin(), mine.end());
        // The partition must be stable to keep the newest first within both groups. Ended e1, open
        // o1, ended e2, open o2 reverse to o2, e2, o1, e1 and end as o2, o1, e2, e1.
        std::stable_partition(mine.begin(), mine.end(), [](const QVariantMap &r) { return sessionIsOpen(r); });
        insights.sessions = mine;
    } catch (...) {
        // Unlike the other reads here, this failure is reported, beside the tab's rows.
        insights.sessionsError = failureText(std::current_exception());
    }
    if (stopped())
        co_return std::nullopt;
    insights.info = m_state.cardInfo(row);
    if (insights.info.profile)
        insights.profile = profileRow(*insights.info.profile);
    // A profile row carries no transfer limit of its own: it is its limitations'.
    static const QStringList limitKeys = {"transfer-limit", "data-limit", "limit-bytes-total"};
    // An empty or "0" value counts as no limit, so the limitations are still asked.
    const bool hasLimit = std::any_of(limitKeys.begin(), limitKeys.end(), [&](const QString &key) {
        return positiveWhole(insights.profile.value(key).toString());
    });
    if (!insights.profile.isEmpty() && !hasLimit) {
        try {
            // A filled profile row implies that info.profile has a value, since the row was looked
            // up by it.
            const QList<QVariantMap> limits = co_await m_backend->profileLimitations(*insights.info.profile);
            for (const QVariantMap &limitation : limits) {
                const QString limit = limitation.value(QStringLiteral("transfer-limit")).toString();
                // The first positive limit wins and nothing is added up: "0", "500", "900" gives
                // 500.
                if (positiveWhole(limit)) {
                    insights.profile.insert(QStringLiteral("transfer-limit"), limit.trimmed());
                    break;
                }
            }
        } catch (...) {
            // Without its limitations the card shows no limit.
        }
        if (stopped())
            co_return std::nullopt;
    }
    if (hasProfile) {
        try {
            insights.local = co_await m_backend->localMetadata(name);
        } catch (...) {
        }
        if (stopped())
            co_return std::nullopt;
    }
    // The last wait is over. m_gathering drops first, so a cancel() set off by setBusy() has
    // nothing left to give back.
    m_gathering = false;
    m_state.setBusy(false);
    for (const RouterRow &a : m_state.assignments()) {
        if (a.text(QStringLiteral("user")) == name)
            insights.assignments.append(a.toMap());
    }
    if (!insights.v7 && insights.assignments.isEmpty()) {
        QString own = row.value(QStringLiteral("actual-profile")).toString();
        if (own.trimmed().isEmpty())
            own = insights.info.profile.value_or(QString());
        if (!own.trimmed().isEmpty()) {
            QString till = row.value(QStringLiteral("till-time")).toString();
            // Only a missing till-time falls back to end-time; one that is present but empty stays
            // empty.
            if (!row.contains(QStringLiteral("till-time")))
                till = row.value(QStringLiteral("end-time")).toString();
            insights.assignments.append(v6OwnAssignment(name, own, till));
        }
    }
    co_return insights;
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::addAssignment(QString name, QString profile, bool activateNow)
{
    if (m_state.profiles().isEmpty())
        co_return refused(QStringLiteral("لا توجد باقات متاحة لإسنادها."));
    // v6 activates at once.
    const bool now = activateNow || !m_backend->isV7();
    std::function<QCoro::Task<void>()> change = [this, profile, name, now]() -> QCoro::Task<void> {
        // The backend takes the profile before the user, the reverse of this method. Both are
        // strings, so a swap would still compile.
        return m_backend->addAssignment(profile, name, now);
    };
    co_return co_await run(std::move(change),
                           now ? QStringLiteral("تمت إضافة الإسناد وتفعيله.") : QStringLiteral("تمت إضافة الإسناد."));
}

std::optional<WorkflowOutcome> UsersCardWorkflow::assignmentRefusal(const QVariantMap &assignment, bool forDelete) const
{
    // The version is tested first, so on v6 even a row with an id is refused. `forDelete` only
    // picks the wording.
    if (!m_backend->isV7())
        return refused(QStringLiteral("إدارة إسنادات الباقات المنفصلة متاحة في Corvane v7 فقط."));
    if (assignment.value(QStringLiteral(".id")).toString().isEmpty())
        return refused(forDelete ? QStringLiteral("تعذر تحديد الإسناد لحذفه.")
                                 : QStringLiteral("تعذر تحديد الإسناد لتغيير حالته."));
    return std::nullopt;
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::setAssignmentActive(QVariantMap assignment, bool active)
{
    if (auto refusal = assignmentRefusal(assignment, false))
        co_return *refusal;
    // Only the id travels on; the rest of the row may be stale by the time the change runs.
    const QString id = assignment.value(QStringLiteral(".id")).toString();
    std::function<QCoro::Task<void>()> change = [this, id, active]() -> QCoro::Task<void> {
        return m_backend->setAssignmentActive(id, active);
    };
    co_return co_await run(std::move(change),
                           active ? QStringLiteral("تم تفعيل الإسناد.") : QStringLiteral("تم إيقاف الإسناد."));
}

QCoro::Task<WorkflowOutcome> UsersCardWorkflow::deleteAssignment(QVariantMap assignment)
{
    if (auto refusal = assignmentRefusal(assignment, true))
        co_return *refusal;
    const QString id = assignment.value(QStringLiteral(".id")).toString();
    std::function<QCoro::Task<void>()> change = [this, id]() -> QCoro::Task<void> {
        return m_backend->deleteAssignment(id);
    };
    co_return co_await run(std::move(change), QStringLiteral("تم حذف إسناد الباقة."));
}

QCoro::Task<void> UsersCardWorkflow::clearPrintMark(QString name)
{
    // Neither busy flag nor reload is involved, and a failure is thrown to the caller.
    co_await m_backend->clearPrintMark(name);
}

QCoro::Task<void> UsersCardWorkflow::reloadList()
{
    co_await m_backend->reloadList(true);
}

} // namespace corvane
