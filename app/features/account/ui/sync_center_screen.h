#pragma once

#include "core/backup/backup_service.h"
#include "core/lifetime_scope.h"
#include "core/sync/cloud_backup_entry.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class AppSwitch;
class Notice;
class ProviderContainer;
class StatusBadge;
class SyncController;
class SyncCenterWorkflow;

// The cloud account's sync at a glance: the status with a sync on demand,
// local and cloud backups and their restore, the cloud copies and the
// devices of the workspace. Leads to the audit log and the account settings.
class SyncCenterScreen : public QWidget
{
    Q_OBJECT
public:
    // The questions and file dialogs of the screen: tests answer them in
    // place of the operator; while one is unset the kit's prompt asks.
    struct Dialogs
    {
        // The bytes of a picked archive; none when cancelled.
        std::function<std::optional<QByteArray>(QWidget *parent)> pickArchive;
        // Where to save; none when declined (nothing is written), empty for
        // the documents' backups folder.
        std::function<std::optional<QString>(QWidget *parent, const QString &proposedName)> chooseSavePath;
        // true = replace, false = merge, none = cancelled.
        std::function<std::optional<bool>(QWidget *parent)> askRestoreMode;
    };
    static Dialogs &dialogs();

    explicit SyncCenterScreen(ProviderContainer &container, QWidget *parent = nullptr);

    bool busy() const;
    // The restore's question is open (or its answer not yet taken).
    bool askingRestoreMode() const;
    bool includePdf() const { return m_includePdf; }
    // The status line as shown.
    QString statusLine() const;
    // The screen's actions, as its cards and menus run them.
    QCoro::Task<void> createLocalBackup();
    QCoro::Task<void> createCloudBackup();
    QCoro::Task<void> restoreLocalBackup();
    QCoro::Task<void> restoreCloudBackup(CloudBackupEntry entry);
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry);

    // A cloud copy's title: its label (in words for the automatic ones), else its file name.
    static QString backupTitle(const CloudBackupEntry &entry);
    static QString phaseText(int phase);
    // The question before a restore that needs a yes: its title and its text
    // (for a replace: the backup's date, what it removes and undoes by kind,
    // and that every device gets it).
    static QString restoreQuestionTitle(const BackupRestorePreview &preview);
    static QString restoreQuestion(const BackupRestorePreview &preview);
    // Counts per kind as the operator reads them: "عملاء VIP: 2، نقاط البيع: 1".

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // How often the open screen reads the cloud lists again.
    static constexpr int listRefreshMs = 60'000;
    // The cloud lists read again behind the ones shown, when the session is ready.
    void refreshCloudLists();
    void scheduleRefresh();
    void refresh();
    void rebuildLists();
    void layoutCards();
    // The running restore's line, hidden when none runs.
    void showRestoreProgress();
    void openScreen(const QString &name, const QString &title);
    BackupRestoreConfirmation confirmation();
    QCoro::Task<bool> confirmRestore(BackupRestorePreview preview);
    QCoro::Task<std::optional<QByteArray>> pickArchive();
    QCoro::Task<std::optional<QString>> chooseSavePath(QString proposedName);
    QCoro::Task<std::optional<bool>> askRestoreMode();

    ProviderContainer &m_container;
    std::shared_ptr<SyncController> m_sync;
    SyncCenterWorkflow *m_workflow = nullptr;
    bool m_includePdf = false;
    bool m_refreshQueued = false;
    int m_cardColumns = 0;

    QLabel *m_heroIcon = nullptr;
    AppLabel *m_workspace = nullptr;
    StatusBadge *m_badge = nullptr;
    AppLabel *m_statusLine = nullptr;
    Notice *m_notice = nullptr;
    AppLabel *m_lastSync = nullptr;
    AppLabel *m_pending = nullptr;
    AppLabel *m_device = nullptr;
    QGridLayout *m_cardGrid = nullptr;
    QList<QPushButton *> m_cards;
    QList<QPushButton *> m_headerButtons;
    AppSwitch *m_pdfSwitch = nullptr;
    AppLabel *m_deviceCount = nullptr;
    QVBoxLayout *m_devices = nullptr;
    QPushButton *m_refreshBackups = nullptr;
    QVBoxLayout *m_backups = nullptr;
    QWidget *m_restoreRow = nullptr;
    AppLabel *m_restoreText = nullptr;
    QProgressBar *m_restoreBar = nullptr;
    QPushButton *m_restoreCancel = nullptr;
    QString m_restoreSize;
    // Ends the flows started here when the screen goes: nothing after their step runs.
    LifetimeScope m_scope;
};

} // namespace corvane
