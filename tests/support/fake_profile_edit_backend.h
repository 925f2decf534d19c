/*
 * Plays the account side of profile editing on top of the shared scripted steps. Methods with
 * nothing left to do hand back the step's own task, while confirmedEmail() and updateSettings()
 * await it first, so a failing step gives no address and leaves the stored settings unchanged.
 */
#pragma once

#include "core/errors.h"
#include "features/account/profile_edit_workflow.h"

#include "support/scripted_steps.h"

#include <exception>
#include <functional>

namespace corvane::test {

// Holds the settings in force; records every step; the scripted one throws
// `failure`, and `during` runs inside a step (to close the screen midway).
class FakeProfileEditBackend : public ScriptedSteps, public ProfileEditBackend
{
public:
    SupabaseSyncSettings stored;
    // Set by the test; requestEmailChange() does not touch it.
    QString cloudEmail = QStringLiteral("new@corvane.test");
    bool loading = false;

    QCoro::Task<void> saveName(QString name) override { return step(QStringLiteral("name:") + name); }
    QCoro::Task<void> requestEmailChange(QString email) override { return step(QStringLiteral("email:") + email); }
    QCoro::Task<QString> confirmedEmail() override
    {
        co_await step(QStringLiteral("profile"));
        // An explicit copy, so the field keeps its value for the next reading.
        co_return QString(cloudEmail);
    }
    QCoro::Task<void> updateSettings(SupabaseSyncSettings::Changes changes) override
    {
        co_await step(QStringLiteral("settings"));
        stored = stored.copyWith(changes);
    }
    bool mediaLoading() const override { return loading; }
    QCoro::Task<void> saveImage(ProfileImage image, QByteArray bytes) override
    {
        // The bytes become Latin-1 text in the record: "abc" for the avatar gives
        // "saveAvatar:abc".
        return step((image == ProfileImage::avatar ? QStringLiteral("saveAvatar:") : QStringLiteral("saveCover:")) +
                    QString::fromLatin1(bytes));
    }
    QCoro::Task<void> removeImage(ProfileImage image) override
    {
        return step(image == ProfileImage::avatar ? QStringLiteral("removeAvatar") : QStringLiteral("removeCover"));
    }
};

} // namespace corvane::test
