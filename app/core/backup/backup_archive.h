#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace corvane {

// A backup archive opened for reading, whole and checked: within the size and
// count bounds, every member name valid UTF-8, no links, no encrypted
// members, every member's content read in full with its CRC checked. Opening
// fails with a clear error (an ArgumentError) on anything else, so that a
// refused archive is refused before anything is written.
class BackupArchive
{
public:
    struct Limits
    {
        qint64 archiveBytes = qint64(512) * 1024 * 1024;
        int entries = 20000;
        qint64 entryBytes = qint64(256) * 1024 * 1024;  // uncompressed, one member
        qint64 totalBytes = qint64(1024) * 1024 * 1024; // uncompressed, all members
    };

    struct Member
    {
        QString name;
        QByteArray bytes;
        bool directory = false;
    };

    // Called for every member from the archive's directory, before any
    // content is read: throwing refuses the archive. The declared sizes are
    // binding (a member that inflates beyond its own is refused).
    using Admit = std::function<void(const QString &name, qint64 declaredBytes)>;
    // Bytes read so far, of the declared total.
    using Progress = std::function<void(qint64 read, qint64 total)>;

    static BackupArchive open(const QByteArray &bytes, const Limits &limits, const Admit &admit = {},
                              const Progress &progress = {});

    // The declared size of all members together.
    qint64 totalBytes() const { return m_totalBytes; }

    // In archive order; a name may appear more than once.
    const QList<Member> &members() const { return m_members; }
    bool contains(const QString &name) const { return m_index.contains(name); }
    // The content of the last member of that name; empty when there is none.
    QByteArray read(const QString &name) const;

private:
    QList<Member> m_members;
    QHash<QString, qsizetype> m_index;
    qint64 m_totalBytes = 0;
};

} // namespace corvane
