#pragma once

#include "platform/method_channel.h"
#include "platform/plugin_registry.h"
#include "platform/host_abi.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane::host {

// The program's one top-level window. It stays hidden until the app has built
// its root and the first frame of it has been drawn, answers the window-focus
// channel, and follows the desktop's light or dark scheme.
class HostWindow : public QWidget
{
    Q_OBJECT
public:
    HostWindow(platform::PluginRegistry &plugins, CorvaneAppEntry entry, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Places the window (logical pixels, scaled with the screen; the origin
    // and the size are the window's outer ones, its frame included), builds
    // the app into it and arranges for it to be shown once its first frame is
    // drawn. False when the app could not build its root; the window then
    // stays hidden.
    bool open(const QString &title, const QPoint &origin, const QSize &size);

    // Brings the window to the front: restores it when minimised, shows it
    // when hidden, raises and activates it and focuses the content. Answers
    // whether it is now the active window.
    bool restoreFocus();

    QWidget *contentArea() const { return m_content; }
    platform::BinaryMessenger &messenger() { return m_messenger; }
    bool revealed() const { return m_revealed; }

Q_SIGNALS:
    void revealedChanged();

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void reveal();
    // Once the window manager has told its frame, the inner size is the
    // outer size asked for less the frame.
    void fitOuterSize();
    void applySystemTheme();

    platform::PluginRegistry &m_plugins;
    CorvaneAppEntry m_entry;
    platform::LocalBinaryMessenger m_messenger;
    std::unique_ptr<platform::MethodChannel> m_focusChannel;
    QWidget *m_content = nullptr;
    bool m_revealed = false;
    QSize m_outerSize;
    bool m_outerFitted = false;
};

// Installs the "restoreFocus" handler of the window-focus channel.
void installWindowFocusChannel(platform::MethodChannel &channel, HostWindow &window);

inline constexpr const char *kWindowFocusChannel = "corvane/window_focus";

} // namespace corvane::host
