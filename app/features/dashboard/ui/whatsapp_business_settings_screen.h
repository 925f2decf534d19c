#pragma once

#include "core/lifetime_scope.h"
#include "features/dashboard/whatsapp_business_settings.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QStackedWidget;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AppSwitch;
class ProviderContainer;
class RouterRegistryController;
class SwitchSettingTile;
class WhatsAppBusinessSettingsController;
class WhatsAppBusinessSettingsWorkflow;
struct WorkflowOutcome;

// The dialog that adds a sender: name, display number, Phone Number ID and
// WABA ID (digits only) and the test flag. Answers through `onDone`.
class WhatsAppSenderDialog : public ModalSheet
{
    Q_OBJECT
public:
    explicit WhatsAppSenderDialog(QWidget *parent = nullptr);
    static WhatsAppSenderDialog *open(QWidget *parent,
                                      std::function<void(std::optional<WhatsAppBusinessSender>)> onDone);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *phoneIdField() const { return m_phoneId; }
    QLineEdit *wabaIdField() const { return m_wabaId; }
    QCheckBox *testBox() const { return m_test; }
    const std::optional<WhatsAppBusinessSender> &sender() const { return m_sender; }
    // Why "إضافة" was refused, empty when it was not.
    const QString &refusal() const { return m_refusal; }
    void confirm();

private:
    QLineEdit *m_name;
    QLineEdit *m_number;
    QLineEdit *m_phoneId;
    QLineEdit *m_wabaId;
    QCheckBox *m_test;
    std::optional<WhatsAppBusinessSender> m_sender;
    QString m_refusal;
};

// The WhatsApp Business sender numbers: automatic alerts on or off, senders
// added and removed, the default one, and each router's choice. Every change
// is saved at once; a failed save, add, removal or choice is shown on the page.
class WhatsAppBusinessSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit WhatsAppBusinessSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~WhatsAppBusinessSettingsScreen() override;

    static inline const QString useDefault = QStringLiteral("__default__");
    static inline const QString disabled = QStringLiteral("__disabled__");

    bool showsLoadingPage() const;
    const QString &lastNotice() const { return m_lastNotice; }

    void addSender();
    QCoro::Task<void> chooseForRouter(QString routerId, QString choice);
    QCoro::Task<void> removeSender(QString senderId);
    // Asks first; removes only on "حذف".
    QCoro::Task<void> confirmRemoveSender(QString senderId, QString label);
    QCoro::Task<void> setDefault(QString senderId);

private:
    void rebuild();
    QCoro::Task<void> setEnabled(bool enabled);
    QCoro::Task<void> saveSender(WhatsAppBusinessSender sender);
    // A failed change is shown, and the page shows the settings as they are.
    void showOutcome(const WorkflowOutcome &outcome);
    void showFailure(const QString &text);

    ProviderContainer &m_container;
    WhatsAppBusinessSettingsWorkflow *m_workflow;
    std::shared_ptr<WhatsAppBusinessSettingsController> m_settings;
    std::shared_ptr<RouterRegistryController> m_registry;
    QString m_lastNotice;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_mainPage = nullptr;
    SwitchSettingTile *m_enabled = nullptr;
    QVBoxLayout *m_senders = nullptr;
    QVBoxLayout *m_routers = nullptr;
    class InlineMessage *m_error = nullptr;
    // Ends the page's flows when the page goes: nothing after their step runs.
    LifetimeScope m_scope;
};

} // namespace corvane
