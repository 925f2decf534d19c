/*
 * Holds the records of one resource menu for a screen, and the rules by which an editor's input
 * becomes a router write. A load replaces the record list, tries to start the live watch after it
 * succeeds and emits changed(); watch events restart a debounce timer whose timeout runs the same
 * load silently. Search and counts are computed from the held list on each call, so they follow
 * the last successful load. The free functions turn a field and an optional record into starting
 * values, gather edited values into a map, and write that map as a create or an update.
 */
#include "features/resources/resource_screen_state.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "core/router/user_manager_catalog.h"
#include "features/resources/resource_display.h"

#include <QSet>

namespace corvane {

namespace {

// Holds the client through a shared pointer, so a coroutine that keeps this in a local has the
// client alive across its co_await, even if the active connection changes meanwhile.
struct Connection
{
    std::shared_ptr<RouterOsClient> client;
    ConnectionProfile profile;
};

Connection activeConnection(ProviderContainer &container)
{
    auto [client, profile] = container.read(appControllerProvider)->requireActiveConnection();
    return {std::move(client), std::move(profile)};
}

} // namespace

ResourceScreenState::ResourceScreenState(ProviderContainer &container, const ResourceDefinition &definition,
                                         QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_definition(definition)
{
    // Each live event starts the interval again: events at 0, 200 and 400 ms give one reload at
    // about 850 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { runDetached(load(true)); });
}

// Defined here, where RouterWatch is a complete type: the header only forward-declares it, and the
// unique_ptr needs the full type to delete it.
ResourceScreenState::~ResourceScreenState() = default;

void ResourceScreenState::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT changed();
}

QList<int> ResourceScreenState::filtered() const
{
    // Needle and values are both lower-cased, so " ADMIN " finds "admin1"; a needle of blanks
    // trims to empty and passes the whole list.
    const QString needle = m_search.trimmed().toLower();
    QList<int> out;
    out.reserve(m_records.size());
    for (int i = 0; i < m_records.size(); ++i) {
        if (needle.isEmpty()) {
            out.append(i);
            continue;
        }
        const QVariantMap &record = m_records.at(i);
        for (const QString &key : m_definition.searchKeys) {
            const auto it = record.constFind(key);
            if (it != record.constEnd() && it->toString().toLower().contains(needle)) {
                out.append(i);
                // One matching key is enough; without the break a record that matches in two keys
                // would be listed twice.
                break;
            }
        }
    }
    return out;
}

int ResourceScreenState::activeCount() const
{
    const ResourceKind kind = m_definition.kind;
    return int(std::count_if(m_records.begin(), m_records.end(),
                             [kind](const QVariantMap &r) { return resource_display::isActive(r, kind); }));
}

int ResourceScreenState::disabledCount() const
{
    return int(std::count_if(m_records.begin(), m_records.end(), [](const QVariantMap &r) {
        return resource_display::isYes(r.value(QStringLiteral("disabled")));
    }));
}

QCoro::Task<void> ResourceScreenState::load(bool silent)
{
    // A silent load leaves the loading flag and an earlier error text alone until it succeeds.
    if (!silent) {
        m_loading = true;
        m_error.reset();
        Q_EMIT changed();
    }
    // The records, and the catalogue's warning for the profiles.
    using Loaded = std::pair<QList<QVariantMap>, std::optional<QString>>;
    // The connection is fetched inside the attempt, so a failure to get it is reported like a
    // failed request.
    Attempt<Loaded> loaded = co_await m_scope.attempt([this]() -> QCoro::Task<Loaded> {
        const Connection c = activeConnection(m_container);
        // Profiles come through the catalogue, which can give a warning beside its rows; the other
        // kinds are listed straight from the menu's path.
        if (m_definition.kind == ResourceKind::profiles) {
            std::shared_ptr<UserManagerCatalog> catalog = m_container.read(userManagerCatalogProvider);
            CatalogLoadResult result = co_await catalog->loadProfiles(*c.client, c.profile);
            co_return Loaded{std::move(result.profiles), result.warning};
        }
        co_return Loaded{toMaps(co_await c.client->list(m_definition.path)), std::nullopt};
    });
    if (!loaded) {
        // A silent reload that failed keeps the list as it was.
        if (silent)
            co_return;
        m_error = loaded.failureText();
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    auto [records, warning] = std::move(loaded).value();
    if (warning)
        Q_EMIT notice(*warning);
    m_records = std::move(records);
    m_loading = false;
    m_error.reset();
    // Reached again after later loads, the watch's own silent ones included; the m_liveStarted
    // check keeps it to one watch.
    startLiveUpdates();
    Q_EMIT changed();
}

void ResourceScreenState::startLiveUpdates()
{
    if (m_liveStarted)
        return;
    auto app = m_container.read(appControllerProvider);
    // The flag is still false here, so without a client the next successful load tries again.
    if (!app || !app->client())
        return;
    m_liveStarted = true;
    m_watch = app->client()->watch(m_definition.path, watchIntervalMs);
    if (!m_watch)
        return;
    // The event only restarts the debounce; the rows themselves come from the reload that follows.
    connect(m_watch.get(), &RouterWatch::liveEvent, this, [this] { m_debounce.start(); });
    // Failed polls are passed over: the next one tries again.
}

QCoro::Task<bool> ResourceScreenState::remove(QVariantMap record)
{
    const QString id = resource_display::text(record, QStringLiteral(".id"));
    if (id.isEmpty())
        co_return false;
    const Connection c = activeConnection(m_container);
    // The held list is not touched: the deleted record stays in records() until a later load
    // replaces them.
    co_await c.client->remove(m_definition.path, id);
    co_return true;
}

QVariantMap resourceEditorValues(const ResourceDefinition &definition, const QHash<QString, QString> &texts,
                                 const QHash<QString, bool> &booleans,
                                 const QHash<QString, std::optional<QString>> &choices)
{
    QVariantMap values;
    // Walks the definition and not the hashes: an input whose key is no field is not sent, and a
    // field missing from its hash reads as false, no choice or empty text.
    for (const ResourceField &field : definition.fields) {
        switch (field.kind) {
        case FieldKind::boolean:
            values.insert(field.key, booleans.value(field.key) ? QStringLiteral("yes") : QStringLiteral("no"));
            break;
        case FieldKind::select: {
            const std::optional<QString> choice = choices.value(field.key);
            if (choice && !choice->isEmpty())
                values.insert(field.key, *choice);
            break;
        }
        default: {
            const QString typed = texts.value(field.key);
            // A secret of three blanks is sent as it stands, while a plain text of three blanks
            // trims to nothing and is left out.
            const QString value = field.isSecret() ? typed : typed.trimmed();
            if (!value.isEmpty())
                values.insert(field.key, value);
            break;
        }
        }
    }
    return values;
}

QString resourceEditorStartText(const ResourceField &field, const std::optional<QVariantMap> &initial)
{
    // Has to come before the record lookup, or a stored password would be put into the field.
    if (initial && field.kind == FieldKind::password)
        return {};
    // Tests for the key, not for a value: a record that holds an empty text starts empty instead
    // of taking the default.
    if (initial && initial->contains(field.key))
        return resource_display::text(*initial, field.key);
    return field.defaultValue.value_or(QString());
}

bool resourceEditorStartBoolean(const ResourceField &field, const std::optional<QVariantMap> &initial)
{
    const QString t = resourceEditorStartText(field, initial);
    return t == QLatin1String("true") || t == QLatin1String("yes");
}

std::optional<QString> resourceEditorStartChoice(const ResourceField &field, const std::optional<QVariantMap> &initial)
{
    const QString t = resourceEditorStartText(field, initial);
    // Returned even when it is not among the field's options; the editor sheet then adds it to its
    // box.
    if (!t.isEmpty())
        return t;
    if (!field.options.isEmpty())
        return field.options.first();
    return std::nullopt;
}

QCoro::Task<void> saveResource(ProviderContainer &container, const ResourceDefinition &definition,
                               std::optional<QVariantMap> initial, QVariantMap values)
{
    const Connection c = activeConnection(container);
    const QString id = initial ? resource_display::text(*initial, QStringLiteral(".id")) : QString();
    if (initial && id.isEmpty())
        throw StateError(QStringLiteral("تعذر تحديد رقم السجل."));
    const QString name = values.value(QStringLiteral("name")).toString();
    // An edit that keeps its name skips the lookup and its extra request; an empty or absent name
    // is not looked up either.
    if (!name.isEmpty() && (!initial || resource_display::text(*initial, QStringLiteral("name")) != name)) {
        // Asked first: every generation refuses a taken name, each in its own
        // English words.
        const QList<RouterRow> holders = co_await c.client->list(definition.path, {{QStringLiteral("name"), name}},
                                                                 {QStringLiteral(".id"), QStringLiteral("name")});
        for (const RouterRow &row : holders) {
            // The name is compared again, exactly, and the record under edit is passed over by its
            // id: renaming "*3" to "b" is refused when "*5" holds "b", but not when only "*3"
            // does.
            if (row.value(QStringLiteral("name")).toString() == name &&
                (!initial || row.value(QStringLiteral(".id")).toString() != id))
                throw ArgumentError(QStringLiteral("هذا الاسم مستخدم على الراوتر. اختر اسمًا آخر."),
                                    FailureKind::unknown, resourceNameTakenCode);
        }
    }
    if (!initial) {
        co_await c.client->create(definition.path, values);
        co_return;
    }
    co_await c.client->update(definition.path, id, values);
}

} // namespace corvane
