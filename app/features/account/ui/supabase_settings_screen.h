#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvane {

class AppLabel;
class AppSwitch;
class ProviderContainer;
class StatusBadge;
class CloudSettingsWorkflow;
class SignOutWorkflow;
class SyncController;

// The signed-in cloud account on this device: the automatic cloud backup and
// its interval, the PDF-history flag (stored only by the save button), a sync
// on demand and the sign-out.
class SupabaseSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SupabaseSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    bool pdfHistory() const { return m_pdfHistory; }
    bool autoBackup() const { return m_autoBackup; }
    int intervalHours() const { return m_interval; }
    void setAutoBackup(bool on);
    void setInterval(int hours);
    QCoro::Task<void> save();
    QCoro::Task<void> signOut();

    // The interval choices: hours and label.
    static QList<QPair<int, QString>> intervalChoices();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    ProviderContainer &m_container;
    std::shared_ptr<SyncController> m_sync;
    bool m_pdfHistory = true;
    bool m_autoBackup = true;
    int m_interval = 24;
    QLabel *m_avatar = nullptr;
    AppLabel *m_name = nullptr;
    AppLabel *m_email = nullptr;
    StatusBadge *m_connection = nullptr;
    AppSwitch *m_pdfSwitch = nullptr;
    AppSwitch *m_autoSwitch = nullptr;
    QWidget *m_intervalRow = nullptr;
    QComboBox *m_intervalBox = nullptr;
    QPushButton *m_syncNow = nullptr;
    SignOutWorkflow *m_signOut = nullptr;
    CloudSettingsWorkflow *m_settings = nullptr;
    // Ends the flows started here when the screen goes: nothing after their step runs.
    LifetimeScope m_scope;
};

} // namespace corvane
