#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class QProgressBar;

namespace corvane {

class AccountDeletionService;
class AccountHero;
class AccountMediaController;
class AppListRow;
class ProviderContainer;
class SignOutWorkflow;
class SyncController;

// The signed-in operator's account page: who is signed in, the profile
// editor, the password change, the account deletion and the sign-out.
class AccountScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountScreen(ProviderContainer &container, QWidget *parent = nullptr);

    bool busy() const;
    AccountHero *hero() const { return m_hero; }

private:
    void refresh();
    void openEditor();
    void openPasswordChange();
    void openDeletion();
    QCoro::Task<void> signOut();
    // After a confirmed deletion: the sign-out that purges what the cloud
    // deleted, then the end of the verified session.
    QCoro::Task<void> finishDeletion(std::shared_ptr<AccountDeletionService> service);

    ProviderContainer &m_container;
    std::shared_ptr<SyncController> m_sync;
    SignOutWorkflow *m_signOut = nullptr;
    AccountHero *m_hero = nullptr;
    QList<QWidget *> m_rows;
    QProgressBar *m_progress = nullptr;
    // Whether this page is still there when a page it opened closes.
    LifetimeScope m_scope;
};

} // namespace corvane
