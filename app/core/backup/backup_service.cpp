#include "core/backup/backup_service.h"

#include "build_defaults.h"
#include "core/clock.h"
#include "core/data/app_data_scope.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/sync/legacy_data_bridge.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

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
    QString error; // set when a file could not be read or the archive not written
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

QJsonValue preferenceValue(const platform::PreferencesStore &preferences, const QString &key)
{
    using Kind = platform::PreferencesStore::Kind;
    switch (preferences.kindOf(key).value_or(Kind::String)) {
    case Kind::Bool: return preferences.getBool(key).value_or(false);
    case Kind::Int: return preferences.getInt(key).value_or(0);
    case Kind::Double: return preferences.getDouble(key).value_or(0);
    case Kind::StringList: return QJsonArray::fromStringList(preferences.getStringList(key).value_or(QStringList()));
    case Kind::String: break;
    }
    return preferences.getString(key).value_or(QString());
}

} // namespace

BackupService::BackupService(LocalAppDatabase &database, std::shared_ptr<platform::PreferencesStore> preferences,
                             std::shared_ptr<platform::AppDirectories> directories, std::shared_ptr<const Clock> clock)
    : m_database(database)
    , m_preferences(std::move(preferences))
    , m_directories(std::move(directories))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{}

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

    QJsonObject preferences;
    for (const auto &key : m_preferences->keys())
        if (LegacyDataBridge::isRuntimeKey(key))
            preferences.insert(key, preferenceValue(*m_preferences, key));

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
    QList<Member> members{
        {QStringLiteral("manifest.json"), manifestJson(manifest)},
        {QStringLiteral("preferences.json"), indented(preferences)},
        {QStringLiteral("database.json"), indented(m_database.exportJson())},
    };

    const QDir documents(m_directories->documentsDir());
    QList<Folder> folders{{QStringLiteral("files/voucher_templates/") + accountScope,
                           documents.filePath(QStringLiteral("voucher_templates/") + accountScope)}};
    if (includePdfArchive)
        folders.append({QStringLiteral("files/voucher_pdfs/") + accountScope,
                        documents.filePath(QStringLiteral("voucher_pdfs/") + accountScope)});

    const auto writtenAt = QDateTime::fromMSecsSinceEpoch(now.microsecondsSinceEpoch() / 1000).toLocalTime();
    auto future = QtConcurrent::run(encode, std::move(members), folders, writtenAt);
    const Encoded encoded = co_await future;
    if (!encoded.error.isEmpty())
        throw StateError(encoded.error);
    if (encoded.bytes.isEmpty())
        throw StateError(QStringLiteral("تعذر إنشاء ملف النسخة الاحتياطية."));

    BackupPackage package;
    package.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    package.fileName = fileNameFor(now);
    package.bytes = encoded.bytes;
    package.checksum = QString::fromLatin1(QCryptographicHash::hash(package.bytes, QCryptographicHash::Sha256).toHex());
    co_return package;
}

} // namespace corvane
