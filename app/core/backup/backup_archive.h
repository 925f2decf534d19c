#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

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

    static BackupArchive open(const QByteArray &bytes, const Limits &limits);

    // In archive order; a name may appear more than once.
    const QList<Member> &members() const { return m_members; }
    bool contains(const QString &name) const { return m_index.contains(name); }
    // The content of the last member of that name; empty when there is none.
    QByteArray read(const QString &name) const;

private:
    QList<Member> m_members;
    QHash<QString, qsizetype> m_index;
};

} // namespace corvane
