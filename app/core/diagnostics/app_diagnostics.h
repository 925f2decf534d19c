#pragma once

#include "core/timestamp.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace corvane::platform {
class AppDirectories;
}

namespace corvane {

enum class DiagnosticSeverity { debug, info, warning, error };

QString diagnosticSeverityName(DiagnosticSeverity severity);

// One recorded event, already redacted. An empty code or router id means none.
struct DiagnosticEntry
{
    QString id;
    Timestamp at; // local time
    DiagnosticSeverity severity = DiagnosticSeverity::info;
    QString category;
    QString message;
    QString code;
    QString routerId;
    QVariantMap data;

    QJsonObject toJson() const;
    // Lenient: every key has a fallback.
    static DiagnosticEntry fromJson(const QJsonObject &object);
};

// The application's redacted event log: the newest 1000 entries in memory,
// appended as JSON lines to diagnostics/events.jsonl under the
// application-support folder (rewritten down to the newest 600, within 1.5 MiB,
// once it passes 2 MiB), and published through `entryRecorded`. Every entry
// is bounded in size.
class AppDiagnostics : public QObject
{
    Q_OBJECT
public:
    static constexpr int memoryLimit = 1000;
    static constexpr int rewriteKeep = 600;
    static constexpr qint64 fileLimitBytes = 2 * 1024 * 1024;
    static constexpr qint64 rewriteBudgetBytes = fileLimitBytes / 4 * 3;
    // Bounds of one entry: each text (message, category, code, router id, and
    // every text inside the data) and the written data as a whole.
    static constexpr qsizetype maxTextChars = 4096;
    static constexpr qsizetype maxDataBytes = 16 * 1024;

    // Asks where to save an export; an empty result (or a failure) means
    // "cancelled", and the export goes to diagnostics_exports in the documents folder.
    using SavePathChooser = std::function<QCoro::Task<QString>(QString title, QString proposedName, QString extension)>;

    explicit AppDiagnostics(QObject *parent = nullptr);
    ~AppDiagnostics() override;

    // The one log of the run.
    static AppDiagnostics &instance();

    // Where the file and the exports go. Without directories the log keeps
    // its entries in memory only.
    void setDirectories(std::shared_ptr<platform::AppDirectories> directories);
    void setSavePathChooser(SavePathChooser chooser);
    QString logFilePath() const;

    // Records one entry (redacted first). Never fails.
    void record(const QString &category, const QString &code, const QString &message, const QString &routerId = {},
                DiagnosticSeverity severity = DiagnosticSeverity::info, const QVariantMap &data = {});

    // At most `limit` entries, newest first: the memory's and the file's.
    QCoro::Task<QList<DiagnosticEntry>> loadRecent(int limit = 500);
    QCoro::Task<void> clear();
    // Writes the report file ("export"); gives its path.
    QCoro::Task<QString> exportReport(QVariantMap report);
    QCoro::Task<QString> exportEventsJsonl();

    QList<DiagnosticEntry> entries() const { return m_entries; }

    static QString sanitizeText(const QString &text);
    static QVariantMap sanitizeMap(const QVariantMap &map);
    static QVariant sanitizeValue(const QVariant &value);

    // "Corvane_Diagnostics_<stamp>.cvdiag.json", "Corvane_Diagnostic_Events_<stamp>.jsonl".
    static QString reportFileName(const QDateTime &localNow);
    static QString eventsFileName(const QDateTime &localNow);

Q_SIGNALS:
    // The events stream: every new entry.
    void entryRecorded(const corvane::DiagnosticEntry &entry);

private:
    void append(const DiagnosticEntry &entry);
    QList<DiagnosticEntry> readRecent(int limit) const;
    QCoro::Task<QString> chooseExportPath(QString title, QString fileName, QString extension);

    std::shared_ptr<platform::AppDirectories> m_directories;
    SavePathChooser m_chooser;
    QList<DiagnosticEntry> m_entries;
    qint64 m_counter = 0;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::DiagnosticEntry)
