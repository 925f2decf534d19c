/*
 * Builds a form of two switches and six text fields, fills it from one menu row and turns it back
 * into a set command. The constructor lays out the cards and starts the first load; the base page
 * then drives the rest, calling menu() and fill() on a read, and command() and saved() on a save.
 * Plain settings travel both ways, while the three secret fields go out to the router but are left
 * alone by fill().
 */
#include "features/router_settings/ui/advanced_settings_screen.h"

#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/router_settings/router_settings_forms.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/toast.h"

#include <QBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QColor kWarning = QColor::fromRgba(0xFFF59E0B);

} // namespace

AdvancedSettingsScreen::AdvancedSettingsScreen(ProviderContainer &container, QWidget *parent)
    : RouterSettingsPage(container, QStringLiteral("الإعدادات المتقدمة"),
                         QStringLiteral("إعدادات PayPal والوصول الخاص في Corvane"), QStringLiteral("tune"), 1040,
                         parent)
{
    setObjectName(QStringLiteral("AdvancedSettingsScreen"));
    QWidget *content = contentPage();
    column()->addWidget(
        settingsIntroCard(QStringLiteral("tune"), QStringLiteral("إعدادات حساسة ومتقدمة"),
                          QStringLiteral("تُرسل القيم إلى Corvane باستخدام المسارات الحالية في Tavrin V10. لا "
                                         "يتم تغيير كلمات المرور المحفوظة عندما تترك حقول السر فارغة."),
                          content));
    column()->addWidget(new SectionHeader(QStringLiteral("PayPal"),
                                          QStringLiteral("إعداد بوابة الدفع وبيئة Sandbox بدون تغيير منطق Corvane."),
                                          QStringLiteral("💳")));
    auto *paypal = settingsCard(content);
    const QColor tint = AppTheme::current().scheme.primary;
    m_paypal = new SettingToggleRow(QStringLiteral("تفعيل PayPal"),
                                    QStringLiteral("السماح لـ Corvane باستخدام إعدادات PayPal الحالية."),
                                    QStringLiteral("payments"), tint, paypal);
    m_sandbox = new SettingToggleRow(QStringLiteral("استخدام بيئة Sandbox"),
                                     QStringLiteral("مناسب للاختبار قبل استخدام حساب PayPal الحقيقي."),
                                     QStringLiteral("science"), tint, paypal);
    paypal->body()->addWidget(m_paypal);
    paypal->body()->addWidget(m_sandbox);
    const QString keep = QStringLiteral("اتركه فارغًا للاحتفاظ بالقيمة الحالية.");
    // USD is passed as the hint, not as the text: the field has no value from here and gets one
    // from fill().
    m_currency =
        technicalField(QStringLiteral("العملة"), {}, QStringLiteral("currency_exchange"), false, QStringLiteral("USD"));
    m_paypalUser = technicalField(QStringLiteral("PayPal API User"), {}, QStringLiteral("person"));
    m_paypalPassword = technicalField(QStringLiteral("PayPal API Password"), keep, QStringLiteral("key"), true);
    m_signature = technicalField(QStringLiteral("PayPal Signature"), keep, QStringLiteral("draw"), true);
    // technicalField() gives its fields no parent; the layout inside ResponsiveFields takes them
    // in, and Qt then deletes them with the card.
    paypal->body()->addWidget(new ResponsiveFields({m_currency, m_paypalUser}, paypal));
    paypal->body()->addWidget(new ResponsiveFields({m_paypalPassword, m_signature}, paypal));
    column()->addWidget(paypal);
    column()->addWidget(new SectionHeader(QStringLiteral("الوصول الخاص"),
                                          QStringLiteral("بيانات الدخول إلى المسار التقني ") +
                                              leftToRightRun(QStringLiteral("/um/PRIVATE")) + QStringLiteral("."),
                                          QStringLiteral("🔒")));
    auto *access = settingsCard(content);
    access->body()->addWidget(settingsInfoBox(QStringLiteral("shield"),
                                              QStringLiteral("استخدم حسابًا مخصصًا لهذا الوصول، ولا تعِد إدخال كلمة "
                                                             "المرور إلا عندما تريد تغييرها."),
                                              kWarning));
    m_privateUser = technicalField(QStringLiteral("اسم المستخدم الخاص"), {}, QStringLiteral("badge"));
    m_privatePassword =
        technicalField(QStringLiteral("كلمة المرور الخاصة"), QStringLiteral("اتركها فارغة للاحتفاظ بالقيمة الحالية."),
                       QStringLiteral("password"), true);
    access->body()->addWidget(new ResponsiveFields({m_privateUser, m_privatePassword}, access));
    column()->addWidget(access);
    // Comes after the cards, because it appends the button and a stretch to the end of the same
    // column.
    addSaveButton(QStringLiteral("حفظ الإعدادات"));
    // Has to stay last: load() leads to fill(), which uses the field pointers set above and would
    // find them uninitialised if it ran earlier. menu() also resolves to this class here, since
    // the base constructor is done.
    runDetached(load());
}

QString AdvancedSettingsScreen::menu() const
{
    return QStringLiteral("/user-manager/advanced");
}

void AdvancedSettingsScreen::fill(const QVariantMap &row)
{
    // Only the plain settings are taken; the router's stored secrets never reach the screen.
    const AdvancedSettings s = AdvancedSettings::fromRow(row);
    // The password and signature fields are not touched, so a reload keeps whatever was typed in
    // them.
    m_paypal->setChecked(s.paypalAllow);
    m_sandbox->setChecked(s.paypalSandbox);
    m_currency->setText(s.currency);
    m_paypalUser->setText(s.paypalUser);
    m_privateUser->setText(s.privateUser);
}

RouterSettingsPage::Command AdvancedSettingsScreen::command() const
{
    // Built from the fields alone, not from the last row read, so a setting that has no field here
    // is not carried over.
    AdvancedSettings s;
    s.paypalAllow = m_paypal->isChecked();
    s.paypalSandbox = m_sandbox->isChecked();
    s.currency = m_currency->text();
    s.paypalUser = m_paypalUser->text();
    s.privateUser = m_privateUser->text();
    // The secrets go in beside the struct in the order PayPal password, signature, private
    // password; all three come from text(), so a swapped pair would still compile.
    return {QStringLiteral("/user-manager/advanced/set"),
            s.params(m_paypalPassword->text(), m_signature->text(), m_privatePassword->text())};
}

void AdvancedSettingsScreen::saved()
{
    // With these left filled, the next save would pass the same secrets again, since command()
    // reads the fields as they stand.
    m_paypalPassword->clear();
    m_signature->clear();
    m_privatePassword->clear();
    Toast::show(this, QStringLiteral("تم حفظ الإعدادات المتقدمة."));
}

} // namespace corvane
