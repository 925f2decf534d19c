#include "core/diagnostics/app_diagnostics.h"

#include "core/json_text.h"
#include "platform/app_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace corvane {

namespace {

const QString kRedacted = QStringLiteral("<redacted>");

// Each pattern keeps its first group and replaces the rest of the match.
// The names of secrets as members of JSON text, of a dictionary's text and
// of QDebug's text of a map: the whole name, in any case. ("code" is one only
// when its value is digits: a failure's code stays.)
const QString secretMemberNames = QStringLiteral(
    R"((?:[a-z_-]*password|passwd|pass|pwd|passcode|passphrase|pin|otp|otp[_-]?code|verification[_-]?code|)"
    R"((?:access|refresh|provider|session)[_-]?token|token|token[_-]?hash|refresh|key|api[_-]?key|)"
    R"([a-z_-]*secret[a-z_-]*|[a-z_-]*signature|[a-z_-]*private[_-]?key|pre[_-]?shared[_-]?key|credentials?|prelude))");

// Each pattern keeps its first group and replaces the rest of the match.
const QList<QRegularExpression> &redactionPatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        const QStringList sources = {
            // RouterOS words: a value runs to the end of the word, whatever it holds.
            QStringLiteral(R"((=[a-z-]*(?:password|passphrase|preshared-key|private-key|secret)=)\S+)"),
            // A quoted value after a name, in any quotes: the quotes go with it.
            QStringLiteral(
                R"re(((?:[a-z_-]*password|passwd|passphrase)\s*[:=]\s*)(?:"(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?))re"),
            QStringLiteral(R"((password\s*[:=]\s*)[^\s,;]+)"),
            // The same names percent-encoded, as in a logged query or form.
            QStringLiteral(R"(([a-z_-]*(?:password|passwd|passphrase|secret|token|pass|pwd)%3D)(?:(?!%26)[^\s&"<])+)"),
            QStringLiteral(R"((authorization\s*[:=]\s*bearer\s+)[^\s]+)"),
            QStringLiteral(R"((bearer\s+)[A-Za-z0-9._~+\-/=]+)"),
            QStringLiteral(R"(((?:access|refresh)[_-]?token\s*[:=]\s*)[^\s,;]+)"),
            QStringLiteral(R"((api[_-]?key["']?\s*[:=]\s*["']?)[^\s"',;<]+)"),
            // Basic credentials, also inside JSON text.
            QStringLiteral(R"((authorization["']?\s*[:=]\s*["']?basic\s+)[^\s"',;]+)"),
            // Relay tickets and capabilities, labelled or bare.
            QStringLiteral(R"((ticket["']?\s*[:=]\s*["']?)[^\s"',;<]+)"),
            QStringLiteral(R"((capability["']?\s*[:=]\s*["']?)[^\s"',;<]+)"),
            QStringLiteral(R"(()\bv[12]\.\d{1,20}(?:\.[0-9a-fA-F-]{36}){3,4}\.[0-9a-f]{64}\b)"),
            // The loopback bridge secret, in the API prelude and the HTTP header.
            QStringLiteral(R"((CVBRIDGE/1\s+)[^\s<]+)"),
            QStringLiteral(R"((x-cv-bridge-secret["']?\s*[:=]\s*["']?)[^\s"',;<]+)"),
            // Secrets as JSON members: the quoted value goes, its quotes stay.
            QStringLiteral(R"re(("%1"\s*:\s*")(?:[^"\\]|\\.)*)re").arg(secretMemberNames),
            // The same in a dictionary's text ('password': 'x') and in QDebug's
            // text of a map (("password", QVariant(QString, "x"))).
            QStringLiteral(R"re(('%1'\s*:\s*)'(?:[^'\\]|\\.)*'?)re").arg(secretMemberNames),
            QStringLiteral(R"re(("%1"\s*,\s*QVariant\(\w+,\s*)"(?:[^"\\]|\\.)*"?)re").arg(secretMemberNames),
            // Named secrets such as a trusted device's.
            QStringLiteral(R"(([a-z_]*secret\s*[:=]\s*)[^\s,;&"<]+)"),
            // Payment signatures and the like, as the API writes them ("=paypal-signature=...") or labelled.
            QStringLiteral(R"(([a-z_-]*signature\s*[:=]\s*)[^\s,;&"<]+)"),
            // Credentials inside a URL: scheme://user:password@host.
            QStringLiteral(R"((\b[a-z][a-z0-9+.-]*://)[^/\s:@"<]+:[^/\s@"<]*(?=@))"),
            // Short forms of a password, a token or a one-time code, labelled.
            QStringLiteral(R"((\b(?:pass|pwd|passcode|otp|token)\s*[:=]\s*)[^\s,;&"'<]+)"),
            QStringLiteral(R"((كلمة\s+(?:ال)?(?:مرور|سر)\s*[:=]?\s*)[^\s,;،"<]+)"),
            // One-time codes, also as JSON numbers; a failure's code (letters) stays.
            QStringLiteral(R"re(("(?:otp|code|passcode|pin|otp[_-]?code|verification[_-]?code)"\s*:\s*"?)\d+)re"),
            // Any JSON web token, with or without a label.
            QStringLiteral(R"(()\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)"),
            // A relay ticket or the bridge secret written after its name.
            QStringLiteral(R"((\bticket\s+)[0-9a-f]{16,})"),
            QStringLiteral(R"((\bbridge\s+secret\s+)[^\s,;"<]+)"),
            // The challenge login's answer.
            QStringLiteral(R"((=response=)\S+)"),
        };
        QList<QRegularExpression> list;
        for (const QString &source : sources)
            list.append(QRegularExpression(source, QRegularExpression::CaseInsensitiveOption));
        return list;
    }();
    return patterns;
}

bool isSecretKey(const QString &key)
{
    static const QStringList markers = {
        QStringLiteral("password"),    QStringLiteral("passwd"),           QStringLiteral("authorization"),
        QStringLiteral("accesstoken"), QStringLiteral("refreshtoken"),     QStringLiteral("apikey"),
        QStringLiteral("secret"),      QStringLiteral("cookie"),           QStringLiteral("sessiontoken"),
        QStringLiteral("supabasekey"), QStringLiteral("ticket"),           QStringLiteral("capability"),
        QStringLiteral("signature"),   QStringLiteral("privatekey"),       QStringLiteral("presharedkey"),
        QStringLiteral("passphrase"),  QStringLiteral("credential"),       QStringLiteral("prelude"),
        QStringLiteral("otpcode"),     QStringLiteral("verificationcode"),
    };
    // Short names that are secrets only as the whole key ("key" is not "routerKey").
    static const QStringList whole = {
        QStringLiteral("token"), QStringLiteral("key"),     QStringLiteral("pass"),     QStringLiteral("pwd"),
        QStringLiteral("otp"),   QStringLiteral("refresh"), QStringLiteral("passcode"), QStringLiteral("pin"),
    };
    QString normalized;
    normalized.reserve(key.size());
    for (const QChar c : key.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            normalized.append(c);
    }
    return whole.contains(normalized) || std::any_of(markers.begin(), markers.end(), [&](const QString &marker) {
               return normalized.contains(marker);
           });
}

std::optional<DiagnosticSeverity> severityFromName(const QString &name)
{
    for (auto s : {DiagnosticSeverity::debug, DiagnosticSeverity::info, DiagnosticSeverity::warning,
                   DiagnosticSeverity::error}) {
        if (diagnosticSeverityName(s) == name)
            return s;
    }
    return std::nullopt;
}

QString stamp(const QDateTime &t)
{
    return QStringLiteral("%1%2%3_%4%5%6")
        .arg(t.date().year())
        .arg(t.date().month(), 2, 10, QLatin1Char('0'))
        .arg(t.date().day(), 2, 10, QLatin1Char('0'))
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(t.time().second(), 2, 10, QLatin1Char('0'));
}

// At most `limit` characters, marked when cut.
QString clipped(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("… [%1 more characters]").arg(text.size() - end);
}

// The data with every text clipped; data still larger than the limit once
// written gives way to a note of its size.
QVariantMap clippedData(const QVariantMap &data)
{
    const std::function<QVariant(const QVariant &)> clip = [&](const QVariant &value) -> QVariant {
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                it.value() = clip(it.value());
            return map;
        }
        case QMetaType::QVariantList: {
            QVariantList list = value.toList();
            for (QVariant &element : list)
                element = clip(element);
            return list;
        }
        case QMetaType::QString: return clipped(value.toString(), AppDiagnostics::maxTextChars);
        default: return value;
        }
    };
    QVariantMap out = clip(data).toMap();
    const qsizetype size = QJsonDocument(QJsonObject::fromVariantMap(out)).toJson(QJsonDocument::Compact).size();
    if (size <= AppDiagnostics::maxDataBytes)
        return out;
    return {{QStringLiteral("omitted"), QStringLiteral("%1 bytes of details").arg(size)}};
}

// Readable by this user alone, like every file that holds details of his
// routers and workspace: the temporary file before anything is written to it
// included, and a file it replaces.
void writeFile(const QString &path, const QByteArray &bytes)
{
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateMode) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw std::runtime_error(QStringLiteral("تعذر كتابة الملف %1: %2").arg(path, file.errorString()).toStdString());
    QFile::setPermissions(path, privateMode);
}

// The entry counter at the end of an id ("<microseconds>-<counter>"); -1 when absent.
qint64 entryCounter(const QString &id)
{
    const qsizetype dash = id.lastIndexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 counter = dash >= 0 ? QStringView(id).mid(dash + 1).toLongLong(&ok) : 0;
    return ok ? counter : -1;
}

} // namespace

QString diagnosticSeverityName(DiagnosticSeverity severity)
{
    switch (severity) {
    case DiagnosticSeverity::debug: return QStringLiteral("debug");
    case DiagnosticSeverity::info: return QStringLiteral("info");
    case DiagnosticSeverity::warning: return QStringLiteral("warning");
    case DiagnosticSeverity::error: return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QJsonObject DiagnosticEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("at"), at.toUtc().toIso8601());
    o.insert(QStringLiteral("severity"), diagnosticSeverityName(severity));
    o.insert(QStringLiteral("category"), category);
    o.insert(QStringLiteral("message"), message);
    if (!code.isEmpty())
        o.insert(QStringLiteral("code"), code);
    if (!routerId.isEmpty())
        o.insert(QStringLiteral("routerId"), routerId);
    if (!data.isEmpty())
        o.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(data));
    return o;
}

DiagnosticEntry DiagnosticEntry::fromJson(const QJsonObject &o)
{
    DiagnosticEntry e;
    e.id = jsonScalarText(o.value(QStringLiteral("id")));
    const auto at = Timestamp::parse(jsonScalarText(o.value(QStringLiteral("at"))));
    e.at = at ? at->toLocal() : Timestamp::nowLocal();
    e.severity =
        severityFromName(jsonScalarText(o.value(QStringLiteral("severity")))).value_or(DiagnosticSeverity::info);
    e.category = o.contains(QStringLiteral("category")) ? jsonScalarText(o.value(QStringLiteral("category")))
                                                        : QStringLiteral("general");
    e.message = jsonScalarText(o.value(QStringLiteral("message")));
    e.code = jsonScalarText(o.value(QStringLiteral("code")));
    e.routerId = jsonScalarText(o.value(QStringLiteral("routerId")));
    const QJsonValue data = o.value(QStringLiteral("data"));
    if (data.isObject())
        e.data = data.toObject().toVariantMap();
    return e;
}

AppDiagnostics::AppDiagnostics(QObject *parent)
    : QObject(parent)
{}

AppDiagnostics::~AppDiagnostics() = default;

AppDiagnostics &AppDiagnostics::instance()
{
    static AppDiagnostics *log = new AppDiagnostics; // lives for the run
    return *log;
}

void AppDiagnostics::setDirectories(std::shared_ptr<platform::AppDirectories> directories)
{
    m_directories = std::move(directories);
}

void AppDiagnostics::setSavePathChooser(SavePathChooser chooser)
{
    m_chooser = std::move(chooser);
}

QString AppDiagnostics::logFilePath() const
{
    if (!m_directories)
        return {};
    return QDir(m_directories->applicationSupportDir()).filePath(QStringLiteral("diagnostics/events.jsonl"));
}

void AppDiagnostics::record(const QString &category, const QString &code, const QString &message,
                            const QString &routerId, DiagnosticSeverity severity, const QVariantMap &data)
{
    try {
        DiagnosticEntry entry;
        entry.at = Timestamp::nowLocal();
        entry.id = QString::number(entry.at.microsecondsSinceEpoch()) + QLatin1Char('-') + QString::number(m_counter++);
        entry.severity = severity;
        // Each part is bounded first, so that one huge entry cannot make
        // every later append rewrite the file.
        entry.category = sanitizeText(clipped(category, maxTextChars));
        entry.message = sanitizeText(clipped(message, maxTextChars));
        entry.code = code.isEmpty() ? QString() : sanitizeText(clipped(code, maxTextChars));
        entry.routerId = routerId.isEmpty() ? QString() : sanitizeText(clipped(routerId, maxTextChars));
        entry.data = sanitizeMap(clippedData(data));
        m_entries.append(entry);
        if (m_entries.size() > memoryLimit)
            m_entries.remove(0, m_entries.size() - memoryLimit);
        Q_EMIT entryRecorded(entry);
        // Appends happen in recording order on the one event loop, so they
        // never interleave; a failure leaves the entry in memory only.
        append(entry);
    } catch (...) {
    }
}

void AppDiagnostics::append(const DiagnosticEntry &entry)
{
    const QString path = logFilePath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    qint64 size = 0;
    {
        QFile file(path);
        // Readable by this user alone, like every file that may hold details
        // of his routers: a file made readable by others before is made
        // private again.
        const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, privateMode))
            return;
        file.setPermissions(privateMode);
        file.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n');
        file.flush();
        size = file.size();
    }
    if (size <= fileLimitBytes)
        return;
    // The newest entries, at most 600 and at most three quarters of the
    // limit, so that the next rewrite is a good many appends away.
    const QList<DiagnosticEntry> recent = readRecent(rewriteKeep);
    QList<QByteArray> lines;
    qint64 total = 0;
    for (const DiagnosticEntry &e : recent) {
        QByteArray line = QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) + '\n';
        if (total + line.size() > rewriteBudgetBytes)
            break;
        total += line.size();
        lines.append(std::move(line));
    }
    std::reverse(lines.begin(), lines.end());
    QByteArray bytes;
    bytes.reserve(total);
    for (const QByteArray &line : std::as_const(lines))
        bytes += line;
    try {
        writeFile(path, bytes);
    } catch (...) {
    }
}

QList<DiagnosticEntry> AppDiagnostics::readRecent(int limit) const
{
    QList<DiagnosticEntry> gathered = m_entries;
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < gathered.size(); ++i)
        index.insert(gathered[i].id, i);
    const QString path = logFilePath();
    QFile file(path);
    if (!path.isEmpty() && file.exists() && file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        // A trailing line feed leaves one empty piece at the end.
        qsizetype end = lines.size();
        if (end > 0 && lines.last().isEmpty())
            --end;
        for (qsizetype i = std::max<qsizetype>(0, end - limit); i < end; ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject())
                continue;
            DiagnosticEntry e = DiagnosticEntry::fromJson(doc.object());
            const auto it = index.constFind(e.id);
            if (it != index.constEnd()) {
                gathered[*it] = std::move(e);
            } else {
                index.insert(e.id, gathered.size());
                gathered.append(std::move(e));
            }
        }
    }
    // Entries of the same millisecond keep their recording order through the
    // counter in their id (newest first too).
    std::stable_sort(gathered.begin(), gathered.end(), [](const DiagnosticEntry &a, const DiagnosticEntry &b) {
        if (a.at != b.at)
            return a.at > b.at;
        return entryCounter(a.id) > entryCounter(b.id);
    });
    if (gathered.size() > limit)
        gathered.resize(std::max(0, limit));
    return gathered;
}

QCoro::Task<QList<DiagnosticEntry>> AppDiagnostics::loadRecent(int limit)
{
    co_return readRecent(limit);
}

QCoro::Task<void> AppDiagnostics::clear()
{
    m_entries.clear();
    const QString path = logFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
    co_return;
}

QCoro::Task<QString> AppDiagnostics::chooseExportPath(QString title, QString fileName, QString extension)
{
    QString path;
    if (m_chooser) {
        try {
            path = co_await m_chooser(title, fileName, extension);
        } catch (...) {
            path.clear();
        }
    }
    if (path.trimmed().isEmpty()) {
        const QString documents = m_directories ? m_directories->documentsDir() : QDir::tempPath();
        path = QDir(documents).filePath(QStringLiteral("diagnostics_exports/") + fileName);
    }
    co_return path;
}

QCoro::Task<QString> AppDiagnostics::exportReport(QVariantMap report)
{
    const QList<DiagnosticEntry> entries = readRecent(memoryLimit);
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("corvane-diagnostics"));
    root.insert(QStringLiteral("formatVersion"), 1);
    root.insert(QStringLiteral("createdAt"), Timestamp::fromDateTime(now).toUtc().toIso8601());
    root.insert(QStringLiteral("privacy"), QJsonObject{{QStringLiteral("credentialsIncluded"), false},
                                                       {QStringLiteral("tokensIncluded"), false},
                                                       {QStringLiteral("uploadedAutomatically"), false}});
    root.insert(QStringLiteral("report"), QJsonObject::fromVariantMap(sanitizeMap(report)));
    QJsonArray events;
    for (const DiagnosticEntry &e : entries)
        events.append(e.toJson());
    root.insert(QStringLiteral("events"), events);
    const QString path = co_await chooseExportPath(QStringLiteral("حفظ تقرير تشخيص Corvane"), reportFileName(now),
                                                   QStringLiteral("json"));
    writeFile(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
    co_return path;
}

QCoro::Task<QString> AppDiagnostics::exportEventsJsonl()
{
    QList<DiagnosticEntry> entries = readRecent(memoryLimit);
    std::reverse(entries.begin(), entries.end());
    QByteArray bytes;
    for (const DiagnosticEntry &e : entries)
        bytes += QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) + '\n';
    const QString path = co_await chooseExportPath(
        QStringLiteral("حفظ سجل أحداث Corvane"), eventsFileName(QDateTime::currentDateTime()), QStringLiteral("jsonl"));
    writeFile(path, bytes);
    co_return path;
}

QString AppDiagnostics::sanitizeText(const QString &text)
{
    QString out = text;
    for (const QRegularExpression &pattern : redactionPatterns())
        out.replace(pattern, QStringLiteral("\\1") + kRedacted);
    return out;
}

QVariant AppDiagnostics::sanitizeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: return sanitizeMap(value.toMap());
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return sanitizeMap(map);
    }
    case QMetaType::QJsonObject: return sanitizeMap(value.toJsonObject().toVariantMap());
    case QMetaType::QVariantList:
    case QMetaType::QJsonArray:
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QVariant &element : value.toList())
            list.append(sanitizeValue(element));
        return list;
    }
    case QMetaType::QString: return sanitizeText(value.toString());
    default: return value;
    }
}

namespace {

// A "code" of digits only is a one-time code; a failure's code keeps its letters.
bool isOneTimeCode(const QString &key, const QVariant &value)
{
    if (key.compare(QLatin1String("code"), Qt::CaseInsensitive) != 0)
        return false;
    // Digits, however grouped ("482913", 482913, "482 913", "482-913").
    QString text = value.toString();
    text.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

QVariantMap AppDiagnostics::sanitizeMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), isSecretKey(it.key()) || isOneTimeCode(it.key(), it.value()) ? QVariant(kRedacted)
                                                                                          : sanitizeValue(it.value()));
    return out;
}

QString AppDiagnostics::reportFileName(const QDateTime &localNow)
{
    return QStringLiteral("Corvane_Diagnostics_") + stamp(localNow) + QStringLiteral(".cvdiag.json");
}

QString AppDiagnostics::eventsFileName(const QDateTime &localNow)
{
    return QStringLiteral("Corvane_Diagnostic_Events_") + stamp(localNow) + QStringLiteral(".jsonl");
}

} // namespace corvane
