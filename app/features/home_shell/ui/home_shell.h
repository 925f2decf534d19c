#pragma once

#include <QWidget>

#include <memory>

class QStackedWidget;
class QHBoxLayout;

namespace corvane {

class AppController;
class ProviderContainer;
class SyncStateSource;

// The frame of the application while a router is connected: six tabs, the
// active router and how its connection stands, the cloud sync state, the
// router switcher and the sync centre. Desktop header from 960 wide, else a
// router bar above the tabs and a bottom navigation.
class HomeShell : public QWidget
{
    Q_OBJECT
public:
    explicit HomeShell(ProviderContainer &container, QWidget *parent = nullptr);
    ~HomeShell() override;

    static constexpr int desktopWidth = 960;
    static constexpr int compactHeaderWidth = 1240;
    static QStringList tabLabels();

    int selectedIndex() const { return m_selected; }
    void selectDestination(int index);
    bool desktopLayout() const { return m_desktop; }
    bool compactHeader() const { return m_compact; }
    // The router name, host, connection label and sync label as shown now.
    QString routerNameText() const;
    QString hostText() const;
    QString connectionLabelText() const;
    QString syncLabelText() const;
    QWidget *tabScreen(int index) const;
    int tabGeneration() const { return m_generation; }
    void openRouterSwitcher();
    void openSyncCenter();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void rebuildTabs();
    void applyLayout();

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    std::shared_ptr<SyncStateSource> m_sync;
    int m_selected = 0;
    bool m_desktop = true;
    bool m_compact = false;
    int m_generation = 0;
    QString m_tabsRouterId;
    bool m_tabsBuilt = false;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvane
