/*
 * Shows the modal form for one of three router tools and runs it. The constructor picks texts and
 * fields by tool; the run button reads the fields, hands them to the workflow and awaits the
 * outcome. Success closes the sheet and puts a toast on the widget it was opened over, while any
 * other outcome restores the button and shows its text in the sheet, if that is still open.
 */
#include "features/tools/ui/router_tool_sheet.h"

#include "core/detached_task.h"
#include "core/theme/app_theme.h"
#include "features/tools/router_tool_workflow.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/toast.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The members point to string literals, which live as long as the program, so the struct can be
// returned by value. The Arabic texts must be read with fromUtf8; the icon names are plain ASCII.
struct ToolText
{
    const char *icon;
    const char *title;
    const char *subtitle;
    const char *run;
    const char *success;
};

ToolText textOf(RouterToolSheet::Tool tool)
{
    switch (tool) {
    case RouterToolSheet::Tool::vouchers:
        return {"web", "قسائم RouterOS الأصلية", "توليد ملف HTML من قالب Corvane الموجود داخل الراوتر.",
                "توليد القسائم", "تم توليد ملف القسائم داخل مجلد Corvane في الراوتر."};
    case RouterToolSheet::Tool::backup:
        return {"backup", "نسخة احتياطية لقاعدة البيانات",
                "حفظ نسخة داخل ملفات الراوتر باستخدام منطق Tavrin V10 الحالي.", "حفظ النسخة",
                "تم إرسال أمر حفظ قاعدة البيانات."};
    case RouterToolSheet::Tool::report:
        return {"description", "تقرير استخدام HTML", "إنشاء تقرير من جلسات المستخدمين باستخدام قالب RouterOS.",
                "توليد التقرير", "تم توليد تقرير الاستخدام داخل ملفات Corvane."};
    }
    // Reached only by a value that matches no case; the pointers are then null, and fromUtf8 makes
    // null strings of them.
    return {};
}

// Values such as "report_default.html" or "username,uptime" read left to right although the labels
// are Arabic.
FormField *ltrField(const QString &label, const QString &text, QWidget *parent)
{
    auto *field = new FormField(label, {}, FormField::Kind::text, parent);
    field->setLeftToRight(true);
    field->setText(text);
    return field;
}

// A bordered row with a bold label and a switch; a tap anywhere flips it.
class SwitchSettingRow : public QWidget
{
public:
    SwitchSettingRow(const QString &label, QWidget *parent)
        : QWidget(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        auto *text = new AppLabel(label, TextStyle::Body, TextTone::Main, this);
        text->setWeight(QFont::Bold);
        row->addWidget(text, 1);
        m_switch = new AppSwitch(this);
        m_switch->setAccessibleName(label);
        row->addWidget(m_switch);
    }
    AppSwitch *toggle() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintSurface(this, Surface::outlined(Qt::transparent, AppTheme::current().inputRadius()));
    }
    // Accepting the press brings the release to this row as well; QWidget's default ignores a
    // press and passes it on to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still fall inside the row, so dragging off it before letting go cancels
        // the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_switch->toggle();
    }

private:
    AppSwitch *m_switch;
};

} // namespace

// The title is taken from the parameter because m_tool is not yet set while the base class is
// built. The workflow is a child of the sheet and is destroyed with it.
RouterToolSheet::RouterToolSheet(QWidget *anchor, ProviderContainer &container, Tool tool)
    : ModalSheet(anchor, QString::fromUtf8(textOf(tool).title))
    , m_tool(tool)
    , m_workflow(new RouterToolWorkflow(RouterToolBackend::of(container), this))
    , m_anchor(anchor)
{
    const ToolText text = textOf(tool);
    setObjectName(QStringLiteral("routerToolSheet"));
    setIcon(QString::fromLatin1(text.icon));
    setPanelWidth(720);
    auto *subtitle = new AppLabel(QString::fromUtf8(text.subtitle), TextStyle::BodySmall, TextTone::Secondary);
    subtitle->setWordWrap(true);
    body()->addWidget(subtitle);
    switch (tool) {
    case Tool::vouchers:
        // What the two fields mean depends on the tool: here they are user and template, the order
        // in which generateVouchers takes them.
        m_first = ltrField(QStringLiteral("اسم المستخدم"), {}, this);
        m_first->setHelper(QStringLiteral("اتركه فارغًا لتوليد القسائم لجميع المستخدمين."));
        m_second = ltrField(QStringLiteral("اسم قالب القسيمة"), QStringLiteral("printable_vouchers.html"), this);
        body()->addWidget(m_first);
        body()->addWidget(m_second);
        break;
    case Tool::backup: {
        m_first = ltrField(QStringLiteral("اسم ملف النسخة"), QStringLiteral("corvane-backup"), this);
        body()->addWidget(m_first);
        auto *row = new SwitchSettingRow(QStringLiteral("الكتابة فوق الملف إن كان موجودًا"), this);
        m_overwrite = row->toggle();
        body()->addWidget(row);
        break;
    }
    case Tool::report:
        m_first = ltrField(QStringLiteral("اسم قالب التقرير"), QStringLiteral("report_default.html"), this);
        m_second = ltrField(QStringLiteral("الأعمدة"), QStringLiteral("username,uptime,download,upload"), this);
        body()->addWidget(m_first);
        body()->addWidget(m_second);
        break;
    }
    addAction(QStringLiteral("إغلاق"), ActionRole::cancel);
    m_runLabel = QString::fromUtf8(text.run);
    m_run = addAction(m_runLabel, ActionRole::other);
    m_run->setObjectName(QStringLiteral("runTool"));
    m_run->setIcon(materialIcon(QStringLiteral("play_arrow"), QColor(255, 255, 255), 20));
    m_run->setDefault(true);
    m_runRing = new ButtonBusyRing(m_run, Qt::white);
    connect(m_run, &QPushButton::clicked, this, &RouterToolSheet::run);
}

void RouterToolSheet::run()
{
    if (!m_running)
        runDetached(runCommand());
}

QCoro::Task<void> RouterToolSheet::runCommand()
{
    // Set before the first await, and QCoro starts a task at once, so a second click already finds
    // the flag up in run().
    m_running = true;
    m_run->setEnabled(false);
    m_run->setText(QStringLiteral("جارٍ التنفيذ..."));
    m_runRing->setBusy(true);
    // The parameters are taken now; typing during the run changes nothing.
    const QString first = m_first ? m_first->text() : QString();
    // A backup has no second field and gets an empty string here; for a report this holds the
    // columns.
    const QString second = m_second ? m_second->text() : QString();
    const bool overwrite = m_overwrite && m_overwrite->isChecked();
    const QString success = QString::fromUtf8(textOf(m_tool).success);
    const WorkflowOutcome outcome = co_await m_scope.step([&] {
        switch (m_tool) {
        case Tool::vouchers: return m_workflow->generateVouchers(first, second);
        case Tool::backup: return m_workflow->saveDatabase(first, overwrite);
        // A report leaves the switch and is started by the return below it, so the lambda returns
        // a task on every path.
        case Tool::report: break;
        }
        return m_workflow->generateReport(first, second);
    });
    // The sheet was closed while the router took the command.
    if (!isOpen())
        co_return;
    m_running = false;
    if (outcome.isDone()) {
        // Finishing lets the sheet go: the notice stands on what it opened over.
        const QPointer<QWidget> anchor = m_anchor;
        // After this call only locals are used: the anchor copy and the success text made before
        // the await.
        finish(accepted);
        if (anchor)
            Toast::show(anchor, success);
        co_return;
    }
    // The fields keep what was typed, so the user can change it and run again under the tool's own
    // caption from m_runLabel.
    m_run->setEnabled(true);
    m_run->setText(m_runLabel);
    m_runRing->setBusy(false);
    Toast::error(this, outcome.text);
}

} // namespace corvane
