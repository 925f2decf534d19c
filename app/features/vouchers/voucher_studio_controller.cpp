/*
 * Holds the voucher studio's state (templates, selection, profile assignments, printed users,
 * print log and created batches) and keeps it in the preferences store. load fills all of it on
 * the first event loop turn and again whenever the data events report a change. The editing
 * methods mostly follow one path: change a copy, assign it to the member, emit changed, write the
 * matching key, then signal the local change. Pictures and PDFs are files on disk, and the stored
 * records refer to them by path.
 */
#include "features/vouchers/voucher_studio_controller.h"

#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/errors.h"
#include "core/image_content.h"
#include "core/json_text.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_background_cache.h"
#include "platform/preferences_store.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <variant>

namespace corvane {

namespace {

// Each prefix is completed with an account or router key. Changing a prefix hides what is stored
// under the old one unless migrateLegacyIfNeeded copies it over.
const QString kTemplatesPrefix = QStringLiteral("voucher_custom_templates_v4_");
const QString kSelectedPrefix = QStringLiteral("voucher_selected_template_v4_");
const QString kProfilePrefix = QStringLiteral("voucher_profile_templates_v4_");
const QString kPrintedPrefix = QStringLiteral("voucher_printed_users_v4_");
const QString kLogsPrefix = QStringLiteral("voucher_print_logs_v4_");
const QString kBatchesPrefix = QStringLiteral("voucher_created_batches_v1_");

// Only known picture suffixes are carried over, in lower case; any other name gets ".png". This
// names the file and says nothing about its content, which checkedAspectRatio tests by decoding.
QString imageExtension(const QString &pickedName)
{
    const QString suffix = QFileInfo(pickedName).suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
        suffix == QLatin1String("webp"))
        return QLatin1Char('.') + suffix;
    return QStringLiteral(".png");
}

QString jsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves an
// existing picture untouched.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("تعذر حفظ صورة القالب: ") + file.errorString());
}

} // namespace

// The cache is built from m_documentsDir because the parameter has been moved from by then, so
// that member has to be declared before m_backgrounds. `events` may be null, in which case nothing
// triggers a reload; the clock is required.
VoucherStudioController::VoucherStudioController(std::shared_ptr<platform::PreferencesStore> preferences,
                                                 QString documentsDir, QString accountScope, AppDataEvents *events,
                                                 QString routerScope, std::shared_ptr<const Clock> clock,
                                                 QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_documentsDir(std::move(documentsDir))
    , m_backgrounds(new VoucherBackgroundCache(m_documentsDir, this))
    , m_accountScope(std::move(accountScope))
    , m_routerScope(std::move(routerScope))
    , m_events(events)
    , m_clock(std::move(clock))
    , m_templates(VoucherTemplate::builtIns())
{
    Q_ASSERT(m_clock);
    if (m_events)
        m_subscription = connect(m_events, &AppDataEvents::changes, this, [this] { reload(); });
    // The first load runs on the next turn, as the stored values arrive asynchronously elsewhere.
    m_firstLoad.setSingleShot(true);
    connect(&m_firstLoad, &QTimer::timeout, this, [this] { load(); });
    m_firstLoad.start(0);
}

VoucherStudioController::~VoucherStudioController()
{
    dispose();
}

// Stops both triggers of load: the pending first run and the change subscription. Calling it again
// does nothing more, so the destructor can call it after an explicit dispose.
void VoucherStudioController::dispose()
{
    m_firstLoad.stop();
    QObject::disconnect(m_subscription);
}

QString VoucherStudioController::accountKey() const
{
    return AppDataScope::safe(m_accountScope);
}

QString VoucherStudioController::routerKey() const
{
    return AppDataScope::safe(m_routerScope, AppDataScope::routerFallback);
}

// Templates are stored per account, so the routers of one account share them. The five keys below
// are per router: selection, profile assignments, printed users, logs and batches.
QString VoucherStudioController::templatesKey() const
{
    return kTemplatesPrefix + accountKey();
}
QString VoucherStudioController::selectedKey() const
{
    return kSelectedPrefix + routerKey();
}
QString VoucherStudioController::profileTemplatesKey() const
{
    return kProfilePrefix + routerKey();
}
QString VoucherStudioController::printedKey() const
{
    return kPrintedPrefix + routerKey();
}
QString VoucherStudioController::logsKey() const
{
    return kLogsPrefix + routerKey();
}
QString VoucherStudioController::createdBatchesKey() const
{
    return kBatchesPrefix + routerKey();
}

QString VoucherStudioController::templateFolder() const
{
    return VoucherArchivePaths(m_documentsDir).templateFolder(m_accountScope);
}

QString VoucherStudioController::newMicrosId() const
{
    // Strictly increasing, so two ids made in the same microsecond differ.
    static qint64 last = 0;
    // The clock is read in milliseconds, so several ids can start from the same value: three calls
    // within millisecond 5 give 5000, 5001 and 5002. `last` is shared by all controllers in the
    // process and has no lock, so calls must come from one thread.
    qint64 now = m_clock->now().millisecondsSinceEpoch() * 1000;
    if (now <= last)
        now = last + 1;
    last = now;
    return QString::number(now);
}

QDateTime VoucherStudioController::localNow() const
{
    return m_clock->now().toLocal().toDateTime();
}

void VoucherStudioController::signalLocal()
{
    if (m_events)
        m_events->notifyLocalChanged();
}

// A refused write becomes an exception, so the code after a call runs only when the store accepted
// the value. writeList and removeKey work the same way.
void VoucherStudioController::writeString(const QString &key, const QString &value)
{
    if (!m_preferences->setString(key, value))
        throw StateError(QStringLiteral("تعذر حفظ الإعدادات: ") + m_preferences->lastError());
}

void VoucherStudioController::writeList(const QString &key, const QStringList &value)
{
    if (!m_preferences->setStringList(key, value))
        throw StateError(QStringLiteral("تعذر حفظ الإعدادات: ") + m_preferences->lastError());
}

void VoucherStudioController::removeKey(const QString &key)
{
    if (!m_preferences->remove(key))
        throw StateError(QStringLiteral("تعذر حفظ الإعدادات: ") + m_preferences->lastError());
}

// ---- loading

void VoucherStudioController::migrateLegacyIfNeeded()
{
    // A value already stored under the new key is not overwritten. The old keys carry no account
    // or router, so each scope without a value of its own takes the same old one, and the old
    // entry stays in place.
    const QList<std::pair<QString, QString>> texts = {
        {templatesKey(), QStringLiteral("voucher_custom_templates_v3")},
        {selectedKey(), QStringLiteral("voucher_selected_template_v3")},
        {logsKey(), QStringLiteral("voucher_print_logs_v3")},
        {profileTemplatesKey(), QStringLiteral("voucher_profile_templates_v3")},
    };
    for (const auto &[key, old] : texts) {
        if (m_preferences->contains(key))
            continue;
        const auto value = m_preferences->getString(old);
        if (value && !value->isEmpty())
            m_preferences->setString(key, *value);
    }
    // Handled apart from the loop because the printed users are stored as a string list, not as
    // one text.
    if (!m_preferences->contains(printedKey())) {
        if (const auto value = m_preferences->getStringList(QStringLiteral("voucher_printed_users_v3")))
            m_preferences->setStringList(printedKey(), *value);
    }
}

// Parses templates, logs and batches into local lists before assigning them. Templates have to be
// assigned before the selection and the profile assignments are checked, since both checks look
// ids up in m_templates.
void VoucherStudioController::load()
{
    migrateLegacyIfNeeded();
    const VoucherArchivePaths paths(m_documentsDir);
    const auto readArray = [this](const QString &key) {
        const auto text = m_preferences->getString(key);
        if (!text || text->isEmpty())
            return QJsonArray();
        // Text that cannot be parsed gives a null document, whose array is empty, so it reads like
        // a key with no value.
        return QJsonDocument::fromJson(text->toUtf8()).array();
    };
    QList<VoucherTemplate> custom;
    for (const QJsonValue &v : readArray(templatesKey())) {
        if (!v.isObject())
            continue;
        try {
            VoucherTemplate t = VoucherTemplate::fromJson(v.toObject());
            // A stored picture path has three outcomes: outside the template folder, the template
            // stays but loses the path; inside but with no file, the template is left out of the
            // list; otherwise the path is replaced by the resolved one.
            if (t.filePath && !t.filePath->isEmpty()) {
                const auto resolved = paths.resolveTemplateFile(*t.filePath);
                if (!resolved) {
                    // A path outside the template folder is never used.
                    t.filePath.reset();
                } else if (!QFileInfo::exists(*resolved)) {
                    continue;
                } else {
                    t.filePath = *resolved;
                }
            }
            custom.append(t);
        } catch (const CorvaneError &) {
            break;
        }
    }
    // One time for both lists, so all records stored without a time get the same one during a
    // load.
    const QDateTime readAt = localNow();
    QList<VoucherPrintLogEntry> logs;
    for (const QJsonValue &v : readArray(logsKey())) {
        if (!v.isObject())
            continue;
        try {
            logs.append(VoucherPrintLogEntry::fromJson(v.toObject(), readAt));
        } catch (const CorvaneError &) {
            break;
        }
    }
    QList<VoucherCreatedBatch> batches;
    for (const QJsonValue &v : readArray(createdBatchesKey())) {
        if (!v.isObject())
            continue;
        try {
            batches.append(VoucherCreatedBatch::fromJson(v.toObject(), readAt));
        } catch (const CorvaneError &) {
            break;
        }
    }
    // The built-ins come first, so m_templates.first(), the fallback in several places, is a
    // built-in template.
    m_templates = VoucherTemplate::builtIns() + custom;
    // With nothing stored, the current id is kept. Either way the id must exist in the new list,
    // otherwise the first template is selected.
    m_selectedTemplateId = m_preferences->getString(selectedKey()).value_or(m_selectedTemplateId);
    if (!templateById(m_selectedTemplateId))
        m_selectedTemplateId = m_templates.first().id;
    const auto printed = m_preferences->getStringList(printedKey());
    m_printedUsers = printed ? QSet<QString>(printed->begin(), printed->end()) : QSet<QString>();
    m_printLogs = logs;
    m_createdBatches = batches;
    if (const auto text = m_preferences->getString(profileTemplatesKey()); text && !text->isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            m_profileTemplates.clear();
        } else if (doc.isObject()) {
            m_profileTemplates.clear();
            const QJsonObject o = doc.object();
            for (auto it = o.begin(); it != o.end(); ++it)
                m_profileTemplates.insert(it.key(), it.value().toVariant().toString());
        }
    }
    // Drops assignments to templates that no longer exist. erase returns the next iterator, so the
    // loop advances by itself only when it keeps an entry. Only memory changes here; the stored
    // map is next updated by writeProfileTemplates.
    for (auto it = m_profileTemplates.begin(); it != m_profileTemplates.end();) {
        if (!templateById(it.value()))
            it = m_profileTemplates.erase(it);
        else
            ++it;
    }
    m_loading = false;
    Q_EMIT changed();
}

// Listeners hear `changed` twice: once with the loading flag set, and again from load when the new
// values are in place.
void VoucherStudioController::reload()
{
    m_loading = true;
    Q_EMIT changed();
    load();
}

// ---- lookups

std::optional<VoucherTemplate> VoucherStudioController::templateById(const QString &id) const
{
    for (const VoucherTemplate &t : m_templates) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

VoucherTemplate VoucherStudioController::selectedTemplate() const
{
    return templateById(m_selectedTemplateId).value_or(m_templates.first());
}

// The name is trimmed just as assignTemplateToProfile trims it before storing, so surrounding
// spaces do not matter. Nullopt means no template is assigned, and the caller chooses what to use
// instead.
std::optional<VoucherTemplate> VoucherStudioController::templateForProfile(const std::optional<QString> &profile) const
{
    const QString name = profile.value_or(QString()).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const auto it = m_profileTemplates.constFind(name);
    if (it == m_profileTemplates.constEnd())
        return std::nullopt;
    return templateById(*it);
}

// ---- templates

void VoucherStudioController::saveTemplates()
{
    // Built-ins are left out because load adds them from the code each time; storing them would
    // make them appear twice. The selection is written as well, since saving or deleting a
    // template can change it.
    QJsonArray array;
    for (const VoucherTemplate &t : m_templates) {
        if (!t.isBuiltIn)
            array.append(t.toJson());
    }
    writeString(templatesKey(), jsonText(array));
    writeString(selectedKey(), m_selectedTemplateId);
    signalLocal();
}

// Replaces the template with the same id, or appends it when there is none, and selects it. The
// returned template can have another id than the one passed in, so callers should go on with the
// returned one.
QCoro::Task<VoucherTemplate> VoucherStudioController::saveTemplate(VoucherTemplate tpl)
{
    // saveTemplates skips templates marked as built-in, so the mark has to be cleared or the
    // change would not be stored.
    tpl.isBuiltIn = false;
    if (VoucherTemplate::isBuiltInId(tpl.id)) {
        // A built-in stays as shipped: the changes become the operator's own copy.
        tpl.id = QStringLiteral("custom-") + newMicrosId();
    }
    bool replaced = false;
    QList<VoucherTemplate> list = m_templates;
    for (VoucherTemplate &t : list) {
        // Replacing in place keeps the template's position in the list.
        if (t.id == tpl.id) {
            t = tpl;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(tpl);
    m_templates = list;
    m_selectedTemplateId = tpl.id;
    Q_EMIT changed();
    saveTemplates();
    co_return tpl;
}

// Works with three states: the template as opened, as edited, and as it is now in m_templates.
// Merging is needed only when the current one differs from the opened one. A built-in goes
// straight to saveTemplate, which turns it into a copy, and so does a template deleted in the
// meantime, which is appended again.
QCoro::Task<VoucherStudioController::EditedSave>
VoucherStudioController::saveEdited(VoucherTemplate opened, VoucherTemplate edited, EditConflictReader read)
{
    EditedSave out;
    const auto current = VoucherTemplate::isBuiltInId(edited.id) ? std::nullopt : templateById(edited.id);
    if (current && !(*current == opened)) {
        const QJsonObject before = opened.toJson();
        const QJsonObject after = edited.toJson();
        const QJsonObject now = current->toJson();
        // A conflict is recorded only when overlappingEdits names at least one field. It is built
        // from `after` and `now` before `edited` is replaced below, so it holds the operator's
        // version as it was before the merge.
        if (const QStringList fields = overlappingEdits(before, after, now); !fields.isEmpty())
            out.overwritten = SyncMerge::editConflict(
                QStringLiteral("voucher_template"), edited.id, QStringLiteral("قوالب الكروت"), edited.name, fields,
                after, now, SyncConflict::Stored{QStringLiteral("voucher_template"), edited.id});
        edited = VoucherTemplate::fromJson(rebasedObject(before, after, now));
    }
    if (out.overwritten) {
        // The reader may suspend, and the save waits for it. Without a reader, unreadEdit supplies
        // the conflict and the notice.
        ReplacedEdit replaced = read ? co_await read(*out.overwritten) : unreadEdit(*out.overwritten);
        out.overwritten = std::move(replaced.conflict);
        out.notice = std::move(replaced.notice);
    }
    out.saved = co_await saveTemplate(edited);
    co_return out;
}

// An unknown id is ignored, so the selection always names a listed template. There is no co_await
// here and QCoro tasks start at once, so all the work is done by the time the call returns.
QCoro::Task<void> VoucherStudioController::selectTemplate(QString id)
{
    if (!templateById(id))
        co_return;
    m_selectedTemplateId = id;
    Q_EMIT changed();
    writeString(selectedKey(), id);
    signalLocal();
}

// The picture is copied to a file named after the new id. deleteTemplate removes a template's
// file, so two templates sharing one would lose it together.
QCoro::Task<VoucherTemplate> VoucherStudioController::duplicateTemplate(VoucherTemplate source, QString name)
{
    const QString id = QStringLiteral("custom-") + newMicrosId();
    VoucherTemplate copy = source;
    const auto sourceFile =
        source.filePath ? VoucherArchivePaths(m_documentsDir).resolveTemplateFile(*source.filePath) : std::nullopt;
    if (sourceFile && QFileInfo::exists(*sourceFile)) {
        const QString folder = templateFolder();
        if (!QDir().mkpath(folder))
            throw StateError(QStringLiteral("تعذر إنشاء مجلد القوالب."));
        const QString suffix = QFileInfo(*sourceFile).suffix();
        const QString target =
            folder + QLatin1Char('/') + id + (suffix.isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + suffix);
        // QFile::copy does not overwrite, so a leftover file with the target's name has to go
        // first.
        QFile::remove(target);
        if (!QFile::copy(*sourceFile, target))
            throw StateError(QStringLiteral("تعذر نسخ صورة القالب."));
        copy.filePath = target;
        copy.assetPath.reset();
    } else {
        // Without a usable source file the copy drops the path but keeps the source's asset path.
        copy.filePath.reset();
    }
    copy.id = id;
    copy.name = name;
    copy.isBuiltIn = false;
    co_return co_await saveTemplate(copy);
}

QCoro::Task<void> VoucherStudioController::deleteTemplate(VoucherTemplate tpl)
{
    // Both the mark and the id are checked, so a built-in is refused even when its flag was lost
    // on the way.
    if (tpl.isBuiltIn || VoucherTemplate::isBuiltInId(tpl.id))
        co_return;
    if (tpl.filePath) {
        if (const auto path = VoucherArchivePaths(m_documentsDir).resolveTemplateFile(*tpl.filePath);
            path && QFileInfo::exists(*path)) {
            // The picture goes before the lists change. If it cannot be removed, the exception
            // leaves the template, its assignments and the selection as they were.
            if (!QFile::remove(*path))
                throw StateError(QStringLiteral("تعذر حذف صورة القالب."));
        }
    }
    QList<VoucherTemplate> list;
    for (const VoucherTemplate &t : m_templates) {
        if (t.id != tpl.id)
            list.append(t);
    }
    m_templates = list;
    // Assignments to the deleted template go with it; otherwise those profiles would point to an
    // id that cannot be found.
    QHash<QString, QString> profiles;
    for (auto it = m_profileTemplates.begin(); it != m_profileTemplates.end(); ++it) {
        if (it.value() != tpl.id)
            profiles.insert(it.key(), it.value());
    }
    m_profileTemplates = profiles;
    // Built-ins cannot be deleted here, so the list still has a first entry. This must come before
    // saveTemplates, which also stores the selection.
    if (m_selectedTemplateId == tpl.id)
        m_selectedTemplateId = m_templates.first().id;
    Q_EMIT changed();
    saveTemplates();
    writeProfileTemplates();
    signalLocal();
}

// The decoded picture is thrown away; callers only learn whether decoding raised an exception.
void VoucherStudioController::checkImage(const QByteArray &bytes)
{
    (void)ImageContent::decode(bytes);
}

double VoucherStudioController::imageAspectRatio(const QByteArray &bytes)
{
    const QImage image = ImageContent::tryDecode(bytes);
    // A picture that could not be decoded has width and height 0, so this test also prevents a
    // division by zero and leads to the default ratio.
    if (image.width() > 0 && image.height() > 0)
        return double(image.width()) / image.height();
    return 1.75;
}

namespace {

// Checks and decodes an imported background off the GUI thread (a big image
// takes a while); gives its aspect ratio as shown.
QCoro::Task<double> checkedAspectRatio(QByteArray bytes)
{
    // The worker returns either the ratio or the refusal text. The text is thrown again after the
    // await as an ArgumentError with the code "image-refused", so callers see one kind of error
    // for a refused picture.
    QFuture<std::variant<double, QString>> decoding = QtConcurrent::run([bytes]() -> std::variant<double, QString> {
        try {
            const QImage image = ImageContent::decode(bytes).image;
            return double(image.width()) / image.height();
        } catch (const ArgumentError &error) {
            return error.message();
        }
    });
    const auto ratio = co_await decoding;
    if (const auto *message = std::get_if<QString>(&ratio))
        throw ArgumentError(*message, FailureKind::unknown, QStringLiteral("image-refused"));
    co_return std::get<double>(ratio);
}

} // namespace

QCoro::Task<VoucherTemplate> VoucherStudioController::importBackground(QByteArray bytes, QString pickedName,
                                                                       QString templateName)
{
    // Checked before anything is created, so a refused picture leaves no folder or file behind.
    const double aspectRatio = co_await checkedAspectRatio(bytes);
    const QString folder = templateFolder();
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("تعذر إنشاء مجلد القوالب."));
    const QString id = QStringLiteral("custom-") + newMicrosId();
    const QString path = folder + QLatin1Char('/') + id + imageExtension(pickedName);
    // The file is written before the template is saved, so a failed write does not leave a
    // template that points to a missing picture.
    writeFile(path, bytes);
    VoucherTemplate t;
    t.id = id;
    t.name = templateName;
    t.filePath = path;
    t.aspectRatio = aspectRatio;
    t.fields = voucherStandardFields();
    t.isBuiltIn = false;
    co_return co_await saveTemplate(t);
}

// Swaps the picture and takes over its aspect ratio while the template's other settings stay. A
// custom template keeps its id; a built-in becomes a new custom one.
QCoro::Task<VoucherTemplate> VoucherStudioController::replaceBackground(QByteArray bytes, QString pickedName,
                                                                        VoucherTemplate tpl)
{
    const double aspectRatio = co_await checkedAspectRatio(bytes);
    // The id is settled here because the file name is made from it. saveTemplate then sees a
    // custom id and keeps it, so the file and the template match.
    if (VoucherTemplate::isBuiltInId(tpl.id))
        tpl.id = QStringLiteral("custom-") + newMicrosId();
    const QString folder = templateFolder();
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("تعذر إنشاء مجلد القوالب."));
    // The id comes from the caller, so it is passed through AppDataScope::safe before it becomes
    // part of a path.
    const QString path = folder + QLatin1Char('/') + AppDataScope::safe(tpl.id) + imageExtension(pickedName);
    writeFile(path, bytes);
    tpl.filePath = path;
    tpl.assetPath.reset();
    tpl.aspectRatio = aspectRatio;
    tpl.isBuiltIn = false;
    co_return co_await saveTemplate(tpl);
}

// Writes without signalling; both callers signal afterwards.
void VoucherStudioController::writeProfileTemplates()
{
    QJsonObject o;
    for (auto it = m_profileTemplates.begin(); it != m_profileTemplates.end(); ++it)
        o.insert(it.key(), it.value());
    writeString(profileTemplatesKey(), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Passing no template, or an id that is not in the list, removes the assignment. That way the map
// does not gain an entry that load would drop again.
QCoro::Task<void> VoucherStudioController::assignTemplateToProfile(QString profile, std::optional<QString> templateId)
{
    const QString name = profile.trimmed();
    if (name.isEmpty())
        co_return;
    QHash<QString, QString> map = m_profileTemplates;
    if (!templateId || !templateById(*templateId))
        map.remove(name);
    else
        map.insert(name, *templateId);
    m_profileTemplates = map;
    Q_EMIT changed();
    writeProfileTemplates();
    signalLocal();
}

// ---- print log and created batches

void VoucherStudioController::writeLogs()
{
    QJsonArray array;
    for (const VoucherPrintLogEntry &e : m_printLogs)
        array.append(e.toJson());
    writeString(logsKey(), jsonText(array));
}

void VoucherStudioController::writeCreatedBatches()
{
    QJsonArray array;
    for (const VoucherCreatedBatch &b : m_createdBatches)
        array.append(b.toJson());
    writeString(createdBatchesKey(), jsonText(array));
}

// Marks the cards as printed and puts one entry at the top of the log. Names and profiles are
// trimmed and listed once each, in order of first appearance. When no card has a username, nothing
// is marked or logged.
QCoro::Task<void> VoucherStudioController::registerOutput(QString action, std::optional<QString> batchTag,
                                                          std::optional<QString> fileName,
                                                          std::optional<QString> filePath,
                                                          std::optional<qint64> fileSizeBytes, VoucherTemplate tpl,
                                                          QList<VoucherCredential> vouchers)
{
    QStringList names;
    QStringList profiles;
    for (const VoucherCredential &v : vouchers) {
        const QString name = v.username.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
        const QString profile = v.profile.value_or(QString()).trimmed();
        if (!profile.isEmpty() && !profiles.contains(profile))
            profiles << profile;
    }
    if (names.isEmpty())
        co_return;
    QSet<QString> printed = m_printedUsers;
    for (const QString &n : names)
        printed.insert(n);
    m_printedUsers = printed;
    VoucherPrintLogEntry entry;
    entry.id = newMicrosId();
    entry.createdAt = localNow();
    entry.templateId = tpl.id;
    entry.templateName = tpl.name;
    entry.usernames = names;
    entry.batchTag = batchTag;
    entry.action = action;
    entry.filePath = filePath;
    entry.fileName = fileName;
    entry.fileSizeBytes = fileSizeBytes;
    entry.profiles = profiles;
    // The new entry goes in front, so cutting the list to maxPrintLogs drops entries from the old
    // end.
    QList<VoucherPrintLogEntry> logs{entry};
    logs += m_printLogs;
    if (logs.size() > maxPrintLogs)
        logs.resize(maxPrintLogs);
    m_printLogs = logs;
    Q_EMIT changed();
    // A QSet has no fixed order, so sorting makes the same set of users give the same stored list.
    QStringList sorted(printed.begin(), printed.end());
    std::sort(sorted.begin(), sorted.end());
    writeList(printedKey(), sorted);
    signalLocal();
    writeLogs();
    signalLocal();
}

// Stores the newest batch first and, like the print log, cuts the list at the old end, here to
// maxCreatedBatches. An empty card list creates no batch.
QCoro::Task<void> VoucherStudioController::registerCreatedBatch(QString batchTag, std::optional<QString> comment,
                                                                QList<VoucherCredential> vouchers)
{
    if (vouchers.isEmpty())
        co_return;
    VoucherCreatedBatch batch;
    batch.id = newMicrosId();
    batch.batchTag = batchTag;
    batch.createdAt = localNow();
    batch.vouchers = vouchers;
    batch.comment = comment;
    QList<VoucherCreatedBatch> list{batch};
    list += m_createdBatches;
    if (list.size() > maxCreatedBatches)
        list.resize(maxCreatedBatches);
    m_createdBatches = list;
    Q_EMIT changed();
    writeCreatedBatches();
    signalLocal();
}

// Cards are matched by username, so a username cannot be changed this way, and every card in the
// batch with that name is replaced. An unknown batch id changes nothing and writes nothing.
QCoro::Task<void> VoucherStudioController::updateCreatedVoucher(QString batchId, VoucherCredential voucher)
{
    QList<VoucherCreatedBatch> list = m_createdBatches;
    bool found = false;
    for (VoucherCreatedBatch &b : list) {
        if (b.id != batchId)
            continue;
        found = true;
        for (VoucherCredential &v : b.vouchers) {
            if (v.username == voucher.username)
                v = voucher;
        }
    }
    if (!found)
        co_return;
    m_createdBatches = list;
    Q_EMIT changed();
    writeCreatedBatches();
    signalLocal();
}

// Removes the entry and its PDF, unless a remaining entry still needs that file. If two entries
// name one PDF, deleting the first keeps the file and deleting the second removes it.
QCoro::Task<void> VoucherStudioController::deletePrintLog(QString id)
{
    const auto it =
        std::find_if(m_printLogs.begin(), m_printLogs.end(), [&](const VoucherPrintLogEntry &e) { return e.id == id; });
    if (it == m_printLogs.end())
        co_return;
    const VoucherArchivePaths paths(m_documentsDir);
    QList<VoucherPrintLogEntry> kept;
    QSet<QString> keptFiles;
    for (const VoucherPrintLogEntry &e : m_printLogs) {
        if (e.id == id)
            continue;
        kept.append(e);
        if (e.hasSavedFile()) {
            // Paths are compared after resolving, so two entries that write the same location
            // differently still count as one file.
            if (const auto p = paths.resolvePdf(*e.filePath))
                keptFiles.insert(*p);
        }
    }
    if (it->hasSavedFile()) {
        // Another entry may name the same file (a copied or synced log): it stays then.
        if (const auto path = paths.resolvePdf(*it->filePath); path && !keptFiles.contains(*path))
            QFile::remove(*path);
    }
    // `it` points into m_printLogs, so the list may be replaced only after the entry's path has
    // been used.
    m_printLogs = kept;
    Q_EMIT changed();
    writeLogs();
    signalLocal();
    co_return;
}

// Removes the entries that have a saved file and deletes the files whose paths resolve inside the
// archive. Entries without a file stay in the log, and the printed marks are not touched.
QCoro::Task<void> VoucherStudioController::clearSavedPdfArchive()
{
    const VoucherArchivePaths paths(m_documentsDir);
    QList<VoucherPrintLogEntry> kept;
    for (const VoucherPrintLogEntry &e : m_printLogs) {
        if (!e.hasSavedFile()) {
            kept.append(e);
            continue;
        }
        if (const auto path = paths.resolvePdf(*e.filePath))
            QFile::remove(*path);
    }
    m_printLogs = kept;
    Q_EMIT changed();
    writeLogs();
    signalLocal();
    co_return;
}

// Clears the log and the printed marks only; the PDF files stay on disk, unlike in
// clearSavedPdfArchive.
QCoro::Task<void> VoucherStudioController::clearPrintHistory()
{
    m_printLogs = {};
    m_printedUsers = {};
    Q_EMIT changed();
    removeKey(logsKey());
    removeKey(printedKey());
    signalLocal();
    co_return;
}

// The name has to match exactly. registerOutput stores usernames trimmed, so a name with extra
// spaces removes nothing. Log entries that list the user stay.
QCoro::Task<void> VoucherStudioController::clearPrintMark(QString username)
{
    QSet<QString> printed = m_printedUsers;
    printed.remove(username);
    m_printedUsers = printed;
    Q_EMIT changed();
    QStringList sorted(printed.begin(), printed.end());
    std::sort(sorted.begin(), sorted.end());
    writeList(printedKey(), sorted);
    signalLocal();
    co_return;
}

} // namespace corvane
