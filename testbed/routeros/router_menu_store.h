#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace corvane::testbed {

// The menus of a simulated RouterOS router, in memory: the user database
// (/tool/user-manager on v6, /user-manager on v7) and /system/resource. Values
// are texts, as RouterOS holds them; booleans are "true" / "false".
class RouterMenuStore : public QObject
{
    Q_OBJECT
public:
    using Row = QMap<QString, QString>;

    struct Error
    {
        int status = 400; // the HTTP status REST answers with
        QString message;
        QString detail;
    };

    explicit RouterMenuStore(bool v6, QObject *parent = nullptr);

    bool isV6() const { return m_v6; }
    // Sets the "version" /system/resource reports ("7.18" gives "7.18 (stable)").
    void setVersion(const QString &version);
    // Replaces the user database with a realistic one of `userCount` users.
    void seed(int userCount);
    int userCount() const;
    QString userMenu() const;
    QString sessionMenu() const;
    QString customer() const { return QStringLiteral("admin"); }

    bool hasMenu(const QString &path) const { return m_menus.contains(path); }
    bool isCommand(const QString &path) const;
    // RouterOS's reason for a path it does not know: "no such command or
    // directory (" + the first word of the path that is neither a menu nor a
    // folder of menus, else its last word + ")".
    QString noSuchCommandText(const QString &path) const;
    const QList<Row> &rows(const QString &path) const;
    // Rows matching every query (name=value; "yes"/"true" and "no"/"false" are
    // the same), each cut to `properties` when given.
    QList<Row> print(const QString &path, const QStringList &properties,
                     const QList<QPair<QString, QString>> &queries) const;
    // Rows matching a RouterOS query, given as its words without the leading
    // "?" (the API's query words; REST's ".query"): "name=x" / "=name=x"
    // equal, "<name=x" / ">name=x" less / greater, "name" has the property,
    // "-name" lacks it, "#ops" works on the stack of results ("|", "&", "!",
    // "." and stack indexes). The row matches when no false is left.
    QList<Row> printWhere(const QString &path, const QStringList &properties, const QStringList &queryWords) const;
    static bool matchesQuery(const Row &row, const QStringList &queryWords);
    std::optional<Row> find(const QString &path, const QString &id) const;

    // Each returns the error RouterOS would give, or nothing on success.
    std::optional<Error> add(const QString &path, const Row &fields, QString *newId);
    std::optional<Error> set(const QString &path, const QString &id, const Row &fields, Row *updated = nullptr);
    std::optional<Error> remove(const QString &path, const QString &id);
    // Runs a menu command ("close-session", "create-and-activate-profile", ...).
    std::optional<Error> command(const QString &path, const Row &params, QList<Row> *rows);

    static bool sameValue(const QString &a, const QString &b);
    // A duration as RouterOS prints it: "1w2d3h4m5s", "0s".
    static QString durationText(qint64 seconds);
    // Seconds of a duration ("4w2d", "1h30m", "00:30:00"); 0 for none,
    // "unlimited" or what does not read as one.
    static qint64 durationSeconds(const QString &text);

    // A v6 router holds bytes. Values that are no UTF-8 (Windows-1256 text
    // written by older tools) are kept byte for byte: each byte from 0x80 on
    // becomes one of the code points U+DC80 to U+DCFF, which no UTF-8 text
    // holds, and goes out as that byte again.
    static QString textFromBytes(const QByteArray &bytes);
    static QByteArray bytesFromText(const QString &text);

    // A menu with the fields a client may write (router_network_menus.cpp
    // adds the interface, routing, firewall and service menus).
    void addMenu(const QString &path, const QStringList &writable, const QList<Row> &rows = {});
    // Called after every print of a menu, with its path: lets a test change
    // the router between a client's read and its write.
    void setReadHook(std::function<void(const QString &path)> hook) { m_readHook = std::move(hook); }

    // How v7's add-batch-users answers: an empty list (as RouterOS does), the
    // new users as rows, or the first new user as one map.
    enum class BatchReply { emptyList, rows, singleMap };
    void setBatchReply(BatchReply reply) { m_batchReply = reply; }
    BatchReply batchReply() const { return m_batchReply; }
    // The users of a batch appear in listings only this long after the
    // command answered (RouterOS adds them in the background).
    void setBatchVisibilityDelayMs(int ms) { m_batchDelayMs = ms; }
    // Users made by add-batch-users not yet visible.
    int pendingBatchUsers() const { return int(m_pendingBatch.size()); }

    // What the router itself writes, for scripted scenarios: sessions it
    // opened, usage counters, assignment states and times. Neither checks the
    // writable fields. `insertRow` gives the row a new ".id" and returns it;
    // `setRowFields` finds the row by ".id", name or user name and returns
    // whether there was one.
    QString insertRow(const QString &path, Row row);
    bool setRowFields(const QString &path, const QString &id, const Row &fields);

    // v7: whether the profile's package starts as soon as it is assigned
    // ("starts-when" "assigned"), not at the user's first log-in.
    bool profileStartsWhenAssigned(const QString &profile) const;
    // v7: what a new assignment of the profile holds: "waiting" until the
    // first log-in, or, for a package that starts when assigned, "running"
    // from now with its start and end times.
    Row newAssignmentFields(const QString &profile) const;

    // VIP scenarios (router_menu_store_vip.cpp). v7: the card's first log-in
    // on a waiting assignment, as the router records it: the running one of the
    // user becomes "used", the first waiting one "running-active" with its
    // start and end times. False when the user has no waiting assignment.
    bool startWaitingAssignment(const QString &user, const QString &startTime, const QString &endTime);
    // Removes a user (v6 "username", v7 "name") behind the application's back.
    bool deleteUserByName(const QString &name);
    // The service menus (settings singletons, payments) and their commands:
    // what was last asked of the router's own tools, for tests to inspect.
    struct ToolRun
    {
        QString command; // "generate-voucher", "generate-report", "save"
        Row params;
    };
    const QList<ToolRun> &toolRuns() const { return m_toolRuns; }
    // A settings menu of one row, whose items are not addressed by id.
    static bool isSingleton(const QString &path);

Q_SIGNALS:
    // A row was added, changed or removed (removed rows carry ".dead"="true").
    void rowChanged(const QString &path, const corvane::testbed::RouterMenuStore::Row &row);

private:
    QString nextId();
    // The first row whose ".id", "name" or "username" is `id`, or -1, through
    // an index of those keys (a batch of thousands of adds would otherwise
    // search the whole menu for every new name). The index is exact: every
    // write of those keys goes through set or setRowFields, which re-index
    // the row.
    qsizetype indexOf(const QString &path, const QString &id) const;
    static bool rowIsNamed(const Row &row, const QString &id);
    static const std::array<QString, 3> &nameKeys();
    // Row `i` of the menu had the names of `before` and may have others now.
    void reindexRow(const QString &path, qsizetype i, const Row &before);
    // Forget the index of a menu whose rows moved or went.
    void touch(const QString &path) { m_index.remove(path); }
    void touchAll() { m_index.clear(); }
    std::optional<Error> checkFields(const QString &path, const Row &fields) const;
    std::optional<Error> addBatchUsers(const Row &params, QList<Row> *rows);
    void revealBatch();
    void seedServiceMenus();
    // v6: the user's `active-sessions` and `active` follow its active session rows.
    void recountActiveSessions(const QString &user);
    // Handles the settings and tool commands; nothing when `name` is not one of them.
    std::optional<std::optional<Error>> serviceCommand(const QString &menu, const QString &name, const Row &params,
                                                       QList<Row> *rows);

    bool m_v6;
    QHash<QString, QList<Row>> m_menus;
    QHash<QString, QStringList> m_writable;
    struct NameIndex
    {
        QHash<QString, qsizetype> at; // key -> position of the first row with it
        qsizetype indexedRows = 0;    // rows appended since are indexed on the next lookup
    };
    mutable QHash<QString, NameIndex> m_index;
    quint64 m_nextId = 1;
    BatchReply m_batchReply = BatchReply::emptyList;
    int m_batchDelayMs = 150;
    QList<Row> m_pendingBatch;
    quint64 m_batchSeed = 0x5eed;
    std::function<void(const QString &path)> m_readHook;
    QList<ToolRun> m_toolRuns;
};

} // namespace corvane::testbed
