#include "desktop_host/host_window.h"

#include "desktop_host/host_platform.h"

#include "platform/system_theme.h"

#include <QApplication>
#include <QEvent>
#include <QMoveEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcHost, "corvane.host", QtWarningMsg)

namespace corvane::host {

HostWindow::HostWindow(platform::PluginRegistry &plugins, CorvaneAppEntry entry, QWidget *parent)
    : QWidget(parent)
    , m_plugins(plugins)
    , m_entry(entry)
{
    setObjectName(QStringLiteral("HostWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentArea"));
    m_content->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_content);
}

HostWindow::~HostWindow()
{
    // The channel goes before the content (and with it the app) ends.
    m_focusChannel.reset();
}

bool HostWindow::open(const QString &title, const QPoint &origin, const QSize &size)
{
    setWindowTitle(title);
    move(origin); // a top-level's position is its frame's
    resize(size);
    m_outerSize = size;
    m_outerFitted = false;
    applySystemTheme();
    if (auto theme = m_plugins.plugin<platform::SystemTheme>())
        connect(theme.get(), &platform::SystemTheme::changed, this, &HostWindow::applySystemTheme,
                Qt::UniqueConnection);

    m_focusChannel = std::make_unique<platform::MethodChannel>(&m_messenger, QString::fromLatin1(kWindowFocusChannel));
    installWindowFocusChannel(*m_focusChannel, *this);

    if (!m_entry) {
        qCWarning(lcHost) << "no app entry";
        return false;
    }
    const CorvaneHostServices services{CORVANE_HOST_ABI_VERSION, &m_plugins, &m_messenger, m_content};
    const int status = m_entry(&services);
    if (status != 0) {
        qCWarning(lcHost) << "the app could not build its root, status" << status;
        m_focusChannel.reset();
        return false;
    }
    m_content->setFocus();
    // Shown once the app's first frame exists: on the next turn of the event
    // loop the content is laid out and drawn, then the window appears.
    QTimer::singleShot(0, this, &HostWindow::reveal);
    return true;
}

void HostWindow::reveal()
{
    if (m_revealed)
        return;
    ensurePolished();
    if (layout())
        layout()->activate();
    m_content->grab(); // draws the first frame
    m_revealed = true;
    showNormal();
    fitOuterSize();
    // The frame's place and size, as the window was asked for.
    const QRect outer = frameGeometry();
    qCInfo(lcHost).noquote() << QStringLiteral("window shown: title=\"%1\" x=%2 y=%3 width=%4 height=%5")
                                    .arg(windowTitle())
                                    .arg(outer.x())
                                    .arg(outer.y())
                                    .arg(outer.width())
                                    .arg(outer.height());
    Q_EMIT revealedChanged();
}

bool HostWindow::restoreFocus()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible()) {
        m_revealed = true;
        show();
    }
    raise();
    activateWindow();
    m_content->setFocus(Qt::ActiveWindowFocusReason);
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == this;
}

void HostWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange)
        applySystemTheme();
    QWidget::changeEvent(event);
}

void HostWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The frame's extents come from the window manager after the window is
    // mapped, with a move of the inner area.
    fitOuterSize();
}

void HostWindow::fitOuterSize()
{
    if (m_outerFitted || !m_revealed || !windowHandle() || m_outerSize.isEmpty())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_outerFitted = true;
    resize(m_outerSize.shrunkBy(frame));
}

void HostWindow::applySystemTheme()
{
    const auto theme = m_plugins.plugin<platform::SystemTheme>();
    if (theme)
        applyDarkTitleBar(*this, theme->isDark());
}

void installWindowFocusChannel(platform::MethodChannel &channel, HostWindow &window)
{
    channel.setMethodCallHandler([&window](const platform::MethodCall &call) {
        // Exact, case-sensitive; any argument is ignored.
        if (call.method == QLatin1String("restoreFocus"))
            return platform::MethodResult::success(QCborValue(window.restoreFocus()));
        return platform::MethodResult::notImplemented();
    });
}

} // namespace corvane::host
