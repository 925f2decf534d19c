#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_template_models.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class ProviderContainer;
class VoucherPageLayoutEditor;
class VoucherStudioWorkflow;
class VoucherTemplatePreview;

// The field editor: places the data fields of one template on its background
// (pick and drag on the live card, sliders, nudges), styles them, sets the
// template's default page layout and name, and saves. It works on a copy;
// nothing is stored before "حفظ". A failed save is reported and the buttons
// are freed again.
class VoucherTemplateEditorScreen : public QWidget
{
    Q_OBJECT
public:
    // Below this width the card and its controls stand in one column, the
    // card first, and scroll together.
    static constexpr int oneColumnBelow = 980;

    VoucherTemplateEditorScreen(ProviderContainer &container, VoucherTemplate tpl, QWidget *parent = nullptr);

    const VoucherTemplate &workingCopy() const { return m_template; }
    VoucherFieldKey selectedField() const { return m_selected; }
    bool isBusy() const { return m_busy; }
    void selectField(VoucherFieldKey key);
    void moveField(VoucherFieldKey key, double dx, double dy);
    void replaceField(const VoucherFieldLayout &layout);
    void setName(const QString &name);
    void save();
    void replaceBackground();
    // Whether the working copy (or the typed name) differs from `opened`.
    bool hasUnsavedEdits(const VoucherTemplate &opened) const;

Q_SIGNALS:
    void saved(const corvane::VoucherTemplate &tpl);
    void saveFailed(const QString &message);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Two columns (the card beside its scrolled controls) or one, by width.
    void arrangeColumns();
    void buildControls();
    // Puts the size and position sliders and the fine-adjustment readout at
    // the selected field's real place (after a drag, a nudge or a wheel step).
    void syncControls();
    void refresh();
    void setBusy(bool busy);
    QCoro::Task<void> saveFlow(VoucherTemplate copy);
    QCoro::Task<void> replaceBackgroundFlow();

    ProviderContainer &m_container;
    VoucherStudioWorkflow *m_workflow;
    VoucherTemplate m_template;
    // The template as the editor opened it: the save lays only what changed
    // since over the template as stored then.
    VoucherTemplate m_opened;
    VoucherFieldKey m_selected = VoucherFieldKey::username;
    // A save or a new background runs (the workflow's busy state).
    bool m_busy = false;
    bool m_refreshing = false;

    VoucherTemplatePreview *m_preview;
    QLineEdit *m_name;
    QPushButton *m_background;
    QGridLayout *m_split;
    QWidget *m_pane;
    QScrollArea *m_scroll;
    // The scrolled column: the card too while one column shows, then the controls.
    QVBoxLayout *m_scrolledColumn;
    bool m_oneColumn = false;
    QVBoxLayout *m_controls;
    QWidget *m_controlsHost;
    QComboBox *m_fieldChoice = nullptr;
    VoucherPageLayoutEditor *m_layoutEditor = nullptr;
    QList<QPushButton *> m_saveButtons;
    struct SliderBinding
    {
        QSlider *slider;
        AppLabel *shown;
        double VoucherFieldLayout::*member;
        double min;
        int steps;
        bool position; // its range ends where the field would leave the card
        double max;
    };
    QList<SliderBinding> m_sliders;
    AppLabel *m_positionReadout = nullptr;
    // Ends the page's steps when it goes (declared last: it ends them first).
    LifetimeScope m_scope;
};

} // namespace corvane
