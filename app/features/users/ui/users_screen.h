#pragma once

#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

class QGridLayout;

namespace corvane {

class AppCard;
class AppLabel;
class ResourceBodyStack;
class ResourceFeatureHero;
class ProviderContainer;
class UserCardDelegate;
class UsersCardActions;
class UsersListModel;
class UsersTabState;

// The cards tab of the home shell: the users of the active router with their
// stage, searched and filtered at once, selectable for the bulk actions. It
// reads the rows of the shared live view of the router while it is shown.
class UsersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit UsersScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~UsersScreen() override;

    // Makes the tab known to the screen registry as "UsersScreen".
    static void registerScreen();

    UsersTabState &state() const { return *m_state; }
    UsersListModel &model() const { return *m_model; }
    UsersCardActions &actions() const { return *m_actions; }
    QListView *listView() const { return m_list; }
    QLineEdit *searchEdit() const { return m_search; }
    QComboBox *searchFieldBox() const { return m_searchField; }
    QComboBox *profileFilterBox() const { return m_profileFilter; }
    QPushButton *printWaitingButton() const { return m_printWaiting; }
    QPushButton *chip(int filter) const { return m_chips.value(filter); }
    QPushButton *addUserButton() const { return m_addUser; }
    QPushButton *resetButton() const { return m_reset; }
    ResourceFeatureHero *hero() const { return m_hero; }
    // Whether the selection's panel stands pinned over the top of the cards
    // (its place in the header being scrolled out of sight).
    bool panelPinned() const { return m_panelPinned; }
    QScrollArea *scrollArea() const { return m_scroll; }
    int columns() const { return m_columns; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void layoutCards();
    void applyStyles();
    void onTap(const QPoint &pos, bool longPress);
    void placePanel();

    ProviderContainer &m_container;
    UsersTabState *m_state;
    UsersListModel *m_model;
    UserCardDelegate *m_delegate;
    UsersCardActions *m_actions;
    QWidget *m_headerSlot;
    QGridLayout *m_headerPlace = nullptr;
    bool m_panelPinned = false;
    ResourceFeatureHero *m_hero;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_addUser;
    QPushButton *m_refresh;
    QLineEdit *m_search;
    QComboBox *m_searchField;
    QList<QPushButton *> m_chips;
    QWidget *m_profileRow;
    QComboBox *m_profileFilter;
    QBoxLayout *m_profileLayout;
    QPushButton *m_printWaiting;
    QWidget *m_resultsRow;
    QBoxLayout *m_bottomRow;
    QBoxLayout *m_searchRow;
    AppLabel *m_results;
    QPushButton *m_selectAll;
    QPushButton *m_reset;
    ResourceBodyStack *m_body;
    QWidget *m_loadingPage;
    QWidget *m_errorPage;
    QWidget *m_emptyPage;
    QWidget *m_noResultsPage;
    QListView *m_list;
    QString m_shownError;
    int m_columns = 1;
    bool m_compactPreference = false;
    bool m_styling = false;
    QPoint m_pressPos;
    qint64 m_pressedAt = 0;
};

} // namespace corvane
