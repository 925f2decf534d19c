#include "core/api/rest_row_scanner.h"

#include <QHash>
#include <QStringDecoder>

#include <cstring>

namespace corvane {

namespace {

class Scanner
{
public:
    Scanner(QByteArrayView bytes, qint64 maxDecodedBytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
        , m_budget(maxDecodedBytes)
    {}

    bool overBudget() const { return m_overBudget; }

    std::optional<QList<QVariantMap>> rows()
    {
        QList<QVariantMap> out;
        skipBlanks();
        if (m_at == m_end)
            return std::nullopt;
        if (*m_at == '{') {
            QVariantMap row;
            if (!object(&row))
                return std::nullopt;
            out.append(std::move(row));
        } else if (*m_at == '[') {
            ++m_at;
            skipBlanks();
            if (m_at < m_end && *m_at == ']') {
                ++m_at;
            } else {
                for (;;) {
                    skipBlanks();
                    const char *rowStart = m_at;
                    QVariantMap row;
                    if (!object(&row))
                        return std::nullopt;
                    if (m_budget >= 0) {
                        m_budget -= RestRowScanner::decodedRowBytes(row.size(), m_at - rowStart);
                        if (m_budget < 0) {
                            m_overBudget = true;
                            return std::nullopt;
                        }
                    }
                    out.append(std::move(row));
                    skipBlanks();
                    if (m_at == m_end)
                        return std::nullopt;
                    const char c = *m_at++;
                    if (c == ']')
                        break;
                    if (c != ',')
                        return std::nullopt;
                }
            }
        } else {
            return std::nullopt;
        }
        skipBlanks();
        if (m_at != m_end)
            return std::nullopt;
        return out;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool object(QVariantMap *row)
    {
        if (m_at == m_end || *m_at != '{')
            return false;
        ++m_at;
        skipBlanks();
        if (m_at < m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipBlanks();
            QString key;
            if (!fieldName(&key))
                return false;
            skipBlanks();
            if (m_at == m_end || *m_at++ != ':')
                return false;
            skipBlanks();
            QVariant value;
            if (!scalar(&value))
                return false;
            const qsizetype before = row->size();
            row->insert(key, value);
            // A field named twice is left to the general reader.
            if (row->size() == before)
                return false;
            skipBlanks();
            if (m_at == m_end)
                return false;
            const char c = *m_at++;
            if (c == '}')
                return true;
            if (c != ',')
                return false;
        }
    }

    // A field name; plain ones are shared from row to row.
    bool fieldName(QString *key)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        const char *start = m_at + 1;
        const char *stop = plainRunEnd(start);
        if (stop < m_end && *stop == '"') {
            const QByteArrayView raw(start, stop - start);
            m_at = stop + 1;
            auto it = m_names.constFind(raw);
            if (it == m_names.constEnd())
                it = m_names.insert(raw, QString::fromLatin1(raw));
            *key = *it;
            return true;
        }
        return text(key);
    }

    bool scalar(QVariant *value)
    {
        if (m_at == m_end)
            return false;
        if (*m_at == '"') {
            QString s;
            if (!text(&s))
                return false;
            *value = QVariant(std::move(s));
            return true;
        }
        if (match("true", 4)) {
            *value = QVariant(true);
            return true;
        }
        if (match("false", 5)) {
            *value = QVariant(false);
            return true;
        }
        // Numbers, null, arrays and objects: the general reader's.
        return false;
    }

    bool match(const char *literal, qsizetype length)
    {
        if (m_end - m_at < length || std::memcmp(m_at, literal, size_t(length)) != 0)
            return false;
        m_at += length;
        return true;
    }

    // The end of a run of printable ASCII without quote or backslash.
    const char *plainRunEnd(const char *from) const
    {
        while (from < m_end) {
            const auto c = static_cast<unsigned char>(*from);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++from;
        }
        return from;
    }

    // A JSON string at m_at; control characters, bad escapes and bad UTF-8 fail.
    bool text(QString *out)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        ++m_at;
        const char *stop = plainRunEnd(m_at);
        if (stop < m_end && *stop == '"') {
            *out = QString::fromLatin1(m_at, stop - m_at);
            m_at = stop + 1;
            return true;
        }
        QString s;
        s.reserve(stop - m_at + 16);
        for (;;) {
            stop = plainRunEnd(m_at);
            s.append(QLatin1String(m_at, stop - m_at));
            m_at = stop;
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                *out = std::move(s);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape(&s))
                    return false;
                continue;
            }
            // Non-ASCII: the run up to the next ASCII byte, decoded strictly.
            const char *from = m_at;
            while (m_at < m_end && static_cast<unsigned char>(*m_at) >= 0x80)
                ++m_at;
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString part = decoder.decode(QByteArrayView(from, m_at - from));
            // The general reader drops a byte order mark inside a text.
            if (decoder.hasError() || part.contains(QChar(0xFEFF)))
                return false;
            s.append(part);
        }
    }

    bool escape(QString *s)
    {
        ++m_at;
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"': s->append(QLatin1Char('"')); return true;
        case '\\': s->append(QLatin1Char('\\')); return true;
        case '/': s->append(QLatin1Char('/')); return true;
        case 'b': s->append(QLatin1Char('\b')); return true;
        case 'f': s->append(QLatin1Char('\f')); return true;
        case 'n': s->append(QLatin1Char('\n')); return true;
        case 'r': s->append(QLatin1Char('\r')); return true;
        case 't': s->append(QLatin1Char('\t')); return true;
        case 'u': break;
        default: return false;
        }
        if (m_end - m_at < 4)
            return false;
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_at++;
            int digit = 0;
            if (h >= '0' && h <= '9')
                digit = h - '0';
            else if (h >= 'a' && h <= 'f')
                digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                digit = h - 'A' + 10;
            else
                return false;
            unit = char16_t(unit * 16 + digit);
        }
        if (unit == 0xFEFF)
            return false;
        s->append(QChar(unit));
        return true;
    }

    const char *m_at;
    const char *m_end;
    QHash<QByteArrayView, QString> m_names;
    qint64 m_budget = -1;
    bool m_overBudget = false;
};

} // namespace

std::optional<QList<QVariantMap>> RestRowScanner::scan(QByteArrayView bytes, qint64 maxDecodedBytes, bool *overBudget)
{
    Scanner scanner(bytes, maxDecodedBytes);
    std::optional<QList<QVariantMap>> rows = scanner.rows();
    if (overBudget)
        *overBudget = scanner.overBudget();
    return rows;
}

} // namespace corvane
