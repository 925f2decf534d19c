/*
 * Declares the sheet that collects the details of a package renewal for one VIP customer, along
 * with the list of supported currencies. Callers await the static run, which gives an optional
 * VipRenewalInput, the same type the sheet keeps as its own result. The choices and the submit
 * step are public methods beside the control accessors, so the form can be driven from code as
 * well as by hand.
 */
#pragma once

#include "features/vip/vip_customers_workflow.h"
#include "widgets/ui/modal_sheet.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QVariantMap>

#include <optional>

// Qt's classes are declared outside the namespace; declared inside it they would name different
// types.
class QComboBox;
class QPushButton;

namespace corvane {

class AppSwitch;
class FormField;

// The supported account currencies, in their order, with their labels.
QList<std::pair<QString, QString>> vipSupportedCurrencies();

// Asks for the package to renew, its price and currency, whether it was paid
// at once (and how) and a note.
class VipRenewalEditor : public ModalSheet
{
    Q_OBJECT
public:
    VipRenewalEditor(QWidget *over, const VipCustomer &customer, QList<QVariantMap> profiles);
    // The customer and profiles are taken by value, so the task need not refer back to the
    // caller's objects.
    static QCoro::Task<std::optional<VipRenewalInput>> run(QWidget *over, VipCustomer customer,
                                                           QList<QVariantMap> profiles);

    QComboBox *profileBox() const { return m_profileBox; }
    QComboBox *currencyBox() const { return m_currencyBox; }
    FormField *priceField() const { return m_price; }
    AppSwitch *paidSwitch() const { return m_paidSwitch; }
    QComboBox *methodBox() const { return m_methodBox; }
    QPushButton *saveButton() const { return m_save; }
    // These getters return references to members; copy the value if it must outlast the sheet.
    const QString &profile() const { return m_profile; }
    const QString &currencyCode() const { return m_currencyCode; }
    const std::optional<VipRenewalInput> &result() const { return m_result; }
    void chooseProfile(const QString &name);
    void chooseCurrency(const QString &code);
    bool submit();

Q_SIGNALS:
    void noticeShown(const QString &text);

private:
    QString priceOf(const QString &profile) const;

    QList<QVariantMap> m_profiles;
    QString m_profile;
    QString m_currencyCode;
    QComboBox *m_profileBox;
    QComboBox *m_currencyBox;
    FormField *m_price;
    AppSwitch *m_paidSwitch;
    QWidget *m_methodRow;
    QComboBox *m_methodBox;
    FormField *m_note;
    QPushButton *m_save;
    std::optional<VipRenewalInput> m_result;
};

} // namespace corvane
