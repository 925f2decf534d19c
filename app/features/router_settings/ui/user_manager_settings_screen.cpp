/*
 * Builds the page that edits the router's /user-manager settings, and registers it by name
 * together with two sibling screens. The constructor creates two switches and four text fields,
 * then starts load(). Values pass through ServiceSettings in both directions: fill() turns a
 * router row into widget contents, and command() turns the widget contents back into parameters
 * for /user-manager/set. After a save, saved() shows a message and starts load() again.
 */
#include "features/router_settings/ui/user_manager_settings_screen.h"

#include "core/presentation/display_text.h"
#include "features/router_settings/ui/advanced_settings_screen.h"
#include "features/router_settings/ui/database_settings_screen.h"

#include "core/detached_task.h"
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

// fromRgba() reads 0xAARRGGBB, so the leading FF is the alpha value and the color is fully opaque.
const QColor kInfo = QColor::fromRgba(0xFF06B6D4);

} // namespace

// Pairs a screen name with a factory for each screen. The factories ignore their QVariantMap, so
// arguments passed when opening these screens have no effect. The widgets are created without a
// parent, so whoever receives the pointer has to place or own them.
void registerRouterSettingsScreens()
{
    ScreenRegistry::add(QStringLiteral("UserManagerSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new UserManagerSettingsScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("AdvancedSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new AdvancedSettingsScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("DatabaseSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new DatabaseSettingsScreen(container);
                        });
}

// The widget pointers have no initial value, so neither fill() nor command() may run before this
// body has assigned them. Sections appear on the page in the order in which they are added to
// column().
UserManagerSettingsScreen::UserManagerSettingsScreen(ProviderContainer &container, QWidget *parent)
    : RouterSettingsPage(container, QStringLiteral("إعدادات Corvane"),
                         QStringLiteral("اللغة وبيانات العميل وإعدادات الخدمة"), QStringLiteral("admin_panel_settings"),
                         1040, parent)
{
    setObjectName(QStringLiteral("UserManagerSettingsScreen"));
    QWidget *content = contentPage();
    // The path is Latin text inside a right-to-left sentence. Without a left-to-right run of its
    // own, its leading slash could be displayed on the wrong side.
    column()->addWidget(
        settingsIntroCard(QStringLiteral("admin_panel_settings"), QStringLiteral("تهيئة خدمة Corvane"),
                          QStringLiteral("هذه الشاشة تحافظ على أوامر Tavrin V10 الحالية لمسار ") +
                              leftToRightRun(QStringLiteral("/user-manager")) +
                              QStringLiteral(". راجع إصدار RouterOS والاتصال المختار قبل تغيير إعدادات الخدمة."),
                          content));
    column()->addWidget(new SectionHeader(QStringLiteral("الخدمة والباقات"),
                                          QStringLiteral("تحكم في تشغيل Corvane واستخدام Profiles وLimitations."),
                                          QStringLiteral("⚙️")));
    auto *service = settingsCard(content);
    // The color is copied once here, so both switches get the value the theme had when the page
    // was built.
    const QColor primary = AppTheme::current().scheme.primary;
    m_enabled = new SettingToggleRow(QStringLiteral("تفعيل Corvane"), QStringLiteral("تشغيل خادم RADIUS المدمج."),
                                     QStringLiteral("power_settings_new"), primary, service);
    m_profiles = new SettingToggleRow(QStringLiteral("استخدام الباقات والقيود"),
                                      QStringLiteral("تفعيل Profiles وLimitations في Corvane."),
                                      QStringLiteral("layers"), primary, service);
    service->body()->addWidget(m_enabled);
    service->body()->addWidget(m_profiles);
    column()->addWidget(service);
    column()->addWidget(new SectionHeader(QStringLiteral("منافذ RADIUS"),
                                          QStringLiteral("القيم التقنية تظهر باتجاه LTR وتُرسل كما هي إلى RouterOS."),
                                          QStringLiteral("📡")));
    auto *ports = settingsCard(content);
    m_authPort = technicalField(QStringLiteral("منفذ المصادقة"), QStringLiteral("القيمة الشائعة: 1812"),
                                QStringLiteral("login"));
    m_acctPort = technicalField(QStringLiteral("منفذ المحاسبة"), QStringLiteral("القيمة الشائعة: 1813"),
                                QStringLiteral("analytics"));
    ports->body()->addWidget(new ResponsiveFields({m_authPort, m_acctPort}, ports));
    column()->addWidget(ports);
    column()->addWidget(new SectionHeader(QStringLiteral("الشهادات"),
                                          QStringLiteral("شهادات EAP TLS وRadSec المستخدمة بواسطة Corvane."),
                                          QStringLiteral("🛡️")));
    auto *certs = settingsCard(content);
    // The box tells the user that empty certificate fields are left out of the save command.
    // command() hands them over even when empty, so ServiceSettings::params() has to keep that
    // promise.
    certs->body()->addWidget(settingsInfoBox(QStringLiteral("info"),
                                             QStringLiteral("اكتب اسم الشهادة كما يظهر في RouterOS. الحقول الفارغة لا "
                                                            "تُضاف إلى أمر الحفظ الحالي."),
                                             kInfo));
    m_certificate = technicalField(QStringLiteral("شهادة EAP TLS"), {}, QStringLiteral("workspace_premium"));
    m_radsec = technicalField(QStringLiteral("شهادة RadSec"), {}, QStringLiteral("security"));
    certs->body()->addWidget(new ResponsiveFields({m_certificate, m_radsec}, certs));
    column()->addWidget(certs);
    addSaveButton(QStringLiteral("حفظ الإعدادات"));
    // Started last, because loaded values need the widgets created above.
    runDetached(load());
}

// command() spells this path again with "/set" appended, so the two have to be changed together.
QString UserManagerSettingsScreen::menu() const
{
    return QStringLiteral("/user-manager");
}

// The counterpart of command(): a setting added to one belongs in the other too, or it would be
// shown without being saved, or saved without having been loaded.
void UserManagerSettingsScreen::fill(const QVariantMap &row)
{
    const ServiceSettings s = ServiceSettings::fromRow(row);
    m_enabled->setChecked(s.enabled);
    m_profiles->setChecked(s.useProfiles);
    m_authPort->setText(s.authenticationPort);
    m_acctPort->setText(s.accountingPort);
    m_certificate->setText(s.certificate);
    m_radsec->setText(s.radsecCertificate);
}

// Starts from a fresh ServiceSettings and overwrites six members with what the widgets hold now.
// Ports travel as text and are neither trimmed nor checked for range at this point; the conversion
// to parameters is left to params().
RouterSettingsPage::Command UserManagerSettingsScreen::command() const
{
    ServiceSettings s;
    s.enabled = m_enabled->isChecked();
    s.useProfiles = m_profiles->isChecked();
    s.authenticationPort = m_authPort->text();
    s.accountingPort = m_acctPort->text();
    s.certificate = m_certificate->text();
    s.radsecCertificate = m_radsec->text();
    return {QStringLiteral("/user-manager/set"), s.params()};
}

// The reload is detached, so this returns without waiting for it, and the success message does not
// depend on its outcome.
void UserManagerSettingsScreen::saved()
{
    Toast::show(this, QStringLiteral("تم حفظ إعدادات Corvane."));
    runDetached(load());
}

} // namespace corvane
