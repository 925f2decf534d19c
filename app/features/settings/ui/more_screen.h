#pragma once

#include <QLinearGradient>
#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AppController;
class ProviderContainer;
class SyncStateSource;

// The sixth tab of the home shell: the administration and settings centre.
// An overview of the router and the cloud account, four sections of tiles
// that open every secondary screen, the active connection with its two
// actions, and the version line.
class MoreScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MoreScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~MoreScreen() override;

    // The footer line: the version and the systems this build serves.
    static QString versionLine();
    // The overview card's fill in the light or the dark theme.
    static QLinearGradient overviewGradient(bool dark);

    // Titles of the tiles in section `index` (0..3; 4 is the connection section), after any pending rebuild.
    QStringList tileTitles(int index);
    // Opens the tile titled `title`, as a tap would; false when there is no such tile or it has no action.
    bool openTile(const QString &title);
    void forgetOldConnection();

private:
    // Provider changes update the tab once, on the next turn of the event loop.
    void scheduleRebuild();
    void flushRebuild();
    void rebuild();

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    std::shared_ptr<SyncStateSource> m_sync;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QList<QWidget *>> m_sections;
    QList<QWidget *> m_heroBadges;
    // The tiles and texts the widgets were built for; see rebuild().
    QStringList m_shape;
    bool m_themeChanged = false;
    bool m_rebuildPending = false;
};

} // namespace corvane
