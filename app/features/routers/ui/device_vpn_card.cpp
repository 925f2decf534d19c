/*
 * Shows the state of this computer's device VPN on a card and follows the session lifecycle object
 * it is given. The constructor builds the fixed texts, two red lines and a disabled button. The
 * lifecycle's changed signal and one queued status check both end in refreshView, which sets the
 * texts and shows or hides the red lines.
 */
#include "features/routers/ui/device_vpn_card.h"

#include "core/theme/app_theme.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "platform/host_system.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

// A null lifecycle is accepted: no signal is connected then, and the stop failure line stays
// hidden.
DeviceVpnCard::DeviceVpnCard(DeviceVpnSessionLifecycle *lifecycle, QWidget *parent)
    : QWidget(parent)
    , m_lifecycle(lifecycle)
{
    setObjectName(QStringLiteral("deviceVpnCard"));
    auto *card = new AppCard(this, QMargins(18, 16, 18, 16));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto *mark = new IconTile(44, card);
    mark->setGradient(brandGradient());
    mark->setIcon(QStringLiteral("vpn_lock"), QColor(Qt::white));
    auto *title =
        new AppLabel(rightToLeftParagraph(QStringLiteral("VPN الجهاز")), TextStyle::Title, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    auto *description =
        new AppLabel(QStringLiteral("الوصول إلى عناوين أنفاق الراوترات المختارة فقط؛ الإنترنت يبقى خارج النفق."),
                     TextStyle::Body, TextTone::Secondary, card);
    description->setWordWrap(true);
    auto *engine =
        new Notice(Notice::Kind::info,
                   QStringLiteral("محرك ") + platform::hostSystemName() + QStringLiteral(" لم يُجهّز بعد."), card);
    m_errorLine = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, card);
    m_errorLine->setFixedColor(QColor::fromRgba(0xFFEF4444));
    m_errorLine->setWordWrap(true);
    m_stopFailure = new AppLabel(QStringLiteral("تعذر تأكيد إيقاف VPN؛ أعد المحاولة قبل تغيير الحساب."),
                                 TextStyle::BodySmall, TextTone::Fixed, card);
    m_stopFailure->setObjectName(QStringLiteral("vpnStopFailure"));
    m_stopFailure->setFixedColor(QColor::fromRgba(0xFFEF4444));
    m_stopFailure->setWordWrap(true);
    m_button = new QPushButton(card);
    m_button->setObjectName(QStringLiteral("deviceVpnButton"));
    // refreshView changes the button's text and icon but not this setting, so later refreshes
    // leave the button disabled.
    m_button->setEnabled(false);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(description);
    auto *head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(mark, 0, Qt::AlignTop);
    head->addLayout(texts, 1);
    card->body()->setSpacing(10);
    card->body()->addLayout(head);
    card->body()->addWidget(engine);
    card->body()->addWidget(m_errorLine);
    card->body()->addWidget(m_stopFailure);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_button);
    card->body()->addLayout(actions);

    if (m_lifecycle)
        connect(m_lifecycle, &DeviceVpnSessionLifecycle::changed, this, &DeviceVpnCard::onLifecycleChanged);
    // This first pass runs while m_checking is still true, so the button reads as checking until
    // the event loop runs the queued refreshStatus.
    refreshView();
    // There is no engine to ask: the status check ends at once.
    QTimer::singleShot(0, this, &DeviceVpnCard::refreshStatus);
}

bool DeviceVpnCard::showsStopFailure() const
{
    // The QPointer becomes null when the lifecycle is destroyed, so a card that outlives it
    // reports no failure instead of reading freed memory.
    return m_lifecycle && m_lifecycle->hasStopError();
}

void DeviceVpnCard::refreshStatus()
{
    m_checking = false;
    refreshView();
}

void DeviceVpnCard::onLifecycleChanged()
{
    // This handler can only clear the running flag, not set it. The view is refreshed either way,
    // because the signal may also mean that the stop error came or went.
    if (m_lifecycle && m_lifecycle->stopped() && m_running)
        m_running = false;
    refreshView();
}

void DeviceVpnCard::refreshView()
{
    const AppTheme &theme = AppTheme::current();
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    m_stopFailure->setVisible(showsStopFailure());
    // Checking wins over running in the text, while the icon below depends on m_running alone.
    m_button->setText(m_checking  ? QStringLiteral("جارٍ التحقق...")
                      : m_running ? QStringLiteral("إيقاف VPN")
                                  : QStringLiteral("تشغيل VPN"));
    m_button->setIcon(
        materialIcon(m_running ? QStringLiteral("stop_circle") : QStringLiteral("vpn_lock"), theme.faintText, 18));
    QWidget::update();
}

} // namespace corvane
