#pragma once

#include <QWidget>

namespace corvane::platform {
class PluginRegistry;
class BinaryMessenger;
} // namespace corvane::platform

namespace corvane {

// Once per process: the application's fonts, Qt's Arabic translations, the
// right-to-left layout and the application's name.
void initialiseApplication();

// The root of the application's window: it chooses the page to show.
class CorvaneApp : public QWidget
{
    Q_OBJECT
public:
    CorvaneApp(platform::PluginRegistry &plugins, platform::BinaryMessenger *messenger, QWidget *parent = nullptr);
    ~CorvaneApp() override;

private:
    platform::PluginRegistry &m_plugins;
    platform::BinaryMessenger *m_messenger;
};

} // namespace corvane
