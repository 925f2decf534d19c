// The storage side of the simulated cloud: two buckets whose object paths
// begin with the owner's user id and the workspace id.
#include "testbed/cloud/simulated_cloud.h"

#include <QJsonDocument>

namespace corvane::testbed {

namespace {

// Answers storage requests from objects held in memory, in buckets kept in m_buckets. A request is
// authenticated first, then matched as a listing, a bulk delete, a download or an upload, and what
// is left gets a 405. Access is decided per object from its path, so listing filters key by key
// while download and upload check the single path they name. The handlers for one object rely on
// the bucket and path checks that run before them. Refusals share one JSON error shape.
HttpResponse storageError(int status, const QString &error, const QString &message)
{
    // The status is sent twice: as the HTTP status and, in the body, as a string, so 404 becomes
    // "404".
    return HttpResponse::json(
        status,
        QJsonDocument(QJsonObject{{"statusCode", QString::number(status)}, {"error", error}, {"message", message}})
            .toJson(QJsonDocument::Compact));
}

const QStringList &bucketNames()
{
    static const QStringList names{QStringLiteral("corvane-backups"), QStringLiteral("corvane-files")};
    return names;
}

// Accepts only paths whose segments keep their positions, since access is decided from segments 0
// and 1. A leading or doubled slash would put an empty segment there. Dots are refused only as
// whole segments, so "a..b" passes.
bool safePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")))
        return false;
    for (const QString &segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    return true;
}

} // namespace

// For "u1/ws1/a.txt", u1 may read even without membership of ws1, and other users need canRead on
// ws1. Writing needs both that the caller is u1 and canWrite on ws1. With fewer than three
// segments there is no object name, and access is refused.
bool SimulatedCloud::storageAllowed(const Caller &caller, const QString &path, bool write) const
{
    // <owner user id>/<workspace id>/...: members of the workspace read; its
    // writers write, and only under their own user id.
    const QStringList segments = path.split(QLatin1Char('/'));
    if (!caller.valid() || segments.size() < 3)
        return false;
    if (write)
        return segments[0] == caller.userId && canWrite(caller, segments[1]);
    return segments[0] == caller.userId || canRead(caller, segments[1]);
}

HttpResponse SimulatedCloud::handleStorage(const HttpRequest &request, const QString &route)
{
    Caller caller;
    if (auto failure = authenticate(request, caller))
        return storageError(400, QStringLiteral("InvalidJWT"), QStringLiteral("jwt expired or invalid"));
    if (!caller.valid())
        return storageError(400, QStringLiteral("Unauthorized"),
                            QStringLiteral("headers must have required property 'authorization'"));

    // Only POST lists. Another method on this route falls through to the object code, where "list"
    // is taken as the bucket name and gives a 404.
    if (route.startsWith(QLatin1String("/object/list/")) && request.method == "POST") {
        const QString bucket = route.mid(13);
        if (!bucketNames().contains(bucket))
            return storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QString prefix = body["prefix"].toString();
        // Trailing slashes go so that exactly one can be added back when matching: "u1/ws1" then
        // covers "u1/ws1/a" but not "u1/ws10/a".
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        const int limit = body.contains(QStringLiteral("limit")) ? body["limit"].toInt() : 100;
        const int offset = body["offset"].toInt();
        QJsonArray entries;
        QSet<QString> folders;
        const auto &objects = m_buckets.value(bucket);
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            if (!prefix.isEmpty() && !it.key().startsWith(prefix + QLatin1Char('/')))
                continue;
            // Checked before folders are collected, so a folder holding nothing the caller can
            // read does not show up.
            if (!storageAllowed(caller, it.key(), false))
                continue;
            // With prefix "u1/ws1", the key "u1/ws1/docs/a.txt" leaves "docs/a.txt" and is listed
            // once as folder "docs", however many objects lie below it. The null id tells a folder
            // from an object.
            const QString rest = prefix.isEmpty() ? it.key() : it.key().mid(prefix.size() + 1);
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            if (slash >= 0) {
                const QString folder = rest.left(slash);
                if (!folders.contains(folder)) {
                    folders.insert(folder);
                    entries.append(QJsonObject{{"name", folder}, {"id", QJsonValue()}, {"metadata", QJsonValue()}});
                }
                continue;
            }
            entries.append(QJsonObject{{"name", rest},
                                       {"id", it->id},
                                       {"created_at", ts(it->createdAt)},
                                       {"updated_at", ts(it->updatedAt)},
                                       {"metadata", QJsonObject{{"size", it->data.size()},
                                                                {"mimetype", it->contentType},
                                                                {"cacheControl", it->cacheControl}}}});
        }
        QJsonArray page;
        // Paging runs over the folded entries, so a folder counts as one: offset 2 and limit 2
        // give entries 2 and 3.
        for (qsizetype i = offset; i < entries.size() && page.size() < limit; ++i)
            page.append(entries[i]);
        return HttpResponse::json(200, QJsonDocument(page).toJson(QJsonDocument::Compact));
    }

    if (!route.startsWith(QLatin1String("/object/")))
        return storageError(404, QStringLiteral("not_found"), QStringLiteral("Route not found"));
    QString rest = route.mid(8);
    if (rest.startsWith(QLatin1String("authenticated/")))
        rest = rest.mid(14);
    // "corvane-files/u1/ws1/a.txt" splits at the first slash into bucket and object path; without
    // a slash the path stays empty, which marks a bulk delete.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString bucket = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);
    if (!bucketNames().contains(bucket))
        return storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
    // A reference, so that removals and inserts below change the stored bucket.
    auto &objects = m_buckets[bucket];

    // Must come before the path check, which rejects an empty path.
    if (request.method == "DELETE" && path.isEmpty()) {
        const QJsonArray prefixes = QJsonDocument::fromJson(request.body).object()["prefixes"].toArray();
        QJsonArray removed;
        for (const QJsonValue &value : prefixes) {
            const QString name = value.toString();
            // Deleting takes read access plus write access to the workspace in segment 1, but not
            // ownership, unlike an upload. A name given twice is reported once, as it is gone by
            // the second pass.
            if (!objects.contains(name) || !storageAllowed(caller, name, false) ||
                !canWrite(caller, name.section(QLatin1Char('/'), 1, 1)))
                continue; // what one may not delete stays, silently, as the real service does
            removed.append(QJsonObject{{"name", name}, {"bucket_id", bucket}, {"id", objects[name].id}});
            objects.remove(name);
        }
        return HttpResponse::json(200, QJsonDocument(removed).toJson(QJsonDocument::Compact));
    }
    if (!safePath(path))
        return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: %1").arg(path));

    if (request.method == "GET" || request.method == "HEAD") {
        // Missing and unreadable objects get the same answer, so a caller cannot learn that a
        // hidden path exists.
        if (!objects.contains(path) || !storageAllowed(caller, path, false))
            return storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
        HttpResponse response;
        response.body = objects[path].data;
        response.withHeader("Content-Type", objects[path].contentType.toUtf8());
        response.withHeader("Cache-Control", objects[path].cacheControl.toUtf8());
        return response;
    }
    if (request.method == "POST" || request.method == "PUT") {
        if (!storageAllowed(caller, path, true))
            return storageError(403, QStringLiteral("Unauthorized"),
                                QStringLiteral("new row violates row-level security policy"));
        const bool upsert = request.header("x-upsert") == "true" || request.method == "PUT";
        if (objects.contains(path) && !upsert)
            return storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
        // A missing path yields an empty record, whose empty id marks it as new. A replaced object
        // keeps its id and creation time.
        StoredObject stored = objects.value(path);
        if (stored.id.isEmpty()) {
            stored.id = newId();
            stored.createdAt = now();
        }
        stored.data = request.body;
        stored.contentType = QString::fromLatin1(request.header("content-type"));
        stored.cacheControl = QString::fromLatin1(request.header("cache-control"));
        stored.ownerId = caller.userId;
        stored.updatedAt = now();
        // The record was edited as a copy, so it has to be put back.
        objects.insert(path, stored);
        return HttpResponse::json(
            200, QJsonDocument(QJsonObject{{"Key", bucket + QLatin1Char('/') + path}, {"Id", stored.id}})
                     .toJson(QJsonDocument::Compact));
    }
    // Reached, among others, by DELETE on a single object path, as deletion works only through the
    // bulk form.
    return storageError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"));
}

} // namespace corvane::testbed
