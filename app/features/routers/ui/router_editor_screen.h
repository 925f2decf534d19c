#pragma once

#include "core/clock.h"
#include "features/routers/router_editor_model.h"

#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace corvane {

class AppLabel;
class FormField;
class Notice;
class StatusBadge;

// The full page in which the operator adds a router or changes a saved one,
// in four steps. It stores nothing: "save" hands the result to `onResult`
// (the hub stores it); leaving the page hands nothing.
class RouterEditorScreen : public QWidget
{
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const std::optional<RouterEditorResult> &result)>;

    // `clock`: the program's, which stamps the saved router.
    RouterEditorScreen(std::optional<ManagedRouter> router, bool hasStoredPassword, std::shared_ptr<const Clock> clock,
                       QWidget *parent = nullptr);
    ~RouterEditorScreen() override;

    RouterEditorModel *model() const { return m_model; }
    // Called once: with the result on save, with none when the page goes away unsaved.
    void setResultHandler(ResultHandler handler) { m_onResult = std::move(handler); }

    // What the last notice said (the page's floating notices).
    const QString &lastNotice() const { return m_lastNotice; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHero();
    QWidget *buildStepNavigator();
    QWidget *buildIdentityStep();
    QWidget *buildConnectionStep();
    QWidget *buildCredentialsStep();
    QWidget *buildReviewStep();
    QWidget *buildNavigation();
    QWidget *stepSection(int step, QWidget *card);
    void bindField(FormField *field, RouterEditorModel::Field which);
    void refresh();
    void relayout();
    void showMessage(const QString &text);
    void save(bool connect);
    void goToStep(int step);

    RouterEditorModel *m_model;
    std::shared_ptr<const Clock> m_clock;
    ResultHandler m_onResult;
    QString m_lastNotice;
    bool m_refreshing = false;

    QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_stepsArea = nullptr;
    QWidget *m_stepNavigator = nullptr;
    QStackedWidget *m_steps = nullptr;
    // Hero.
    AppLabel *m_heroTitle = nullptr;
    AppLabel *m_heroEndpoint = nullptr;
    QBoxLayout *m_heroLayout = nullptr;
    StatusBadge *m_generationBadge = nullptr;
    StatusBadge *m_modeBadge = nullptr;
    StatusBadge *m_serviceBadge = nullptr;
    // Step navigator.
    AppLabel *m_navigatorHeading = nullptr;
    AppLabel *m_navigatorText = nullptr;
    AppLabel *m_counter = nullptr;
    QList<class EditorStepTile *> m_tiles;
    // Fields.
    QList<std::pair<FormField *, RouterEditorModel::Field>> m_fields;
    FormField *m_portField = nullptr;
    FormField *m_passwordField = nullptr;
    FormField *m_customerField = nullptr;
    QAction *m_passwordToggle = nullptr;
    // Connection step.
    QPushButton *m_v7Button = nullptr;
    QPushButton *m_v6Button = nullptr;
    class ModeChoiceRow *m_modeEntry = nullptr;
    Notice *m_unsupportedBanner = nullptr;
    Notice *m_descriptionBanner = nullptr;
    Notice *m_portWarning = nullptr;
    AppLabel *m_connectionEndpoint = nullptr;
    QWidget *m_pathPreview = nullptr;
    AppLabel *m_pathTitle = nullptr;
    AppLabel *m_pathNote = nullptr;
    AppLabel *m_pathText = nullptr;
    // Review step.
    AppLabel *m_reviewName = nullptr;
    AppLabel *m_reviewEndpoint = nullptr;
    QList<std::pair<QWidget *, AppLabel *>> m_reviewRows;
    // Navigation.
    QBoxLayout *m_navLayout = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_saveOnly = nullptr;
    QPushButton *m_primary = nullptr;
};

} // namespace corvane
