#include "core/backup/backup_service.h"

#include "build_defaults.h"
#include "core/clock.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_entity.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/data/sync_merge.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "core/presentation/byte_size_text.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <QCoreApplication>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <variant>

namespace corvane {

namespace {

struct Member
{
    QString name;
    QByteArray bytes;
};

struct Folder
{
    QString memberPrefix;
    QString path;
};

struct Encoded
{
    QByteArray bytes;
    QString error;              // set when a file could not be read or the archive not written
    std::exception_ptr failure; // the database's, when it could not be read
    QString checksum;           // SHA-256 of `bytes`, in hex
};

// Every regular file under `folder`, symbolic links neither followed nor taken.
bool collectFolder(const Folder &folder, QList<Member> &members, QString &error)
{
    const QDir root(folder.path);
    if (!root.exists())
        return true;
    QDirIterator it(folder.path, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const auto path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("تعذر قراءة الملف %1: %2").arg(path, file.errorString());
            return false;
        }
        auto relative = root.relativeFilePath(path);
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        members.append({folder.memberPrefix + QLatin1Char('/') + relative, file.readAll()});
    }
    return true;
}

Encoded encode(QList<Member> members, const QList<Folder> &folders, const QDateTime &writtenAt)
{
    Encoded result;
    for (const auto &folder : folders)
        if (!collectFolder(folder, members, result.error))
            return result;

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QuaZip zip(&buffer);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) {
            result.error = QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية.");
            return result;
        }
        for (const auto &member : members) {
            QuaZipNewInfo info(member.name);
            info.dateTime = writtenAt;
            info.uncompressedSize = static_cast<ulong>(member.bytes.size());
            info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                QFileDevice::ReadOther);
            QuaZipFile entry(&zip);
            if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION) ||
                entry.write(member.bytes) != member.bytes.size()) {
                result.error = QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية.");
                return result;
            }
            entry.close();
            if (entry.getZipError() != ZIP_OK) {
                result.error = QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية.");
                return result;
            }
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK) {
            result.error = QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية.");
            return result;
        }
    }
    result.bytes = buffer.data();
    result.bytes.detach();
    return result;
}

QByteArray scalarJson(const QJsonValue &value)
{
    const auto wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// JSON text indented with two spaces per level (Qt's own indented form uses four).
void writeIndented(QByteArray &out, const QJsonValue &value, int level)
{
    const QByteArray pad(2 * (level + 1), ' ');
    const QByteArray closePad(2 * level, ' ');
    if (value.isObject()) {
        const auto object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (auto it = object.begin(); it != object.end(); ++it) {
            out += pad + scalarJson(it.key()) + ": ";
            writeIndented(out, it.value(), level + 1);
            out += std::next(it) != object.end() ? ",\n" : "\n";
        }
        out += closePad + "}";
    } else if (value.isArray()) {
        const auto array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += pad;
            writeIndented(out, array.at(i), level + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += closePad + "]";
    } else {
        out += scalarJson(value);
    }
}

QByteArray indented(const QJsonObject &object)
{
    QByteArray out;
    writeIndented(out, object, 0);
    return out;
}

// The manifest keeps its members in their fixed order (a JSON object of Qt's
// sorts its keys).
QByteArray manifestJson(const QList<QPair<QString, QJsonValue>> &members)
{
    QByteArray out = "{\n";
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += "  " + scalarJson(members.at(i).first) + ": ";
        writeIndented(out, members.at(i).second, 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + "}";
}

// A stored preference as the package keeps it.
QJsonValue preferenceValue(const platform::PreferencesStore::Change &stored)
{
    using Kind = platform::PreferencesStore::Kind;
    switch (stored.kind.value_or(Kind::String)) {
    case Kind::Bool: return stored.value.toBool();
    case Kind::Int: return stored.value.toLongLong();
    case Kind::Double: return stored.value.toDouble();
    case Kind::StringList: return QJsonArray::fromStringList(stored.value.toStringList());
    case Kind::String: break;
    }
    return stored.value.toString();
}

} // namespace

BackupService::BackupService(LocalAppDatabase &database, std::shared_ptr<platform::PreferencesStore> preferences,
                             std::shared_ptr<platform::AppDirectories> directories, std::shared_ptr<const Clock> clock)
    : m_database(database)
    , m_preferences(std::move(preferences))
    , m_directories(std::move(directories))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

QString BackupService::fileNameFor(Timestamp moment)
{
    const auto local = QDateTime::fromMSecsSinceEpoch(moment.microsecondsSinceEpoch() / 1000).toLocalTime();
    return QStringLiteral("Corvane_Backup_") + local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".cvbackup");
}

QCoro::Task<BackupPackage> BackupService::createPackage(bool includePdfArchive)
{
    const auto now = m_clock->now();
    const auto workspaceId = m_database.currentNamespace();
    const auto accountScope = AppDataScope::safe(workspaceId);

    // Only this workspace's keys (and those kept for the device): the other
    // workspaces signed in on this device keep theirs to themselves. The
    // values are taken here (shared, not copied) and written out beside the
    // window with the database, which a connection of the worker's reads.
    QList<platform::PreferencesStore::Change> preferences;
    for (const auto &key : m_preferences->keys())
        if (SyncKeyRegistry::belongsToScope(key, accountScope))
            preferences.append(m_preferences->snapshot(key));

    const QList<QPair<QString, QJsonValue>> manifest{
        {QStringLiteral("format"), format},
        {QStringLiteral("formatVersion"), formatVersion},
        {QStringLiteral("appVersion"), QStringLiteral(CORVANE_VERSION_TEXT)},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("createdAt"), now.toUtc().toIso8601()},
        {QStringLiteral("deviceId"), m_database.deviceId()},
        {QStringLiteral("includesPdfArchive"), includePdfArchive},
        {QStringLiteral("security"), QJsonObject{{QStringLiteral("routerCredentialsIncluded"), false},
                                                 {QStringLiteral("supabaseCredentialsIncluded"), false}}},
    };
    QList<Member> members{{QStringLiteral("manifest.json"), manifestJson(manifest)}};

    const QDir documents(m_directories->documentsDir());
    QList<Folder> folders{{QStringLiteral("files/voucher_templates/") + accountScope,
                           documents.filePath(QStringLiteral("voucher_templates/") + accountScope)}};
    if (includePdfArchive)
        folders.append({QStringLiteral("files/voucher_pdfs/") + accountScope,
                        documents.filePath(QStringLiteral("voucher_pdfs/") + accountScope)});

    const auto writtenAt = QDateTime::fromMSecsSinceEpoch(now.microsecondsSinceEpoch() / 1000).toLocalTime();
    auto future = QtConcurrent::run([members = std::move(members), preferences = std::move(preferences), folders,
                                     writtenAt, open = m_database.opener()]() mutable {
        Encoded encoded;
        try {
            QJsonObject values;
            for (const auto &stored : std::as_const(preferences))
                values.insert(stored.key, preferenceValue(stored));
            members.append({QStringLiteral("preferences.json"), indented(values)});
            members.append({QStringLiteral("database.json"), indented(open()->exportJson())});
        } catch (...) {
            encoded.failure = std::current_exception();
            return encoded;
        }
        encoded = encode(std::move(members), folders, writtenAt);
        if (!encoded.bytes.isEmpty())
            encoded.checksum =
                QString::fromLatin1(QCryptographicHash::hash(encoded.bytes, QCryptographicHash::Sha256).toHex());
        return encoded;
    });
    const Encoded encoded = co_await future;
    if (encoded.failure)
        std::rethrow_exception(encoded.failure);
    if (!encoded.error.isEmpty())
        throw StateError(encoded.error);
    if (encoded.bytes.isEmpty())
        throw StateError(QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية."));

    BackupPackage package;
    package.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    package.fileName = fileNameFor(now);
    package.bytes = encoded.bytes;
    package.checksum = encoded.checksum;
    co_return package;
}

// ---- restore

namespace {

const QString manifestMember = QStringLiteral("manifest.json");
const QString preferencesMember = QStringLiteral("preferences.json");
const QString databaseMember = QStringLiteral("database.json");
const QString filesPrefix = QStringLiteral("files/");
// The folders under the documents directory that a backup's files return to.
const QStringList fileFolders{QStringLiteral("voucher_templates"), QStringLiteral("voucher_pdfs")};

const QString errorNotBackup = QStringLiteral("الملف ليس نسخة Corvane صالحة.");
const QString errorUnknownFormat = QStringLiteral("تنسيق النسخة الاحتياطية غير معروف.");
const QString errorNewerVersion = QStringLiteral("النسخة منشأة بإصدار أحدث من التطبيق.");
const QString errorMissingVersion =
    QStringLiteral("النسخة لا تذكر إصدار تنسيقها، فلا يمكن التحقق منها. استخدم نسخة أنشأها التطبيق.");
const QString errorBadVersion = QStringLiteral("رقم إصدار تنسيق النسخة غير صالح (%1). استخدم نسخة أنشأها التطبيق.");
const QString errorOtherWorkspace = QStringLiteral("هذه النسخة الاحتياطية تخص حسابًا أو مساحة عمل مختلفة.");
const QString errorUnreadable = QStringLiteral("تعذر قراءة أحد ملفات النسخة.");
const QString errorDamaged = QStringLiteral("بيانات النسخة تالفة.");
const QString errorBadPath = QStringLiteral("مسار ملف غير مقبول داخل النسخة: %1");
const QString errorNeedsConfirmation =
    QStringLiteral("هذه النسخة أُنشئت خارج أي مساحة عمل؛ يلزم تأكيدك قبل استيرادها إلى مساحة العمل الحالية.");
const QString errorMemberTooBig = QStringLiteral("الملف %1 داخل النسخة أكبر مما تحمله مساحة عمل (%2)؛ لم يتغير شيء.");
const QString errorFilesTooBig = QStringLiteral("ملفات النسخة أكبر مما تحمله مساحة عمل (%1)؛ لم يتغير شيء.");
const QString errorTooManyRows = QStringLiteral("النسخة تحوي سجلات أكثر مما تحمله مساحة عمل (%1)؛ لم يتغير شيء.");
const QString errorTooManyPreferences =
    QStringLiteral("النسخة تحوي إعدادات أكثر مما تحمله مساحة عمل (%1)؛ لم يتغير شيء.");
const QString errorNamespaceChanged = QStringLiteral("تغير الحساب أو مساحة العمل أثناء الاستعادة. أعد المحاولة.");

[[noreturn]] void refuse(const QString &message)
{
    throw ArgumentError(message, FailureKind::unknown, QStringLiteral("backup-archive-refused"));
}

bool isUnscopedWorkspace(const QString &workspaceId)
{
    return workspaceId.isEmpty() || workspaceId == LocalAppDatabase::localNamespace ||
           workspaceId == LocalAppDatabase::legacyNamespace;
}

// A JSON member: strict UTF-8, then a JSON object.
QJsonObject decodeJsonMember(const BackupArchive &archive, const QString &name)
{
    const QByteArray bytes = archive.read(name);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        refuse(QStringLiteral("الملف %1 داخل النسخة ليس نصًا UTF-8 صالحًا.").arg(name));
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("الملف %1 داخل النسخة ليس JSON صالحًا: %2").arg(name, error.errorString()));
    if (!document.isObject())
        refuse(errorDamaged);
    return document.object();
}

bool isReservedName(const QString &component)
{
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³]|conin\\$|conout\\$)(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(component).hasMatch();
}

// The path components of a file member after "files/"; refused when any could
// leave its folder or means something else on another system.
QStringList safeComponents(const QString &name)
{
    const QString rest = name.mid(filesPrefix.size());
    if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')) || rest.contains(QLatin1Char('\\')) ||
        rest.contains(QLatin1Char(':')))
        refuse(errorBadPath.arg(name));
    QStringList components = rest.split(QLatin1Char('/'));
    for (const QString &component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..") ||
            component.endsWith(QLatin1Char('.')) || component.endsWith(QLatin1Char(' ')) || isReservedName(component))
            refuse(errorBadPath.arg(name));
        for (const QChar c : component)
            if (c.unicode() < 0x20 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') ||
                c == QLatin1Char('|') || c == QLatin1Char('?') || c == QLatin1Char('*'))
                refuse(errorBadPath.arg(name));
    }
    return components;
}

// Whether `path` or a folder on the way to it from `root` is a link.
bool linkOnTheWay(const QString &root, const QStringList &components)
{
    QString path = root;
    for (const QString &component : components) {
        path += QLatin1Char('/') + component;
        const QFileInfo info(path);
        if (info.isSymLink())
            return true;
        if (!info.exists())
            return false;
    }
    return false;
}

using Change = platform::PreferencesStore::Change;
using Kind = platform::PreferencesStore::Kind;

// The stored form of a backup value under the key's own kind; none when the
// value is of a kind backups do not write or differs from the stored key's.
std::optional<Change> preferenceChange(const QString &key, const QJsonValue &value, std::optional<Kind> stored)
{
    Change change{key, std::nullopt, {}};
    switch (value.type()) {
    case QJsonValue::Bool:
        change.kind = Kind::Bool;
        change.value = value.toBool();
        break;
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        const bool whole = number.typeId() == QMetaType::LongLong ||
                           (std::isfinite(value.toDouble()) && std::trunc(value.toDouble()) == value.toDouble() &&
                            std::abs(value.toDouble()) < 9.0e15);
        if (stored == Kind::Double || !whole) {
            change.kind = Kind::Double;
            change.value = value.toDouble();
        } else {
            change.kind = Kind::Int;
            change.value =
                number.typeId() == QMetaType::LongLong ? number.toLongLong() : static_cast<qint64>(value.toDouble());
        }
        break;
    }
    case QJsonValue::String:
        change.kind = Kind::String;
        change.value = value.toString();
        break;
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            items.append(item.toString());
        }
        change.kind = Kind::StringList;
        change.value = items;
        break;
    }
    default: return std::nullopt;
    }
    if (stored && stored != change.kind)
        return std::nullopt;
    return change;
}

} // namespace

struct BackupService::RestoreContext
{
    QString currentNamespace;
    QString documentsDir;
    BackupArchive::Limits limits;
    Bounds bounds;
};

namespace {

// The rows of a restore, written on a worker thread over a connection of its
// own: the rows and the audit entry in one transaction, which waits, once
// they are written, for the GUI thread's word to commit or roll back.
struct ImportJob
{
    struct Imported
    {
        int changed = 0;
        int preferenceRows = 0; // of them
        QStringList kinds{};    // the kinds the operator knows them by, each once
        std::exception_ptr failure{};
    };
    // Rolls the rows back when the restore ends without a word (its task was
    // destroyed, or it failed).
    struct Guard
    {
        std::shared_ptr<ImportJob> job;
        ~Guard() { job->decide(false); }
    };

    QPromise<Imported> imported;
    std::mutex mutex;
    std::condition_variable decided;
    std::optional<bool> commit;

    void decide(bool yes)
    {
        {
            const std::lock_guard lock(mutex);
            if (!commit)
                commit = yes;
        }
        decided.notify_all();
    }

    bool awaitDecision()
    {
        std::unique_lock lock(mutex);
        decided.wait(lock, [this] { return commit.has_value(); });
        return *commit;
    }

    // On the worker: gives why the rows could not be written, if they could not.
    std::exception_ptr run(const QString &path, std::shared_ptr<const Clock> clock, const QString &nameSpace,
                           const std::optional<QJsonObject> &database, bool replace, QJsonObject details,
                           const QString &archiveId, qint64 total, const BackupRestoreProgressSink &progress)
    {
        bool reported = false;
        const auto report = [&](const Imported &outcome) {
            imported.addResult(outcome);
            imported.finish();
            reported = true;
        };
        // The import runs on a copy of the namespace's rows, in a file of its
        // own beside the database, so that nothing of the database is held
        // meanwhile; what it changed then goes in a short piece at a time.
        const QString stagingPath =
            path + QStringLiteral(".restore-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto dropStaging = [&] {
            for (const QString &suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
                QFile::remove(stagingPath + suffix);
        };
        std::shared_ptr<LocalAppDatabase> live;
        QList<LocalAppDatabase::StoredRow> rows;
        QString restoredClock;
        int changed = 0;
        try {
            // Connections of its own, made, used and dropped on this thread
            // (WAL lets the GUI thread's connection read and write on meanwhile).
            live = LocalAppDatabase::openNow(path, clock);
            live->setNamespace(nameSpace);
            {
                const auto staging = LocalAppDatabase::openNow(stagingPath, clock);
                staging->copyNamespaceFrom(path, nameSpace);
                int preferenceRows = 0;
                QList<std::pair<QString, QString>> changedRecords;
                changed = database ? staging->importJsonNow(*database, replace, &preferenceRows, &changedRecords) : 0;
                QStringList kinds;
                for (const auto &[type, id] : std::as_const(changedRecords))
                    if (const auto kind = SyncKeyRegistry::kindLabel(type, id); kind && !kinds.contains(*kind))
                        kinds.append(*kind);
                kinds.sort();
                rows = staging->rowsChangedSinceCopy();
                restoredClock = staging->getWorkspaceMeta(QStringLiteral("last_client_timestamp")).value_or(QString());
                if (progress)
                    progress({BackupRestoreProgress::Stage::importing, total, total, {}});
                report({changed, preferenceRows, std::move(kinds), {}});
            }
            dropStaging();
        } catch (...) {
            dropStaging();
            if (!reported)
                report({0, 0, {}, std::current_exception()});
            return {};
        }
        if (!awaitDecision())
            return {};
        const QString restoreId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        try {
            details.insert(QStringLiteral("changed"), changed);
            live->writeRestorePieces(restoreId, rows, [&] {
                live->addAuditEvent(QStringLiteral("backup_restored"), archiveId, QStringLiteral("backup"), details);
                // The client clock goes on after the restored rows.
                const QString clockKey = QStringLiteral("last_client_timestamp");
                const auto stored = Timestamp::parse(live->getWorkspaceMeta(clockKey).value_or(QString()));
                const auto restored = Timestamp::parse(restoredClock);
                if (restored && (!stored || *stored < *restored))
                    live->setWorkspaceMeta(clockKey, restoredClock);
            });
        } catch (...) {
            std::exception_ptr failure = std::current_exception();
            try {
                live->undoRestore(restoreId);
            } catch (...) {
                // Put back when the file is opened next.
            }
            return failure;
        }
        try {
            live->forgetRestore(restoreId);
        } catch (...) {
            // Restored and marked done: what it replaced is let go at the next opening instead.
        }
        return {};
    }
};

} // namespace

struct BackupService::RestorePlan
{
    BackupRestorePreview preview;
    bool replace = false;
    bool needsConfirmation = false;
    QString targetNamespace;
    QString archiveId;
    QString backupScope;
    QString currentScope;
    std::optional<QJsonObject> database;
    std::optional<QJsonObject> preferenceValues;
    QList<Change> preferenceChanges;
    QStringList ignoredPreferences;
    QList<QPair<QString, QByteArray>> files; // absolute target, content
};

BackupService::RestorePlan BackupService::readPlan(const QByteArray &bytes, bool replace, const RestoreContext &context,
                                                   const BackupRestoreProgressSink &progress)
{
    RestorePlan plan;
    plan.replace = replace;
    const Bounds &bounds = context.bounds;
    // What a real workspace holds: each member against its own bound, from
    // the archive's directory, before anything is inflated.
    const auto admit = [&](const QString &name, qint64 declared) {
        if (name.endsWith(QLatin1Char('/')))
            return; // a folder entry: nothing in it is read
        qint64 bound = 0;
        if (name == manifestMember)
            bound = bounds.manifestBytes;
        else if (name == preferencesMember)
            bound = bounds.preferencesBytes;
        else if (name == databaseMember)
            bound = bounds.databaseBytes;
        else if (name.startsWith(filesPrefix + QStringLiteral("voucher_templates/")))
            bound = bounds.templateFileBytes;
        else if (name.startsWith(filesPrefix + QStringLiteral("voucher_pdfs/")))
            bound = bounds.pdfFileBytes;
        else if (name.startsWith(filesPrefix))
            refuse(errorBadPath.arg(name)); // no other folder is written
        else
            bound = bounds.manifestBytes; // not read: it need not be inflated far
        if (declared > bound)
            refuse(errorMemberTooBig.arg(name, byteSizeText(bound)));
        if (name.startsWith(filesPrefix)) {
            plan.preview.fileBytes += declared;
            if (plan.preview.fileBytes > bounds.filesBytes)
                refuse(errorFilesTooBig.arg(byteSizeText(bounds.filesBytes)));
        }
    };
    const auto reading = [&](qint64 read, qint64 total) {
        if (progress)
            progress({BackupRestoreProgress::Stage::reading, read, total, {}});
    };
    plan.preview.fileBytes = 0;
    const BackupArchive archive = BackupArchive::open(bytes, context.limits, admit, reading);
    plan.preview.bytes = archive.totalBytes();

    // Manifest, format, version, workspace: nothing is read further before these hold.
    if (!archive.contains(manifestMember))
        refuse(errorNotBackup);
    const QJsonObject manifest = decodeJsonMember(archive, manifestMember);
    if (manifest.value(QLatin1String("format")) != QJsonValue(format))
        refuse(errorUnknownFormat);
    const QJsonValue version = manifest.value(QLatin1String("formatVersion"));
    std::optional<qint64> versionNumber;
    if (version.isUndefined() || version.isNull())
        refuse(errorMissingVersion);
    if (version.isDouble()) {
        // The JSON reader keeps 1.0 as the whole number 1: the number as
        // written decides whether it is a whole number.
        static const QRegularExpression written(QStringLiteral("\"formatVersion\"\\s*:\\s*([-+0-9.eE]+)"));
        const auto match = written.match(QString::fromUtf8(archive.read(manifestMember)));
        const QString token = match.hasMatch() ? match.captured(1) : QString();
        if (version.toVariant().typeId() == QMetaType::LongLong && !token.isEmpty() &&
            !token.contains(QLatin1Char('.')) && !token.contains(QLatin1Char('e'), Qt::CaseInsensitive))
            versionNumber = version.toVariant().toLongLong();
        else if (!token.isEmpty())
            refuse(errorBadVersion.arg(token.left(40)));
    } else if (version.isString()) {
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,18}$"));
        if (whole.match(version.toString().trimmed()).hasMatch())
            versionNumber = version.toString().trimmed().toLongLong();
    }
    if (!versionNumber) {
        const QString shown = version.isString() ? version.toString() : QString::number(version.toDouble());
        refuse(errorBadVersion.arg(shown.left(40)));
    }
    if (*versionNumber > formatVersion)
        refuse(errorNewerVersion);

    const QString backupWorkspace = jsonText(manifest.value(QLatin1String("workspaceId"))).trimmed();
    const QString current = context.currentNamespace.trimmed();
    if (!isUnscopedWorkspace(backupWorkspace) && !current.isEmpty() && current != LocalAppDatabase::localNamespace &&
        backupWorkspace != current)
        refuse(errorOtherWorkspace);
    plan.targetNamespace = context.currentNamespace;
    plan.needsConfirmation = isUnscopedWorkspace(backupWorkspace) && !current.isEmpty() &&
                             current != LocalAppDatabase::localNamespace &&
                             current != LocalAppDatabase::legacyNamespace;
    plan.preview.reason = plan.needsConfirmation ? BackupRestorePreview::Reason::madeOutsideWorkspace
                                                 : BackupRestorePreview::Reason::none;
    plan.preview.backupWorkspaceId = backupWorkspace;
    plan.preview.createdAt = jsonText(manifest.value(QLatin1String("createdAt")));
    const QString backupScope = AppDataScope::safe(backupWorkspace);
    const QString currentScope = AppDataScope::safe(current);

    // Preferences: read here, planned against the store on the caller's thread.
    if (archive.contains(preferencesMember)) {
        plan.preferenceValues = decodeJsonMember(archive, preferencesMember);
        if (plan.preferenceValues->size() > bounds.preferences)
            refuse(errorTooManyPreferences.arg(bounds.preferences));
        plan.preview.preferences = static_cast<int>(plan.preferenceValues->size());
    }
    plan.backupScope = backupScope;
    plan.currentScope = currentScope;

    // Database rows, checked whole by the import before it writes.
    if (archive.contains(databaseMember)) {
        // A first count by the raw text (a key's quoted name cannot occur
        // inside a JSON string), so that far too many rows are refused before
        // the text is parsed at all.
        if (archive.read(databaseMember).count(QByteArrayView("\"entityType\"")) > bounds.entities)
            refuse(errorTooManyRows.arg(bounds.entities));
        plan.database = decodeJsonMember(archive, databaseMember);
        const QJsonValue entities = plan.database->value(QLatin1String("entities"));
        if (!entities.isArray())
            refuse(QStringLiteral("ملف database.json لا يحوي قائمة الكيانات (entities)."));
        const QJsonArray list = entities.toArray();
        if (list.size() > bounds.entities)
            refuse(errorTooManyRows.arg(bounds.entities));
        plan.preview.entities = static_cast<int>(list.size());
        for (const QJsonValue &item : list)
            ++plan.preview.entityTypes[jsonText(item.toObject().value(QLatin1String("entityType")))];
    }

    // Files: only under the workspace's template and PDF folders, every path
    // checked; the later member of a name wins.
    const QDir documents(context.documentsDir);
    const QString root = QDir::cleanPath(documents.absolutePath());
    QHash<QString, qsizetype> byTarget;
    for (const auto &member : archive.members()) {
        if (!member.name.startsWith(filesPrefix) || member.directory)
            continue;
        const QStringList components = safeComponents(member.name);
        if (components.size() < 3 || !fileFolders.contains(components.at(0)) || components.at(1) != backupScope)
            refuse(errorBadPath.arg(member.name));
        QStringList targetComponents = components;
        targetComponents[1] = currentScope;
        const QString folder = root + QLatin1Char('/') + components.at(0) + QLatin1Char('/') + currentScope;
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + targetComponents.join(QLatin1Char('/')));
        if (!target.startsWith(folder + QLatin1Char('/')))
            refuse(errorBadPath.arg(member.name));
        if (linkOnTheWay(root, targetComponents))
            refuse(QStringLiteral("مسار الملف %1 يمر برابط رمزي على هذا الجهاز؛ لم يتغير شيء.").arg(member.name));
        const auto existing = byTarget.constFind(target);
        if (existing != byTarget.constEnd()) {
            plan.files[*existing].second = member.bytes;
            continue;
        }
        byTarget.insert(target, plan.files.size());
        plan.files.append({target, member.bytes});
    }
    plan.preview.files = static_cast<int>(plan.files.size());
    // A file that holds these bytes already is left as it is: restoring it changes nothing.
    plan.files.removeIf([](const QPair<QString, QByteArray> &file) {
        QFile existing(file.first);
        return existing.size() == file.second.size() && existing.open(QIODevice::ReadOnly) &&
               existing.readAll() == file.second;
    });
    plan.archiveId = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()).left(16);
    return plan;
}

// Preferences: only the runtime keys of the backup's workspace (moved to this
// one) and those kept for the device, each under its own kind.
void BackupService::planPreferences(RestorePlan &plan) const
{
    plan.preferenceChanges.clear();
    plan.ignoredPreferences.clear();
    if (!plan.preferenceValues)
        return;
    const QJsonObject &values = *plan.preferenceValues;
    QList<Change> writes;
    QSet<QString> written;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString &key = it.key();
        if (it.value().isNull())
            continue;
        if (!SyncKeyRegistry::belongsToScope(key, plan.backupScope)) {
            plan.ignoredPreferences.append(key);
            continue;
        }
        const QString target = SyncKeyRegistry::rescoped(key, plan.backupScope, plan.currentScope);
        const auto change = preferenceChange(target, it.value(), m_preferences->kindOf(target));
        if (!change) {
            plan.ignoredPreferences.append(key);
            continue;
        }
        writes.append(*change);
        written.insert(target);
    }
    if (plan.replace) {
        for (const QString &key : m_preferences->keys())
            if (SyncKeyRegistry::belongsToScope(key, plan.currentScope) && !written.contains(key))
                plan.preferenceChanges.append(Change{key, std::nullopt, {}});
    }
    plan.preferenceChanges += writes;
}

QCoro::Task<BackupService::RestorePlan> BackupService::plan(QByteArray bytes, bool replace,
                                                            BackupRestoreProgressSink progress) const
{
    RestoreContext context{m_database.currentNamespace(), m_directories->documentsDir(), m_limits, m_bounds};
    m_database.deviceId(); // made here, before a worker reads it
    // Read, checked and counted off the GUI thread: a big archive takes
    // seconds, and so does comparing it with a big workspace.
    auto future = QtConcurrent::run(
        [bytes = std::move(bytes), replace, context, progress, path = m_database.path(), clock = m_clock]() {
            std::variant<RestorePlan, std::exception_ptr> out;
            try {
                RestorePlan read = readPlan(bytes, replace, context, progress);
                // A connection of this thread's own for what is here.
                std::shared_ptr<LocalAppDatabase> here;
                if (replace && read.database) {
                    here = LocalAppDatabase::openNow(path, clock);
                    here->setNamespace(context.currentNamespace);
                }
                planReplace(read, here.get());
                out = std::move(read);
            } catch (...) {
                out = std::current_exception();
            }
            return out;
        });
    auto read = co_await future;
    if (auto *failure = std::get_if<std::exception_ptr>(&read))
        std::rethrow_exception(*failure);
    RestorePlan restorePlan = std::move(std::get<RestorePlan>(read));
    planPreferences(restorePlan);
    co_return restorePlan;
}

namespace {

// The kinds the operator knows records by, asked once per type (and per key of a preference).
class KindNames
{
public:
    std::optional<QString> of(const SyncEntity &entity)
    {
        const bool preference = entity.entityType == QLatin1String("preference");
        const QString key = preference ? entity.entityType + QLatin1Char('/') + entity.entityId : entity.entityType;
        const auto found = m_known.constFind(key);
        if (found != m_known.constEnd())
            return *found;
        auto label = SyncKeyRegistry::kindLabel(entity.entityType, entity.entityId);
        m_known.insert(key, label);
        return label;
    }

private:
    QHash<QString, std::optional<QString>> m_known;
};

// The things the operator would count in a record, each once per kind: the
// entries of its collections, else the record itself. An entry is known by
// its id and what it holds, so that a copy of a customer kept in a second
// list (the list of no router in particular) is not a second customer, while
// two customers that only share an id are two.
class Things
{
public:
    // Counts what `entity` holds into `counts`; with `entries`, only those entries of it.
    void add(QMap<QString, int> &counts, const QString &kind, const SyncEntity &entity,
             const QSet<QString> &entries = {}, const std::optional<QHash<QString, QJsonValue>> &all = std::nullopt)
    {
        QSet<QString> &seen = m_seen[&counts][kind];
        const auto count = [&](const QString &identity) {
            if (!seen.contains(identity)) {
                seen.insert(identity);
                ++counts[kind];
            }
        };
        const auto held = all ? all : entriesOf(entity);
        if (!held) {
            count(entity.entityType + QChar(0x1F) + entity.entityId);
            return;
        }
        const bool fallback = isFallbackList(entity);
        for (auto it = held->cbegin(); it != held->cend(); ++it) {
            if (!entries.isEmpty() && !entries.contains(it.key()))
                continue;
            const QString id = it.key().mid(it.key().indexOf(QLatin1Char('/')) + 1);
            // Counted where the operator sees it: not as the copy a card
            // keeps of a customer, nor as the copy of a listed customer in
            // the list of no router in particular (which may be older).
            if (copiesAnother(entity, it.key(), it.value()) || (fallback && m_listed.value(kind).contains(id)))
                continue;
            // (An entry without an id is known by its place in its own record.)
            const QString identity = id.startsWith(QLatin1Char('#')) ? entity.entityId + QChar(0x1F) + it.key() : id;
            count(identity + QChar(0x1F) + canonicalJson(it.value()));
        }
    }
    static std::optional<QHash<QString, QJsonValue>> entriesOf(const SyncEntity &entity)
    {
        return SyncKeyRegistry::collectionEntries(entity.entityType, entity.entityId,
                                                  SyncMerge::withoutClock(entity.payload));
    }
    // Notes the ids of the entries `entity` lists as the operator sees them,
    // before anything is counted.
    void list(const QString &kind, const SyncEntity &entity)
    {
        if (entity.deleted || isFallbackList(entity))
            return;
        if (const auto held = entriesOf(entity))
            for (auto it = held->cbegin(); it != held->cend(); ++it)
                if (!copiesAnother(entity, it.key(), it.value()))
                    m_listed[kind].insert(it.key().mid(it.key().indexOf(QLatin1Char('/')) + 1));
    }

private:
    // The list kept for no router in particular.
    static bool isFallbackList(const SyncEntity &entity)
    {
        return entity.entityType == QLatin1String("preference") &&
               entity.entityId.endsWith(QLatin1Char('_') + AppDataScope::routerFallback);
    }
    static bool copiesAnother(const SyncEntity &entity, const QString &key, const QJsonValue &value)
    {
        const auto rule = SyncKeyRegistry::mergeRuleFor(entity.entityType, entity.entityId);
        if (!rule)
            return false;
        const auto collection = rule->collections.constFind(key.left(key.indexOf(QLatin1Char('/'))));
        return collection != rule->collections.cend() && !collection->copyFlag.isEmpty() &&
               value.toObject().value(collection->copyFlag).toBool();
    }

    QHash<const QMap<QString, int> *, QHash<QString, QSet<QString>>> m_seen;
    QHash<QString, QSet<QString>> m_listed;
};

// What the operator would call a change of a record or of one of its
// entries: the members the program stamps by itself (a router's last
// connection) left out.
QJsonObject withoutQuietFields(const QJsonObject &object, const QStringList &quiet)
{
    QJsonObject out = object;
    for (const QString &field : quiet)
        out.remove(field);
    return out;
}

bool sameEntry(const std::optional<SyncMergeRule> &rule, const QString &key, const QJsonValue &a, const QJsonValue &b)
{
    if (a == b)
        return true;
    if (!rule || !a.isObject() || !b.isObject())
        return false;
    const auto collection = rule->collections.constFind(key.left(key.indexOf(QLatin1Char('/'))));
    if (collection == rule->collections.cend())
        return false;
    return withoutQuietFields(a.toObject(), collection->quietFields) ==
           withoutQuietFields(b.toObject(), collection->quietFields);
}

} // namespace

void BackupService::planReplace(RestorePlan &plan, LocalAppDatabase *database)
{
    plan.preview.replace = plan.replace;
    if (!plan.database)
        return;
    KindNames kinds;
    Things things;
    // What the backup holds, by record, and per kind.
    QHash<QPair<QString, QString>, SyncEntity> backup;
    for (const QJsonValue &item : plan.database->value(QLatin1String("entities")).toArray()) {
        if (!item.isObject())
            continue;
        SyncEntity entity = SyncEntity::fromBackupJson(item.toObject());
        if (entity.entityType.isEmpty() || entity.entityId.isEmpty())
            continue;
        if (const auto kind = kinds.of(entity))
            things.list(*kind, entity);
        backup.emplace({entity.entityType, entity.entityId}, std::move(entity));
    }
    const QList<SyncEntity> locals = plan.replace && database ? database->allEntities(true) : QList<SyncEntity>();
    for (const SyncEntity &local : locals)
        if (const auto kind = kinds.of(local))
            things.list(*kind, local);
    for (const SyncEntity &entity : std::as_const(backup))
        if (const auto kind = kinds.of(entity); kind && !entity.deleted)
            things.add(plan.preview.kinds, *kind, entity);
    if (!plan.replace || !database)
        return;
    // What the replace does to each record here, in the operator's kinds:
    // the entries of a collection (a customer of the VIP list) one by one.
    QSet<QPair<QString, QString>> here;
    for (const SyncEntity &local : locals) {
        const auto found = backup.constFind({local.entityType, local.entityId});
        const bool inBackup = found != backup.constEnd() && !found->deleted;
        here.insert({local.entityType, local.entityId});
        const auto kind = kinds.of(local);
        if (!kind || (local.deleted && !inBackup))
            continue;
        if (local.deleted) {
            things.add(plan.preview.returned, *kind, *found);
            continue;
        }
        if (!inBackup) {
            things.add(plan.preview.removed, *kind, local);
            continue;
        }
        const auto rule = SyncKeyRegistry::mergeRuleFor(local.entityType, local.entityId);
        const QStringList quiet = rule ? rule->quietFields : QStringList();
        const QJsonObject mine = withoutQuietFields(SyncMerge::withoutClock(local.payload), quiet);
        const QJsonObject theirs = withoutQuietFields(SyncMerge::withoutClock(found->payload), quiet);
        if (mine == theirs)
            continue;
        const auto mineEntries = Things::entriesOf(local);
        const auto theirEntries = Things::entriesOf(*found);
        if (!mineEntries || !theirEntries) {
            ++plan.preview.reverted[*kind];
            continue;
        }
        QSet<QString> removed, reverted, returned;
        for (auto it = mineEntries->cbegin(); it != mineEntries->cend(); ++it) {
            const auto other = theirEntries->constFind(it.key());
            if (other == theirEntries->cend())
                removed.insert(it.key());
            else if (!sameEntry(rule, it.key(), *other, *it))
                reverted.insert(it.key());
        }
        for (auto it = theirEntries->cbegin(); it != theirEntries->cend(); ++it)
            if (!mineEntries->contains(it.key()))
                returned.insert(it.key());
        if (!removed.isEmpty())
            things.add(plan.preview.removed, *kind, local, removed, mineEntries);
        if (!reverted.isEmpty())
            things.add(plan.preview.reverted, *kind, local, reverted, mineEntries);
        if (!returned.isEmpty())
            things.add(plan.preview.returned, *kind, *found, returned, theirEntries);
        // A change outside the entries (a template's own field) is one undone change.
        QJsonObject mineOutside = mine;
        QJsonObject theirsOutside = theirs;
        for (const QString &collection : rule ? rule->collections.keys() : QStringList()) {
            mineOutside.remove(collection);
            theirsOutside.remove(collection);
        }
        if (removed.isEmpty() && reverted.isEmpty() && returned.isEmpty() && mineOutside != theirsOutside)
            ++plan.preview.reverted[*kind];
    }
    // Records the backup holds that are not here at all come back too.
    for (auto it = backup.cbegin(); it != backup.cend(); ++it)
        if (!it->deleted && !here.contains(it.key()))
            if (const auto kind = kinds.of(*it))
                things.add(plan.preview.returned, *kind, *it);
}

QCoro::Task<BackupRestorePreview> BackupService::inspect(QByteArray bytes, bool replace) const
{
    const RestorePlan restorePlan = co_await plan(std::move(bytes), replace, {});
    co_return restorePlan.preview;
}

QCoro::Task<BackupRestoreResult> BackupService::apply(RestorePlan plan, BackupRestoreProgressSink progress,
                                                      std::function<void()> deliverReports)
{
    BackupRestoreResult result;
    result.preferences = plan.preview.preferences;
    result.entities = plan.preview.entities;
    result.files = static_cast<int>(plan.files.size());
    result.ignoredPreferences = plan.ignoredPreferences;
    result.backupCreatedAt = plan.preview.createdAt;

    // Files are written beside their folders first, then swapped in with the
    // database transaction; the replaced ones are kept until it committed.
    const QDir documents(m_directories->documentsDir());
    const QString staging =
        documents.filePath(QStringLiteral(".restore_") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const auto dropStaging = [&] {
        if (!staging.isEmpty())
            QDir(staging).removeRecursively();
    };
    if (!plan.files.isEmpty()) {
        if (!QDir().mkpath(staging))
            throw StateError(QStringLiteral("تعذر تجهيز ملفات النسخة للكتابة."));
        // Written off the GUI thread; the contents are let go once on disk.
        auto files = std::exchange(plan.files, {});
        QStringList targets;
        for (const auto &file : files)
            targets.append(file.first);
        auto future = QtConcurrent::run([files = std::move(files), staging, progress]() mutable -> QString {
            qint64 total = 0;
            for (const auto &file : files)
                total += file.second.size();
            qint64 written = 0;
            for (qsizetype i = 0; i < files.size(); ++i) {
                QFile file(staging + QStringLiteral("/new_%1").arg(i));
                const QByteArray bytes = std::exchange(files[i].second, {});
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                    file.write(bytes) != bytes.size() || !file.flush())
                    return QStringLiteral("تعذر كتابة ملفات النسخة: %1").arg(file.errorString());
                written += bytes.size();
                if (progress)
                    progress({BackupRestoreProgress::Stage::writingFiles, written, total, {}});
            }
            return {};
        });
        const QString failure = co_await future;
        if (!failure.isEmpty()) {
            dropStaging();
            throw StateError(failure);
        }
        for (const QString &target : targets)
            plan.files.append({target, QByteArray()});
    }
    if (progress)
        progress({BackupRestoreProgress::Stage::importing, 0, plan.preview.entities, {}});

    // The rows are written on a worker's own connection, in one transaction
    // that stays open while the files and the preferences are swapped in
    // here, and commits only once they are; the window runs on meanwhile.
    auto job = std::make_shared<ImportJob>();
    const ImportJob::Guard abandoned{job};
    QJsonObject details;
    details.insert(QStringLiteral("preferences"), result.preferences);
    details.insert(QStringLiteral("files"), result.files);
    details.insert(QStringLiteral("entities"), result.entities);
    details.insert(QStringLiteral("replace"), plan.replace);
    if (!result.ignoredPreferences.isEmpty())
        details.insert(QStringLiteral("ignoredPreferences"), result.ignoredPreferences.size());
    // The client clock of local changes: what is stored now, so that the
    // worker carries it on and this connection reads it again afterwards.
    const QString clockKey = QStringLiteral("last_client_timestamp");
    m_database.deviceId(); // made here, before the worker reads it
    QFuture<ImportJob::Imported> imported = job->imported.future();
    job->imported.start();
    QFuture<std::exception_ptr> committed =
        QtConcurrent::run([job, path = m_database.path(), clock = m_clock, nameSpace = m_database.currentNamespace(),
                           database = std::exchange(plan.database, std::nullopt), replace = plan.replace, details,
                           archiveId = plan.archiveId, total = qint64(plan.preview.entities), progress]() mutable {
            return job->run(path, clock, nameSpace, database, replace, details, archiveId, total, progress);
        });

    struct Swap
    {
        QString target;
        QString previous; // where the replaced file waits, empty when there was none
    };
    QList<Swap> swapped;
    std::optional<QList<Change>> undoPreferences;
    const auto undo = [&] {
        for (auto it = swapped.crbegin(); it != swapped.crend(); ++it) {
            QFile::remove(it->target);
            if (!it->previous.isEmpty())
                QFile::rename(it->previous, it->target);
        }
        if (undoPreferences)
            m_preferences->applyChanges(*undoPreferences);
        dropStaging();
    };

    const ImportJob::Imported rows = co_await imported;
    // What the worker reported until its rows were made reaches the caller
    // before they are written (the future may have been done already, with
    // the reports still waiting in the event queue).
    if (deliverReports)
        deliverReports();
    if (rows.failure) {
        (void)co_await committed;
        undo();
        std::rethrow_exception(rows.failure);
    }
    result.changedEntities = rows.changed;
    result.changedPreferenceRows = rows.preferenceRows;
    result.changedKinds = rows.kinds;
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < plan.files.size(); ++i) {
            const QString &target = plan.files.at(i).first;
            QDir().mkpath(QFileInfo(target).absolutePath());
            Swap swap{target, {}};
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
                swap.previous = staging + QStringLiteral("/old_%1").arg(i);
                if (!QFile::rename(target, swap.previous))
                    throw StateError(QStringLiteral("تعذر استبدال الملف %1.").arg(target));
            }
            swapped.append(swap);
            if (!QFile::rename(staging + QStringLiteral("/new_%1").arg(i), target))
                throw StateError(QStringLiteral("تعذر كتابة الملف %1.").arg(target));
        }
        if (!plan.preferenceChanges.isEmpty()) {
            QList<Change> undoChanges;
            for (const auto &change : plan.preferenceChanges) {
                const Change before = m_preferences->snapshot(change.key);
                if (before.kind != change.kind || (change.kind && before.value != change.value))
                    ++result.changedPreferences;
                undoChanges.prepend(before);
            }
            if (!m_preferences->applyChanges(plan.preferenceChanges))
                throw StateError(QStringLiteral("تعذر حفظ إعدادات النسخة: %1").arg(m_preferences->lastError()));
            undoPreferences = std::move(undoChanges);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The rows commit only when everything here is in place.
    job->decide(!failure);
    const std::exception_ptr commitFailure = co_await committed;
    if (!failure)
        failure = commitFailure;
    if (failure) {
        undo();
        std::rethrow_exception(failure);
    }
    // The worker moved the client clock on in the file: written again here,
    // the value this connection kept of it is let go.
    if (const auto stored = m_database.getWorkspaceMeta(clockKey))
        m_database.setWorkspaceMeta(clockKey, *stored);
    dropStaging();
    if (progress)
        progress({BackupRestoreProgress::Stage::done, plan.preview.entities, plan.preview.entities, plan.preview});
    co_return result;
}

QCoro::Task<std::optional<BackupRestoreResult>> BackupService::restoreBytes(QByteArray bytes, bool replace,
                                                                            BackupRestoreConfirmation confirm,
                                                                            BackupRestoreObserver observer)
{
    const BackupRestoreProgressSink progress = observer.progress;
    const auto cancelled = [&] { return observer.cancelled && observer.cancelled(); };
    // The worker's reports reach `progress` on this thread, in order.
    auto relay = std::make_unique<QObject>();
    BackupRestoreProgressSink posted;
    if (progress) {
        QObject *target = relay.get();
        posted = [target, progress](const BackupRestoreProgress &report) {
            QMetaObject::invokeMethod(
                target, [progress, report] { progress(report); }, Qt::QueuedConnection);
        };
    }
    const auto deliver = [&] { QCoreApplication::sendPostedEvents(relay.get(), QEvent::MetaCall); };

    RestorePlan restorePlan = co_await plan(bytes, replace, posted);
    deliver();
    // A replace takes back what was done since the backup on every device:
    // whoever can ask, asks.
    if (restorePlan.needsConfirmation || (replace && confirm)) {
        if (!confirm)
            throw StateError(errorNeedsConfirmation);
        const QString before = m_database.currentNamespace();
        if (!co_await confirm(restorePlan.preview))
            co_return std::nullopt;
        if (m_database.currentNamespace() != before)
            throw StateError(errorNamespaceChanged);
        // The answer took a while: the device may have changed meanwhile.
        restorePlan = co_await plan(std::move(bytes), replace, {});
    }
    bytes = {};
    if (cancelled())
        co_return std::nullopt;
    // How big the restore is, said before anything is written.
    if (progress)
        progress({BackupRestoreProgress::Stage::checked, 0, restorePlan.preview.bytes, restorePlan.preview});
    auto result = co_await apply(std::move(restorePlan), posted, deliver);
    deliver();
    co_return result;
}

QString BackupService::savePackage(const BackupPackage &package, const QString &path)
{
    QString target = path.trimmed();
    if (target.isEmpty()) {
        const QDir documents(m_directories->documentsDir());
        const QString folder = documents.filePath(QStringLiteral("backups"));
        if (!QDir().mkpath(folder))
            throw StateError(QStringLiteral("تعذر إنشاء مجلد النسخ الاحتياطية."));
        target = QDir(folder).filePath(package.fileName);
    }
    // A backup carries the card passwords of the preferences: private to the
    // user, like the preference file itself.
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateMode) ||
        file.write(package.bytes) != package.bytes.size() || !file.commit())
        throw StateError(QStringLiteral("تعذر حفظ النسخة الاحتياطية في %1: %2").arg(target, file.errorString()));
    QFile::setPermissions(target, privateMode);
    // The name the operator chose in the dialog, not the one proposed.
    const QString written = QFileInfo(target).fileName();
    m_database.addBackupHistory(package.checksum, QStringLiteral("local"), written, target, package.id,
                                package.bytes.size());
    QJsonObject details;
    details.insert(QStringLiteral("fileName"), written);
    details.insert(QStringLiteral("size"), static_cast<qint64>(package.bytes.size()));
    m_database.addAuditEvent(QStringLiteral("backup_created"), package.id, QStringLiteral("backup"), details);
    return target;
}

} // namespace corvane
