#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QComboBox;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppLabel;
class FormField;
class ProviderContainer;
class VaultRecoveryWorkflow;

// Repairs router password records that this device can no longer open: with
// the previous account password, or one router at a time with its current
// password. Refuses to be left while an action runs.
class VaultRecoveryScreen : public QWidget
{
    Q_OBJECT
public:
    explicit VaultRecoveryScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~VaultRecoveryScreen() override;

    VaultRecoveryWorkflow &workflow() const { return *m_workflow; }
    QString message() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    QCoro::Task<void> reload();
    QCoro::Task<void> recover();
    QCoro::Task<void> replace();

    std::unique_ptr<VaultRecoveryWorkflow> m_workflow;
    AppLabel *m_count = nullptr;
    FormField *m_previous = nullptr;
    QPushButton *m_recover = nullptr;
    QComboBox *m_routers = nullptr;
    FormField *m_routerPassword = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_refresh = nullptr;
    QProgressBar *m_progress = nullptr;
    AppLabel *m_message = nullptr;
    // Last: its tasks end first when the screen goes.
    LifetimeScope m_scope;
};

} // namespace corvane
