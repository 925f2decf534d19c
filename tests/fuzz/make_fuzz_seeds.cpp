// Writes the seed corpora of the fuzz targets: replies in the form RouterOS
// sends them, as seen from v6 routers over the API and v7 routers over REST.
// Usage: make_fuzz_seeds <folder>; writes <folder>/api and <folder>/rest.

#include "core/api/routeros_api_codec.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace corvane::routerapi;

namespace {

// Replaces whatever the path held before, so a second run leaves no tail of a longer old seed.
// Returns false, after naming the path on stderr, when the file can't be opened or takes fewer
// bytes than given.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The order matters: the write is tried only once the open has succeeded, and its count is
    // compared because a failed write gives -1 and a partial one a smaller number.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Joins the encoded sentences back to back with nothing between them, since in the API's framing a
// zero-length word ends each sentence. The result is one stream, as a connection would carry it.
QByteArray reply(const QList<QStringList> &sentences)
{
    QByteArray out;
    for (const QStringList &words : sentences)
        out += encodeSentence(words);
    return out;
}

// One user row whose values vary with i: 0 gives id *40, username 100000, password 4821 and the
// Arabic comment; 1 gives *41, 100007, 4822 and batch-3. Only the hex digits are upper-cased, so
// the key stays ".id".
QStringList v6User(int i, const QString &tag)
{
    return {QStringLiteral("!re"),
            QStringLiteral("=.id=*%1").arg(QString::number(0x40 + i, 16).toUpper()),
            QStringLiteral("=customer=admin"),
            QStringLiteral("=username=%1").arg(100000 + 7 * i),
            QStringLiteral("=password=%1").arg(4821 + i),
            QStringLiteral("=shared-users=1"),
            QStringLiteral("=caller-id="),
            QStringLiteral("=comment=") + (i % 2 ? QStringLiteral("batch-3") : QStringLiteral("بطاقة شهرية")),
            QStringLiteral("=actual-profile=Gold"),
            QStringLiteral("=uptime-used=2h13m5s"),
            QStringLiteral("=download-used=1385022112"),
            QStringLiteral("=last-seen=jun/01/2024 18:22:10"),
            QStringLiteral("=disabled=false"),
            QStringLiteral(".tag=") + tag};
}

// Pairs of file name and encoded reply. writeAll uses the name as the file name, so two equal
// names would leave only the later seed.
QList<QPair<QString, QByteArray>> apiSeeds()
{
    // Rows and their closing !done carry the same tag, as replies to one command do.
    const QString tag = QStringLiteral("command-1717262530123456-4");
    QList<QStringList> print;
    for (int i = 0; i < 3; ++i)
        print.append(v6User(i, tag));
    print.append({QStringLiteral("!done"), QStringLiteral(".tag=") + tag});
    // In long_comment the 300 letters push the word past 127 bytes even at one byte a letter, so
    // its length prefix needs more than one byte; the words of the other seeds stay below that.
    return {
        {QStringLiteral("login_done"),
         reply({{QStringLiteral("!done"), QStringLiteral(".tag=command-1717262530000001-0")}})},
        {QStringLiteral("login_challenge"),
         reply({{QStringLiteral("!done"), QStringLiteral("=ret=ebddd18303a54111e2dea05a92ab46b4"),
                 QStringLiteral(".tag=command-1717262530000001-0")}})},
        {QStringLiteral("print_users"), reply(print)},
        {QStringLiteral("print_empty"), reply({{QStringLiteral("!empty"), QStringLiteral(".tag=") + tag},
                                               {QStringLiteral("!done"), QStringLiteral(".tag=") + tag}})},
        {QStringLiteral("trap"),
         reply({{QStringLiteral("!trap"), QStringLiteral("=category=1"),
                 QStringLiteral("=message=failure: already have user with this name"), QStringLiteral(".tag=") + tag},
                {QStringLiteral("!done"), QStringLiteral(".tag=") + tag}})},
        {QStringLiteral("fatal"), reply({{QStringLiteral("!fatal"), QStringLiteral("not logged in")}})},
        {QStringLiteral("listen"),
         reply({{QStringLiteral("!re"), QStringLiteral("=.id=*41"), QStringLiteral("=.dead=true"),
                 QStringLiteral(".tag=monitor-1717262530999999-2")},
                {QStringLiteral("!trap"), QStringLiteral("=category=2"), QStringLiteral("=message=interrupted"),
                 QStringLiteral(".tag=monitor-1717262530999999-2")},
                {QStringLiteral("!done"), QStringLiteral(".tag=monitor-1717262530999999-2")}})},
        {QStringLiteral("long_comment"),
         reply({{QStringLiteral("!re"), QStringLiteral("=comment=") + QString(300, QChar(0x0628)),
                 QStringLiteral(".tag=") + tag},
                {QStringLiteral("!done"), QStringLiteral(".tag=") + tag}})},
    };
}

// The first byte picks the content type (0: JSON, 2: plain text).
QList<QPair<QString, QByteArray>> restSeeds()
{
    // Built by count and character because a "\0" literal would be read as an empty C string and
    // the selector byte would be lost.
    const QByteArray json(1, '\0');
    // The REST fuzz target takes this byte modulo its four content types, so reordering that table
    // changes what these seeds exercise.
    const QByteArray text(1, '\2');
    return {
        {QStringLiteral("print_users"),
         json + R"([{".id":"*41","name":"100000","password":"4821","group":"default","shared-users":"1",)"
                R"("caller-id":"","comment":"batch-3","disabled":"false","attributes":"","otp-secret":""},)"
                R"({".id":"*42","name":"100007","password":"4822","group":"default","shared-users":"1",)"
                R"("caller-id":"","comment":"","disabled":"true","attributes":"","otp-secret":""}])"},
        {QStringLiteral("print_empty"), json + "[]"},
        {QStringLiteral("profile"),
         json + R"({".id":"*A","name":"Gold","name-for-users":"Gold","price":"10.00","starts-when":"assigned",)"
                R"("validity":"4w2d","override-shared-users":"off"})"},
        {QStringLiteral("error_400"),
         json + R"({"detail":"failure: already have user with this name","error":400,"message":"Bad Request"})"},
        {QStringLiteral("error_404"), json + R"({"error":404,"message":"Not Found"})"},
        {QStringLiteral("relay_502"),
         json + R"({"message":"تعذر الوصول إلى الراوتر عبر Relay.","code":"RELAY-UPSTREAM"})"},
        {QStringLiteral("command_ret"), json + R"({"ret":"*1B"})"},
        {QStringLiteral("scalar"), json + R"("*1B")"},
        {QStringLiteral("plain_text"), text + "Bad Request"},
    };
}

// Creates missing parent folders too, then stops at the first seed that fails; files already
// written stay.
bool writeAll(const QString &folder, const QList<QPair<QString, QByteArray>> &seeds)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const auto &[name, bytes] : seeds) {
        if (!write(folder + QLatin1Char('/') + name, bytes))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The REST seeds are neither built nor written when the API ones fail.
    const bool ok = writeAll(folder + QStringLiteral("/api"), apiSeeds()) &&
                    writeAll(folder + QStringLiteral("/rest"), restSeeds());
    return ok ? 0 : 1;
}
