#pragma once

#include "core/models/connection_profile.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvane {

class LocalMetadataStore;
class RouterOsClient;

// The profiles of one load, and the notice to show beside them when they
// came from the local copy.
struct CatalogLoadResult
{
    // Each with a non-empty `name`, unique by name, sorted by name.
    QList<QVariantMap> profiles;
    std::optional<QString> warning;
};

// Loads the Corvane profiles (the sellable packages) of the connected router,
// keeps the last good list per connection and falls back on it, with a
// warning, when the router fails or answers with nothing.
class UserManagerCatalog
{
public:
    explicit UserManagerCatalog(std::shared_ptr<LocalMetadataStore> metadata);

    // Throws the router's first failure only when the router gave no profiles
    // and no local copy exists.
    QCoro::Task<CatalogLoadResult> loadProfiles(RouterOsClient &client, ConnectionProfile profile);

    // Trimmed non-empty names, the last map of a name winning, sorted by name
    // in code-unit order.
    static QList<QVariantMap> normaliseProfiles(const QList<QVariantMap> &profiles);
    // A failure's text on one line, at most 180 characters.
    static QString compactFailure(const QString &text);

private:
    std::shared_ptr<LocalMetadataStore> m_metadata;
};

} // namespace corvane
