#pragma once

#include "core/lifetime_scope.h"
#include "widgets/ui/notice.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class AccountMediaController;
class FormField;
class ProviderContainer;
class ProfileEditWorkflow;
enum class ProfileImage;

// The profile editor: the display name, an e-mail change confirmed by the
// cloud's messages, and the avatar and cover pictures this device shows.
class EditProfileScreen : public QWidget
{
    Q_OBJECT
public:
    struct PickedImage
    {
        QByteArray bytes;
        QString fileName;
    };
    // Asks the operator for one image file; none when nothing was chosen.
    using ImagePicker = std::function<std::optional<PickedImage>(QWidget *parent)>;
    static void setImagePicker(ImagePicker picker);

    explicit EditProfileScreen(ProviderContainer &container, QWidget *parent = nullptr);

    bool busy() const;
    QString message() const { return m_message->message(); }
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Action { Name, Email, Refresh };
    void refresh();
    void arrangeSections();
    QCoro::Task<void> run(Action action);
    // The outcome of a step, in the page's message line (nothing when cancelled).
    void showOutcome(const WorkflowOutcome &outcome);
    QCoro::Task<void> pickAccountImage(ProfileImage image);
    QCoro::Task<void> removeAccountImage(ProfileImage image);

    ProviderContainer &m_container;
    ProfileEditWorkflow *m_workflow = nullptr;
    bool m_sideBySide = true;
    class MediaBanner *m_banner = nullptr;
    QPushButton *m_pickAvatar = nullptr;
    QPushButton *m_pickCover = nullptr;
    QPushButton *m_removeAvatar = nullptr;
    QPushButton *m_removeCover = nullptr;
    QWidget *m_nameSection = nullptr;
    QWidget *m_emailSection = nullptr;
    QGridLayout *m_sections = nullptr;
    FormField *m_name = nullptr;
    FormField *m_newEmail = nullptr;
    QPushButton *m_saveName = nullptr;
    QPushButton *m_requestEmail = nullptr;
    QPushButton *m_refreshEmail = nullptr;
    Notice *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    // Ends the steps started here when the page goes: nothing after them runs.
    LifetimeScope m_scope;
};

} // namespace corvane
