// Feeds arbitrary reply bodies to the RouterOS REST reply reader. The first
// byte picks the content type the reply came with; the rest is the body.
//
// Beyond memory errors it checks that the readers agree with each other: the
// map of a body is the first of its rows, and a body that is no JSON comes
// back as its text (the message clipped to what the operator is shown).

#include "core/api/rest_body_reader.h"
#include "core/api/router_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "reply reader check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray contentTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain",
                                              QByteArray()};
    const QByteArray &contentType = contentTypes[data[0] % std::size(contentTypes)];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QVariant decoded = RestBodyReader::decode(body, contentType);
    const QList<QVariantMap> rows = RestBodyReader::asList(decoded);
    const QVariantMap map = RestBodyReader::asMap(decoded);
    const QString message = RestBodyReader::extractMessage(decoded);

    require(decoded.isValid() == !body.isEmpty(), "a body decoded to nothing, or nothing to a value");
    if (!map.isEmpty())
        require(!rows.isEmpty() && rows.first() == map, "the map is not the first row");
    if (decoded.typeId() == QMetaType::QVariantMap)
        require(rows.size() == 1, "an object did not give one row");
    if (decoded.typeId() == QMetaType::QString && !contentType.contains("json"))
        require(decoded.toString() == QString::fromUtf8(body) && message == clippedRouterText(decoded.toString()),
                "a text body did not come back as its text (clipped for the operator)");
    return 0;
}
