#pragma once

#include "core/lifetime_scope.h"
#include "features/resources/resource_definitions.h"
#include "widgets/ui/modal_sheet.h"

#include <QCoroTask>
#include <QHash>
#include <QVariantMap>

#include <optional>

class QComboBox;
class QPushButton;

namespace corvane {

class AppSwitch;
class FormField;
class ProviderContainer;

// The add and edit form of one record, built field by field from a resource
// definition. It closes with `accepted` only after the router took the values.
class ResourceEditorSheet : public ModalSheet
{
    Q_OBJECT
public:
    ResourceEditorSheet(QWidget *anchor, ProviderContainer &container, const ResourceDefinition &definition,
                        std::optional<QVariantMap> initial);

    // Opens the sheet and answers whether a record was saved.
    static QCoro::Task<bool> edit(QWidget *anchor, ProviderContainer &container, const ResourceDefinition &definition,
                                  std::optional<QVariantMap> initial = std::nullopt);

    bool editing() const { return m_initial.has_value(); }
    bool saving() const { return m_saving; }
    FormField *textField(const QString &key) const { return m_texts.value(key); }
    AppSwitch *switchFor(const QString &key) const { return m_switches.value(key); }
    QComboBox *choiceFor(const QString &key) const { return m_choices.value(key); }
    QPushButton *saveButton() const { return m_save; }
    // The values a save sends now.
    QVariantMap values() const;
    // Checks the required fields; true when all pass.
    bool validate();
    void save();

private:
    QCoro::Task<void> runSave();

    ProviderContainer &m_container;
    ResourceDefinition m_definition;
    std::optional<QVariantMap> m_initial;
    QHash<QString, FormField *> m_texts;
    QHash<QString, AppSwitch *> m_switches;
    QHash<QString, QComboBox *> m_choices;
    QPushButton *m_save;
    bool m_saving = false;
    // Ends the save's step when the sheet goes (declared last: it ends it first).
    LifetimeScope m_scope;
};

} // namespace corvane
