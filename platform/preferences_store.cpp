/*
 * Keeps typed values in a map for reading and carries changes to a JSON file that other processes
 * may write too. A setter builds the next map and a batch of the changed keys and hands both to
 * `commit`, which writes on the calling thread or queues the batch for one worker. Both ways end
 * in `Writer::write`, which merges the batch into what the file holds by then. `writing` guards
 * the file and what is known of it; `mutex` guards the queue, the failed batch and the error. The
 * worker does not touch the map, `m_values`.
 */
#include "platform/preferences_store.h"

#include "platform/stale_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <utility>

namespace corvane::platform {

namespace {

// These names are stored in the file as each entry's type. Renaming one makes `parse` skip the
// entries saved under the old name.
const char *kindName(PreferencesStore::Kind kind)
{
    switch (kind) {
    case PreferencesStore::Kind::Bool: return "bool";
    case PreferencesStore::Kind::Int: return "int";
    case PreferencesStore::Kind::Double: return "double";
    case PreferencesStore::Kind::String: return "string";
    case PreferencesStore::Kind::StringList: return "stringList";
    }
    return "string";
}

// Searches through `kindName`, so both directions agree. A new kind has to be added to the list in
// the loop as well, or its entries are written but not read back.
std::optional<PreferencesStore::Kind> kindFromName(const QString &name)
{
    using K = PreferencesStore::Kind;
    for (K kind : {K::Bool, K::Int, K::Double, K::String, K::StringList}) {
        if (name == QLatin1String(kindName(kind)))
            return kind;
    }
    return std::nullopt;
}

// How long a write waits for another program's write of the same file.
constexpr int kLockWaitMs = 20000;
// A write holds the lock for a moment. A lock that names no holder (empty,
// cut short, garbage, a folder) or a holder on another computer is stale once
// it is this old: a writer fills its lock the moment it makes it.
constexpr qint64 kUnknownHolderStaleMs = 2000;

// Takes the lock within `kLockWaitMs`. A holder on this computer that is gone
// is the lock file's own concern; one it cannot judge is judged here.
bool takeWriteLock(QLockFile &lock, const QString &lockPath)
{
    const QDeadlineTimer deadline(kLockWaitMs);
    // The pause doubles from 5 ms up to 100 ms: 5, 10, 20, 40, 80, 100, 100. A short write
    // elsewhere is noticed soon, and a long one is not polled hard.
    int pauseMs = 5;
    for (;;) {
        if (lock.tryLock(0))
            return true;
        // Waiting helps only when somebody else holds the lock; another error, such as a folder
        // that may not be written, ends the attempt at once.
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        const LockHolder holder = inspectLock(lockPath);
        const bool unknown = holder.exists && (!holder.readable || !holder.onThisHost());
        if (unknown && holder.ageMs >= kUnknownHolderStaleMs) {
            // With the stale lock gone the next try follows without a pause. If it could not be
            // removed, it is waited for like a held one.
            if (removeStaleLock(lockPath, holder))
                continue;
        }
        if (deadline.hasExpired())
            return false;
        // The last pause is cut to the time left, so the wait does not run past the deadline by a
        // whole pause.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(pauseMs, deadline.remainingTime())));
        pauseMs = qMin(pauseMs * 2, 100);
    }
}

// What the file holds, read whole.
struct FileImage
{
    bool exists = false;
    QByteArray bytes;
    QString error;
};

// Tells a missing file (`exists` false, no error) from one that is there but cannot be opened
// (`exists` true, error set). Callers start empty on the first and must not overwrite the second.
FileImage readImage(const QString &path)
{
    FileImage image;
    QFile file(path);
    if (!file.exists())
        return image;
    image.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        image.error = file.errorString();
        return image;
    }
    image.bytes = file.readAll();
    return image;
}

} // namespace

// What the calling threads and the worker share. `writing` may be held while `mutex` is taken, but
// not the other way round: a thread holding `mutex` lets go of it before it asks for `writing`.
struct PreferencesStore::Writer
{
    explicit Writer(QString filePath)
        : path(std::move(filePath))
    {
        // One thread, which does not expire when idle, so queued batches reach the file one after
        // another.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }

    // The values the file held when this store last read or wrote it, and a
    // fingerprint of its bytes: a file that still matches is not parsed again.
    struct Known
    {
        QHash<QString, Entry> values;
        // No file has this size, so nothing matches before the first `remember`.
        qsizetype size = -1;
        size_t digest = 0;
    };

    static std::optional<QHash<QString, Entry>> parse(const QByteArray &bytes, QString *why);
    static QByteArray serialise(const QHash<QString, Entry> &values);
    // Under `writing`: re-reads the file under the lock beside it, applies the
    // batch to what it holds and writes it.
    bool write(const Batch &batch, QString *why);
    // Needs `writing` held, since it replaces `known`.
    void remember(QHash<QString, Entry> values, const QByteArray &bytes);
    void drain();
    void enqueue(Batch batch);
    // Waits for the worker; with `retry`, a batch that failed is tried again here.
    bool settle(bool retry);

    const QString path;

    QMutex writing; // one write at a time in this process
    Known known;
    // Atomic because `commit` reads it without holding `writing`, while the worker may be storing
    // a new size.
    std::atomic<qint64> fileSize{0};

    mutable QMutex mutex; // the members below
    QWaitCondition idle;
    Batch queued;
    Batch failed; // what the last failed write did not write, tried again with the next
    // True from the `enqueue` that starts `drain` until `drain` finds the queue empty. Both
    // changes happen under `mutex`, so at most one `drain` runs.
    bool busy = false;
    QString error;
    std::function<void(const QString &)> onFailure;
    // Failures are told through it on the store's thread; none is told once
    // the store is gone.
    std::unique_ptr<QObject> home;

    // Last: it ends (waiting for its thread) before the members it uses.
    QThreadPool pool;
};

// Lays a later batch over this one; the later change to a key wins. {a=1, b=2} with {a removed,
// c=3} added becomes {a removed, b=2, c=3}.
void PreferencesStore::Batch::add(Batch later)
{
    // A later clear makes everything gathered before it pointless, so it replaces the batch. A
    // clear already in this batch stays set when plain changes are added after it.
    if (later.clearAll) {
        *this = std::move(later);
        return;
    }
    for (auto it = later.changes.begin(); it != later.changes.end(); ++it)
        changes.insert(it.key(), std::move(it.value()));
}

// Reads {"version":1,"values":{"n":{"type":"int","value":"5"}}} into a map. Only text that is not
// a JSON object counts as damage; a missing "values" gives an empty map, and an entry of an
// unknown type is passed over.
std::optional<QHash<QString, PreferencesStore::Entry>> PreferencesStore::Writer::parse(const QByteArray &bytes,
                                                                                       QString *why)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = QStringLiteral("The preferences file is damaged: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    QHash<QString, Entry> result;
    const QJsonObject values = doc.object().value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        const auto kind = kindFromName(item.value(QStringLiteral("type")).toString());
        // One entry with a strange type does not make the whole file unreadable.
        if (!kind)
            continue;
        const QJsonValue raw = item.value(QStringLiteral("value"));
        QVariant value;
        switch (*kind) {
        case Kind::Bool: value = raw.toBool(); break;
        case Kind::Int: value = raw.toString().toLongLong(); break; // kept as text: 64 bits survive
        case Kind::Double: value = raw.toDouble(); break;
        case Kind::String: value = raw.toString(); break;
        case Kind::StringList: {
            QStringList list;
            for (const QJsonValue &v : raw.toArray())
                list.append(v.toString());
            value = list;
            break;
        }
        }
        result.insert(it.key(), Entry{*kind, value});
    }
    return result;
}

// The counterpart of `parse`; the two must agree on member names and on how each kind is stored.
// The version is written but `parse` does not look at it.
QByteArray PreferencesStore::Writer::serialise(const QHash<QString, Entry> &values)
{
    QJsonObject out;
    // In key order: a JSON object keeps its members sorted, and each then goes in at its end.
    QStringList keys = values.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &key : std::as_const(keys)) {
        const auto it = values.constFind(key);
        QJsonObject item;
        item.insert(QStringLiteral("type"), QLatin1String(kindName(it->kind)));
        switch (it->kind) {
        case Kind::Bool: item.insert(QStringLiteral("value"), it->value.toBool()); break;
        // Stored as text, because a number read as a double would turn 9007199254740993 into
        // 9007199254740992.
        case Kind::Int: item.insert(QStringLiteral("value"), QString::number(it->value.toLongLong())); break;
        case Kind::Double: item.insert(QStringLiteral("value"), it->value.toDouble()); break;
        case Kind::String: item.insert(QStringLiteral("value"), it->value.toString()); break;
        case Kind::StringList:
            item.insert(QStringLiteral("value"), QJsonArray::fromStringList(it->value.toStringList()));
            break;
        }
        out.insert(key, item);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), out);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Call it with exactly the bytes the file now holds: the next write compares size and hash with
// them and, on a match, takes `values` without parsing.
void PreferencesStore::Writer::remember(QHash<QString, Entry> values, const QByteArray &bytes)
{
    known.values = std::move(values);
    known.size = bytes.size();
    known.digest = qHash(bytes);
    fileSize = bytes.size();
}

// The lock is held from before the file is read until this returns, so no other writer that
// respects it can save between the read and the commit. If the file holds {a=1, b=3}, b having
// come from another process, a batch {a=2} writes {a=2, b=3}.
bool PreferencesStore::Writer::write(const Batch &batch, QString *why)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Another process writing the same file waits here; a lock left by a
    // process that ended without releasing it is taken over.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Zero turns off Qt's rule that a lock is stale by age alone (30 seconds by default), so a
    // slow writer that is still running keeps its lock.
    lock.setStaleLockTime(0);
    if (!takeWriteLock(lock, path + QStringLiteral(".lock"))) {
        *why = lock.error() == QLockFile::LockFailedError
                   ? QStringLiteral("Another program kept the preferences file locked")
                   : QStringLiteral("The preferences file could not be locked");
        return false;
    }
    const FileImage image = readImage(path);
    // Going on as if the file were empty would replace values that merely could not be read just
    // now.
    if (!image.error.isEmpty()) {
        *why = image.error;
        return false;
    }
    QHash<QString, Entry> next;
    if (!image.exists) {
        // Removed since: nothing of another writer to keep.
    } else if (image.bytes.size() == known.size && qHash(image.bytes) == known.digest) {
        next = known.values;
    } else {
        QString damage;
        if (auto read = parse(image.bytes, &damage)) {
            next = std::move(*read);
        } else {
            // Not this store's to read: set aside, and written anew from what it knew.
            QFile::remove(path + QStringLiteral(".damaged"));
            // Qt's rename does not overwrite, so an older damaged copy has to be removed first or
            // the file would stay where it is.
            QFile::rename(path, path + QStringLiteral(".damaged"));
            next = known.values;
        }
    }
    // The clear comes before the changes, because the changes in a batch were made after it.
    if (batch.clearAll)
        next.clear();
    // An entry without a value is a removal; one with a value replaces whatever the file had under
    // that key, another writer's value included.
    for (auto it = batch.changes.begin(); it != batch.changes.end(); ++it) {
        if (it.value())
            next.insert(it.key(), *it.value());
        else
            next.remove(it.key());
    }
    const QByteArray bytes = serialise(next);

    // The file holds voucher card passwords among other things: private to
    // the user, the temporary file before anything is written to it included.
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Writes to a temporary file that takes the place of the real one only at `commit`. Each early
    // return below leaves the previous file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(privateMode)) {
        *why = file.errorString();
        return false;
    }
    // A short write, as on a full disk, must not reach `commit`, or cut-off JSON would replace the
    // good file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    QFile::setPermissions(path, privateMode);
    // Only after a successful commit: after a failure `known` still describes the last bytes this
    // store read or wrote.
    remember(std::move(next), bytes);
    return true;
}

// Adds to the waiting batch and returns without file work. Changes made while the worker is
// writing gather in `queued` and go out together in its next round.
void PreferencesStore::Writer::enqueue(Batch batch)
{
    QMutexLocker locker(&mutex);
    queued.add(std::move(batch));
    if (busy)
        return;
    // Set before the worker starts and still under `mutex`, so a second `enqueue` does not start
    // another `drain` and `settle` already sees work pending.
    busy = true;
    pool.start([this] { drain(); });
}

// Runs on the worker and writes batch after batch until nothing is queued. Only `queued` keeps the
// loop going: a failed batch by itself waits for the next change or a `flush` and is not retried
// in a tight loop.
void PreferencesStore::Writer::drain()
{
    for (;;) {
        Batch batch;
        {
            QMutexLocker locker(&mutex);
            if (queued.isEmpty()) {
                busy = false;
                idle.wakeAll();
                return;
            }
            // The failed batch goes underneath and the queued one on top, so newer values win: if
            // a=1 failed and a=2 is queued, a=2 is written.
            batch = std::exchange(failed, {});
            batch.add(std::exchange(queued, {}));
        }
        QString problem;
        bool written = false;
        {
            // `mutex` is free during the write, so callers can queue more changes or read the
            // error without waiting for the disk or for another program's lock.
            QMutexLocker lockedWrite(&writing);
            written = write(batch, &problem);
        }
        QMutexLocker locker(&mutex);
        if (written) {
            error.clear();
            continue;
        }
        failed = std::move(batch);
        error = problem;
        qWarning("Corvane: the preferences could not be written: %s", qPrintable(problem));
        // The handler is copied into the call, so replacing it later does not affect a failure
        // already on its way.
        if (onFailure)
            QMetaObject::invokeMethod(
                home.get(), [handler = onFailure, problem] { handler(problem); }, Qt::QueuedConnection);
    }
}

// Returns true when no error is on record afterwards. Must not be called with `mutex` or `writing`
// held, as it takes the first and the worker needs both to finish.
bool PreferencesStore::Writer::settle(bool retry)
{
    QMutexLocker locker(&mutex);
    // A loop, because a wait may wake early or new work may have been queued before this thread
    // got `mutex` back.
    while (busy)
        idle.wait(&mutex);
    if (!retry || failed.isEmpty())
        return error.isEmpty();
    Batch batch = std::exchange(failed, {});
    // Released before `writing` is taken, as the lock order demands.
    locker.unlock();
    QString problem;
    bool written = false;
    {
        QMutexLocker lockedWrite(&writing);
        written = write(batch, &problem);
    }
    locker.relock();
    if (written) {
        error.clear();
        return true;
    }
    // Anything that failed while `mutex` was free is newer than this batch, so it is laid over it.
    Batch later = std::exchange(failed, std::move(batch));
    failed.add(std::move(later));
    error = problem;
    return false;
}

PreferencesStore::PreferencesStore(QString filePath)
    : m_filePath(std::move(filePath))
    , m_writer(std::make_unique<Writer>(m_filePath))
{
    // Made on the constructing thread, because a queued call runs on the thread its context object
    // belongs to. That thread needs an event loop for failures to be told.
    m_writer->home = std::make_unique<QObject>();
    reload();
}

PreferencesStore::~PreferencesStore()
{
    // What is still pending goes into the file before the program ends.
    flush();
}

// The worker may be setting the error at this moment, hence the lock and the returned copy.
QString PreferencesStore::lastError() const
{
    QMutexLocker locker(&m_writer->mutex);
    return m_writer->error;
}

void PreferencesStore::setBackgroundWriteBytes(qint64 bytes)
{
    m_backgroundBytes = bytes;
}

bool PreferencesStore::flush()
{
    return m_writer->settle(true);
}

void PreferencesStore::setWriteFailureHandler(std::function<void(const QString &error)> handler)
{
    QMutexLocker locker(&m_writer->mutex);
    m_writer->onFailure = std::move(handler);
}

void PreferencesStore::reload()
{
    // Pending changes go out first, since the map is about to be replaced by what the file holds.
    flush();
    Writer &writer = *m_writer;
    // Held through the read and `remember`, so that no write from this process comes between them
    // and leaves `known` describing older bytes.
    QMutexLocker lockedWrite(&writer.writing);
    const FileImage image = readImage(m_filePath);
    QString problem = image.error;
    m_values.clear();
    if (image.exists && problem.isEmpty()) {
        if (auto read = Writer::parse(image.bytes, &problem)) {
            // Copied before the move in the next statement empties `read`.
            m_values = *read;
            writer.remember(std::move(*read), image.bytes);
        } else {
            QFile::remove(m_filePath + QStringLiteral(".damaged"));
            QFile::rename(m_filePath, m_filePath + QStringLiteral(".damaged"));
        }
    }
    // Without this reset, a later write that meets a damaged file would bring back old values the
    // map no longer has.
    if (!image.exists || !problem.isEmpty())
        writer.remember({}, {});
    QMutexLocker locker(&writer.mutex);
    writer.error = problem;
}

// Below the size limit, true means the file is written; from the limit on it means only that the
// change is kept in memory and queued, and a failure shows later through `lastError` or the
// handler.
bool PreferencesStore::commit(Batch batch, QHash<QString, Entry> next)
{
    Writer &writer = *m_writer;
    // A change that makes the file large (a first long list) is written by
    // the worker too.
    qint64 adding = 0;
    // A rough measure: it counts the characters of strings and list items, not keys, other kinds
    // or JSON punctuation. With a 510000-byte file and the default limit of 524288, a string of
    // 20000 characters gives 530000 and goes to the worker.
    for (const auto &change : std::as_const(batch.changes)) {
        if (!change)
            continue;
        if (change->kind == Kind::String)
            adding += change->value.toString().size();
        else if (change->kind == Kind::StringList)
            for (const auto &item : change->value.toStringList())
                adding += item.size();
    }
    if (writer.fileSize.load() + adding >= m_backgroundBytes) {
        // Kept now, written by the worker.
        m_values = std::move(next);
        writer.enqueue(std::move(batch));
        return true;
    }
    // Written before this returns, after whatever the worker still holds.
    writer.settle(false);
    QMutexLocker locker(&writer.mutex);
    // A copy, so that `failed` is still complete if this write fails too. Earlier failed changes
    // go along under the new ones.
    Batch combined = writer.failed;
    combined.add(batch);
    locker.unlock();
    QString problem;
    bool written = false;
    {
        QMutexLocker lockedWrite(&writer.writing);
        written = writer.write(combined, &problem);
    }
    locker.relock();
    writer.error = problem;
    // The new batch is dropped and the map left alone, so the caller's false means the change is
    // neither in memory nor waiting for a retry.
    if (!written)
        return false;
    writer.failed = {};
    m_values = std::move(next);
    return true;
}

// The change goes into a copy, and `m_values` stays as it is until `commit` accepts it.
bool PreferencesStore::put(const QString &key, Entry entry)
{
    QHash<QString, Entry> next = m_values;
    next.insert(key, entry);
    Batch batch;
    batch.changes.insert(key, std::move(entry));
    return commit(std::move(batch), std::move(next));
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

std::optional<PreferencesStore::Kind> PreferencesStore::kindOf(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it->kind;
}

// Sorted, because a QHash gives its keys in no dependable order.
QStringList PreferencesStore::keys() const
{
    QStringList list = m_values.keys();
    std::sort(list.begin(), list.end());
    return list;
}

QStringList PreferencesStore::keysWithPrefix(const QString &prefix) const
{
    QStringList list;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it.key().startsWith(prefix))
            list.append(it.key());
    }
    std::sort(list.begin(), list.end());
    return list;
}

// Body of a getter: expects a parameter called `key` and returns nullopt for a missing key or
// another kind. A value saved as Int 5 gives nothing through `getDouble`, not 5.0.
#define CORVANE_PREF_GET(Type, KindValue, convert)                                                                     \
    const auto it = m_values.constFind(key);                                                                           \
    if (it == m_values.constEnd() || it->kind != (KindValue))                                                          \
        return std::nullopt;                                                                                           \
    return Type(it->value.convert());

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    CORVANE_PREF_GET(bool, Kind::Bool,
                     toBool)} std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    CORVANE_PREF_GET(qint64, Kind::Int,
                     toLongLong)} std::optional<double> PreferencesStore::getDouble(const QString &key) const {
    CORVANE_PREF_GET(double, Kind::Double,
                     toDouble)} std::optional<QString> PreferencesStore::getString(const QString &key) const {
    CORVANE_PREF_GET(QString, Kind::String,
                     toString)} std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    CORVANE_PREF_GET(QStringList, Kind::StringList, toStringList)
}
#undef CORVANE_PREF_GET

// The setter fixes the kind, so setting a key through another setter replaces its kind along with
// its value.
bool PreferencesStore::setBool(const QString &key, bool value)
{
    return put(key, {Kind::Bool, value});
}
bool PreferencesStore::setInt(const QString &key, qint64 value)
{
    return put(key, {Kind::Int, value});
}
bool PreferencesStore::setDouble(const QString &key, double value)
{
    return put(key, {Kind::Double, value});
}
bool PreferencesStore::setString(const QString &key, const QString &value)
{
    return put(key, {Kind::String, value});
}
bool PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, {Kind::StringList, value});
}

bool PreferencesStore::remove(const QString &key)
{
    // A key this store does not hold counts as removed, and the file is not written.
    if (!m_values.contains(key))
        return true;
    QHash<QString, Entry> next = m_values;
    next.remove(key);
    Batch batch;
    batch.changes.insert(key, std::nullopt);
    return commit(std::move(batch), std::move(next));
}

// Removes the matching keys this store holds, in one write. The loop walks `m_values` and erases
// from the copy, so its iterator stays valid.
bool PreferencesStore::removeWithPrefix(const QString &prefix)
{
    QHash<QString, Entry> next = m_values;
    Batch batch;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            next.remove(it.key());
            batch.changes.insert(it.key(), std::nullopt);
        }
    }
    if (batch.isEmpty())
        return true;
    return commit(std::move(batch), std::move(next));
}

// For a missing key the change has no kind, which `applyChanges` takes as a removal. Taking a
// snapshot, setting the key and applying the snapshot therefore undoes the set, even for a key
// that was new.
PreferencesStore::Change PreferencesStore::snapshot(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return Change{key, std::nullopt, {}};
    return Change{key, it->kind, it->value};
}

// Changes apply in list order, so the last one for a key wins in both the map and the batch.
bool PreferencesStore::applyChanges(const QList<Change> &changes)
{
    QHash<QString, Entry> next = m_values;
    Batch batch;
    for (const auto &change : changes) {
        if (!change.kind) {
            next.remove(change.key);
            batch.changes.insert(change.key, std::nullopt);
            continue;
        }
        QVariant value = change.value;
        // The value is converted to its stated kind, so that entry and kind agree: Kind::Int with
        // the text "42" stores 42, and text that is no number stores 0.
        switch (*change.kind) {
        case Kind::Bool: value = value.toBool(); break;
        case Kind::Int: value = value.toLongLong(); break;
        case Kind::Double: value = value.toDouble(); break;
        case Kind::String: value = value.toString(); break;
        case Kind::StringList: value = value.toStringList(); break;
        }
        Entry entry{*change.kind, std::move(value)};
        next.insert(change.key, entry);
        batch.changes.insert(change.key, std::move(entry));
    }
    return commit(std::move(batch), std::move(next));
}

// Uses `clearAll` instead of listing keys, so keys that another process saved and this store has
// not read go as well.
bool PreferencesStore::clear()
{
    Batch batch;
    batch.clearAll = true;
    return commit(std::move(batch), {});
}

} // namespace corvane::platform
