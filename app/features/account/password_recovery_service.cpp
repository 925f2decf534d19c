/*
 * Resets a forgotten password in two steps over a cloud client made for this purpose. requestCode
 * has a recovery code sent and remembers the address; resetPassword checks the code against that
 * address and then sets the new password. The pending address and the verified flag carry the
 * state between the calls, so requestCode must succeed first.
 */
#include "features/account/password_recovery_service.h"

#include "core/errors.h"
#include "core/sync/cloud_client.h"

#include <QRegularExpression>

namespace corvane {

PasswordRecoveryService::PasswordRecoveryService(const QString &url, const QString &publishableKey,
                                                 const CloudClientFactory &factory)
{
    QString base = url.trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_client = factory(base, publishableKey.trimmed());
}

PasswordRecoveryService::~PasswordRecoveryService()
{
    dispose();
}

void PasswordRecoveryService::dispose()
{
    if (m_client)
        CloudClient::discard(std::move(m_client));
    m_pendingEmail.reset();
    m_verified = false;
}

QCoro::Task<void> PasswordRecoveryService::requestCode(QString email)
{
    const QString address = email.trimmed().toLower();
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        throw ArgumentError(QStringLiteral("أدخل البريد الإلكتروني الصحيح."));
    if (!m_client)
        throw StateError(QStringLiteral("Supabase غير متصل."));
    // Both are cleared before sending, so if the request throws, no earlier address or
    // verification remains and resetPassword demands a new code.
    m_verified = false;
    m_pendingEmail.reset();
    if (m_client->currentSession())
        m_client->signOutLocally();
    co_await m_client->sendPasswordRecovery(address);
    m_pendingEmail = address;
}

QCoro::Task<void> PasswordRecoveryService::resetPassword(QString code, QString newPassword)
{
    if (!m_pendingEmail)
        throw StateError(QStringLiteral("اطلب رمز الاستعادة أولًا."));
    if (newPassword.size() < 8)
        throw ArgumentError(QStringLiteral("استخدم 8 أحرف على الأقل."));
    if (!m_client)
        throw StateError(QStringLiteral("Supabase غير متصل."));
    const QString email = *m_pendingEmail;
    if (!m_verified) {
        static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
        const QString typed = code.trimmed();
        if (!sixDigits.match(typed).hasMatch())
            throw ArgumentError(QStringLiteral("أدخل رمز الاستعادة المكوّن من 6 أرقام."));
        const CloudAuthResult answer = co_await m_client->verifyEmailOtp(email, typed, QStringLiteral("recovery"));
        // The pending address was stored trimmed and in lower case, so the answer's address is
        // brought to the same form; " User@Host " and "user@host" count as equal.
        if (!answer.session || !answer.user || answer.user->email.trimmed().toLower() != email)
            throw StateError(QStringLiteral("تعذر تأكيد جلسة الاستعادة."));
        // Stays set when updateUser throws, so a second try skips the code check and only repeats
        // the password change.
        m_verified = true;
    }
    QJsonObject attributes;
    attributes.insert(QStringLiteral("password"), newPassword);
    co_await m_client->updateUser(attributes);
    // Reached only once the password was accepted; a further reset has to begin with requestCode
    // again.
    m_verified = false;
    m_pendingEmail.reset();
}

} // namespace corvane
