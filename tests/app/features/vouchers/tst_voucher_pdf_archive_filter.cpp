/*
 * Runs VoucherPdfArchiveFilter over a small made-up archive and compares the ids that come back,
 * in order. Each case fills a filter, applies it to a fresh copy of the archive with a fixed
 * current time, and reduces the result to ids. The archive's dates, sizes and profiles sit on the
 * edges of the rules, so a change to one entry can alter the expected lists of several cases.
 */
#include "features/vouchers/voucher_pdf_archive_filter.h"

#include <QtTest>

using namespace corvane;

namespace {

// Passed to apply in place of the clock, so that ages come out the same on each run. At 10:00 the
// calendar day is only ten hours old, which makes "today" differ from "the past 24 hours".
const QDateTime now(QDate(2026, 3, 20), QTime(10, 0));

// The path and file name are derived from the id, so an id is enough to recognise an entry and the
// file name search has something to find: 31d gives CV_31d.pdf.
VoucherPrintLogEntry entry(const QString &id, const QDateTime &at, std::optional<qint64> size,
                           const QString &action = QStringLiteral("print"), const QStringList &profiles = {},
                           const QStringList &users = {})
{
    VoucherPrintLogEntry e;
    e.id = id;
    e.createdAt = at;
    e.action = action;
    e.templateName = QStringLiteral("Classic");
    e.filePath = QStringLiteral("/archive/") + id + QStringLiteral(".pdf");
    e.fileName = QStringLiteral("CV_") + id + QStringLiteral(".pdf");
    e.fileSizeBytes = size;
    e.profiles = profiles;
    e.usernames = users;
    return e;
}

// The archive: one entry per edge of the date ranges, sizes with one absent,
// and a print log entry that has no saved file.
QList<VoucherPrintLogEntry> archive()
{
    // The future entry stands last although it is the newest, so the newest-first results cannot
    // come from the list's own order.
    QList<VoucherPrintLogEntry> logs{
        entry("now", now.addSecs(-60), 3000, "print", {"1-Day"}, {"card-7"}),
        entry("midnight", QDateTime(now.date(), QTime(0, 0)), 1000, "share", {"1-Week"}),
        entry("yesterday-late", QDateTime(now.date().addDays(-1), QTime(23, 59)), std::nullopt, "saved", {"1-Day"}),
        entry("7d23h", now.addSecs(-(7 * 86400 + 23 * 3600)), 0, "print", {"5GB"}),
        entry("8d", now.addDays(-8), 9000, "print", {"1-Day"}),
        entry("30d", now.addDays(-30), 500, "share"),
        entry("31d", now.addDays(-31), 700, "print"),
        entry("future", now.addDays(2), 100, "saved"),
    };
    // Its date is the current time, so it would turn up in the unfiltered list and under today if
    // a missing path did not exclude it. The file name stays set: the path alone decides.
    VoucherPrintLogEntry unsaved = entry("unsaved", now, 50);
    unsaved.filePath.reset();
    logs.append(unsaved);
    return logs;
}

// Keeps the order of the entries, so comparing the ids checks the sorting as well as the
// selection.
QStringList ids(const QList<VoucherPrintLogEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e.id;
    return out;
}

} // namespace

// Each test with a _data partner runs once per row of that table.
class TestVoucherPdfArchiveFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filters_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected"); // newest first
        // The enums travel through the table as int, which Qt Test can store without registering
        // them, and are cast back in the test. An action of "all" and an empty package or search
        // put no limit on the result.
        const int all = int(PdfArchiveRange::all);
        QTest::newRow("saved files only, newest first")
            << all << "all"
            << ""
            << "" << QStringList{"future", "now", "midnight", "yesterday-late", "7d23h", "8d", "30d", "31d"};
        // yesterday-late is 10 hours and 1 minute old but falls on the 19th, so it is out;
        // midnight, the first moment of the 20th, is in. The entry two days ahead is out as well.
        QTest::newRow("today: the calendar day, not 24 hours") << int(PdfArchiveRange::today) << "all"
                                                               << ""
                                                               << "" << QStringList{"now", "midnight"};
        // An age of 7 days 23 hours truncates to 7 and stays, 8 days is out. The range has no
        // upper end: the entry dated two days ahead passes.
        QTest::newRow("last 7 days: whole days by truncation")
            << int(PdfArchiveRange::last7Days) << "all"
            << ""
            << "" << QStringList{"future", "now", "midnight", "yesterday-late", "7d23h"};
        // The same rule one size up: an age of exactly 30 days is still in, 31 is out.
        QTest::newRow("last 30 days") << int(PdfArchiveRange::last30Days) << "all"
                                      << ""
                                      << "" << QStringList{"future", "now", "midnight", "yesterday-late",
                                                           "7d23h",  "8d",  "30d"};
        QTest::newRow("action") << all << "share"
                                << ""
                                << "" << QStringList{"midnight", "30d"};
        QTest::newRow("package") << all << "all"
                                 << "1-Day"
                                 << "" << QStringList{"now", "yesterday-late", "8d"};
        // The search text is trimmed and matched without regard to case.
        QTest::newRow("search: a card name, any case") << all << "all"
                                                       << ""
                                                       << "  CARD-7 " << QStringList{"now"};
        QTest::newRow("search: a package") << all << "all"
                                           << ""
                                           << "5gb" << QStringList{"7d23h"};
        QTest::newRow("search: the file name") << all << "all"
                                               << ""
                                               << "cv_31" << QStringList{"31d"};
        // Each of the three filters is needed: without the range 8d would pass, without the action
        // yesterday-late, without the package 7d23h.
        QTest::newRow("filters together") << int(PdfArchiveRange::last7Days) << "print"
                                          << "1-Day"
                                          << "" << QStringList{"now"};
        QTest::newRow("nothing matches") << int(PdfArchiveRange::today) << "saved"
                                         << ""
                                         << "" << QStringList{};
    }
    void filters()
    {
        QFETCH(int, range);
        QFETCH(QString, action);
        QFETCH(QString, package);
        QFETCH(QString, search);
        VoucherPdfArchiveFilter filter;
        filter.range = PdfArchiveRange(range);
        filter.action = action;
        filter.package = package;
        filter.search = search;
        QTEST(ids(filter.apply(archive(), now)), "expected");
    }

    void sorts_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("oldest") << int(PdfArchiveSort::oldest)
                                << QStringList{"31d",      "30d", "8d",    "7d23h", "yesterday-late",
                                               "midnight", "now", "future"};
        // An absent size counts as 0, with the empty file.
        QTest::newRow("largest") << int(PdfArchiveSort::largest)
                                 << QStringList{"8d",  "now",    "midnight",       "31d",
                                                "30d", "future", "yesterday-late", "7d23h"};
        // The two entries that count as 0 bytes stand in the same order here as under largest, so
        // this list is not simply the other one reversed.
        QTest::newRow("smallest") << int(PdfArchiveSort::smallest)
                                  << QStringList{"yesterday-late", "7d23h", "future", "30d", "31d",
                                                 "midnight",       "now",   "8d"};
    }
    void sorts()
    {
        QFETCH(int, sort);
        // The other fields keep their defaults, which let all eight saved entries through.
        VoucherPdfArchiveFilter filter;
        filter.sort = PdfArchiveSort(sort);
        QTEST(ids(filter.apply(archive(), now)), "expected");
    }

    // The 1-Day profile is on three entries but listed once, and entries without profiles add
    // nothing.
    void packages() { QCOMPARE(VoucherPdfArchiveFilter::packages(archive()), (QStringList{"1-Day", "1-Week", "5GB"})); }
};

// Runs without an application object, since these tests need no event loop or fonts.
QTEST_APPLESS_MAIN(TestVoucherPdfArchiveFilter)
#include "tst_voucher_pdf_archive_filter.moc"
