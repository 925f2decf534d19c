#pragma once

#include <QWidget>

#include <memory>

class QSlider;
class QGridLayout;

namespace corvane {

class AppearanceController;
class ProviderContainer;
class AppCard;
class AppLabel;
class AppSwitch;
class AppShell;

// The operator's appearance settings: theme mode, accent, surface style,
// card radius, compact lists and the dashboard switches. Every control calls
// the controller at once; there is nothing to save.
class AppearanceSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AppearanceSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~AppearanceSettingsScreen() override;

    AppearanceController *controller() const { return m_controller.get(); }
    // Whether the four sections stand in two columns.
    bool twoColumns() const { return m_twoColumns; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Parts;
    void refresh();
    void arrangeSections(int width);
    void reportError(const QString &message);

    ProviderContainer &m_container;
    std::shared_ptr<AppearanceController> m_controller;
    std::unique_ptr<Parts> m_parts;
    bool m_twoColumns = false;
    bool m_arranged = false;
};

} // namespace corvane
