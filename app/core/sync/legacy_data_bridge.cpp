/*
 * Carries app state between the preferences store and the entity rows of the local database, in
 * both directions. Capturing takes a snapshot of preferences and record lists, stores it as rows,
 * and then walks the file lists, uploading images that changed. Applying reads the rows on a
 * worker, downloads the images this device lacks, places them on disk and writes all resulting
 * preferences together at the end. SyncKeyRegistry decides which keys and lists take part. The
 * database's current namespace gives the account scope that selects the key and the folder of a
 * file list.
 */
#include "core/sync/legacy_data_bridge.h"

#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/image_content.h"
#include "core/json_text.h"
#include "core/large_work.h"
#include "core/sync/sync_cloud.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

namespace corvane {

namespace {

// Anything that is not an array is written as an object, so a number or a null comes out as {}.
QString compactJson(const QJsonValue &value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// No value means the text is not a JSON array, which is not the same as an empty list:
// captureFileList marks no row as gone in that case. Empty text fails to parse, so it gives no
// value either.
std::optional<QJsonArray> decodeList(const QString &text)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// A list whose entries lose the fields that stay on this device (local file
// paths) before it travels.
QString withoutFields(const QString &text, const QStringList &fields)
{
    auto list = decodeList(text);
    if (!list)
        return text;
    // Iterating the non-const array yields references into it, so the assignment at the end of the
    // body changes the list itself although `item` is declared by value.
    for (auto item : *list) {
        if (!item.isObject())
            continue;
        auto object = item.toObject();
        for (const auto &field : fields)
            object.remove(field);
        item = object;
    }
    return compactJson(*list);
}

// The hex digits are lower case, which is why fetchFiles and placeFile lower-case a record's
// digest before they compare it with this result.
QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Expects the extension in the form extensionOf returns, lower case and with its dot. Any other
// extension, such as ".gif", is declared as PNG.
QString contentTypeFor(const QString &extension)
{
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/png");
}

// The lower-case extension with its dot; `.png` when there is none or when it
// is not a plain short word (it becomes part of a file name).
QString extensionOf(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,10}$"));
    // Both separators are cut, whichever system the path comes from: "x/y\photo.JPG" leaves
    // "photo.JPG" and ends as ".jpg".
    const auto name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot (-1) and one whose only dot comes first (0), so ".jpg" alone
    // counts as having no extension.
    if (dot <= 0)
        return QStringLiteral(".png");
    const auto suffix = name.mid(dot + 1).toLower();
    return plain.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QStringLiteral(".png");
}

// Compares cleaned absolute paths as text, so neither path has to exist yet. The slash added to
// the folder keeps out a sibling whose name merely starts the same: "/a/img2/x.png" is not inside
// "/a/img". The folder itself does not count as inside.
bool isInside(const QString &folder, const QString &path)
{
    const auto root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(root);
}

// Has to run after the ids of the list are collected: each row the query returns whose id is not
// in `captured` is captured again with its old payload and the last argument set to true, which a
// live record leaves out. With an empty set that is every returned row.
void tombstoneMissing(LocalAppDatabase &database, const QString &type, const QSet<QString> &captured,
                      std::optional<Timestamp> changedAt)
{
    for (const auto &entity : database.entitiesByType(type, false)) {
        if (!captured.contains(entity.entityId))
            database.captureEntityNow(type, entity.entityId, entity.payload, changedAt, true);
    }
}

// Whether the file at `path` is there and is the image `digest` names (any
// file there when no digest is known).
bool holdsImage(const QString &path, const QString &digest)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile existing(path);
    // The whole file is hashed, so one that was cut short does not pass. A file that cannot be
    // opened counts as not held when a digest is known. `digest` must already be trimmed and lower
    // case.
    return digest.isEmpty() || (existing.open(QIODevice::ReadOnly) && sha256Hex(existing.readAll()) == digest);
}

} // namespace

// Ownership of both objects is shared with the caller. The methods dereference them without a
// test, so neither may be null.
LegacyDataBridge::LegacyDataBridge(std::shared_ptr<platform::PreferencesStore> preferences,
                                   std::shared_ptr<platform::AppDirectories> directories)
    : m_preferences(std::move(preferences))
    , m_directories(std::move(directories))
{}

bool LegacyDataBridge::isRuntimeKey(const QString &key)
{
    return SyncKeyRegistry::isRuntimeKey(key);
}

// The same test guards both directions: gatherPreferences skips a key that fails it, and applyNow
// writes no preference row whose key fails it.
bool LegacyDataBridge::isCapturedKey(const QString &key)
{
    return SyncKeyRegistry::isCapturedKey(key);
}

// The id becomes a file name here and part of the asset name in the cloud, so it is held to 1 to
// 128 plain characters and may not start with a dot. "a1.b" passes; ".a", "a..b", "a/b" and
// "nul.png" do not.
bool LegacyDataBridge::isSafeFileId(const QString &id)
{
    // Anchored to the whole text: `$` alone would also match before a final line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9_.-]{0,127}")));
    // Names Windows keeps for its devices, with or without an extension.
    static const QRegularExpression reserved(
        QRegularExpression::anchoredPattern(QStringLiteral("(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(id).hasMatch() && !id.contains(QStringLiteral("..")) && !reserved.match(id).hasMatch();
}

void LegacyDataBridge::check(bool written) const
{
    // The Arabic text says that the local settings could not be saved. Callers wrap each store
    // write in this check, so a failed write leaves the method as an exception that carries the
    // store's own message.
    if (!written)
        throw StateError(QStringLiteral("تعذر حفظ الإعدادات المحلية: ") + m_preferences->lastError());
}

// The scope is used as a folder name as it stands, so it must already have passed through
// AppDataScope::safe, as it has in fetchFiles and applyNow.
QString LegacyDataBridge::fileFolder(const SyncedFileList &list, const QString &accountScope) const
{
    return QDir(m_directories->documentsDir()).filePath(list.folder + QLatin1Char('/') + accountScope);
}

// ---- capture

QCoro::Task<void> LegacyDataBridge::capture(SyncCloud *service, LocalAppDatabase &database,
                                            std::optional<Timestamp> changedAt)
{
    // Preferences and record lists are stored before the first wait, so a slow or failing upload
    // can hold up only the file lists.
    store(gather(changedAt), database);
    co_await captureFiles(service, database, changedAt);
}

// The database is held by reference and the service by bare pointer across the waits, so both must
// outlive the returned task. The service may be null: the records are then captured without any
// upload. The lists are handled one after another.
QCoro::Task<void> LegacyDataBridge::captureFiles(SyncCloud *service, LocalAppDatabase &database,
                                                 std::optional<Timestamp> changedAt)
{
    for (const auto &list : SyncKeyRegistry::fileLists())
        co_await captureFileList(list, service, database, changedAt);
}

// Only reads preferences and touches no database. The result carries `changedAt` and everything
// else store needs, so the two halves can run apart from each other. The preferences form the
// first step, the record lists follow in registry order.
LegacyDataBridge::Gathered LegacyDataBridge::gather(std::optional<Timestamp> changedAt) const
{
    Gathered gathered;
    gathered.changedAt = changedAt;
    gatherPreferences(gathered);
    for (const auto &list : SyncKeyRegistry::recordLists())
        gatherRecords(list, gathered);
    return gathered;
}

// The field names and type words here are the ones preferenceOf reads back, so a change must be
// made in both places. An int 5 becomes {"valueType":"int","value":5}. A preference without a kind
// is treated as a string.
QJsonObject LegacyDataBridge::preferencePayload(const Preference &preference)
{
    using Kind = platform::PreferencesStore::Kind;
    switch (preference.kind.value_or(Kind::String)) {
    case Kind::Bool:
        return {{QStringLiteral("valueType"), QStringLiteral("bool")},
                {QStringLiteral("value"), preference.value.toBool()}};
    case Kind::Int:
        return {{QStringLiteral("valueType"), QStringLiteral("int")},
                {QStringLiteral("value"), preference.value.toLongLong()}};
    case Kind::Double:
        return {{QStringLiteral("valueType"), QStringLiteral("double")},
                {QStringLiteral("value"), preference.value.toDouble()}};
    case Kind::StringList:
        return {{QStringLiteral("valueType"), QStringLiteral("stringList")},
                {QStringLiteral("value"), QJsonArray::fromStringList(preference.value.toStringList())}};
    case Kind::String: break;
    }
    auto text = preference.value.toString();
    // Only a string can hold a JSON list, so only here can there be fields that must stay on this
    // device. The stored preference keeps them; just the copy that goes into the row loses them.
    if (const auto fields = SyncKeyRegistry::localOnlyFields(preference.key); !fields.isEmpty())
        text = withoutFields(text, fields);
    return {{QStringLiteral("valueType"), QStringLiteral("string")}, {QStringLiteral("value"), text}};
}

// The key is not compared, so the caller has to pair the two preferences. Kinds are compared first
// because QVariant can find an int 1 equal to a double 1.0, while the store keeps them as
// different kinds.
bool LegacyDataBridge::samePreference(const Preference &a, const Preference &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == platform::PreferencesStore::Kind::String) {
        const QString first = a.value.toString();
        const QString second = b.value.toString();
        // A shortcut for long texts: two strings that view the same characters of one shared block
        // are equal without reading them. Start and length are tested too, since sharing a block
        // does not prove that both cover the same part of it. Otherwise the characters decide.
        return (first.isSharedWith(second) && first.constData() == second.constData() &&
                first.size() == second.size()) ||
               first == second;
    }
    return a.value == b.value;
}

// Works through the steps in the order gather made them. Within a step the live rows go in first,
// then the removals for the step's type, and the settings row last. The payloads of preferences
// are built here and not in gather, so that conversion costs time where store runs.
void LegacyDataBridge::store(const Gathered &gathered, LocalAppDatabase &database)
{
    for (const auto &step : gathered.steps) {
        if (!step.preferenceKeys.isEmpty()) {
            QList<LocalAppDatabase::Capture> captures;
            captures.reserve(step.preferenceKeys.size());
            for (const auto &key : step.preferenceKeys)
                captures.append(
                    {preferenceType, key, preferencePayload(gathered.preferences.value(key)), gathered.changedAt});
            database.captureEntitiesBeside(captures);
        }
        database.captureEntitiesBeside(step.captures);
        // `kept` has to name every live id of the type, not just the changed ones, because it is
        // what tells a live row from a removed one. The call is made even when nothing was
        // captured, so that removing the last entry is noticed as well.
        database.captureRemovalsBeside(step.completeType, step.kept, gathered.changedAt);
        if (!step.after.isEmpty())
            database.captureEntitiesBeside(step.after);
    }
}

// The step is added even when no key qualifies, unlike in gatherRecords, so the removal check for
// preferences always takes place. Each key goes into `kept`, the value map and the key list
// together; store relies on finding a value for every listed key.
void LegacyDataBridge::gatherPreferences(Gathered &gathered) const
{
    Gathered::Step step;
    step.completeType = preferenceType;
    for (const auto &key : m_preferences->keys()) {
        if (!isCapturedKey(key))
            continue;
        step.kept.insert(key);
        gathered.preferences.insert(key, m_preferences->snapshot(key));
        step.preferenceKeys.append(key);
    }
    gathered.steps.append(std::move(step));
}

void LegacyDataBridge::gatherRecords(const SyncedRecordList &list, Gathered &gathered) const
{
    // Without the list's key and without any of its settings keys, this device has never held the
    // list. No step is made then, because a step with nothing kept would report every row of the
    // type as removed. A key stored with empty text does count as present.
    bool present = m_preferences->contains(list.key);
    for (const auto &field : list.settingsFields)
        present = present || m_preferences->contains(field.second);
    if (!present)
        return;
    Gathered::Step step;
    step.completeType = list.recordType;
    const auto text = m_preferences->getString(list.key).value_or(QString());
    if (!text.isEmpty()) {
        for (const auto &item : decodeList(text).value_or(QJsonArray())) {
            if (!item.isObject())
                continue;
            const auto record = item.toObject();
            const auto id = jsonText(record.value(QStringLiteral("id")));
            // The id is the key of the row, so an entry without one cannot be captured.
            if (id.isEmpty())
                continue;
            step.kept.insert(id);
            step.captures.append({list.recordType, id, record, gathered.changedAt});
        }
    }
    // The settings of a list share one row with a fixed id. A key that is not stored gives an
    // empty string, so the row has the same fields each time and differs only when a value does.
    if (!list.settingsType.isEmpty()) {
        QJsonObject settings;
        for (const auto &field : list.settingsFields)
            settings.insert(field.first, m_preferences->getString(field.second).value_or(QString()));
        step.after.append({list.settingsType, list.settingsId, settings, gathered.changedAt});
    }
    gathered.steps.append(std::move(step));
}

// The list is taken by value because the coroutine can be suspended during an upload and needs its
// own copy. It collects the live ids, captures the records one by one, uploading an image where
// needed, and at the end marks the rows whose ids are gone.
QCoro::Task<void> LegacyDataBridge::captureFileList(SyncedFileList list, SyncCloud *service, LocalAppDatabase &database,
                                                    std::optional<Timestamp> changedAt)
{
    const auto accountScope = AppDataScope::safe(database.currentNamespace());
    const auto accountKey = list.keyPrefix + accountScope;
    // The condition is the whole `||` expression. The account's own key is read when it is stored
    // or when the list has no legacy key; the legacy key is read only when it exists for the list
    // and the account has nothing of its own yet.
    const auto sourceKey =
        m_preferences->contains(accountKey) || list.legacyKey.isEmpty() ? accountKey : list.legacyKey;
    const auto text = m_preferences->getString(sourceKey).value_or(QString());

    QSet<QString> captured;
    bool complete = true;
    if (!text.isEmpty()) {
        const auto records = decodeList(text);
        if (!records) {
            complete = false;
        } else {
            // Every record of the stored list is live, whatever happens to
            // its own capture below: the list is the truth.
            for (const auto &item : *records) {
                const auto id = item.isObject() ? jsonText(item.toObject().value(QStringLiteral("id"))) : QString();
                if (!id.isEmpty())
                    captured.insert(id);
            }
            try {
                for (const auto &item : *records) {
                    if (!item.isObject())
                        continue;
                    auto element = item.toObject();
                    const auto id = jsonText(element.value(QStringLiteral("id")));
                    if (id.isEmpty())
                        continue;
                    // Only a file inside this workspace's own folder is read: a
                    // tampered preference must not make the app upload any file.
                    const auto storedFilePath = jsonText(element.value(QStringLiteral("filePath")));
                    // A list without a resolver, an empty path or a path the resolver turns down
                    // all leave `filePath` empty. The record is still captured, but no file is
                    // read for it.
                    const auto resolved =
                        !storedFilePath.isEmpty() && list.resolveFile
                            ? list.resolveFile(m_directories->documentsDir(), accountScope, storedFilePath)
                            : std::nullopt;
                    const auto filePath = resolved.value_or(QString());
                    // The row from an earlier capture remembers which image was uploaded. Its path
                    // and digest decide below whether an upload is needed, and they are carried
                    // over when no file is read.
                    const auto existing = database.getEntity(list.recordType, id);
                    const auto storedPath =
                        existing ? jsonText(existing->payload.value(QStringLiteral("cloudAssetPath"))) : QString();
                    const auto storedDigest =
                        existing ? jsonText(existing->payload.value(QStringLiteral("assetSha256"))) : QString();
                    if (service && service->isReady() && !filePath.isEmpty() && isSafeFileId(id) &&
                        QFileInfo(filePath).isFile()) {
                        const auto extension = extensionOf(filePath);
                        QFile file(filePath);
                        if (!file.open(QIODevice::ReadOnly))
                            throw StateError(file.errorString());
                        const auto bytes = file.readAll();
                        const auto digest = sha256Hex(bytes);
                        auto cloudPath = storedPath;
                        // An upload happens only when no cloud path is known or the content has
                        // changed. With an unchanged file the digests match and the old path is
                        // reused. An id "a1" with a ".jpg" file is sent under the list's asset
                        // folder as "a1.jpg".
                        if (storedPath.isEmpty() || storedDigest != digest)
                            cloudPath = co_await service->uploadAsset(
                                bytes, contentTypeFor(extension), list.assetFolder + QLatin1Char('/') + id + extension);
                        element.insert(QStringLiteral("cloudAssetPath"), cloudPath);
                        element.insert(QStringLiteral("assetSha256"), digest);
                    } else {
                        // The element comes from the preference and replaces the row's payload, so
                        // the known cloud reference is put back in. Without this, a capture made
                        // while offline would drop the link to an image that was already uploaded.
                        if (!storedPath.isEmpty())
                            element.insert(QStringLiteral("cloudAssetPath"), storedPath);
                        if (!storedDigest.isEmpty())
                            element.insert(QStringLiteral("assetSha256"), storedDigest);
                    }
                    // The path is removed in both cases, since it means something on this device
                    // only.
                    element.remove(QStringLiteral("filePath"));
                    // The row is captured after the upload has returned, so it does not point to
                    // an image whose upload failed.
                    database.captureEntityNow(list.recordType, id, element, changedAt);
                }
            } catch (const std::exception &) {
                // The pass ends here; the records not reached are captured
                // by a later pass and, being in the list, are not tombstoned.
            }
        }
    }
    // A list that cannot be read says nothing about which records are gone.
    if (complete)
        tombstoneMissing(database, list.recordType, captured, changedAt);
}

// ---- apply

QCoro::Task<LegacyDataBridge::FetchedFiles> LegacyDataBridge::fetchFiles(SyncCloud *service, LocalAppDatabase &database,
                                                                         QList<SyncEntity> entities)
{
    // The result is keyed by cloud path: placeFile looks the bytes up by it, and two records that
    // share a path cause a single download. Without a service the map stays empty, and applyNow
    // still writes the records, using images already on disk.
    FetchedFiles files;
    if (!service)
        co_return files;
    const auto accountScope = AppDataScope::safe(database.currentNamespace());
    for (const auto &list : SyncKeyRegistry::fileLists()) {
        for (const auto &entity : std::as_const(entities)) {
            // applyNow gives no file to a deleted row or to an id that cannot be a file name, so
            // nothing is downloaded for them.
            if (entity.entityType != list.recordType || entity.deleted || !isSafeFileId(entity.entityId))
                continue;
            const auto cloudPath = jsonText(entity.payload.value(QStringLiteral("cloudAssetPath")));
            const auto digest = jsonText(entity.payload.value(QStringLiteral("assetSha256"))).trimmed().toLower();
            if (cloudPath.isEmpty() || files.contains(cloudPath))
                continue;
            // Asks for the same target path that placeFile will use, so an image found here is
            // found again there and needs no download.
            if (const auto path = filePathFor(list, accountScope, cloudPath, entity.entityId);
                path && holdsImage(*path, digest))
                continue;
            try {
                const auto bytes = co_await service->downloadAsset(cloudPath);
                // The image must be the one the record names: a download
                // that differs is not kept. Only an image the app can show is
                // kept, whatever the record calls it: one of its formats,
                // within its bounds and readable here (decoded off the GUI
                // thread; a cut download is refused).
                if (!digest.isEmpty() && sha256Hex(bytes) != digest)
                    continue;
                // Size and format are tested before the decode, so data that is too large or of an
                // unknown format never reaches the decoder.
                if (bytes.size() > ImageContent::maxBytes || !ImageContent::formatOf(bytes))
                    continue;
                // The lambda holds its own QByteArray. That shares the data instead of copying it
                // and keeps it alive while the other thread decodes.
                QFuture<bool> checking =
                    QtConcurrent::run([bytes] { return !ImageContent::tryDecode(bytes).isNull(); });
                if (!co_await checking)
                    continue;
                files.insert(cloudPath, bytes);
            } catch (const std::exception &) {
                // Written without its image; a later pass fetches it again.
            }
        }
    }
    co_return files;
}

// Runs in three stages: read the rows on a worker, wait for the images, then write everything in
// applyNow without further waits. No `only` means the whole workspace, while an empty set means
// nothing at all. The database and the service must outlive the task.
QCoro::Task<int> LegacyDataBridge::apply(SyncCloud *service, LocalAppDatabase &database,
                                         std::optional<QSet<EntityKey>> only)
{
    // The rows are read on a worker's connection of their own: a whole
    // workspace (after a restore) would stop the window's thread.
    struct Read
    {
        Decided deciding;
        // The rows of the lists that name images.
        QList<SyncEntity> naming;
    };
    using Outcome = std::variant<Read, std::exception_ptr>;
    Outcome read = co_await QtConcurrent::run(largeWorkPool(), [open = database.opener(), only] {
        Outcome out;
        try {
            const auto worker = open();
            Read rows{rowsDeciding(*worker, only), {}};
            // The rows that decide contain whole lists, even when a single record was asked for.
            // Images are fetched just for the requested ones: with one wanted record in a list of
            // 50, `deciding` holds 50 rows and `naming` one.
            for (const auto &list : SyncKeyRegistry::fileLists())
                for (const auto &entity : std::as_const(rows.deciding.entities))
                    if (entity.entityType == list.recordType &&
                        (!only || only->contains({entity.entityType, entity.entityId})))
                        rows.naming.append(entity);
            out = std::move(rows);
        } catch (...) {
            // The exception leaves the worker as a value and is rethrown in the coroutine, so the
            // caller sees its original type. QtConcurrent would otherwise replace one that is not
            // a QException by a QUnhandledException.
            out = std::current_exception();
        }
        return out;
    });
    if (auto *failure = std::get_if<std::exception_ptr>(&read))
        std::rethrow_exception(*failure);
    Read &rows = std::get<Read>(read);
    // fetchFiles takes the rows by value, so its own frame holds them during the downloads, and
    // the exchange leaves an empty list behind instead of a copy.
    const auto files = co_await fetchFiles(service, database, std::exchange(rows.naming, {}));
    co_return applyNow(database, only, files, std::move(rows.deciding));
}

namespace {

// The value a live preference row gives the store, by its recorded kind.
LegacyDataBridge::Preference preferenceOf(const SyncEntity &entity)
{
    using Kind = platform::PreferencesStore::Kind;
    const auto &key = entity.entityId;
    // The reverse of preferencePayload. A value that does not fit its type gives a neutral one
    // instead of an error: a bool row holding the text "true" reads as false, a bad int as 0. An
    // unknown or missing type is read as a string.
    const auto type = jsonText(entity.payload.value(QStringLiteral("valueType")));
    const auto value = entity.payload.value(QStringLiteral("value"));
    if (type == QLatin1String("bool"))
        return {key, Kind::Bool, value.isBool() && value.toBool()};
    if (type == QLatin1String("int"))
        return {key, Kind::Int, jsonInteger(value).value_or(0)};
    if (type == QLatin1String("double")) {
        bool ok = false;
        // Read by way of its text, so a number kept as a string counts too.
        const auto number = jsonText(value).toDouble(&ok);
        return {key, Kind::Double, ok ? number : 0};
    }
    if (type == QLatin1String("stringList")) {
        QStringList list;
        for (const auto &item : value.toArray())
            list.append(jsonText(item));
        return {key, Kind::StringList, list};
    }
    return {key, Kind::String, jsonText(value)};
}

// The rows with their live captured preferences taken out as values.
LegacyDataBridge::Decided decided(QList<SyncEntity> entities)
{
    LegacyDataBridge::Decided out;
    for (auto &entity : entities) {
        if (entity.entityType != LegacyDataBridge::preferenceType || entity.deleted ||
            !LegacyDataBridge::isCapturedKey(entity.entityId))
            continue;
        out.preferences.insert(entity.entityId, preferenceOf(entity));
        // The value now lives in the map, so the payload is emptied and a long text is not kept
        // twice. The row itself stays, because its type, id and deleted flag still steer applyNow.
        entity.payload = {};
    }
    out.entities = std::move(entities);
    return out;
}

} // namespace

// A list is stored as one preference, so changing one record means writing the list again in full;
// that is why its rows are read whole. Preferences stand alone and are looked up one by one. Types
// that belong to no list, such as the settings rows, are not read here; applyNow fetches those
// itself.
LegacyDataBridge::Decided LegacyDataBridge::rowsDeciding(LocalAppDatabase &database,
                                                         const std::optional<QSet<EntityKey>> &only)
{
    if (!only)
        return decided(database.allEntities(true));
    // Those of `only`, and every row of a list one of them belongs to (read
    // whole), not the workspace.
    QList<SyncEntity> entities;
    QSet<QString> types;
    QStringList preferences;
    for (const auto &key : *only) {
        if (key.first == preferenceType)
            preferences.append(key.second);
        else
            types.insert(key.first);
    }
    // A QSet has no fixed order, so the keys are sorted to give the rows the same order on every
    // run.
    std::sort(preferences.begin(), preferences.end());
    for (const auto &key : std::as_const(preferences))
        if (auto entity = database.getEntity(preferenceType, key))
            entities.append(std::move(*entity));
    for (const auto &list : SyncKeyRegistry::recordLists())
        if (types.remove(list.recordType))
            entities += database.entitiesOfTypeById(list.recordType);
    for (const auto &list : SyncKeyRegistry::fileLists())
        if (types.remove(list.recordType))
            entities += database.entitiesOfTypeById(list.recordType);
    return decided(std::move(entities));
}

// Collects every change first and writes at the end; image files are put in place before that.
// `rows` must have been read for the same `only`; when it is absent, the rows are read here on the
// calling thread. The result counts the rows handled, not the writes: one wanted record in a list
// of 50 live ones adds 50. Throws StateError when the store refuses the write.
int LegacyDataBridge::applyNow(LocalAppDatabase &database, const std::optional<QSet<EntityKey>> &only,
                               const FetchedFiles &files, std::optional<Decided> rows)
{
    // `wanted` asks for one exact row. `anyOfType` asks whether a list is touched at all, which is
    // enough to rebuild it.
    const auto wanted = [&](const QString &type, const QString &id) { return !only || only->contains({type, id}); };
    const auto anyOfType = [&](const QString &type) {
        if (!only)
            return true;
        for (const auto &key : *only)
            if (key.first == type)
                return true;
        return false;
    };

    const Decided deciding = rows ? std::move(*rows) : rowsDeciding(database, only);
    const QList<SyncEntity> &entities = deciding.entities;
    int count = 0;
    // Every preference is written at the end, in one write of the file; a
    // value that is already stored is not written again.
    using Kind = platform::PreferencesStore::Kind;
    QList<platform::PreferencesStore::Change> changes;
    const auto set = [&](const QString &key, Kind kind, QVariant value) {
        changes.append({key, kind, std::move(value)});
    };

    // 1. Preferences, by their recorded kind. Only the keys the bridge
    // captures are written: a record cannot set any other preference.
    for (const auto &entity : entities) {
        if (entity.entityType != preferenceType || !wanted(entity.entityType, entity.entityId))
            continue;
        const auto &key = entity.entityId;
        if (!isCapturedKey(key))
            continue;
        if (entity.deleted) {
            // A change without a kind stands for removing the key.
            changes.append({key, std::nullopt, {}});
            ++count;
            continue;
        }
        const auto value = deciding.preferences.constFind(key);
        // The map has to be asked first: the payload of a row found there has been emptied and
        // would read as an empty string.
        changes.append(value != deciding.preferences.cend() ? *value : preferenceOf(entity));
        ++count;
    }

    // 2. The record lists and their settings.
    for (const auto &list : SyncKeyRegistry::recordLists()) {
        if (anyOfType(list.recordType)) {
            QJsonArray records;
            bool anyRow = false;
            for (const auto &entity : entities) {
                if (entity.entityType != list.recordType)
                    continue;
                // Deleted rows count here too, so a list whose last record was removed is still
                // written, as an empty one.
                anyRow = true;
                if (!entity.deleted) {
                    records.append(entity.payload);
                    ++count;
                }
            }
            // No list is made where there was none and no record was ever
            // kept: an empty one would make the next capture store its
            // settings as a change nobody made.
            if (anyRow || m_preferences->contains(list.key))
                set(list.key, Kind::String, compactJson(records));
        }
        if (!list.settingsType.isEmpty() && wanted(list.settingsType, list.settingsId)) {
            // Read straight from the database, because a narrowed set of rows leaves the settings
            // out. A missing or deleted settings row leaves the stored preferences as they are.
            const auto settings = database.getEntity(list.settingsType, list.settingsId);
            if (settings && !settings->deleted) {
                for (const auto &field : list.settingsFields)
                    set(field.second, Kind::String, jsonText(settings->payload.value(field.first)));
                ++count;
            }
        }
    }

    // 3. The file lists and their images.
    for (const auto &list : SyncKeyRegistry::fileLists()) {
        if (!anyOfType(list.recordType))
            continue;
        // The list is written under the account's own key, even if this device has used the legacy
        // key so far. From then on captureFileList finds the account key and no longer reads the
        // legacy one.
        const auto accountScope = AppDataScope::safe(database.currentNamespace());
        QJsonArray records;
        for (const auto &entity : entities) {
            if (entity.entityType != list.recordType || entity.deleted)
                continue;
            auto element = entity.payload;
            // A path from another device means nothing here, and must not
            // make this device read (and later upload) a file of its choice.
            element.remove(QStringLiteral("filePath"));
            // The path is taken out and put back only if it is a text that is not empty, so a
            // value of another type does not get into the stored list.
            const auto cloudPath = element.take(QStringLiteral("cloudAssetPath"));
            const auto cloudText = cloudPath.isString() ? cloudPath.toString() : QString();
            if (!cloudText.isEmpty()) {
                // When the image can be neither found nor placed, the record is listed without a
                // `filePath`. It keeps its cloud path, so a later pass can still fetch the image.
                const auto local = placeFile(list, accountScope, cloudText, entity.entityId,
                                             jsonText(element.value(QStringLiteral("assetSha256"))), files);
                if (local)
                    element.insert(QStringLiteral("filePath"), *local);
                element.insert(QStringLiteral("cloudAssetPath"), cloudPath);
            }
            records.append(element);
            ++count;
        }
        set(list.keyPrefix + accountScope, Kind::String, compactJson(records));
    }
    // The last value of a key is the one it keeps.
    QList<platform::PreferencesStore::Change> writes;
    QSet<QString> seen;
    // Walking backwards meets the last value of a key first, and reversing afterwards restores the
    // order. From a=1, b=2, a=3 the walk keeps a=3 and b=2, and the result is b=2, a=3.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        if (seen.contains(it->key))
            continue;
        seen.insert(it->key);
        const auto stored = m_preferences->snapshot(it->key);
        // A value is written when its kind or its content differs from what is stored. For a
        // removal the kind alone decides: when the snapshot has no kind either, there is nothing
        // to remove.
        if (stored.kind != it->kind || (it->kind && stored.value != it->value))
            writes.append(*it);
    }
    std::reverse(writes.begin(), writes.end());
    if (!writes.isEmpty())
        check(m_preferences->applyChanges(writes));
    return count;
}

// The name comes from the record id, and the cloud path gives only the extension, so a cloud path
// cannot choose where a file lands. Cloud path "x/photo.JPG" with id "a1" gives "a1.jpg" in the
// account's folder. The test for being inside that folder is a second guard behind isSafeFileId.
std::optional<QString> LegacyDataBridge::filePathFor(const SyncedFileList &list, const QString &accountScope,
                                                     const QString &cloudPath, const QString &recordId) const
{
    if (!isSafeFileId(recordId))
        return std::nullopt;
    const auto folder = fileFolder(list, accountScope);
    const auto path = QDir(folder).filePath(recordId + extensionOf(cloudPath));
    if (!isInside(folder, path))
        return std::nullopt;
    return path;
}

std::optional<QString> LegacyDataBridge::placeFile(const SyncedFileList &list, const QString &accountScope,
                                                   const QString &cloudPath, const QString &recordId,
                                                   const QString &expectedSha256, const FetchedFiles &files) const
{
    auto path = filePathFor(list, accountScope, cloudPath, recordId);
    // QSaveFile does not create folders, so the folder must be there first. mkpath also succeeds
    // when it already exists.
    if (!path || !QDir().mkpath(fileFolder(list, accountScope)))
        return std::nullopt;
    // The image must be the one the record names: a file that differs (an
    // earlier download cut short, or a changed image) is replaced by the
    // fetched one, or else left out.
    const auto digest = expectedSha256.trimmed().toLower();
    if (holdsImage(*path, digest))
        return path;
    const auto fetched = files.constFind(cloudPath);
    // The digest is tested again although fetchFiles has done so: two records can share a cloud
    // path but name different digests, and the download was compared only with the record that
    // caused it.
    if (fetched == files.cend() || (!digest.isEmpty() && sha256Hex(*fetched) != digest))
        return std::nullopt;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a write that
    // fails halfway leaves the earlier file as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*fetched) != fetched->size() || !file.commit())
        return std::nullopt;
    return path;
}

// ---- scopes

int LegacyDataBridge::adoptLocalRuntimeScope(const QString &workspaceId)
{
    // Renames the keys stored under the local fallback scope so that they belong to this
    // workspace's account, and returns how many were moved. When the account is itself the
    // fallback, old and new names would be the same, so there is nothing to do.
    const auto account = AppDataScope::account(workspaceId);
    if (account == AppDataScope::localFallback)
        return 0;
    const auto local = AppDataScope::localFallback;
    int moved = 0;
    const auto accountScopedPrefixes = SyncKeyRegistry::accountScopedPrefixes();
    const auto routerScopedPrefixes = SyncKeyRegistry::routerScopedPrefixes();
    for (const auto &key : m_preferences->keys()) {
        QString newKey;
        for (const auto &prefix : accountScopedPrefixes) {
            if (key == prefix + local) {
                newKey = prefix + account;
                break;
            }
        }
        if (newKey.isEmpty()) {
            for (const auto &prefix : routerScopedPrefixes) {
                // Here the scope is followed by an underscore and a remainder that must survive
                // the move. With prefix "p_", local scope "loc" and account "acc", the key
                // "p_loc_r7" is cut at 2 + 3 + 1 = 6, which leaves "r7" and gives "p_acc_r7".
                if (key.startsWith(prefix + local + QLatin1Char('_'))) {
                    newKey = prefix + account + QLatin1Char('_') + key.mid(prefix.size() + local.size() + 1);
                    break;
                }
            }
        }
        // A value the account already has wins; the local key then stays where it is and is not
        // counted.
        if (newKey.isEmpty() || newKey == key || m_preferences->contains(newKey))
            continue;
        using Kind = platform::PreferencesStore::Kind;
        // The value is copied with the setter of its own kind, because capture records the kind
        // and an int saved as a string would look like a change.
        switch (m_preferences->kindOf(key).value_or(Kind::String)) {
        case Kind::Bool: check(m_preferences->setBool(newKey, m_preferences->getBool(key).value_or(false))); break;
        case Kind::Int: check(m_preferences->setInt(newKey, m_preferences->getInt(key).value_or(0))); break;
        case Kind::Double: check(m_preferences->setDouble(newKey, m_preferences->getDouble(key).value_or(0))); break;
        case Kind::StringList:
            check(m_preferences->setStringList(newKey, m_preferences->getStringList(key).value_or(QStringList())));
            break;
        case Kind::String:
            check(m_preferences->setString(newKey, m_preferences->getString(key).value_or(QString())));
            break;
        }
        // The old key goes only after the new one is written. If that write fails, check throws
        // first and the value is still under its old name; keys moved before it stay moved.
        check(m_preferences->remove(key));
        ++moved;
    }
    return moved;
}

// The first prefix that cannot be removed ends the loop with a StateError, and those removed
// before it stay removed.
void LegacyDataBridge::clearRuntimeState()
{
    for (const auto &prefix : SyncKeyRegistry::runtimePrefixes())
        check(m_preferences->removeWithPrefix(prefix));
}

} // namespace corvane
