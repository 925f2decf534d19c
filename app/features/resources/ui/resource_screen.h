#pragma once

#include "core/lifetime_scope.h"
#include "features/resources/resource_definitions.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

class QLineEdit;
class QListView;
class QModelIndex;
class QMenu;
class QPushButton;

namespace corvane {

class ProviderContainer;
class ResourceCardDelegate;
class ResourceFeatureHero;
class ResourceListBody;
class ResourceMetrics;
class RecordListModel;
class ResourceScreenState;
class StatusBadge;

// The records of one resource of the active router: searched at once, kept
// current by a live watch while the page is open, opened in a details sheet,
// and added, edited and deleted unless the definition is read-only.
class ResourceScreen : public QWidget
{
    Q_OBJECT
public:
    ResourceScreen(ProviderContainer &container, const ResourceDefinition &definition, QWidget *parent = nullptr);
    ~ResourceScreen() override;

    ResourceScreenState &state() const { return *m_state; }
    RecordListModel &model() const { return *m_model; }
    QListView *listView() const { return m_list; }
    QLineEdit *searchEdit() const { return m_search; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *refreshButton() const { return m_refresh; }
    ResourceMetrics *metrics() const { return m_metrics; }
    StatusBadge *modeBadge() const { return m_mode; }
    QWidget *currentBody() const;
    int columns() const;

    // The operator's actions on the record at `row` of the list.
    void openDetails(int row);
    void openEditor(std::optional<int> row = std::nullopt);
    void deleteRecord(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void onTap(const QModelIndex &index, const QPoint &pos);
    QCoro::Task<void> runDetails(QVariantMap record);
    QCoro::Task<void> runEditor(std::optional<QVariantMap> record);
    QCoro::Task<void> runDelete(QVariantMap record);

    ProviderContainer &m_container;
    ResourceDefinition m_definition;
    ResourceScreenState *m_state;
    RecordListModel *m_model;
    ResourceCardDelegate *m_delegate;
    ResourceFeatureHero *m_hero;
    ResourceMetrics *m_metrics;
    StatusBadge *m_results;
    StatusBadge *m_mode;
    QLineEdit *m_search;
    QPushButton *m_refresh;
    QPushButton *m_add = nullptr;
    ResourceListBody *m_body;
    QListView *m_list;
    // Ends the screen's sheets and steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

// Registers "ResourceScreen" (argument "kind") with the screen registry.
void registerResourceScreens();

} // namespace corvane
