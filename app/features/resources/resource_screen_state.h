#pragma once

#include "core/lifetime_scope.h"
#include "features/resources/resource_definitions.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;
class RouterWatch;

// The records of one resource of the active router without the widgets: the
// loads (profiles through the profile catalogue), the search over the
// definition's search keys, the live watch that reloads silently after a
// burst of changes, and deletion.
class ResourceScreenState : public QObject
{
    Q_OBJECT
public:
    static constexpr int watchIntervalMs = 5000;
    static constexpr int debounceMs = 450;

    ResourceScreenState(ProviderContainer &container, const ResourceDefinition &definition, QObject *parent = nullptr);
    ~ResourceScreenState() override;

    const ResourceDefinition &definition() const { return m_definition; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<QVariantMap> &records() const { return m_records; }
    bool liveStarted() const { return m_liveStarted; }

    const QString &searchText() const { return m_search; }
    void setSearchText(const QString &text);
    // The indices (into records()) that pass the search, in the router's order.
    QList<int> filtered() const;
    int activeCount() const;
    int disabledCount() const;

    // Never throws: a failure of a shown load becomes the error text; a silent
    // failure leaves everything as it was.
    QCoro::Task<void> load(bool silent = false);
    // Deletes the record by its .id. Throws the router's failure; without an
    // id nothing is sent and it returns false.
    QCoro::Task<bool> remove(QVariantMap record);

Q_SIGNALS:
    void changed();
    // A floating message for the screen (the profile catalogue's warning).
    void notice(const QString &text);

private:
    void startLiveUpdates();

    ProviderContainer &m_container;
    ResourceDefinition m_definition;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<QVariantMap> m_records;
    QString m_search;
    bool m_liveStarted = false;
    std::unique_ptr<RouterWatch> m_watch;
    QTimer m_debounce;
    // Ends a load under way when the screen goes.
    LifetimeScope m_scope;
};

// The values an editor sends: booleans always as "yes"/"no", a select's
// choice when one is made, texts trimmed and left out when empty. A password
// or secret field is sent exactly as typed (never trimmed) and left out when
// empty, so an edit keeps the router's secret unless a new one is typed.
QVariantMap resourceEditorValues(const ResourceDefinition &definition, const QHash<QString, QString> &texts,
                                 const QHash<QString, bool> &booleans,
                                 const QHash<QString, std::optional<QString>> &choices);

// The editor's starting text of a field: the record's value when editing and
// present, else the field's default, else empty; a password field starts
// empty when editing.
QString resourceEditorStartText(const ResourceField &field, const std::optional<QVariantMap> &initial);
// A boolean field starts on for "true" or "yes".
bool resourceEditorStartBoolean(const ResourceField &field, const std::optional<QVariantMap> &initial);
// A select starts on the start text when not empty, else on its first option.
std::optional<QString> resourceEditorStartChoice(const ResourceField &field, const std::optional<QVariantMap> &initial);

// The code of the failure that refuses a name another record of the menu
// holds already: the editor shows it at the name field.
inline const QString resourceNameTakenCode = QStringLiteral("name-taken");

// Writes an editor's values: create when `initial` is none, else update of its
// .id ("تعذر تحديد رقم السجل." without one). A name that another record of the
// menu holds is refused before anything is written (ArgumentError with
// resourceNameTakenCode): the router's own refusal is no text to show.
// Otherwise throws the router's failure.
QCoro::Task<void> saveResource(ProviderContainer &container, const ResourceDefinition &definition,
                               std::optional<QVariantMap> initial, QVariantMap values);

} // namespace corvane
