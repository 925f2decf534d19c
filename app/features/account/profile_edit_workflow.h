#pragma once

#include "core/lifetime_scope.h"
#include "core/sync/supabase_sync_settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;

// The account's two pictures on this device.
enum class ProfileImage { avatar, cover };

// What editing the profile needs: the account in the cloud (its name, an
// e-mail change, the profile as the cloud has it), the sync's settings on
// this device, and the pictures. Each step throws the failure that ends it.
class ProfileEditBackend
{
public:
    virtual ~ProfileEditBackend() = default;
    virtual QCoro::Task<void> saveName(QString name) = 0;
    virtual QCoro::Task<void> requestEmailChange(QString email) = 0;
    // The e-mail the cloud holds for the account now.
    virtual QCoro::Task<QString> confirmedEmail() = 0;
    // The changes over the settings in force.
    virtual QCoro::Task<void> updateSettings(SupabaseSyncSettings::Changes changes) = 0;
    // The pictures are being read or written.
    virtual bool mediaLoading() const = 0;
    virtual QCoro::Task<void> saveImage(ProfileImage image, QByteArray bytes) = 0;
    virtual QCoro::Task<void> removeImage(ProfileImage image) = 0;

    // The application's backend over the account's providers.
    static std::shared_ptr<ProfileEditBackend> of(ProviderContainer &container);
};

// The profile editor's steps: the display name saved (in the cloud, then in
// this device's settings), an e-mail change asked for and the confirmed
// address taken over, a picture replaced by a picked file or removed. One
// step at a time: a step asked for while one runs (or while a file is being
// picked) starts nothing. Each step returns its outcome for the screen to
// show. A step under way when the screen goes ends in the service.
class ProfileEditWorkflow : public QObject
{
    Q_OBJECT
public:
    // The bytes of a picked image; none when nothing was chosen.
    using PickImage = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    explicit ProfileEditWorkflow(std::shared_ptr<ProfileEditBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    // A file is being picked, or the pictures are being read or written.
    bool mediaBusy() const { return m_busy || m_picking || m_backend->mediaLoading(); }

    QCoro::Task<WorkflowOutcome> saveName(QString name);
    QCoro::Task<WorkflowOutcome> requestEmailChange(QString email);
    // The address confirmed in the cloud becomes this device's.
    QCoro::Task<WorkflowOutcome> refreshEmail();
    QCoro::Task<WorkflowOutcome> replaceImage(ProfileImage image, PickImage pick);
    QCoro::Task<WorkflowOutcome> removeImage(ProfileImage image);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<WorkflowOutcome> flow(std::function<QCoro::Task<WorkflowOutcome>()> body);
    void setBusy(bool busy);

    std::shared_ptr<ProfileEditBackend> m_backend;
    bool m_busy = false;
    bool m_picking = false;
    LifetimeScope m_scope;
};

} // namespace corvane
