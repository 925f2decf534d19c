/*
 * Builds a modal sheet that lists one record read-only, and reports a wish to edit as its result
 * instead of editing itself. The builder fills a scroll area with a caption and a selectable value
 * for each key detailKeys() returns, then adds the buttons; the show function runs that sheet and
 * compares its result with the edit button's code.
 */
#include "features/resources/ui/resource_details_sheet.h"

#include "core/presentation/display_text.h"
#include "features/resources/resource_display.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/modal_sheet.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
// The sheet's result when the edit button is pressed; it has to differ from the sheet's other
// results, or another way of closing would read as a wish to edit.
constexpr int kEdit = 2;
}

ModalSheet *makeResourceDetailsSheet(QWidget *anchor, const ResourceDefinition &definition, const QVariantMap &record,
                                     bool editable)
{
    auto *sheet = new ModalSheet(anchor, displayText(resource_display::sheetTitle(definition, record)));
    sheet->setObjectName(QStringLiteral("resourceDetails"));
    sheet->setIcon(definition.icon);
    sheet->setPanelWidth(760);
    sheet->body()->addWidget(
        new AppLabel(QStringLiteral("تفاصيل ") + definition.singular, TextStyle::Label, TextTone::Secondary));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *entries = new QWidget;
    auto *column = new QVBoxLayout(entries);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    for (const QString &key : resource_display::detailKeys(record)) {
        auto *card = new AppCard(entries, QMargins(14, 10, 14, 10));
        card->setObjectName(QStringLiteral("detail:") + key);
        card->body()->setSpacing(2);
        card->body()->addWidget(
            new AppLabel(resource_display::labelFor(definition, key), TextStyle::Label, TextTone::Secondary, card));
        auto *value =
            new AppLabel(resource_display::shownValue(key, record.value(key)), TextStyle::Body, TextTone::Main, card);
        value->setObjectName(QStringLiteral("value"));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Technical values run left to right; a reading in Arabic ("بدون حد", "3 ساعات") keeps the sheet's side.
        if (resource_display::isTechnicalKey(key) && !resource_display::isOperatorTextKey(key) &&
            !resource_display::formatValue(key, record.value(key)).isRightToLeft())
            value->setLeftToRight(true);
        card->body()->addWidget(value);
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(entries);
    const int available = anchor && anchor->window() ? anchor->window()->height() : 720;
    // Short content gets its own height; longer content is capped at 88% of the window less 220,
    // and the cap is at least 160. A window of 1000 caps at 660, so content of 300 takes 300 and
    // content of 2000 takes 660. Without an anchor, 720 gives a cap of 413.
    scroll->setMinimumHeight(std::min(entries->sizeHint().height(), std::max(160, int(available * 0.88) - 220)));
    sheet->body()->addWidget(scroll, 1);
    if (editable) {
        QPushButton *edit = sheet->addAction(QStringLiteral("تعديل السجل"), ModalSheet::ActionRole::secondary, kEdit);
        edit->setObjectName(QStringLiteral("editRecord"));
    }
    sheet->addAction(QStringLiteral("إغلاق"), ModalSheet::ActionRole::cancel);
    return sheet;
}

QCoro::Task<bool> showResourceDetails(QWidget *anchor, const ResourceDefinition &definition, QVariantMap record,
                                      bool editable)
{
    // The definition is needed only while the sheet is built, before the wait for its result.
    co_return co_await ModalSheet::run(makeResourceDetailsSheet(anchor, definition, record, editable)) == kEdit;
}

} // namespace corvane
