/*
 * Wraps text in invisible Unicode direction marks so that mixed Arabic and Latin lines keep their
 * reading order, and formats dates and times as such runs. The date functions pass their result
 * through leftToRightRun(), while names and quantities go through displayText(). Both first ask
 * wholeIsolate() whether the text is one run already, so repeated calls do not pile up marks.
 */
#include "core/presentation/display_text.h"

#include "core/routeros_time.h"
#include "core/timestamp.h"

namespace corvane {

namespace {

constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);
constexpr QChar leftToRightEmbedding(0x202A);
constexpr QChar rightToLeftEmbedding(0x202B);
constexpr QChar popDirectionalFormatting(0x202C);
constexpr QChar leftToRightMark(0x200E);
constexpr QChar rightToLeftMark(0x200F);

// True for the invisible characters withoutDirectionMarks() strips: the single marks, the Arabic
// letter mark (0x061C), and the embedding, override and isolate ranges with their closing
// characters.
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The direction of the first strong letter, looking into isolates too; left
// to right for a text that has none (digits, signs).
Qt::LayoutDirection firstStrongDirection(const QString &text)
{
    // Isolate and embedding characters have direction classes of their own and fall to the
    // default, but a left-to-right or right-to-left mark counts as a strong letter.
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return Qt::LeftToRight;
}

// Whether the isolate that opens `text` closes at its very end, so the whole
// text is one run: "⁦a⁩ → ⁦b⁩" starts and ends with isolate marks and is
// still two runs and an arrow.
bool wholeIsolate(const QString &text, QChar opening)
{
    if (!text.startsWith(opening) || !text.endsWith(popDirectionalIsolate))
        return false;
    // The first character opens depth 1, and the first return to 0 decides. In the example above
    // that happens at index 2 while the last index is 8, so the text is not one run.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u >= 0x2066 && u <= 0x2068)
            ++depth;
        else if (u == 0x2069 && --depth == 0)
            return i == text.size() - 1;
    }
    // Reached when an inner isolate takes the last closing mark and the outer one stays open.
    return false;
}

} // namespace

QString leftToRightRun(const QString &text)
{
    if (text.isEmpty() || wholeIsolate(text, leftToRightIsolate))
        return text;
    return leftToRightIsolate + text + popDirectionalIsolate;
}

QString rangeText(const QString &start, const QString &end, const QString &arrow)
{
    return leftToRightRun(start + arrow + end);
}

QString leftToRightEmbedded(const QString &text)
{
    return leftToRightEmbedding + text + popDirectionalFormatting;
}

QString displayText(const QString &text)
{
    // A left-to-right isolate is accepted too, so a date or path that is already a run keeps its
    // fixed direction.
    if (text.isEmpty() || wholeIsolate(text, firstStrongIsolate) || wholeIsolate(text, leftToRightIsolate))
        return text;
    return firstStrongIsolate + text + popDirectionalIsolate;
}

QString quantityText(const QString &quantity)
{
    return displayText(quantity);
}

QString labelledText(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return displayText(label + QLatin1Char(':')) + QLatin1Char(' ');
    // The value alone picks the embedding; the direction of the label plays no part.
    const bool rightToLeft = firstStrongDirection(value) == Qt::RightToLeft;
    return label + QStringLiteral(": ") + (rightToLeft ? rightToLeftEmbedding : leftToRightEmbedding) + value +
           popDirectionalFormatting;
}

QString inDirection(const QString &text, Qt::LayoutDirection direction)
{
    const QChar mark = direction == Qt::RightToLeft ? rightToLeftMark : leftToRightMark;
    // Only the wanted mark counts as present. A text that starts with the opposite mark still gets
    // this one in front, where it comes first and decides the direction.
    if (text.isEmpty() || text.startsWith(mark))
        return text;
    return mark + text;
}

QString withoutDirectionMarks(QString text)
{
    // Removes the marks wherever they stand, including those that were in the text before it was
    // wrapped.
    text.removeIf(isDirectionMark);
    return text;
}

QString dateTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return leftToRightRun(time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString dateTimeText(const Timestamp &time)
{
    return dateTimeText(time.toDateTime());
}

QString dateAtTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    // Two separate runs with the Arabic word between them, left unwrapped as a whole so that the
    // surrounding line orders them.
    return leftToRightRun(local.toString(QStringLiteral("yyyy-MM-dd"))) + QStringLiteral(" الساعة ") +
           leftToRightRun(local.toString(QStringLiteral("HH:mm")));
}

QString dateText(const QDate &date)
{
    return date.isValid() ? leftToRightRun(date.toString(QStringLiteral("yyyy-MM-dd"))) : QString();
}

QString routerTimeText(const QString &routerTime)
{
    // A text that does not parse goes back without an isolate, so a caller that needs one must add
    // it.
    const std::optional<Timestamp> parsed = parseRouterOsTime(routerTime);
    if (!parsed)
        return routerTime;
    // The router's own clock, printed without a zone: shown as it reads, not moved to this computer's zone.
    const QDateTime fields = parsed->toDateTime().toUTC();
    // The parsed value does not tell whether an hour was given, so the colon in the source text
    // decides: "jul/01/2024 18:22:10" becomes "2024-07-01 18:22", without seconds.
    const bool withTime = routerTime.contains(QLatin1Char(':'));
    return leftToRightRun(
        fields.toString(withTime ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd")));
}

} // namespace corvane
