/*
 * Deletes the signed-in cloud account over a second client, kept apart from the application's
 * session. The order is requestCode, which leaves a challenge id, then verify, which turns the
 * code into a session held in `m_verified`, then deleteAccount, which works through that session.
 * The session counts only while its user is the one given at construction, and this is checked
 * both after verifying and before deleting. Asking for a new code or destroying the service ends
 * the session.
 */
#include "features/account/account_deletion_service.h"

#include "core/corrected_clock.h"
#include "core/errors.h"
#include "core/sync/cloud_client.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"

#include <QHash>
#include <QJsonArray>

namespace corvane {

namespace {

// Lets the typed e-mail match the account's whatever its letter case or surrounding blanks.
QString normalEmail(const QString &email)
{
    return email.trimmed().toLower();
}

} // namespace

// `m_factory` is declared before `m_security`, so it copies the factory before the other one moves
// it away. Changing the order of the members would leave `m_factory` with a moved-from factory.
AccountDeletionService::AccountDeletionService(SupabaseSyncSettings settings, QString userId,
                                               std::shared_ptr<Clock> clock, CloudClientFactory clientFactory)
    : m_settings(std::move(settings))
    , m_userId(std::move(userId))
    , m_factory(clientFactory)
    , m_security(std::move(clientFactory), std::move(clock))
{}

// Works on a copy of the sync settings, so setting the e-mail does not reach back into `sync`.
// With nobody signed in the user id is empty, which verifiedIsTheUser() never accepts.
std::shared_ptr<AccountDeletionService> AccountDeletionService::forSignedInAccount(const SyncController &sync,
                                                                                   const QString &email,
                                                                                   CloudClientFactory clientFactory)
{
    SupabaseSyncSettings settings = sync.settings();
    settings.email = email;
    return std::make_shared<AccountDeletionService>(std::move(settings),
                                                    sync.service().currentUserId().value_or(QString()), sync.clock(),
                                                    std::move(clientFactory));
}

AccountDeletionService::~AccountDeletionService()
{
    closeVerified();
}

void AccountDeletionService::closeVerified()
{
    // Taken out of the member first, so the service already counts as unverified while the client
    // is signed out. A second call finds null and does nothing.
    std::unique_ptr<CloudClient> client = std::move(m_verified);
    if (!client)
        return;
    client->signOutLocally();
    CloudClient::discard(std::move(client));
}

bool AccountDeletionService::verifiedIsTheUser() const
{
    if (!m_verified)
        return false;
    const std::optional<CloudSession> session = m_verified->currentSession();
    // An empty user id must not match a session whose own id is empty too.
    return session && !m_userId.isEmpty() && session->user.id == m_userId;
}

QCoro::Task<void> AccountDeletionService::requestCode(QString password)
{
    // The old session and challenge go before the password is checked. If that check throws, no
    // challenge is left and verify() asks for a new code.
    closeVerified();
    m_challengeId.reset();
    m_challengeId = co_await m_security.beginPasswordVerification(QString::fromLatin1(purpose), password, m_settings);
}

// Needs `m_verified` to be set, which both callers make sure of. An answer that is not a JSON
// object comes back as an empty object.
QCoro::Task<QJsonObject> AccountDeletionService::preview()
{
    const QJsonValue answer = co_await m_verified->rpc(QStringLiteral("account_deletion_preview"));
    co_return answer.toObject();
}

QCoro::Task<QJsonObject> AccountDeletionService::verify(QString code)
{
    if (!m_challengeId)
        throw StateError(QStringLiteral("اطلب رمز التحقق أولًا."));
    // A session already held is used again and `code` is not looked at. So when the code was
    // accepted but the preview then failed, calling again loads only the preview.
    if (!m_verified) {
        const QString token = co_await m_security.completeEmailVerification(*m_challengeId, code,
                                                                            QString::fromLatin1(purpose), m_settings);
        QString url = m_settings.url.trimmed();
        if (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        std::unique_ptr<CloudClient> client = m_factory(url, m_settings.publishableKey.trimmed());
        std::exception_ptr failure;
        try {
            co_await client->restoreSession(token);
        } catch (...) {
            failure = std::current_exception();
        }
        // `m_verified` is set only once the session is restored; a client that failed is discarded
        // before its failure goes on to the caller.
        if (failure) {
            CloudClient::discard(std::move(client));
            std::rethrow_exception(failure);
        }
        m_verified = std::move(client);
    }
    if (!verifiedIsTheUser()) {
        closeVerified();
        throw StateError(QStringLiteral("جلسة التحقق لا تخص الحساب الحالي."));
    }
    co_return co_await preview();
}

QCoro::Task<void> AccountDeletionService::deleteAccount(QString typedEmail)
{
    if (!verifiedIsTheUser())
        throw StateError(QStringLiteral("أعد التحقق من هويتك أولًا."));
    if (normalEmail(typedEmail) != normalEmail(m_settings.email))
        throw ArgumentError(QStringLiteral("اكتب بريد الحساب لتأكيد الحذف."));
    // Every round asks for the list afresh, and the account is deleted only in a round that lists
    // no files. With files in two buckets, the first round makes two removals; if the second round
    // then lists none, it deletes the account. Files still listed are tried again, up to the
    // bound.
    for (int round = 0; round < maxCleanupRounds; ++round) {
        // Checked in each round, because closeVerified() can run while an earlier round is
        // suspended.
        if (!m_verified)
            throw StateError(QStringLiteral("أعد التحقق من هويتك أولًا."));
        const QJsonObject listed = co_await preview();
        const QJsonArray files = listed.value(QStringLiteral("files")).toArray();
        if (files.isEmpty()) {
            QStringList ids;
            for (const QJsonValue &workspace : listed.value(QStringLiteral("workspaces")).toArray())
                ids << workspace.toObject().value(QStringLiteral("id")).toString();
            QJsonObject params;
            params.insert(QStringLiteral("p_confirmation_email"), typedEmail.trimmed());
            const QJsonValue deleted = co_await m_verified->rpc(QStringLiteral("delete_current_account"), params);
            // Only a literal JSON true counts as deleted. The workspace ids are published after
            // this check, so a failed call leaves deletedWorkspaceIds() as it was.
            if (deleted != QJsonValue(true))
                throw StateError(QStringLiteral("لم يؤكد الخادم حذف الحساب."));
            m_deletedWorkspaces = ids;
            co_return;
        }
        // Storage objects go first: one removal per bucket, in order of first appearance.
        QStringList buckets;
        // QHash keeps no order, so `buckets` remembers it: files in buckets b, a, b give the order
        // b, a, with two names under b.
        QHash<QString, QStringList> names;
        for (const QJsonValue &file : files) {
            const QString bucket = file.toObject().value(QStringLiteral("bucket")).toString();
            if (!names.contains(bucket))
                buckets << bucket;
            names[bucket] << file.toObject().value(QStringLiteral("name")).toString();
        }
        for (const QString &bucket : std::as_const(buckets))
            co_await m_verified->remove(bucket, names.value(bucket));
    }
    throw StateError(QStringLiteral("تبقت ملفات سحابية. أعد المحاولة لإكمال التنظيف."));
}

} // namespace corvane
