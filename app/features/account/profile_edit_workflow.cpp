/*
 * Carries out the profile editor's steps against a backend and reports each as an outcome. The
 * name, e-mail and remove steps test the busy flags first, then run a body in the scope that
 * raises m_busy, awaits the backend through attempt, lowers m_busy and words the result. Replacing
 * a picture has a phase before that, in which m_picking is raised while a file is chosen. The
 * application's backend reaches the cloud through the sync service's client and writes the
 * device's copy of name and e-mail through the sync controller's settings. Changes of the flags
 * are announced by changed().
 */
#include "features/account/profile_edit_workflow.h"

#include "core/errors.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/sync_controller.h"
#include "features/account/account_media_controller.h"
#include "features/account/account_providers.h"
#include "features/account/account_service.h"

namespace corvane {

namespace {

class ContainerBackend : public ProfileEditBackend
{
public:
    // The sync controller is read once and kept, while the media controller is looked up in the
    // container at each use.
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
        , m_sync(container.read(syncControllerProvider))
    {}

    QCoro::Task<void> saveName(QString name) override
    {
        // The service is a local of the coroutine, so it lives in the coroutine's frame until the
        // awaited call has ended. Returning the inner task directly would destroy the service
        // while that task still runs.
        AccountService account(client());
        co_await account.saveName(std::move(name));
    }
    QCoro::Task<void> requestEmailChange(QString email) override
    {
        AccountService account(client());
        co_await account.requestEmailChange(std::move(email));
    }
    QCoro::Task<QString> confirmedEmail() override
    {
        AccountService account(client());
        const CloudUser user = co_await account.refreshProfile();
        co_return user.email;
    }
    QCoro::Task<void> updateSettings(SupabaseSyncSettings::Changes changes) override
    {
        // The changes are laid over the settings as they are at this moment, so fields the caller
        // left unset are not overwritten with values read earlier.
        return m_sync->updateSettings(m_sync->settings().copyWith(changes));
    }
    bool mediaLoading() const override { return media()->loading(); }
    QCoro::Task<void> saveImage(ProfileImage image, QByteArray bytes) override
    {
        // The local pointer keeps the controller alive until the save has ended, whatever the
        // container does meanwhile.
        const auto controller = media();
        if (image == ProfileImage::avatar)
            co_await controller->saveAvatar(std::move(bytes));
        else
            co_await controller->saveCover(std::move(bytes));
    }
    QCoro::Task<void> removeImage(ProfileImage image) override
    {
        const auto controller = media();
        if (image == ProfileImage::avatar)
            co_await controller->removeAvatar();
        else
            co_await controller->removeCover();
    }

private:
    // The signed-in session's client.
    CloudClient &client() const
    {
        // The cast gives null when the sync runs over another kind of service, and clientOrNull()
        // may give null too. Both cases end in the same StateError, which reaches the workflow as
        // the step's failure.
        auto *service = dynamic_cast<SupabaseSyncService *>(&m_sync->service());
        CloudClient *client = service ? service->clientOrNull() : nullptr;
        if (!client)
            throw StateError(QStringLiteral("Supabase غير متصل."));
        return *client;
    }
    std::shared_ptr<AccountMediaController> media() const { return m_container.read(accountMediaControllerProvider); }

    // Held by reference and read again by media(), so the container must outlive this backend.
    ProviderContainer &m_container;
    std::shared_ptr<SyncController> m_sync;
};

// The text of a failure, without the "Bad state: " / "StateError: " prefixes.
QString plainFailure(const std::exception_ptr &failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneError &error) {
        text = error.message();
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("خطأ غير معروف");
    }
    // The first occurrence of each prefix is cut out wherever it stands, not just at the start.
    // "Bad state: no file" has the prefix at 0, loses 11 characters and becomes "no file"; "Error:
    // Bad state: no file" becomes "Error: no file".
    for (const QString &prefix : {QStringLiteral("Bad state: "), QStringLiteral("StateError: ")})
        if (const qsizetype at = text.indexOf(prefix); at >= 0)
            text.remove(at, prefix.size());
    return text;
}

// The steps hold the backend, not the workflow: they end in the service
// when the screen went meanwhile.
QCoro::Task<void> storeName(std::shared_ptr<ProfileEditBackend> backend, QString name)
{
    // The cloud comes first: when it refuses the name, the exception leaves here and this device's
    // settings keep the old one. The name is passed as a copy because it is read again below.
    co_await backend->saveName(name);
    SupabaseSyncSettings::Changes changes;
    changes.fullName = name.trimmed();
    co_await backend->updateSettings(changes);
}

QCoro::Task<QString> adoptConfirmedEmail(std::shared_ptr<ProfileEditBackend> backend)
{
    // Asks the cloud before writing anything, so a failed lookup leaves the device's address as it
    // was. The address is returned for the text shown to the operator.
    const QString email = co_await backend->confirmedEmail();
    SupabaseSyncSettings::Changes changes;
    changes.email = email;
    co_await backend->updateSettings(changes);
    co_return email;
}

// A step asked for while another runs: nothing to tell.
QCoro::Task<WorkflowOutcome> startsNothing()
{
    // The steps that call this are plain functions returning a task, not coroutines, so they need
    // a ready-made task to return as their refusal.
    co_return WorkflowOutcome::cancelled();
}

} // namespace

std::shared_ptr<ProfileEditBackend> ProfileEditBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

ProfileEditWorkflow::ProfileEditWorkflow(std::shared_ptr<ProfileEditBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

void ProfileEditWorkflow::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::flow(std::function<QCoro::Task<WorkflowOutcome>()> body)
{
    // Leaves the busy flag to the bodies, unlike a wrapper that raises it at once, because
    // replaceImage() must first run its picking phase with m_busy still down.
    const WorkflowOutcome outcome = co_await m_scope.run(std::move(body));
    co_return outcome;
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::saveName(QString name)
{
    if (m_busy)
        return startsNothing();
    return flow([this, name]() -> QCoro::Task<WorkflowOutcome> {
        setBusy(true);
        // attempt returns a failure as a value instead of throwing it, so the busy flag is lowered
        // on the next line after a failure as well as after a success.
        const Attempt<void> saved = co_await m_scope.attempt([&] { return storeName(m_backend, name); });
        setBusy(false);
        if (!saved)
            co_return WorkflowOutcome::failed(accountError(saved.failure()), failureOf(saved.failure()));
        co_return WorkflowOutcome::done(QStringLiteral("تم حفظ الاسم."));
    });
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::requestEmailChange(QString email)
{
    if (m_busy)
        return startsNothing();
    return flow([this, email]() -> QCoro::Task<WorkflowOutcome> {
        setBusy(true);
        // The copy lives in the coroutine's frame and keeps the backend alive while the request
        // runs, even when the workflow lets go of its own pointer.
        const std::shared_ptr<ProfileEditBackend> backend = m_backend;
        const Attempt<void> asked = co_await m_scope.attempt([&] { return backend->requestEmailChange(email); });
        setBusy(false);
        if (!asked)
            co_return WorkflowOutcome::failed(accountError(asked.failure()), failureOf(asked.failure()));
        co_return WorkflowOutcome::done(
            QStringLiteral("افتح رسائل تأكيد تغيير البريد في البريد الحالي والجديد، وأكمل التأكيد المطلوب، ثم "
                           "اضغط «تحديث بعد التأكيد». يبقى البريد الحالي حتى اكتمال التحقق."));
    });
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::refreshEmail()
{
    if (m_busy)
        return startsNothing();
    return flow([this]() -> QCoro::Task<WorkflowOutcome> {
        setBusy(true);
        // The backend pointer is passed by value, so the two awaited calls inside
        // adoptConfirmedEmail() do not depend on this workflow.
        const Attempt<QString> email = co_await m_scope.attempt([&] { return adoptConfirmedEmail(m_backend); });
        setBusy(false);
        if (!email)
            co_return WorkflowOutcome::failed(accountError(email.failure()), failureOf(email.failure()));
        co_return WorkflowOutcome::done(QStringLiteral("البريد المعتمد الآن: ") + *email);
    });
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::replaceImage(ProfileImage image, PickImage pick)
{
    // mediaBusy() also covers m_picking, so a second click cannot open a second file dialog.
    if (mediaBusy())
        return startsNothing();
    return flow([this, image, pick]() -> QCoro::Task<WorkflowOutcome> {
        // m_picking is raised here instead of m_busy, so steps that test m_busy can still start
        // while the dialog is open. That is why m_busy is tested again once the file is there.
        m_picking = true;
        Q_EMIT changed();
        // The screen closing while the file is picked ends the flow here.
        const Attempt<std::optional<QByteArray>> picked = co_await m_scope.attempt([&] { return pick(); });
        m_picking = false;
        Q_EMIT changed();
        if (!picked)
            co_return WorkflowOutcome::failed(plainFailure(picked.failure()), failureOf(picked.failure()));
        // Nothing chosen, or another step began meanwhile.
        if (!*picked || m_busy)
            co_return WorkflowOutcome::cancelled();
        setBusy(true);
        const std::shared_ptr<ProfileEditBackend> backend = m_backend;
        // The first star takes the attempt's value, the second the bytes in the optional; both
        // were checked above. An empty file still counts as chosen, since the optional then holds
        // an empty array.
        const QByteArray bytes = **picked;
        const Attempt<void> saved = co_await m_scope.attempt([&] { return backend->saveImage(image, bytes); });
        setBusy(false);
        if (!saved)
            co_return WorkflowOutcome::failed(plainFailure(saved.failure()), failureOf(saved.failure()));
        co_return WorkflowOutcome::done(image == ProfileImage::avatar ? QStringLiteral("تم تحديث صورة الحساب.")
                                                                      : QStringLiteral("تم تحديث غلاف الحساب."));
    });
}

QCoro::Task<WorkflowOutcome> ProfileEditWorkflow::removeImage(ProfileImage image)
{
    // The pictures may be loading without a step of this workflow running, so the backend is asked
    // as well as the flag.
    if (m_busy || m_backend->mediaLoading())
        return startsNothing();
    return flow([this, image]() -> QCoro::Task<WorkflowOutcome> {
        setBusy(true);
        const std::shared_ptr<ProfileEditBackend> backend = m_backend;
        // Failures of the picture steps are worded by plainFailure(), those of the name and e-mail
        // steps by accountError().
        const Attempt<void> removed = co_await m_scope.attempt([&] { return backend->removeImage(image); });
        setBusy(false);
        if (!removed)
            co_return WorkflowOutcome::failed(plainFailure(removed.failure()), failureOf(removed.failure()));
        co_return WorkflowOutcome::done(image == ProfileImage::avatar ? QStringLiteral("تم حذف صورة الحساب.")
                                                                      : QStringLiteral("تم حذف غلاف الحساب."));
    });
}

} // namespace corvane
