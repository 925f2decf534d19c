#include "features/routers/ui/router_hub_server_overlay.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/providers/router_providers.h"
#include "core/theme/app_theme.h"
#include "features/routers/app_router_hub_backend.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/routers_providers.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/routers/ui/router_screens.h"
#include "widgets/ui/toast.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QCoro::Task<void> nothing()
{
    co_return;
}

// A modal dialog that only its own buttons (or Escape) close.
QDialog *modalDialog(QWidget *parent, const QString &name, const QString &title)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    return dialog;
}

AppLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *title = new AppLabel(text, TextStyle::Title, TextTone::Main, parent);
    title->setWeight(QFont::Bold);
    title->setWordWrap(true);
    return title;
}

} // namespace

RouterHubServerOverlay::RouterHubServerOverlay(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_controller(new RouterPairingOverlayController(container, this, this))
    , m_backend(new AppRouterHubBackend(container, this))
{
    setObjectName(QStringLiteral("routerHubServerOverlay"));
    QPointer<RouterPairingOverlayController> controller = m_controller;
    RouterHubController::Options options;
    options.popOnConnect = false;
    options.onOpenScript = [controller](ManagedRouter router) {
        return controller ? controller->openScript(std::move(router)) : nothing();
    };
    options.onRouterAdded = [controller](ManagedRouter router) {
        return controller ? controller->routerAdded(std::move(router)) : nothing();
    };
    m_hub = new RouterHubScreen(m_backend, container.read(deviceVpnSessionLifecycleProvider).get(), options,
                                routerHubDestinations(container), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_hub);

    connect(m_controller, &RouterPairingOverlayController::changed, this, [this] {
        QHash<QString, bool> online;
        for (const RouterControlState &state : m_controller->routerStates())
            if (!online.contains(state.routerId))
                online.insert(state.routerId, state.online);
        m_hub->setRouterStates(online);
    });
    // The states are polled from the first frame on, for as long as the overlay lives.
    QTimer::singleShot(0, m_controller, [controller] {
        if (controller)
            controller->start();
    });
}

QString RouterHubServerOverlay::createdAtText(const Timestamp &createdAt)
{
    const QDateTime local = createdAt.toLocal().toDateTime().toLocalTime();
    const qint64 micros = ((createdAt.microsecondsSinceEpoch() % 1000000) + 1000000) % 1000000;
    const QString fraction = micros % 1000 == 0 ? QStringLiteral("%1").arg(micros / 1000, 3, 10, QLatin1Char('0'))
                                                : QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('.') + fraction;
}

QCoro::Task<bool> RouterHubServerOverlay::confirmFirstSetup(ManagedRouter router)
{
    QPointer<QDialog> dialog =
        modalDialog(this, QStringLiteral("firstPairingSetupDialog"), QStringLiteral("إعداد سكربت الربط لأول مرة؟"));
    auto *column = new QVBoxLayout(dialog);
    auto *text = new AppLabel(QStringLiteral("لا يوجد سكربت محفوظ للراوتر ") + router.name() +
                                  QStringLiteral(". قد يكون حفظه قد تم دون اتصال بالخادم. يمكن إعداده الآن مرة "
                                                 "واحدة؛ وبعدها يعرض زر السكربت النص نفسه دون إنشاء نسخة جديدة."),
                              TextStyle::Body, TextTone::Secondary, dialog);
    text->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("إلغاء"), QDialogButtonBox::RejectRole);
    auto *setUp = buttons->addButton(QStringLiteral("إعداد السكربت مرة واحدة"), QDialogButtonBox::AcceptRole);
    setUp->setProperty("variant", QStringLiteral("filled"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(dialogTitle(QStringLiteral("إعداد سكربت الربط لأول مرة؟"), dialog));
    column->addWidget(text);
    column->addWidget(buttons);
    dialog->setMinimumWidth(460);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> RouterHubServerOverlay::showPairingScript(ManagedRouter router, RouterPairingPackage package)
{
    const QString title = QStringLiteral("سكربت ربط ") + router.name();
    QPointer<QDialog> dialog = modalDialog(this, QStringLiteral("pairingScriptDialog"), title);
    dialog->setFixedWidth(760);
    auto *outer = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogTitle(title, content));
    auto *note = new AppLabel(QStringLiteral("هذا هو السكربت المحفوظ لهذا الراوتر. عرضه أو نسخه مرة أخرى لا يغيّره. "
                                             "يمكنك إعادة لصقه على الراوتر نفسه بعد التهيئة؛ لا تشاركه أو تشغّله في "
                                             "راوترين في الوقت نفسه."),
                              TextStyle::Body, TextTone::Secondary, content);
    note->setWordWrap(true);
    auto *created = new AppLabel(QStringLiteral("تاريخ إنشاء السكربت: ") + createdAtText(package.createdAt),
                                 TextStyle::BodySmall, TextTone::Secondary, content);
    auto *script = new QPlainTextEdit(package.script, content);
    script->setObjectName(QStringLiteral("pairingScriptText"));
    script->setReadOnly(true);
    script->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    script->setLayoutDirection(Qt::LeftToRight);
    script->setLineWrapMode(QPlainTextEdit::NoWrap);
    script->setFont(QFont(QStringLiteral("monospace"), 10));
    script->setMaximumHeight(360);
    script->setMinimumHeight(
        qMin(360, 24 + script->fontMetrics().lineSpacing() * (int(package.script.count(QLatin1Char('\n'))) + 1)));
    column->addWidget(note);
    column->addWidget(created);
    column->addWidget(script);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(dialog);
    auto *close = buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole);
    auto *copy = buttons->addButton(QStringLiteral("نسخ السكربت"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyScriptButton"));
    copy->setProperty("variant", QStringLiteral("filled"));
    copy->setAutoDefault(false);
    close->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const QString text = package.script;
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, text] {
        QGuiApplication::clipboard()->setText(text);
        if (dialog)
            Toast::show(dialog, QStringLiteral("تم نسخ السكربت المحفوظ."));
    });
    outer->addWidget(buttons);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
}

void RouterHubServerOverlay::showNotice(const QString &text)
{
    m_lastNotice = text;
    Toast::show(this, text);
}

} // namespace corvane
