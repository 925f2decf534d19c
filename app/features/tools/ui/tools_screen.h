#pragma once

#include <QWidget>

#include <memory>

class QGridLayout;

namespace corvane {

class AppController;
class ProviderContainer;
class RouterToolSheet;

// The router-side tools of the user database, as the active router's
// generation offers them: on RouterOS v7 native vouchers, the database copy
// and the usage report; otherwise the database copy alone. The page sends
// nothing itself: each tool opens its sheet.
class ToolsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ToolsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~ToolsScreen() override;

    static void registerScreen();

    // The titles of the tool tiles shown, in order.
    QStringList toolTitles() const;
    QString bannerTitle() const;
    int columns() const { return m_columns; }
    // Opens the tool with this title; the sheet, or null.
    RouterToolSheet *openTool(const QString &title);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void arrange();

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    QWidget *m_content;
    QWidget *m_banner = nullptr;
    QWidget *m_tiles;
    QGridLayout *m_grid;
    QList<QWidget *> m_cards;
    bool m_v7 = false;
    bool m_built = false;
    int m_columns = 0;
};

} // namespace corvane
