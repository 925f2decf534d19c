#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace corvane {

class AppLabel;
class ProviderContainer;
class ResourceFeatureHero;
class ResourceListBody;
class ResourceNoticeBanner;
class SessionCardDelegate;
class RecordListModel;
class SessionsTabState;
class StatusBadge;

// The sessions tab of the home shell: the active sessions of the router
// (v7, paged, selectable and closed from here) or the light v6 view of the
// users with active sessions, kept current while the tab is shown.
class SessionsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SessionsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~SessionsScreen() override;

    static void registerScreen();

    SessionsTabState &state() const { return *m_state; }
    RecordListModel &model() const { return *m_model; }
    QListView *listView() const { return m_list; }
    QLineEdit *searchEdit() const { return m_search; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *closeButton() const { return m_close; }
    QToolButton *headerCloseButton() const { return m_closeHeader; }
    QPushButton *nextPageButton() const { return m_next; }
    QPushButton *previousPageButton() const { return m_previous; }
    QComboBox *pageSizeBox() const { return m_pageSize; }
    StatusBadge *resultBadge() const { return m_results; }
    ResourceNoticeBanner *banner() const { return m_banner; }
    QString title() const;
    QWidget *currentBody() const;
    // Asks and closes the selected active sessions.
    void closeSelected();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<void> confirmAndClose(int targets);
    void rebuild();

    ProviderContainer &m_container;
    SessionsTabState *m_state;
    RecordListModel *m_model;
    SessionCardDelegate *m_delegate;
    AppLabel *m_title = nullptr;
    AppLabel *m_subtitle = nullptr;
    QToolButton *m_clearSelection;
    QToolButton *m_closeHeader;
    QToolButton *m_refresh;
    ResourceFeatureHero *m_hero;
    ResourceNoticeBanner *m_banner;
    QLineEdit *m_search;
    QPushButton *m_filterChip;
    QComboBox *m_pageSize;
    QPushButton *m_previous;
    QPushButton *m_next;
    QLabel *m_pageLabel;
    StatusBadge *m_results;
    QPushButton *m_selectAll;
    QPushButton *m_close;
    QProgressBar *m_progress;
    ResourceListBody *m_body;
    QWidget *m_emptyPage;
    QListView *m_list;
    bool m_emptyV6 = false;
    // The notice, once shown, stays until the tab is left: sessions closed
    // from the page pull nothing under the pointer up by its height.
    bool m_bannerShown = false;
    // Last: its tasks end first when the tab goes.
    LifetimeScope m_scope;
};

} // namespace corvane
