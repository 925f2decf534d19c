#include "features/users/users_card_workflow.h"

#include "core/failure_messages.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

template<typename Row>
QString textOf(const Row &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool positiveWhole(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    return whole.match(text.trimmed()).hasMatch() && text.trimmed().toLongLong() > 0;
}

CardActionOutcome done(QString message, int seconds = 4)
{
    return {CardActionOutcome::Kind::done, std::move(message), seconds};
}

CardActionOutcome refused(QString message, int seconds = 4)
{
    return {CardActionOutcome::Kind::refused, std::move(message), seconds};
}

CardActionOutcome failedWith(const std::exception_ptr &failure, int seconds = 4)
{
    return {CardActionOutcome::Kind::failed, failureText(failure), seconds};
}

CardActionOutcome cancelled()
{
    return {CardActionOutcome::Kind::cancelled, {}, 0};
}

// On v6 a card with no assignment row shows its own profile as one active assignment.
QVariantMap v6OwnAssignment(const QString &name, const QString &profile, const QString &till)
{
    return {{"user", name}, {"profile", profile}, {"state", "active"}, {"till-time", till}, {"_v6Synthetic", true}};
}

} // namespace

UsersCardWorkflow::UsersCardWorkflow(UsersTabState &state, std::unique_ptr<UsersCardBackend> backend, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_backend(std::move(backend))
{}

UsersCardWorkflow::~UsersCardWorkflow() = default;

QVariantMap UsersCardWorkflow::profileRow(const QString &name) const
{
    for (const RouterRow &p : m_state.profiles()) {
        if (textOf(p, QStringLiteral("name")) == name)
            return p.toMap();
    }
    return {};
}

void UsersCardWorkflow::followPrintMarks(QObject *context, std::function<void()> changed)
{
    m_backend->watchPrintMarks(context, std::move(changed));
    QPointer<UsersCardWorkflow> self(this);
    m_state.setPrintMarks([self](const QString &name) { return self && self->m_backend->isPrinted(name); });
}

void UsersCardWorkflow::cancel()
{
    ++m_cancels;
    // Only a gathering gives the busy flag back here: a change runs on to its
    // end and holds the flag until then.
    if (std::exchange(m_gathering, false))
        m_state.setBusy(false);
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::run(std::function<QCoro::Task<void>()> change, QString success)
{
    QPointer<UsersCardWorkflow> self(this);
    m_state.setBusy(true);
    std::exception_ptr failure;
    try {
        co_await change();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return cancelled();
    if (failure) {
        m_state.setBusy(false);
        co_return failedWith(failure);
    }
    // A hidden tab skips the reload and reads the list again when it is shown.
    co_await m_backend->reloadList(false);
    if (!self)
        co_return cancelled();
    m_state.setBusy(false);
    co_return done(success);
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::setDisabled(QList<QVariantMap> users, bool disabled)
{
    std::function<QCoro::Task<void>()> change = [this, users, disabled]() -> QCoro::Task<void> {
        return m_backend->setDisabled(users, disabled);
    };
    co_return co_await run(std::move(change),
                           disabled ? QStringLiteral("تم إيقاف الكروت.") : QStringLiteral("تم تفعيل الكروت."));
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::deleteUsers(QList<QVariantMap> users, bool closeSessions,
                                                              bool deleteAssignments)
{
    QPointer<UsersCardWorkflow> self(this);
    m_state.setBusy(true);
    CardActionOutcome outcome;
    try {
        // The tab's session and assignment rows as they stand now.
        const UsersBulkActions::DeleteOutcome deleted = co_await m_backend->deleteUsers(
            users, toMaps(m_state.sessions()), toMaps(m_state.assignments()), closeSessions, deleteAssignments);
        outcome = done(deleted.summary(), 6);
        if (!deleted.failures.isEmpty())
            outcome.kind = CardActionOutcome::Kind::failed;
    } catch (...) {
        outcome = failedWith(std::current_exception(), 6);
    }
    if (!self)
        co_return cancelled();
    co_await m_backend->reloadList(true);
    if (self)
        m_state.setBusy(false);
    co_return outcome;
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::assignProfile(QList<QVariantMap> users, QString profile)
{
    std::function<QCoro::Task<void>()> change = [this, users, profile]() -> QCoro::Task<void> {
        return m_backend->assignProfile(users, profile);
    };
    co_return co_await run(std::move(change), QStringLiteral("تم إسناد أو تمديد الباقة للكروت المحددة."));
}

UsersCardWorkflow::SalesPointOffer UsersCardWorkflow::salesPointOffer(const QList<QVariantMap> &users) const
{
    SalesPointOffer offer;
    offer.points = m_backend->activeSalesPoints();
    if (offer.points.isEmpty()) {
        offer.refusal = refused(QStringLiteral("لا توجد نقطة بيع نشطة. أنشئ نقطة بيع أولًا."));
        return offer;
    }
    QStringList profiles;
    for (const QVariantMap &user : users)
        profiles.append(m_state.cardInfo(user).profile.value_or(QString()));
    QString first;
    for (const QString &p : profiles) {
        if (!p.trimmed().isEmpty()) {
            first = p.trimmed();
            break;
        }
    }
    offer.handOff = UsersBulkActions::salesPointProfile(profiles, textOf(profileRow(first), QStringLiteral("price")));
    // Cards of several profiles would be booked under one profile's price: refused.
    if (offer.handOff.refusal)
        offer.refusal = refused(*offer.handOff.refusal, 6);
    return offer;
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::handToSalesPoint(QList<QVariantMap> users, SalesPointOffer offer,
                                                                   SalesPoint point)
{
    if (offer.refusal)
        co_return *offer.refusal;
    std::function<QCoro::Task<void>()> change = [this, users, offer, point]() -> QCoro::Task<void> {
        return m_backend->handToSalesPoint(users, offer.handOff.profile, offer.handOff.price, point);
    };
    co_return co_await run(std::move(change), QStringLiteral("تمت إضافة الكروت المحددة إلى نقطة البيع."));
}

QCoro::Task<UsersCardWorkflow::PrintJob> UsersCardWorkflow::preparePrint(QList<QVariantMap> users)
{
    QPointer<UsersCardWorkflow> self(this);
    const int generation = m_cancels;
    PrintJob job;
    if (!m_backend->hasProfile() || users.isEmpty()) {
        job.refusal = cancelled();
        co_return job;
    }
    job.loginUrl = m_backend->voucherLoginUrl();
    job.host = m_backend->host();
    QList<QVariantMap> rows;
    try {
        // Read again with their passwords: the listing has none, and a card never prints an empty one.
        rows = co_await m_backend->readForPrinting(users);
    } catch (...) {
        job.refusal = failedWith(std::current_exception());
        co_return job;
    }
    if (!self || cancelledSince(generation)) {
        job.refusal = cancelled();
        co_return job;
    }
    for (const QVariantMap &user : rows) {
        const CardInfo info = m_state.cardInfo(user);
        const QVariantMap p = info.profile ? profileRow(*info.profile) : QVariantMap();
        QString limit = textOf(p, QStringLiteral("transfer-limit"));
        if (limit.isEmpty())
            limit = textOf(p, QStringLiteral("data-limit"));
        VoucherCredential credential =
            VoucherCredential::fromUser(user, info.profile, nonEmpty(textOf(p, QStringLiteral("price"))),
                                        nonEmpty(textOf(p, QStringLiteral("validity"))), nonEmpty(limit));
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
    if (m_state.profileFilter().isEmpty())
        return users;
    for (int i : m_state.filtered()) {
        const RouterRow &row = m_state.users().at(i);
        if (m_state.cardInfo(row).status == CardStatus::waiting)
            users.append(row.toMap());
    }
    return users;
}

QCoro::Task<std::optional<CardInsights>> UsersCardWorkflow::gatherInsights(QVariantMap row)
{
    QPointer<UsersCardWorkflow> self(this);
    const int generation = m_cancels;
    const auto stopped = [&] { return !self || cancelledSince(generation); };
    CardInsights insights;
    insights.user = row;
    insights.v7 = m_backend->isV7();
    insights.canAdd = m_backend->hasProfile();
    const bool hasProfile = insights.canAdd;
    const QString name = UsersTabState::nameOf(row);
    m_state.setBusy(true);
    m_gathering = true;
    for (const RouterRow &s : m_state.sessions()) {
        if (textOf(s, QStringLiteral("user")) == name)
            insights.sessions.append(s.toMap());
    }
    // v6 has no monitor command.
    if (!hasProfile || insights.v7) {
        QString reference = textOf(row, QStringLiteral(".id"));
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
        const QList<QVariantMap> rows = co_await m_backend->activeSessions(name);
        for (const QVariantMap &r : rows) {
            if (textOf(r, QStringLiteral("user")) == name)
                mine.append(r);
        }
        insights.sessions = mine;
    } catch (...) {
        insights.sessionsError = failureText(std::current_exception());
    }
    if (stopped())
        co_return std::nullopt;
    insights.info = m_state.cardInfo(row);
    if (insights.info.profile)
        insights.profile = profileRow(*insights.info.profile);
    // A profile row carries no transfer limit of its own: it is its limitations'.
    static const QStringList limitKeys = {"transfer-limit", "data-limit", "limit-bytes-total"};
    const bool hasLimit = std::any_of(limitKeys.begin(), limitKeys.end(),
                                      [&](const QString &key) { return positiveWhole(textOf(insights.profile, key)); });
    if (!insights.profile.isEmpty() && !hasLimit) {
        try {
            const QList<QVariantMap> limits = co_await m_backend->profileLimitations(*insights.info.profile);
            for (const QVariantMap &limitation : limits) {
                const QString limit = textOf(limitation, QStringLiteral("transfer-limit"));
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
    m_gathering = false;
    m_state.setBusy(false);
    for (const RouterRow &a : m_state.assignments()) {
        if (textOf(a, QStringLiteral("user")) == name)
            insights.assignments.append(a.toMap());
    }
    if (!insights.v7 && insights.assignments.isEmpty()) {
        QString own = textOf(row, QStringLiteral("actual-profile"));
        if (own.trimmed().isEmpty())
            own = insights.info.profile.value_or(QString());
        if (!own.trimmed().isEmpty()) {
            QString till = textOf(row, QStringLiteral("till-time"));
            if (!row.contains(QStringLiteral("till-time")))
                till = textOf(row, QStringLiteral("end-time"));
            insights.assignments.append(v6OwnAssignment(name, own, till));
        }
    }
    co_return insights;
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::addAssignment(QString name, QString profile, bool activateNow)
{
    if (m_state.profiles().isEmpty())
        co_return refused(QStringLiteral("لا توجد باقات متاحة لإسنادها."));
    // v6 activates at once.
    const bool now = activateNow || !m_backend->isV7();
    std::function<QCoro::Task<void>()> change = [this, profile, name, now]() -> QCoro::Task<void> {
        return m_backend->addAssignment(profile, name, now);
    };
    co_return co_await run(std::move(change),
                           now ? QStringLiteral("تمت إضافة الإسناد وتفعيله.") : QStringLiteral("تمت إضافة الإسناد."));
}

std::optional<CardActionOutcome> UsersCardWorkflow::assignmentRefusal(const QVariantMap &assignment,
                                                                      bool forDelete) const
{
    if (!m_backend->isV7())
        return refused(QStringLiteral("إدارة إسنادات الباقات المنفصلة متاحة في Corvane v7 فقط."));
    if (textOf(assignment, QStringLiteral(".id")).isEmpty())
        return refused(forDelete ? QStringLiteral("تعذر تحديد الإسناد لحذفه.")
                                 : QStringLiteral("تعذر تحديد الإسناد لتغيير حالته."));
    return std::nullopt;
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::setAssignmentActive(QVariantMap assignment, bool active)
{
    if (auto refusal = assignmentRefusal(assignment, false))
        co_return *refusal;
    const QString id = textOf(assignment, QStringLiteral(".id"));
    std::function<QCoro::Task<void>()> change = [this, id, active]() -> QCoro::Task<void> {
        return m_backend->setAssignmentActive(id, active);
    };
    co_return co_await run(std::move(change),
                           active ? QStringLiteral("تم تفعيل الإسناد.") : QStringLiteral("تم إيقاف الإسناد."));
}

QCoro::Task<CardActionOutcome> UsersCardWorkflow::deleteAssignment(QVariantMap assignment)
{
    if (auto refusal = assignmentRefusal(assignment, true))
        co_return *refusal;
    const QString id = textOf(assignment, QStringLiteral(".id"));
    std::function<QCoro::Task<void>()> change = [this, id]() -> QCoro::Task<void> {
        return m_backend->deleteAssignment(id);
    };
    co_return co_await run(std::move(change), QStringLiteral("تم حذف إسناد الباقة."));
}

QCoro::Task<void> UsersCardWorkflow::clearPrintMark(QString name)
{
    co_await m_backend->clearPrintMark(name);
}

} // namespace corvane
