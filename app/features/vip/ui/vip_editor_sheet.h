#pragma once

#include "core/lifetime_scope.h"
#include "features/vip/vip_customers_workflow.h"
#include "widgets/ui/modal_sheet.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QVariantMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace corvane {

class AppSwitch;
class FormField;
class VipCustomersWorkflow;

// The sheet in which one VIP customer is entered or changed: a new card, a
// card that already exists on the router (picked from the router's users), or
// an existing customer. It writes nothing; it closes with the built record.
class VipEditorSheet : public ModalSheet
{
    Q_OBJECT
public:
    VipEditorSheet(QWidget *over, VipCustomersWorkflow &workflow, std::optional<VipCustomer> customer,
                   bool existingCard, QList<QVariantMap> profiles, bool loadingProfiles, bool routerIsV6);

    static QCoro::Task<std::optional<VipEditorResult>> run(QWidget *over, VipCustomersWorkflow &workflow,
                                                           std::optional<VipCustomer> customer, bool existingCard,
                                                           QList<QVariantMap> profiles, bool loadingProfiles,
                                                           bool routerIsV6);

    FormField *nameField() const { return m_name; }
    FormField *cardField() const { return m_card; }
    FormField *passwordField() const { return m_password; }
    FormField *whatsappField() const { return m_whatsapp; }
    FormField *searchField() const { return m_search; }
    FormField *noteField() const { return m_comment; }
    QComboBox *profileBox() const { return m_profileBox; }
    QPushButton *saveButton() const { return m_save; }
    const QList<QVariantMap> &existingCards() const { return m_existingCards; }
    bool loadingCards() const { return m_loadingCards; }
    const QString &profile() const { return m_profile; }
    VipExpiryMode expiryMode() const { return m_expiryMode; }
    const std::optional<QDateTime> &manualExpiry() const { return m_manualExpiry; }
    const std::optional<VipEditorResult> &result() const { return m_result; }

    void setExpiryMode(VipExpiryMode mode);
    void setManualExpiry(const QDateTime &local);
    void setSyncWithRouter(bool on);
    void setEnabledCard(bool on);
    // Existing-card mode: suggestions for the typed text, and picking one.
    QStringList suggestions(const QString &query) const;
    void selectExistingCard(const QString &cardName);
    // Validates and closes with the record; false when something is missing.
    bool submit();

    static QString cardName(const QVariantMap &row);
    static bool isTruthy(const QVariant &value);
    static std::optional<Timestamp> routerDate(const QVariant &value);
    // The WhatsApp field's check: 1 to 7 digits is incomplete; any digit
    // (also Arabic-Indic and Persian) counts.
    static std::optional<QString> whatsappError(const QString &text);

Q_SIGNALS:
    void cardsLoaded();
    // The floating notice of this sheet.
    void noticeShown(const QString &text);
    // The typed card's package on the router became the choice.
    void cardProfileTaken(const QString &profile);

private:
    QCoro::Task<void> loadExistingCards();
    QCoro::Task<void> pickExpiry();
    // Takes the package the typed card holds on the router as the choice,
    // unless the operator picked one.
    QCoro::Task<void> takeCardProfile();
    void refreshModeControls();

    // Lists the router's cards when adopting one.
    QPointer<VipCustomersWorkflow> m_workflow;
    std::optional<VipCustomer> m_customer;
    bool m_existingCardMode;
    QList<QVariantMap> m_profiles;
    bool m_routerIsV6;
    FormField *m_name = nullptr;
    FormField *m_card = nullptr;
    FormField *m_password = nullptr;
    FormField *m_search = nullptr;
    FormField *m_whatsapp = nullptr;
    FormField *m_comment = nullptr;
    QComboBox *m_profileBox = nullptr;
    QPushButton *m_routerChip = nullptr;
    QPushButton *m_manualChip = nullptr;
    QPushButton *m_dateButton = nullptr;
    AppSwitch *m_enabledSwitch = nullptr;
    AppSwitch *m_syncSwitch = nullptr;
    QPushButton *m_save = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_suggestions = nullptr;
    QString m_profile;
    // The operator chose a package themselves; the card's own does not override it.
    bool m_profilePicked = false;
    QString m_profileOfCard;
    VipExpiryMode m_expiryMode = VipExpiryMode::router;
    std::optional<QDateTime> m_manualExpiry;
    bool m_enabled = true;
    bool m_syncWithRouter = true;
    QList<QVariantMap> m_existingCards;
    std::optional<QVariantMap> m_selectedCard;
    bool m_loadingCards = false;
    std::optional<VipEditorResult> m_result;
    // Ends the sheet's reads and questions when it goes (declared last: it ends them first).
    LifetimeScope m_scope;

public:
    ~VipEditorSheet() override;
};

} // namespace corvane
