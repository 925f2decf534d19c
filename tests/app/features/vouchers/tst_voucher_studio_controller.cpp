/*
 * Drives the voucher studio controller against a temporary folder and checks what it holds in
 * memory, what it stores in preferences and which files it leaves on disk. A fixture supplies the
 * folder, the preferences store, the event source and the clock, and builds controllers that have
 * finished loading. Controllers built from one fixture share those parts, so a second one shows
 * what was persisted, or how another router sees the same store. Asynchronous calls go through
 * test::run, which hands back their result before the next check. The fixture must outlive its
 * controllers, because they are given a pointer to its event source.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/errors.h"
#include "features/vouchers/voucher_background_cache.h"
#include "features/vouchers/voucher_card_painter.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "platform/preferences_store.h"
#include "support/hostile_images.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;

namespace {

// The single fill colour compresses to very few bytes, so an 8000 x 6000 image stays well below
// the 15 MB file limit and can fail on its pixel count alone.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Members are destroyed in reverse order, so the temporary folder goes last, after the store that
// points into it. Tests declare their controller after the fixture, which makes the controller go
// first.
struct Studio
{
    Studio()
    {
        preferences = std::make_shared<platform::PreferencesStore>(dir.path() + QStringLiteral("/prefs.json"));
        // The docs path is just named here, not created. A test can therefore tell from the
        // absence of a subfolder that a refused import wrote nothing.
        docs = dir.path() + QStringLiteral("/docs");
    }
    // Every controller gets the same workspace, "ws-1", and differs from its siblings at most by
    // router. Calling this twice on one fixture acts like a restart on the same stored data.
    std::unique_ptr<VoucherStudioController> make(const QString &router = QStringLiteral("ws-1/router-1"))
    {
        auto c = std::make_unique<VoucherStudioController>(preferences, docs, QStringLiteral("ws-1"), &events, router,
                                                           clock);
        // Loading finishes through the event loop, so the wait has to keep it running. After two
        // seconds this just warns and hands over the controller still loading; the test's own
        // checks then decide the result.
        if (!QTest::qWaitFor([&] { return !c->loading(); }, 2000))
            qWarning("studio still loading");
        return c;
    }
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> preferences;
    QString docs;
    AppDataEvents events;
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
};

// A null profile leaves the field as constructed, while an empty but non-null string would be
// assigned. Passing {} as the name gives a voucher with a null username.
VoucherCredential card(const QString &name, const QString &profile = {})
{
    VoucherCredential c;
    c.username = name;
    c.password = QStringLiteral("p");
    if (!profile.isNull())
        c.profile = profile;
    return c;
}

// Puts a stub file at the depth of a real archive entry, under voucher_pdfs in the docs folder,
// and returns its full path. The file is flushed and closed when the local QFile goes out of
// scope.
QString writePdf(const QString &docs, const QString &name)
{
    const QString folder = docs + QStringLiteral("/voucher_pdfs/ws-1/r/2025-03");
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + name);
    f.open(QIODevice::WriteOnly);
    f.write("%PDF");
    return f.fileName();
}

} // namespace

// QtTest runs each private slot as a test, except that one ending in _data supplies the rows for
// the test of the same name. Every test builds its own Studio, so no state carries over between
// them.
class VoucherStudioControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Opening the studio must not persist its defaults: eight templates and a selection are
    // available while the preferences hold no key at all.
    void freshStoreWritesNothing()
    {
        Studio s;
        auto c = s.make();
        QCOMPARE(c->templates().size(), 8);
        QCOMPARE(c->selectedTemplateId(), QStringLiteral("builtin-sky"));
        QVERIFY(c->printLogs().isEmpty() && c->createdBatches().isEmpty() && c->printedUsers().isEmpty());
        QVERIFY(s.preferences->keys().isEmpty());
    }

    // The old log sits under a key with no router in it. The first controller copies it to its own
    // key and must leave it in place, or the second router would start with an empty log.
    void legacyLogIsCopiedForEveryRouter()
    {
        Studio s;
        s.preferences->setString(QStringLiteral("voucher_print_logs_v3"),
                                 QStringLiteral(R"([{"id":"1","usernames":["a"]}])"));
        auto first = s.make(QStringLiteral("ws-1/r1"));
        auto second = s.make(QStringLiteral("ws-1/r2"));
        QCOMPARE(first->printLogs().size(), 1);
        QCOMPARE(second->printLogs().size(), 1);
        QVERIFY(s.preferences->contains(first->logsKey()));
        QVERIFY(s.preferences->contains(second->logsKey()));
    }

    // Saving under a built-in's id yields a new "custom-" id, which also becomes the selection, so
    // the eight templates grow to nine.
    void savingABuiltInMakesACustomCopy()
    {
        Studio s;
        auto c = s.make();
        VoucherTemplate sky = c->selectedTemplate();
        sky.pageLayout.columns = 2;
        const VoucherTemplate saved = test::run(c->saveTemplate(sky));
        QVERIFY(saved.id.startsWith(QStringLiteral("custom-")));
        QCOMPARE(c->selectedTemplateId(), saved.id);
        QCOMPARE(c->templates().size(), 9);
        QCOMPARE(c->templates().first().pageLayout.columns, 4); // the built-in is untouched
        // A second controller on the same store proves that both the template and the selection
        // were written, not just held in memory.
        auto again = s.make();
        QCOMPARE(again->selectedTemplate().pageLayout.columns, 2);
        QCOMPARE(again->selectedTemplate().id, saved.id);
    }

    // An editor's save lays its changes over the template as stored now: a
    // rename that arrived from another device while it was open stays; a
    // field both changed keeps the editor's and comes back as a conflict.
    void anEditorSavesOverTheTemplateAsStoredNow()
    {
        Studio s;
        auto c = s.make();
        // The first save turns the selected built-in into a custom template, so the later saves
        // have a stored id to update in place.
        VoucherTemplate opened = test::run(c->saveTemplate(c->selectedTemplate()));
        VoucherTemplate arrived = opened;
        arrived.name = QStringLiteral("قالب الجهاز الآخر");
        test::run(c->saveTemplate(arrived));

        // Three versions meet here: the one opened, the one stored now with a new name, and the
        // edited one with three columns. No field changed on both sides, so both changes survive
        // and no conflict is reported.
        VoucherTemplate edited = opened;
        edited.pageLayout.columns = 3;
        auto result = test::run(c->saveEdited(opened, edited));
        QCOMPARE(result.saved.name, QStringLiteral("قالب الجهاز الآخر"));
        QCOMPARE(result.saved.pageLayout.columns, 3);
        QVERIFY(!result.overwritten);
        QCOMPARE(c->templateById(opened.id)->name, QStringLiteral("قالب الجهاز الآخر"));

        // The second round starts from the template as stored now. Its name is then changed once
        // by the other device and once by the editor, so all three versions differ in that one
        // field.
        const VoucherTemplate reopened = *c->templateById(opened.id);
        arrived = reopened;
        arrived.name = QStringLiteral("اسم ثالث");
        test::run(c->saveTemplate(arrived));
        edited = reopened;
        edited.name = QStringLiteral("اسم المحرر");
        // Who made the replaced change is read before the save, while the
        // template still holds it; the notice names them.
        std::optional<QString> heldWhenRead;
        // The reader captures locals by reference. That holds because test::run completes the save
        // before they go out of scope.
        const EditConflictReader read = [&](SyncConflict conflict) -> QCoro::Task<ReplacedEdit> {
            heldWhenRead = c->templateById(opened.id)->name;
            conflict.replacedBy = QStringLiteral("device-b");
            co_return ReplacedEdit{std::move(conflict), QStringLiteral("notice naming device-b")};
        };
        result = test::run(c->saveEdited(reopened, edited, read));
        // The stored name was still the other device's when the reader ran, which shows that the
        // read comes before the write.
        QCOMPARE(heldWhenRead, std::optional<QString>(QStringLiteral("اسم ثالث")));
        QCOMPARE(result.saved.name, QStringLiteral("اسم المحرر"));
        QVERIFY(result.overwritten);
        QCOMPARE(result.overwritten->fields, QStringList{QStringLiteral("name")});
        QCOMPARE(result.overwritten->replacedBy, QStringLiteral("device-b"));
        QCOMPARE(result.notice, QStringLiteral("notice naming device-b"));
        // The value that lost is handed back with the conflict, so the user can still see what the
        // save replaced.
        QVERIFY(result.overwritten->replacedValue.contains(QStringLiteral("اسم ثالث")));
    }

    // Names are trimmed before they are compared, and blank ones are dropped. Output with no
    // usable name must leave no log entry and raise no local change event.
    void registerOutputRecordsDistinctNames()
    {
        Studio s;
        auto c = s.make();
        QSignalSpy local(&s.events, &AppDataEvents::localChanges);
        test::run(c->registerOutput(QStringLiteral("saved"), {}, {}, {}, {}, c->selectedTemplate(),
                                    {card(QStringLiteral(" ")), card({})}));
        QVERIFY(c->printLogs().isEmpty());
        QCOMPARE(local.size(), 0);
        // Of the three cards, "a1" and " a1 " become one name and the null one is dropped. " Gold
        // " and "Gold" likewise become one profile.
        test::run(c->registerOutput(QStringLiteral("print"), QStringLiteral("CV-1"), {}, {}, {}, c->selectedTemplate(),
                                    {card(QStringLiteral("a1"), QStringLiteral(" Gold ")),
                                     card(QStringLiteral(" a1 "), QStringLiteral("Gold")), card(QString())}));
        QCOMPARE(c->printLogs().size(), 1);
        QCOMPARE(c->printLogs().first().usernames, QStringList{"a1"});
        QCOMPARE(c->printLogs().first().profiles, QStringList{"Gold"});
        QVERIFY(c->isPrinted(QStringLiteral("a1")));
        QCOMPARE(s.preferences->getStringList(c->printedKey()), QStringList{"a1"});
    }

    // Both lists run newest first and drop entries from the end. Tags 0 to 500 make 501 log
    // entries, so tag 0 falls off and tag 1 is last; the 201 batches against a cap of 200 end the
    // same way.
    void logAndBatchesAreCapped()
    {
        Studio s;
        auto c = s.make();
        for (int i = 0; i < 501; ++i)
            test::run(c->registerOutput(QStringLiteral("print"), QString::number(i), {}, {}, {}, c->selectedTemplate(),
                                        {card(QStringLiteral("u%1").arg(i))}));
        QCOMPARE(c->printLogs().size(), 500);
        QCOMPARE(c->printLogs().last().batchTag, QStringLiteral("1"));
        for (int i = 0; i < 201; ++i)
            test::run(c->registerCreatedBatch(QString::number(i), {}, {card(QStringLiteral("b%1").arg(i))}));
        QCOMPARE(c->createdBatches().size(), 200);
        QCOMPARE(c->createdBatches().last().batchTag, QStringLiteral("1"));
    }

    void deletingAnEntryKeepsAFileAnotherEntryNames()
    {
        Studio s;
        auto c = s.make();
        const QString shared = writePdf(s.docs, QStringLiteral("shared.pdf"));
        const QString own = writePdf(s.docs, QStringLiteral("own.pdf"));
        // The log is newest first, so after this loop index 0 is own.pdf, and indexes 1 and 2 both
        // name shared.pdf.
        for (const QString &path : {shared, shared, own})
            test::run(c->registerOutput(QStringLiteral("saved"), {}, QFileInfo(path).fileName(), path, 4,
                                        c->selectedTemplate(), {card(QStringLiteral("x"))}));
        const QString newestShared = c->printLogs().at(1).id;
        test::run(c->deletePrintLog(newestShared));
        QVERIFY(QFileInfo::exists(shared));
        // With one shared entry gone, index 1 is now the last entry naming shared.pdf. Deleting it
        // must take the file too, while own.pdf, still named by index 0, stays.
        test::run(c->deletePrintLog(c->printLogs().at(1).id));
        QVERIFY(!QFileInfo::exists(shared));
        QVERIFY(QFileInfo::exists(own));
    }

    // The log can hold any path, so deletion has to check where a path really leads. The second
    // path starts inside voucher_pdfs, but its two ".." steps resolve to the same keep.txt, which
    // a plain prefix check would accept.
    void archivePathsOutsideAreNeverDeleted()
    {
        Studio s;
        auto c = s.make();
        QFile outside(s.dir.path() + QStringLiteral("/keep.txt"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        const QString inside = writePdf(s.docs, QStringLiteral("in.pdf"));
        for (const QString &path :
             {outside.fileName(), s.docs + QStringLiteral("/voucher_pdfs/../../keep.txt"), inside})
            test::run(c->registerOutput(QStringLiteral("saved"), {}, {}, path, {}, c->selectedTemplate(),
                                        {card(QStringLiteral("x"))}));
        // Clearing removes all three log entries, including the two whose file is left alone.
        test::run(c->clearSavedPdfArchive());
        QVERIFY(QFileInfo::exists(outside.fileName()));
        QVERIFY(!QFileInfo::exists(inside));
        QVERIFY(c->printLogs().isEmpty());
    }

    // Each row pairs the bytes of a bad image with the exact message the user should see, so a row
    // also fails if a different check refuses it.
    void importChecksTheImage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an image") << QByteArray("hello") << "الملف ليس صورة صالحة. استخدم PNG أو JPG أو WEBP.";
        // 8000 x 6000 is 48 megapixels, over the limit of 40.
        QTest::newRow("too many pixels") << pngBytes(8000, 6000) << "أبعاد الصورة كبيرة جدًا (الحد الأقصى 40 ميغابكسل).";
        // These 16 MB are not an image either. Getting the size message shows that the size is
        // checked before the content.
        QTest::newRow("too big on disk") << QByteArray(16 * 1024 * 1024, 'x')
                                         << "حجم الصورة كبير جدًا (الحد الأقصى 15 ميغابايت).";
        // Half a PNG still has its signature and dimensions, so it passes as an image and fails
        // when its pixels are read.
        QByteArray truncated = pngBytes(300, 200);
        truncated.chop(truncated.size() / 2);
        QTest::newRow("broken") << truncated << "تعذر قراءة الصورة: الملف تالف.";
        // Counted from the markers before anything is decoded.
        QTest::newRow("JPEG of many scans")
            << test::manyScanJpeg(ImageContent::maxJpegScans + 1, QSize(64, 48))
            << "صورة JPEG هذه مقسّمة إلى مراحل كثيرة جدًا (أكثر من 64). احفظها من جديد بصيغة JPEG عادية أو PNG.";
        QByteArray cutWebp = test::encodedImage(QSize(300, 200), "webp");
        cutWebp.chop(cutWebp.size() / 2);
        QTest::newRow("cut WebP") << cutWebp << "تعذر قراءة الصورة: الملف تالف.";
        // Other formats Qt reads are refused by their content, whatever the name.
        const QString notAnImage = QStringLiteral("الملف ليس صورة صالحة. استخدم PNG أو JPG أو WEBP.");
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")
                             << notAnImage;
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        // A format this Qt build cannot write makes save() return false, and its row is left out,
        // so the number of rows can differ between builds.
        for (const char *format : {"GIF", "BMP", "XPM"}) {
            QByteArray other;
            QBuffer buffer(&other);
            buffer.open(QIODevice::WriteOnly);
            if (small.save(&buffer, format))
                QTest::newRow(format) << other << notAnImage;
        }
    }
    // QFAIL returns from the test when the import does not throw. After the expected error, the
    // template list must still have its eight entries and no voucher_templates folder may exist,
    // so a refusal leaves nothing behind.
    void importChecksTheImage()
    {
        QFETCH(QByteArray, bytes);
        Studio s;
        auto c = s.make();
        try {
            test::run(c->importBackground(bytes, QStringLiteral("card.png"), QStringLiteral("T")));
            QFAIL("imported a bad image");
        } catch (const ArgumentError &e) {
            QTEST(e.message(), "message");
        }
        QCOMPARE(c->templates().size(), 8);
        QVERIFY(!QFileInfo::exists(s.docs + QStringLiteral("/voucher_templates")));
    }

    // A WebP and the progressive JPEGs that encoders write are taken, stored
    // and shown; a JPEG's scans are counted whole (an embedded thumbnail's
    // are not its own).
    void webpAndProgressiveJpegAreTaken()
    {
        QCOMPARE(ImageContent::jpegScanCount(test::encodedImage(QSize(64, 48), "jpeg")), 1);
        const QByteArray progressive = test::encodedImage(QSize(64, 48), "jpeg", true);
        QCOMPARE(ImageContent::jpegScanCount(progressive), 10);
        QCOMPARE(ImageContent::jpegScanCount(test::manyScanJpeg(1000, QSize(64, 48)), 5000), 1000);
        Studio s;
        auto c = s.make();
        const struct
        {
            QByteArray bytes;
            QString name;
            QSize size;
        } images[] = {{test::encodedImage(QSize(300, 200), "webp"), QStringLiteral("card.webp"), QSize(300, 200)},
                      {progressive, QStringLiteral("card.jpg"), QSize(64, 48)}};
        for (const auto &image : images) {
            const VoucherTemplate t = test::run(c->importBackground(image.bytes, image.name, QStringLiteral("T")));
            // mid(4) strips "card" and leaves ".webp" or ".jpg", so the stored file must keep the
            // extension of the name it came with.
            QVERIFY(t.filePath->endsWith(image.name.mid(4)));
            // The cast keeps this from being an integer division: 300 x 200 must give 1.5, not 1.
            QCOMPARE(t.aspectRatio, double(image.size.width()) / image.size.height());
            QCOMPARE(VoucherCardPainter::loadBackground(t, s.docs).size(), image.size);
        }
    }

    // Screens read each background once, off the GUI thread, however many
    // cards show it; a replaced file is read again, a big one kept at a
    // screen's size.
    void screensDecodeEachBackgroundOnce()
    {
        Studio s;
        auto c = s.make();
        const VoucherTemplate t =
            test::run(c->importBackground(pngBytes(400, 200), QStringLiteral("a.png"), QStringLiteral("A")));
        VoucherBackgroundCache &cache = c->backgrounds();
        QSignalSpy loaded(&cache, &VoucherBackgroundCache::loaded);
        // An empty result means the picture is not ready yet; the first request starts the read.
        // The second comes while that read is under way and must not start another, which the
        // decode count of 1 confirms.
        QVERIFY(!cache.background(t));
        QVERIFY(!cache.background(t));
        QVERIFY(loaded.wait());
        for (int card = 0; card < 20; ++card)
            QCOMPARE(cache.background(t)->size(), QSize(400, 200));
        QCOMPARE(cache.decodeCount(), 1);

        // The file is rewritten under the same path and the template stays as it was, so the cache
        // has to notice the change from the file itself. Closing it first makes sure the new bytes
        // are on disk.
        QFile file(*t.filePath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pngBytes(3000, 1000));
        file.close();
        QVERIFY(!cache.background(t));
        QVERIFY(loaded.wait());
        // 3000 x 1000 is scaled down until its long side is maxSide, and the 3:1 shape is kept.
        QCOMPARE(cache.background(t)->size(),
                 QSize(VoucherBackgroundCache::maxSide, VoucherBackgroundCache::maxSide / 3));
        QCOMPARE(cache.decodeCount(), 2);
        // A hostile file shows no picture, and is not decoded again either.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(test::manyScanJpeg(ImageContent::maxJpegScans * 4));
        file.close();
        QVERIFY(!cache.background(t));
        QVERIFY(loaded.wait());
        // A null image is a remembered refusal, unlike the empty result that means not read yet.
        // The refused read still adds one to the count, and asking again does not.
        QVERIFY(cache.background(t)->isNull());
        QVERIFY(cache.background(t)->isNull());
        QCOMPARE(cache.decodeCount(), 3);
    }

    // Up to the stated 40 megapixels an image is taken, also past Qt's own
    // default allocation limit (about 33.5 megapixels at four bytes each).
    void largeImagesWithinTheLimitAreTaken()
    {
        Studio s;
        auto c = s.make();
        // 7000 x 5000 is 35 megapixels, between Qt's default limit and the 40 allowed here.
        const VoucherTemplate t =
            test::run(c->importBackground(pngBytes(7000, 5000), QStringLiteral("big.png"), QStringLiteral("Big")));
        QCOMPARE(t.aspectRatio, 1.4);
        QCOMPARE(VoucherCardPainter::loadBackground(t, s.docs).size(), QSize(7000, 5000));
    }

    // A background stored by other means (a tampered list, an older version)
    // is drawn only when it is one of the three formats.
    void thePainterDrawsOnlyTheShownFormats()
    {
        Studio s;
        auto c = s.make();
        VoucherTemplate t =
            test::run(c->importBackground(pngBytes(40, 20), QStringLiteral("a.png"), QStringLiteral("A")));
        // Loading the PNG first shows that the template itself can be drawn, so the null image
        // further down comes from the changed content. The file keeps its .png name throughout.
        QVERIFY(!VoucherCardPainter::loadBackground(t, s.docs).isNull());
        QFile file(*t.filePath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"/>");
        file.close();
        QVERIFY(VoucherCardPainter::loadBackground(t, s.docs).isNull());
    }

    void importWritesTheFileAndTheTemplate()
    {
        Studio s;
        auto c = s.make();
        // The extension comes from the given name, in lower case, and not from the content: these
        // PNG bytes are stored as .jpg.
        const VoucherTemplate t =
            test::run(c->importBackground(pngBytes(400, 200), QStringLiteral("Card.JPG"), QStringLiteral("Mine")));
        QVERIFY(t.filePath->endsWith(t.id + QStringLiteral(".jpg")));
        QVERIFY(QFileInfo::exists(*t.filePath));
        QCOMPARE(t.aspectRatio, 2.0);
        QCOMPARE(c->selectedTemplateId(), t.id);
        // The copy gets a file of its own, named after its own id, so deleting the original cannot
        // take away its picture. It also becomes the selection, which is why it is still selected
        // after the original is deleted.
        const VoucherTemplate copy = test::run(c->duplicateTemplate(t, QStringLiteral("Copy")));
        QVERIFY(copy.filePath->endsWith(copy.id + QStringLiteral(".jpg")));
        // The assignment is made so that the deletion can show it also clears profiles that point
        // to the template.
        test::run(c->assignTemplateToProfile(QStringLiteral("Gold"), t.id));
        test::run(c->deleteTemplate(t));
        QVERIFY(!QFileInfo::exists(*t.filePath));
        QVERIFY(c->profileTemplates().isEmpty());
        QCOMPARE(c->selectedTemplateId(), copy.id);
        QVERIFY(QFileInfo::exists(*copy.filePath));
        // Deleting the selected template selects the first one.
        test::run(c->deleteTemplate(copy));
        QCOMPARE(c->selectedTemplateId(), QStringLiteral("builtin-sky"));
    }

    // The template is put straight into the preferences before a controller exists, because the
    // path is checked while loading.
    void storedTemplateFilesOutsideTheFolderAreRefused()
    {
        Studio s;
        QFile outside(s.dir.path() + QStringLiteral("/elsewhere.png"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(pngBytes(10, 10));
        outside.close();
        // Converting an empty object to a template and back fills in the default fields, so just
        // the id and the path need to be set.
        QJsonObject stored = VoucherTemplate::fromJson({}).toJson();
        stored.insert("id", "custom-9");
        stored.insert("filePath", outside.fileName());
        s.preferences->setString(QStringLiteral("voucher_custom_templates_v4_ws-1"),
                                 QString::fromUtf8(QJsonDocument(QJsonArray{stored}).toJson()));
        auto c = s.make();
        // The entry is kept as a ninth template and loses just its file path.
        QCOMPARE(c->templates().size(), 9);
        QVERIFY(!c->templates().last().filePath.has_value());
        // Deleting it never touches the outside file.
        test::run(c->deleteTemplate(c->templates().last()));
        QVERIFY(QFileInfo::exists(outside.fileName()));
    }

    void failedWriteIsReported()
    {
        Studio s;
        auto c = s.make();
        // The store's folder becomes unwritable: its next write fails.
        QFile::remove(s.preferences->filePath());
        // A folder now stands at the exact path of the preferences file, so the store cannot write
        // its file there. The failure must reach the caller as a StateError and not be swallowed.
        QDir().mkpath(s.preferences->filePath());
        VoucherTemplate t = c->selectedTemplate();
        t.id = QStringLiteral("custom-1");
        QVERIFY_THROWS_EXCEPTION(StateError, test::run(c->saveTemplate(t)));
    }
};

// The test class is declared in this .cpp file, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(VoucherStudioControllerTest)
#include "tst_voucher_studio_controller.moc"
