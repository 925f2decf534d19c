/*
 * Puts the router hub in a widget that also tracks the cloud state of the routers and handles
 * their pairing scripts. The constructor wires both directions: the hub's callbacks for opening a
 * script and for an added router go to the pairing controller, and the controller's changed signal
 * carries the online flags back into the hub. The presenter methods are the controller's way to
 * the operator and show a sheet or a toast; the two sheet methods are coroutines that resume once
 * their sheet is done. Polling starts from the event loop, after construction is over.
 */
#include "features/routers/ui/router_hub_server_overlay.h"

#include "core/presentation/display_text.h"
#include "core/providers/router_providers.h"
#include "core/theme/app_theme.h"
#include "features/routers/app_router_hub_backend.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/routers_providers.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/routers/ui/router_screens.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// An already finished task, handed back when the controller is gone. The co_return is what makes
// this a coroutine, so the caller still gets a real task it can await.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

// The controller and the backend come before the hub because the hub takes the backend and the
// callbacks in its constructor. All three get this widget as parent, and Qt deletes children in
// the order they were added, so at teardown the controller goes before the hub.
RouterHubServerOverlay::RouterHubServerOverlay(ProviderContainer &container, bool popOnConnect, QWidget *parent)
    : QWidget(parent)
    , m_controller(new RouterPairingOverlayController(container, this, this))
    , m_backend(new AppRouterHubBackend(container, this))
{
    setObjectName(QStringLiteral("routerHubServerOverlay"));
    // A guarded pointer, because the hub is given the callbacks below and can outlive the
    // controller for a moment; they then return a finished task instead of calling a deleted
    // object.
    QPointer<RouterPairingOverlayController> controller = m_controller;
    RouterHubController::Options options;
    options.popOnConnect = popOnConnect;
    options.onOpenScript = [controller](ManagedRouter router) {
        return controller ? controller->openScript(std::move(router)) : nothing();
    };
    options.onRouterAdded = [controller](ManagedRouter router) {
        return controller ? controller->routerAdded(std::move(router)) : nothing();
    };
    // The options are passed by value, so a callback set on them after this line would not reach
    // the hub.
    m_hub = new RouterHubScreen(m_backend, container.read(deviceVpnSessionLifecycleProvider).get(), options,
                                routerHubDestinations(container), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_hub);

    connect(m_controller, &RouterPairingOverlayController::changed, this, [this] {
        QHash<QString, bool> online;
        // The first state of a router wins: (a, online), (a, offline), (b, offline) gives a =
        // true, b = false. The hash is built anew on each change, so a router that left the list
        // also leaves the hash.
        for (const RouterControlState &state : m_controller->routerStates())
            if (!online.contains(state.routerId))
                online.insert(state.routerId, state.online);
        m_hub->setRouterStates(online);
    });
    // The states are polled from the first frame on, for as long as the overlay lives.
    QTimer::singleShot(0, m_controller, [controller] {
        // Runs when control is back in the event loop, so start() cannot call the presenter while
        // this object is still being constructed.
        if (controller)
            controller->start();
    });
}

QString RouterHubServerOverlay::createdAtText(const Timestamp &createdAt)
{
    return dateTimeText(createdAt);
}

// Yields true only for the accepted result; any other end of the sheet counts as a no. The router
// comes by value because the coroutine keeps its own copy, which stays valid while it is
// suspended.
QCoro::Task<bool> RouterHubServerOverlay::confirmFirstSetup(ManagedRouter router)
{
    auto *sheet = new ModalSheet(this, QStringLiteral("إعداد سكربت الربط لأول مرة؟"));
    sheet->setObjectName(QStringLiteral("firstPairingSetupDialog"));
    sheet->setIcon(QStringLiteral("vpn_key"));
    sheet->setPanelWidth(480);
    auto *text = new AppLabel(QStringLiteral("لا يوجد سكربت محفوظ للراوتر ") + displayText(router.name()) +
                                  QStringLiteral(". قد يكون حفظه قد تم دون اتصال بالخادم. يمكن إعداده الآن مرة "
                                                 "واحدة؛ وبعدها يعرض زر السكربت النص نفسه دون إنشاء نسخة جديدة."),
                              TextStyle::Body, TextTone::Secondary, sheet->panel());
    text->setWordWrap(true);
    sheet->body()->addWidget(text);
    sheet->addAction(QStringLiteral("إلغاء"), ModalSheet::ActionRole::cancel);
    sheet->addAction(QStringLiteral("إعداد السكربت مرة واحدة"), ModalSheet::ActionRole::primary);
    co_return co_await ModalSheet::run(sheet) == ModalSheet::accepted;
}

QCoro::Task<void> RouterHubServerOverlay::showPairingScript(ManagedRouter router, RouterPairingPackage package)
{
    auto *sheet = new ModalSheet(this, QStringLiteral("سكربت ربط ") + displayText(router.name()));
    sheet->setObjectName(QStringLiteral("pairingScriptDialog"));
    sheet->setIcon(QStringLiteral("terminal"));
    sheet->setPanelWidth(760);
    auto *note = new AppLabel(QStringLiteral("هذا هو السكربت المحفوظ لهذا الراوتر. عرضه أو نسخه مرة أخرى لا يغيّره. "
                                             "يمكنك إعادة لصقه على الراوتر نفسه بعد التهيئة؛ لا تشاركه أو تشغّله في "
                                             "راوترين في الوقت نفسه."),
                              TextStyle::Body, TextTone::Secondary, sheet->panel());
    note->setWordWrap(true);
    auto *created = new AppLabel(QStringLiteral("تاريخ إنشاء السكربت: ") + createdAtText(package.createdAt),
                                 TextStyle::BodySmall, TextTone::Secondary, sheet->panel());
    created->setObjectName(QStringLiteral("scriptCreatedAt"));
    auto *script = new QPlainTextEdit(package.script, sheet->panel());
    script->setObjectName(QStringLiteral("pairingScriptText"));
    script->setReadOnly(true);
    script->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The script reads left to right even inside a right-to-left page. With wrapping off, one line
    // of script takes one row, which the height below counts on.
    script->setLayoutDirection(Qt::LeftToRight);
    script->setLineWrapMode(QPlainTextEdit::NoWrap);
    script->setFont(QFont(QStringLiteral("monospace"), 10));
    // The script takes what height the window leaves; it scrolls inside.
    script->setMinimumHeight(120);
    // Rows are the newlines plus one, and the font must already be set because its line spacing is
    // measured here. With a spacing of 16, 5 newlines give 40 + 16 * 6 = 136, while 30 newlines
    // give 536 and are capped at 360.
    script->setMaximumHeight(
        qMin(360, 40 + script->fontMetrics().lineSpacing() * (int(package.script.count(QLatin1Char('\n'))) + 1)));
    sheet->body()->addWidget(note);
    sheet->body()->addWidget(created);
    sheet->body()->addWidget(script, 1);

    auto *close = sheet->addAction(QStringLiteral("إغلاق"), ModalSheet::ActionRole::cancel);
    auto *copy = sheet->addAction(QStringLiteral("نسخ السكربت"), ModalSheet::ActionRole::other);
    copy->setObjectName(QStringLiteral("copyScriptButton"));
    copy->setProperty("variant", QStringLiteral("filled"));
    close->setAutoDefault(false);
    // The click handler holds its own copy of the string and does not refer into the coroutine's
    // frame.
    const QString text = package.script;
    QObject::connect(copy, &QPushButton::clicked, sheet, [sheet, text] {
        QGuiApplication::clipboard()->setText(text);
        Toast::show(sheet->panel(), QStringLiteral("تم نسخ السكربت المحفوظ."));
    });
    co_await ModalSheet::run(sheet);
}

// The text is kept so that lastNotice() can return it after the toast is gone; the next failure
// replaces it.
void RouterHubServerOverlay::showFailure(const QString &text)
{
    m_lastNotice = text;
    Toast::error(this, text);
}

} // namespace corvane
