#include "features/account/account_service.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace corvane {

QCoro::Task<CloudUser> AccountService::saveName(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 80)
        throw ArgumentError(QStringLiteral("الاسم مطلوب، بحد أقصى 80 حرفًا."));
    QJsonObject data;
    data.insert(QStringLiteral("display_name"), trimmed);
    QJsonObject attributes;
    attributes.insert(QStringLiteral("data"), data);
    co_return co_await m_client.updateUser(attributes);
}

QCoro::Task<void> AccountService::requestEmailChange(QString email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const QString address = email.trimmed().toLower();
    if (!pattern.match(address).hasMatch())
        throw ArgumentError(QStringLiteral("أدخل بريدًا إلكترونيًا صحيحًا."));
    QJsonObject attributes;
    attributes.insert(QStringLiteral("email"), address);
    co_await m_client.updateUser(attributes);
}

QCoro::Task<CloudUser> AccountService::refreshProfile()
{
    co_await m_client.refreshSession();
    co_return co_await m_client.fetchUser();
}

QString accountError(std::exception_ptr error)
{
    static const QList<QPair<QString, QString>> codes = {
        {QStringLiteral("TRANSFER_WORKSPACE_OWNERSHIP_FIRST"),
         QStringLiteral("توجد مساحة عمل تملكها وتضم أعضاء آخرين. انقل ملكيتها قبل حذف الحساب.")},
        {QStringLiteral("PLATFORM_OWNER_REQUIRES_HANDOVER"),
         QStringLiteral("هذا حساب مالك المنصة. يلزم تسليم صلاحية إدارة المنصة قبل حذفه.")},
        {QStringLiteral("FRESH_VERIFICATION_REQUIRED"),
         QStringLiteral("انتهت مهلة التحقق. اطلب رمزًا جديدًا وأعد التحقق.")},
        {QStringLiteral("CLOUD_FILES_REMAIN_RETRY"),
         QStringLiteral("وصلت ملفات سحابية جديدة أثناء التنظيف. أعد محاولة الحذف.")},
    };
    const QString fallback = QStringLiteral("تعذر إكمال العملية. تحقق من الاتصال ثم أعد المحاولة.");
    try {
        std::rethrow_exception(error);
    } catch (const CorvaneError &failure) {
        const QString text = failure.message();
        for (const auto &[code, message] : codes)
            if (text.contains(code))
                return message;
        if (dynamic_cast<const CloudException *>(&failure) || dynamic_cast<const ArgumentError *>(&failure) ||
            dynamic_cast<const StateError *>(&failure))
            return text;
        return fallback;
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        for (const auto &[code, message] : codes)
            if (text.contains(code))
                return message;
        return fallback;
    } catch (...) {
        return fallback;
    }
}

} // namespace corvane
