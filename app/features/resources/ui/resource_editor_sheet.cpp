/*
 * Shows a form built from a resource definition's fields and writes it to the router as a new
 * record or an edit. The constructor turns each field into a switch, a combo box or a form field
 * and files it under the field's key in one of three maps, which values() and validate() read
 * back. Saving validates first, then runs saveResource() inside the sheet's scope; success
 * finishes the sheet, while a failure leaves it open with the message at the name field or in a
 * toast.
 */
#include "features/resources/ui/resource_editor_sheet.h"

#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/presentation/router_value_text.h"
#include "features/resources/resource_display.h"
#include "features/resources/resource_screen_state.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

// The title reads `initial` in the base initialiser, which runs before the member initialiser
// moves it away; the body therefore has to use m_initial.
ResourceEditorSheet::ResourceEditorSheet(QWidget *anchor, ProviderContainer &container,
                                         const ResourceDefinition &definition, std::optional<QVariantMap> initial)
    : ModalSheet(anchor, (initial ? QStringLiteral("تعديل ") : QStringLiteral("إضافة ")) + definition.singular)
    , m_container(container)
    , m_definition(definition)
    , m_initial(std::move(initial))
{
    setObjectName(QStringLiteral("resourceEditor"));
    setIcon(definition.icon);
    setPanelWidth(760);
    auto *caption = new AppLabel(editing() ? QStringLiteral("تحديث السجل") : QStringLiteral("سجل جديد"),
                                 TextStyle::Label, TextTone::Secondary);
    body()->addWidget(caption);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *fields = new QWidget;
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    for (const ResourceField &field : m_definition.fields) {
        const QString start = resourceEditorStartText(field, m_initial);
        switch (field.kind) {
        case FieldKind::boolean: {
            auto *row = new QHBoxLayout;
            auto *label = new AppLabel(field.label, TextStyle::Body, TextTone::Main, fields);
            label->setWeight(QFont::Bold);
            auto *toggle = new AppSwitch(fields);
            toggle->setObjectName(field.key);
            toggle->setAccessibleName(field.label);
            toggle->setChecked(resourceEditorStartBoolean(field, m_initial));
            row->addWidget(label, 1);
            row->addWidget(toggle);
            column->addLayout(row);
            m_switches.insert(field.key, toggle);
            break;
        }
        case FieldKind::select: {
            auto *label = new AppLabel(field.label, TextStyle::Label, TextTone::Secondary, fields);
            auto *box = new QComboBox(fields);
            box->setObjectName(field.key);
            box->setAccessibleName(field.label);
            if (field.hint)
                box->setPlaceholderText(*field.hint);
            // Each option reads as a word; the router's own value stays behind it.
            for (const QString &option : field.options)
                box->addItem(routerValueText(field.key, option), option);
            // A value the definition does not list is added as an option of its own. Otherwise
            // findData() would give -1, the box would show no choice, and the record's value would
            // be missing from values().
            const std::optional<QString> choice = resourceEditorStartChoice(field, m_initial);
            if (choice && !field.options.contains(*choice))
                box->addItem(routerValueText(field.key, *choice), *choice);
            // With no choice the index is -1, which values() turns back into "no choice", so the
            // field is left out of the write.
            box->setCurrentIndex(choice ? box->findData(*choice) : -1);
            column->addWidget(label);
            column->addWidget(box);
            m_choices.insert(field.key, box);
            break;
        }
        default: {
            // A number field gets the plain text kind too; below it differs from a text field in
            // its direction and in having no reading line.
            const FormField::Kind kind = field.kind == FieldKind::password    ? FormField::Kind::password
                                         : field.kind == FieldKind::multiline ? FormField::Kind::multiLine
                                                                              : FormField::Kind::text;
            auto *input = new FormField(field.label, field.hint.value_or(QString()), kind, fields);
            input->setObjectName(field.key);
            input->setText(start);
            if (resource_display::isTechnicalKey(field.key) || field.kind == FieldKind::number)
                input->setLeftToRight(true);
            if (field.kind == FieldKind::password) {
                input->setRevealTips(QStringLiteral("إظهار كلمة المرور"), QStringLiteral("إخفاء كلمة المرور"));
                if (editing())
                    input->setHelper(QStringLiteral("اتركه فارغًا للاحتفاظ بالقيمة الحالية."));
            }
            if (field.kind == FieldKind::multiline)
                input->input()->setMaximumHeight(96);
            // True when routerValueText() gives something other than the value itself. It is asked
            // once, while the form is built, for the start text and the default, so a field that
            // opens empty still gets the reading line if its default can be read out.
            const auto reads = [key = field.key](const QString &value) {
                return routerValueText(key, value.trimmed()) != value.trimmed();
            };
            if (field.kind == FieldKind::text && (reads(start) || reads(field.defaultValue.value_or(QString())))) {
                // A router value ("unlimited", "off", a duration) is read out in words under the field;
                // the line stays while typing, so nothing below moves.
                const auto readOut = [input, key = field.key] {
                    const QString typed = input->text().trimmed();
                    const QString reading = routerValueText(key, typed);
                    // The right-to-left mark is invisible but not an empty string, so the helper
                    // keeps its line when the typed value has no reading.
                    input->setHelper(reading == typed ? QStringLiteral("\u200f") : reading);
                };
                // Called once by hand: the signal is connected after setText(), so it does not
                // report the start text.
                readOut();
                // With the field as context the connection ends when the field does, so the
                // captured pointer is not used after that.
                connect(input->edit(), &QLineEdit::textChanged, input, readOut);
            }
            column->addWidget(input);
            m_texts.insert(field.key, input);
            break;
        }
        }
    }
    column->addStretch();
    scroll->setWidget(fields);
    const int available = anchor && anchor->window() ? anchor->window()->height() : 720;
    // As long as the fields need, up to 92% of the window less 220, with a cap of at least 160: a
    // window of 1000 gives 700, and without an anchor 720 gives 442.
    scroll->setMinimumHeight(std::min(fields->sizeHint().height(), std::max(160, int(available * 0.92) - 220)));
    body()->addWidget(scroll, 1);
    addAction(QStringLiteral("إغلاق"), ActionRole::cancel);
    m_save = addAction(QStringLiteral("حفظ التغييرات"), ActionRole::other);
    m_save->setObjectName(QStringLiteral("saveRecord"));
    m_save->setDefault(true);
    // The click only starts the save; the accepted result is given by runSave() once the write has
    // succeeded.
    connect(m_save, &QPushButton::clicked, this, &ResourceEditorSheet::save);
    // Leaving with changes not saved asks first.
    const QVariantMap opened = values();
    // The snapshot is taken after the loop has filled the three maps. Both sides are compared as
    // they would be sent, so a trailing blank in a plain text is no change, and neither is a text
    // typed and then put back.
    setEditedCheck([this, opened] { return values() != opened; });
}

QCoro::Task<bool> ResourceEditorSheet::edit(QWidget *anchor, ProviderContainer &container,
                                            const ResourceDefinition &definition, std::optional<QVariantMap> initial)
{
    auto *sheet = new ResourceEditorSheet(anchor, container, definition, std::move(initial));
    // runSave() finishes with accepted only after a successful write, so true means the values
    // were written.
    co_return co_await ModalSheet::run(sheet) == ModalSheet::accepted;
}

QVariantMap ResourceEditorSheet::values() const
{
    QHash<QString, QString> texts;
    QHash<QString, bool> booleans;
    QHash<QString, std::optional<QString>> choices;
    for (auto it = m_texts.begin(); it != m_texts.end(); ++it)
        texts.insert(it.key(), it.value()->text());
    for (auto it = m_switches.begin(); it != m_switches.end(); ++it)
        booleans.insert(it.key(), it.value()->isChecked());
    for (auto it = m_choices.begin(); it != m_choices.end(); ++it) {
        // Reads the item's data, not its text, so the router's own value goes out and not the word
        // shown for it.
        const QString t = it.value()->currentData().toString();
        choices.insert(it.key(), it.value()->currentIndex() < 0 ? std::nullopt : std::optional<QString>(t));
    }
    return resourceEditorValues(m_definition, texts, booleans, choices);
}

bool ResourceEditorSheet::validate()
{
    // The loop does not stop at the first empty field, so the operator sees all the missing ones
    // at once.
    bool ok = true;
    for (const ResourceField &field : m_definition.fields) {
        // Null for switches and combo boxes, which are kept in their own maps; they are passed
        // over, so `required` is checked for text inputs only.
        FormField *input = m_texts.value(field.key);
        if (!input)
            continue;
        // An empty password is allowed when editing, as it means that the stored one is kept; for
        // a new record a required password must be filled.
        const bool mustFill = field.required && !(field.kind == FieldKind::password && editing());
        if (mustFill && input->text().trimmed().isEmpty()) {
            input->setError(QStringLiteral("هذا الحقل مطلوب."));
            ok = false;
        } else {
            // Also clears a message from an earlier try, such as the taken name that runSave()
            // reports at this field.
            input->setError({});
        }
    }
    return ok;
}

void ResourceEditorSheet::save()
{
    // The flag is tested first, so a second click during a write neither starts another one nor
    // touches the field messages.
    if (m_saving || !validate())
        return;
    runDetached(runSave());
}

QCoro::Task<void> ResourceEditorSheet::runSave()
{
    // Set before the first co_await, so save() sees it as soon as the write is under way. It is
    // reset right after the attempt for both outcomes, as a failed write comes back in `saved`.
    m_saving = true;
    m_save->setText(QStringLiteral("جارٍ الحفظ..."));
    setBusy(true);
    // The write holds its own definition: it runs on after a sheet that went.
    const Attempt<void> saved =
        co_await m_scope.attempt([&container = m_container, definition = m_definition, initial = m_initial,
                                  values = values()] { return saveResource(container, definition, initial, values); });
    m_saving = false;
    setBusy(false);
    if (saved) {
        // The button's text is put back on the failure path only; after finish() nothing more is
        // done to the sheet.
        finish(accepted);
        co_return;
    }
    m_save->setText(QStringLiteral("حفظ التغييرات"));
    // A definition without a "name" text field gives a null pointer here, and its failure goes to
    // the toast with the others.
    const Failure failure = failureOf(saved.failure());
    if (FormField *name = m_texts.value(QStringLiteral("name")); name && failure.code == resourceNameTakenCode) {
        // Said where the operator mends it.
        name->setError(failure.message);
        name->edit()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    // The inputs keep what was typed, so the operator can correct it and save again.
    Toast::error(this, saved.failureText());
}

} // namespace corvane
