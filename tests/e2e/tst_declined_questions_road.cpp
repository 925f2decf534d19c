// Every kind of question the application asks, answered "no" in the three ways
// an operator can (the cancel button, Escape, a click beside the sheet), through
// the real window against the testbed: the program goes on, the screen that
// asked stays as it was, and nothing reaches the router or the local stores.
// Run in the sanitizer build, this walks the paths where a coroutine resumes
// after a refusal with the texts it built for the question.
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/sync_controller.h"
#include "features/account/ui/account_screen.h"
#include "features/account/ui/edit_profile_screen.h"
#include "features/account/ui/supabase_settings_screen.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/ui/accounting_pdf_actions.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "features/accounting/ui/accounting_workspace_screen.h"
#include "features/accounting/ui/network_expense_sheet.h"
#include "features/accounting/ui/sales_points_hub_screen.h"
#include "features/account/ui/sync_center_screen.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/ui/notification_monitoring_settings_screen.h"
#include "features/dashboard/ui/whatsapp_business_settings_screen.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
#include "features/diagnostics/ui/diagnostics_screen.h"
#include "features/resources/resource_screen_state.h"
#include "features/router_settings/ui/user_manager_settings_screen.h"
#include "features/resources/ui/resource_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/sessions_screen.h"
#include "features/settings/ui/more_screen.h"
#include "features/users/ui/users_card_actions.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_tab_state.h"
#include "features/vip/ui/vip_customers_screen.h"
#include "features/vip/ui/vip_payment_editor.h"
#include "features/vip/ui/vip_renewal_editor.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "features/vouchers/ui/voucher_center_screen.h"
#include "features/vouchers/ui/voucher_pdf_archive_screen.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/ui/voucher_template_editor_screen.h"
#include "features/vouchers/ui/voucher_template_screen.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/vouchers_providers.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "main/ui/corvane_app.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "platform/app_directories.h"
#include "widgets/ui/app_expandable_section.h"
#include "widgets/ui/app_list_row.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"

#include "support/app_road.h"
#include "support/declined_question.h"
#include "support/screen_render.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace corvane;
using corvane::test::Decline;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Upper limit for the polling helpers and the longer waits below. A helper that finds nothing uses
// all of it before giving up, so a missing sheet shows as a slow row.
constexpr int slow = test::roadTimeout;

// Polls until the topmost sheet over the window has the given object name and reports itself open.
// A sheet that lies under another one is not found. The name is checked once more after the wait,
// because the wait also ends by running out of time, and then the result is null.
ModalSheet *sheetNamed(QWidget &over, const QString &name)
{
    ModalSheet *sheet = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            sheet = ModalSheet::openOver(&over);
            return sheet && sheet->objectName() == name && sheet->isOpen();
        },
        slow);
    return sheet && sheet->objectName() == name ? sheet : nullptr;
}

// Searches all push buttons below root and takes one that is visible, enabled and has exactly this
// text. The loop has no early exit, so the last match wins. Null after the timeout; root itself
// must not be null.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    QPushButton *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QPushButton *button : root->findChildren<QPushButton *>()) {
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            }
            return found != nullptr;
        },
        slow);
    return found;
}

// A question on the screen, what must hold once it is declined, and how the
// window is put back for the next one.
struct Asked
{
    // Null when the question did not open, which is also what a default-made Asked holds, so the
    // tests check it first. It turns null by itself when the sheet is deleted.
    QPointer<ModalSheet> sheet;
    // Its checks use the Qt Test macros, which return from the closure alone. Whoever calls it
    // must ask currentTestFailed afterwards before going on.
    std::function<void()> unchanged;
    // Runs after the checks have passed and has to leave the window without sheets or pages of
    // this question, because the next row starts in the same window.
    std::function<void()> putBack;
};

// Lets the events already posted run, and those they post in turn: the answer
// reaches the flow that asked through queued hops, so whatever the answer
// started has started once this returns.
void settle()
{
    bool reached = false;
    // Two queued calls in a row: the outer one runs after the events that are already posted, and
    // it posts the inner one behind whatever those events posted themselves. The flag is set by
    // the inner call, so both generations have run by then.
    QMetaObject::invokeMethod(
        qApp,
        [&reached] {
            QMetaObject::invokeMethod(
                qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The macro keeps processing events while it polls, and that is what lets the queued calls run
    // at all.
    QTRY_VERIFY(reached);
}

} // namespace

// All rows share one window, signed in and connected in initTestCase. For a named question, ask()
// opens the right screen and triggers it, and gives back the sheet with two closures, one to check
// and one to clean up. The test functions decline the sheet and run the closures in that order. Qt
// Test runs the slots as declared, and the last two tests disconnect the router without connecting
// it again, so a test that needs the connected shell has to stand before them.
class DeclinedQuestionsRoadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::AppRoad> m_road;
    // User name of the first card in the testbed. It is given a profile assignment in
    // initTestCase, and the questions about cards act on it.
    QString m_card;

    QWidget &window() const { return m_road->window(); }
    // The simulated router's own data, by reference. Checks made through it see what really
    // reached the router, whatever the screens show.
    testbed::RouterMenuStore &store() const { return m_road->bed().restRouter()->store(); }

    // Returns the complete rows, so comparing two results notices a changed field as well as an
    // added or removed assignment.
    QList<Row> assignmentsOf(const QString &user) const
    {
        QList<Row> rows;
        for (const Row &a : store().rows(QStringLiteral("/user-manager/user-profile"))) {
            if (a.value("user") == user)
                rows.append(a);
        }
        return rows;
    }

    // Asks the router's user menu and not the cards tab, which could still list a card that is
    // already deleted.
    bool hasUser(const QString &name) const
    {
        for (const Row &u : store().rows(store().userMenu())) {
            if (u.value("name") == name)
                return true;
        }
        return false;
    }

    // Opens the cards tab and waits until it has users and is neither loading nor busy. Every poll
    // asks for the tab again, so one that is rebuilt meanwhile is picked up. After a timeout it
    // returns the tab in whatever state it is, and null just when there is no tab.
    UsersScreen *cardsTab() const
    {
        UsersScreen *tab = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                tab = m_road->openTab<UsersScreen>();
                return tab && !tab->state().loading() && !tab->state().users().isEmpty() && !tab->state().busy();
            },
            slow);
        return tab;
    }

    // Leaves exactly the named card selected. The state offers a toggle, so the first pass
    // switches off the rows that are selected and the second switches on the one that matches.
    // With an empty name, as the clean-up closures pass it, no card matches and the selection ends
    // up cleared.
    void selectOnly(UsersScreen *tab, const QString &name) const
    {
        for (const RouterRow &row : tab->state().users()) {
            if (tab->state().selection().contains(UsersTabState::keyOf(row)))
                tab->state().toggle(row);
        }
        for (const RouterRow &row : tab->state().users()) {
            if (UsersTabState::nameOf(row) == name)
                tab->state().toggle(row);
        }
    }

    // The page the More tab opens for `tile`, on top of the navigator.
    template<typename Page>
    Page *openFromMore(const QString &tile) const
    {
        // The tile is opened once, after the More tab has been found, and the page is then looked
        // for in the whole window. Null when the tab does not appear or has no such tile.
        MoreScreen *more = nullptr;
        if (!QTest::qWaitFor([&] { return (more = m_road->openTab<MoreScreen>()) != nullptr; }, slow) ||
            !more->openTile(tile))
            return nullptr;
        Page *page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = window().findChild<Page *>()) != nullptr && page->isVisible(); },
                              slow);
        return page;
    }

    // The navigator removes its top page, so the page passed in has to be the top one. Where two
    // pages were opened, the inner one must be popped first.
    void popPage(QWidget *page) const
    {
        // Popping may delete the page, so it is watched through a guarded pointer. Both outcomes,
        // deleted or just hidden, count as gone.
        const QPointer<QWidget> shown(page);
        if (PageNavigator *nav = PageNavigator::of(page))
            nav->pop();
        QTRY_VERIFY_WITH_TIMEOUT(!shown || !shown->isVisible(), slow);
    }

    // The card insights sheet of the card that has an assignment.
    ModalSheet *insights(UsersScreen *tab) const
    {
        // The sheet is opened through the tab's actions and not by a click on the row. If the card
        // is not in the list nothing opens, and the lookup at the end times out with null.
        for (const RouterRow &row : tab->state().users()) {
            if (UsersTabState::nameOf(row) == m_card)
                tab->actions().openInsights(row.toMap());
        }
        return sheetNamed(window(), QStringLiteral("userInsights"));
    }

    // Makes a clean-up step for a question asked from within another sheet. The closure holds its
    // own guarded pointer, so it may run even if that sheet has already gone.
    std::function<void()> closeSheet(ModalSheet *sheet) const
    {
        return [sheet = QPointer<ModalSheet>(sheet)] {
            if (sheet)
                sheet->dismiss();
            // Waits for the sheet's deletion and not merely for it to be hidden, so the next row
            // cannot find a leftover of it on top.
            QTRY_VERIFY_WITH_TIMEOUT(!sheet, slow);
        };
    }

    // Two sheets are stacked here: the insights of the card, and over them the confirmation.
    // Declining must close the upper one alone, and the clean-up then closes the lower one.
    Asked askDeleteAssignment()
    {
        UsersScreen *tab = cardsTab();
        ModalSheet *sheet = tab ? insights(tab) : nullptr;
        if (!sheet) {
            qWarning("the card's insights did not open");
            return {};
        }
        // Taken before the click, so it also reveals a deletion that does not wait for the answer.
        const QList<Row> before = assignmentsOf(m_card);
        QPushButton *remove = buttonWithText(sheet, QStringLiteral("حذف الإسناد"));
        if (!remove) {
            qWarning("the insights offer no assignment to delete");
            return {};
        }
        remove->click();
        // The closures run after this function has returned, so they take its locals by copy.
        // Naming this beside the default copy capture is the form C++20 asks for. The other
        // questions are built the same way.
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=, this] {
                    // The insights stay open over the tab, idle, with the card's assignments as they were.
                    QCOMPARE(ModalSheet::openOver(&window()), sheet);
                    // The sheet has to be idle before the rows are compared. While it is busy a
                    // request to the router could still be under way.
                    QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), slow);
                    QCOMPARE(assignmentsOf(m_card), before);
                    QVERIFY(!tab->state().busy());
                },
                closeSheet(sheet)};
    }

    // Like the deletion of an assignment, but the question is a form over the insights, with a
    // profile to choose. A null tab is carried through the lookups and ends in an empty Asked.
    Asked askAddAssignment()
    {
        UsersScreen *tab = cardsTab();
        ModalSheet *sheet = tab ? insights(tab) : nullptr;
        QPushButton *add = sheet ? sheet->findChild<QPushButton *>(QStringLiteral("addAssignment")) : nullptr;
        if (!add)
            return {};
        const QList<Row> before = assignmentsOf(m_card);
        add->click();
        return {sheetNamed(window(), QStringLiteral("addAssignmentSheet")),
                [=, this] {
                    QCOMPARE(ModalSheet::openOver(&window()), sheet);
                    // Waits for an idle sheet first, so that an assignment still being written
                    // would show in the comparison that follows.
                    QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), slow);
                    QCOMPARE(assignmentsOf(m_card), before);
                },
                closeSheet(sheet)};
    }

    // Selects the one card and presses the panel's delete button. No other sheet is involved here,
    // so after the refusal the window must be without any.
    Asked askDeleteCards()
    {
        UsersScreen *tab = cardsTab();
        if (!tab)
            return {};
        selectOnly(tab, m_card);
        QPushButton *button = tab->actions().panelButton(QStringLiteral("حذف وتنظيف"));
        if (!button)
            return {};
        button->click();
        return {sheetNamed(window(), QStringLiteral("deleteSheet")),
                [=, this] {
                    QVERIFY(hasUser(m_card));
                    QVERIFY(!tab->state().busy());
                    QCOMPARE(ModalSheet::openOver(&window()), nullptr);
                },
                [=, this] { selectOnly(tab, QString()); }};
    }

    // Waits for the profiles as well as for the cards. The sheet lets the operator choose a
    // profile, and aWorkedQuestionClosesAtOnce needs a second one to switch to.
    Asked askAssignProfile()
    {
        UsersScreen *tab = cardsTab();
        if (!tab || !QTest::qWaitFor([tab] { return !tab->state().profiles().isEmpty(); }, slow))
            return {};
        selectOnly(tab, m_card);
        const QList<Row> before = assignmentsOf(m_card);
        QPushButton *button = tab->actions().panelButton(QStringLiteral("إسناد / تمديد"));
        if (!button)
            return {};
        button->click();
        return {sheetNamed(window(), QStringLiteral("assignSheet")),
                [=, this] {
                    QCOMPARE(assignmentsOf(m_card), before);
                    QVERIFY(!tab->state().busy());
                },
                [=, this] { selectOnly(tab, QString()); }};
    }

    // The wait also asks for a loaded filter and at least one row, since without a session there
    // is nothing to select and no question to decline.
    Asked askCloseSessions()
    {
        SessionsScreen *tab = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    tab = m_road->openTab<SessionsScreen>();
                    return tab && tab->state().loadedFilter() && !tab->state().loading() &&
                           !tab->state().rows().isEmpty();
                },
                slow))
            return {};
        const QVariantMap first = tab->state().rows().first();
        const QString id = first.value(QStringLiteral(".id")).toString();
        // The state is remembered as found, so the check holds for a session that was already
        // inactive as well as for an active one.
        const QString active = store().find(store().sessionMenu(), id)->value("active");
        // Cleared before the toggle, because toggling a row that is already selected would take it
        // out of the selection.
        tab->state().clearSelection();
        tab->state().toggle(first);
        tab->closeButton()->click();
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=, this] {
                    QCOMPARE(store().find(store().sessionMenu(), id)->value("active"), active);
                    QVERIFY(!tab->state().loading());
                },
                [tab] { tab->state().clearSelection(); }};
    }

    // An empty log would make the later comparison prove nothing, so at least one entry is waited
    // for.
    Asked askClearDiagnostics()
    {
        auto *page = openFromMore<DiagnosticsScreen>(QStringLiteral("التشخيص وسجل الاتصال"));
        if (!page || !QTest::qWaitFor([page] { return !page->loading() && !page->entries().isEmpty(); }, slow))
            return {};
        auto diagnostics = m_road->container().read(diagnosticsProvider);
        // Counted in the diagnostics service, whose log is what would be cleared, and not in the
        // page's list of entries.
        const qsizetype before = diagnostics->entries().size();
        page->clearLog();
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=] {
                    // New entries may come in meanwhile; none goes.
                    QVERIFY(diagnostics->entries().size() >= before);
                    QVERIFY(page->isVisible());
                },
                [=, this] { popPage(page); }};
    }

    // The record is addressed by its position, so the list has to be loaded and filled before the
    // first one can be deleted. The check counts the rows in the router's profile menu.
    Asked askDeleteProfile()
    {
        auto *page = openFromMore<ResourceScreen>(QStringLiteral("الباقات"));
        if (!page ||
            !QTest::qWaitFor([page] { return !page->state().loading() && !page->state().records().isEmpty(); }, slow))
            return {};
        const QString menu = QStringLiteral("/user-manager/profile");
        const QList<Row> before = store().rows(menu);
        page->deleteRecord(0);
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=, this] {
                    QCOMPARE(store().rows(menu).size(), before.size());
                    QVERIFY(!page->state().loading());
                },
                [=, this] { popPage(page); }};
    }

    // Asked from the More tab itself, with no page pushed over it, so nothing has to be put back.
    // The closure is still given, with an empty body, because calling an unset std::function
    // throws.
    Asked askForgetOldConnection()
    {
        MoreScreen *more = nullptr;
        if (!QTest::qWaitFor([&] { return (more = m_road->openTab<MoreScreen>()) != nullptr; }, slow))
            return {};
        const auto controller = m_road->controller();
        more->forgetOldConnection();
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=] {
                    QVERIFY(controller->profile().has_value());
                    QVERIFY(more->isVisible());
                },
                [] {}};
    }

    // Reaches the template page from the voucher tab. Null when the tab, the button or the page is
    // missing.
    VoucherTemplateScreen *templates() const
    {
        VoucherCenterScreen *centre = nullptr;
        if (!QTest::qWaitFor([&] { return (centre = m_road->openTab<VoucherCenterScreen>()) != nullptr; }, slow))
            return nullptr;
        QToolButton *manage = nullptr;
        // The button is recognised by its tooltip. Hidden ones are skipped, since a click on them
        // would not be something an operator could do.
        for (QToolButton *button : centre->findChildren<QToolButton *>()) {
            if (button->toolTip() == QStringLiteral("إدارة القوالب") && button->isVisible())
                manage = button;
        }
        if (!manage)
            return nullptr;
        manage->click();
        VoucherTemplateScreen *page = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (page = window().findChild<VoucherTemplateScreen *>()) != nullptr && page->isVisible(); },
            slow);
        return page;
    }

    Asked askDeleteTemplate()
    {
        VoucherTemplateScreen *page = templates();
        auto studio = m_road->container().read(voucherStudioProvider);
        if (!page || studio->templates().isEmpty())
            return {};
        // A copy of the list: the first template is handed to the page from it, and its size is
        // what the studio's list is compared with.
        const QList<VoucherTemplate> before = studio->templates();
        page->remove(before.first());
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=] { QCOMPARE(studio->templates().size(), before.size()); }, [=, this] { popPage(page); }};
    }

    // The question is a prompt for text, the name for the copy. Declining it must not create the
    // copy under a proposed name either, which the unchanged number of templates shows.
    Asked askTemplateName()
    {
        VoucherTemplateScreen *page = templates();
        auto studio = m_road->container().read(voucherStudioProvider);
        if (!page || studio->templates().isEmpty())
            return {};
        const qsizetype before = studio->templates().size();
        page->duplicate(studio->templates().first());
        return {sheetNamed(window(), QStringLiteral("textPrompt")),
                [=] {
                    QCOMPARE(studio->templates().size(), before);
                    // The screen asks again: the question's guard was released.
                    QVERIFY(page->isVisible());
                },
                [=, this] { popPage(page); }};
    }

    // Leaving the template editor with a name not saved, by the way back.
    Asked askLeaveEditedTemplate()
    {
        VoucherTemplateScreen *page = templates();
        auto studio = m_road->container().read(voucherStudioProvider);
        if (!page || studio->templates().isEmpty())
            return {};
        // Kept to compare the first template's stored name after the refusal, when the editor
        // still shows the changed one.
        const QList<VoucherTemplate> before = studio->templates();
        page->openEditor(before.first());
        VoucherTemplateEditorScreen *editor = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return (editor = window().findChild<VoucherTemplateEditorScreen *>()) != nullptr &&
                           editor->isVisible();
                },
                slow))
            return {};
        auto *name = editor->findChild<QLineEdit *>(QStringLiteral("templateName"));
        if (!name)
            return {};
        // Built from the current name with a suffix, so it differs from what is stored whatever
        // the template is called. Without a difference the editor would have no edit to ask about.
        const QString edited = before.first().name + QStringLiteral(" (معدّل)");
        name->setText(edited);
        // Uses goBack, the way that gives the editor a chance to ask. The clean-up uses pop
        // instead, which takes the page away with the edit still in it.
        PageNavigator::of(editor)->goBack();
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=] {
                    // Still in the editor with the edit; nothing saved.
                    QVERIFY(editor->isVisible());
                    QCOMPARE(name->text(), edited);
                    QCOMPARE(studio->templates().first().name, before.first().name);
                },
                [=, this] {
                    // The editor lies over the template page, so it has to go first.
                    popPage(editor);
                    popPage(page);
                }};
    }

    // The PDF archive with one saved file in it.
    VoucherPdfArchiveScreen *pdfArchive(QString *file) const
    {
        auto studio = m_road->container().read(voucherStudioProvider);
        // The entry is made for the first row that needs it. As each refusal must leave the
        // archive alone, the later rows find it there and reuse it.
        if (studio->printLogs().isEmpty()) {
            const VoucherArchivePaths paths(studio->documentsDir());
            const QString folder =
                paths.pdfMonthFolder(studio->accountScope(), studio->routerScope(), QDate::currentDate());
            QDir().mkpath(folder);
            // A few bytes are enough, as the checks look at whether the file exists and not at
            // what it contains.
            QFile pdf(folder + QStringLiteral("/CV_declined.pdf"));
            if (!pdf.open(QIODevice::WriteOnly) || pdf.write("%PDF-1.4\n%%EOF\n") <= 0)
                return nullptr;
            // Closed before it is registered, so everything written is on disk when its size and
            // path go into the log.
            pdf.close();
            VoucherCredential card;
            card.username = QStringLiteral("c1");
            card.password = QStringLiteral("pw");
            test::run(studio->registerOutput(QStringLiteral("saved"), std::nullopt, QStringLiteral("CV_declined.pdf"),
                                             pdf.fileName(), pdf.size(), studio->selectedTemplate(), {card}));
        }
        *file = studio->printLogs().first().filePath.value_or(QString());
        // The path was handed out before the page is opened. It can be empty when the log entry
        // has no file, so the caller tests both the page and the path.
        return openFromMore<VoucherPdfArchiveScreen>(QStringLiteral("أرشيف ملفات PDF"));
    }

    // Covers two actions with one set of checks: clearing the whole archive, or removing its first
    // entry. The log entry and the file on disk must both survive, because losing either one alone
    // would leave the archive inconsistent.
    Asked askAboutPdfArchive(bool all)
    {
        QString file;
        VoucherPdfArchiveScreen *page = pdfArchive(&file);
        auto studio = m_road->container().read(voucherStudioProvider);
        // The file has to exist beforehand. Otherwise its presence after the refusal could not be
        // told from a failed preparation.
        if (!page || file.isEmpty() || !QFileInfo::exists(file))
            return {};
        const QList<VoucherPrintLogEntry> before = studio->printLogs();
        if (all)
            page->clearArchive();
        else
            page->remove(before.first());
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=] {
                    QCOMPARE(studio->printLogs().size(), before.size());
                    QVERIFY(QFileInfo::exists(file));
                    QVERIFY(page->isVisible());
                },
                [=, this] { popPage(page); }};
    }

    SyncCenterScreen *syncCentre() const
    {
        return openFromMore<SyncCenterScreen>(QStringLiteral("Supabase والمزامنة بين الأجهزة"));
    }

    // A cloud backup's menu entry (`text`) in the sync centre; one backup is
    // made first when the workspace has none.
    QAction *cloudBackupAction(SyncCenterScreen *centre, const QString &text) const
    {
        // Polled, because the list of backups can be filled after the page has opened.
        QAction *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto *button : centre->findChildren<QToolButton *>(QStringLiteral("cloudBackupMenu"))) {
                    // A button without a menu contributes an empty list and is simply passed over.
                    // With several backups the entry of the last matching menu is returned.
                    for (QAction *action : button->menu() ? button->menu()->actions() : QList<QAction *>()) {
                        if (action->text() == text)
                            found = action;
                    }
                }
                return found != nullptr;
            },
            slow);
        return found;
    }

    // Serves both deleting and restoring; the caller names the menu entry and the sheet it should
    // bring up, which is a confirmation for one and a choice for the other.
    Asked askAboutCloudBackup(const QString &action, const QString &sheetName)
    {
        auto sync = m_road->container().read(syncControllerProvider);
        // A backup is made just when there is none, and before the sync centre opens. Declined
        // rows must not remove it, so it lasts for the rows after them.
        if (sync->cloudBackups().isEmpty())
            test::run(sync->createCloudBackup(false));
        SyncCenterScreen *centre = syncCentre();
        QAction *entry = centre ? cloudBackupAction(centre, action) : nullptr;
        if (!entry)
            return {};
        const qsizetype backups = sync->cloudBackups().size();
        // Besides the backups, the routers are counted: a restore that went ahead could change the
        // registry while leaving the list of backups as it was.
        const qsizetype routers = m_road->container().read(routerRegistryProvider)->routers().size();
        entry->trigger();
        return {sheetNamed(window(), sheetName),
                [=, this] {
                    // A flow the answer started would hold the centre busy until it ends.
                    QTRY_VERIFY_WITH_TIMEOUT(!centre->busy(), slow);
                    QCOMPARE(sync->cloudBackups().size(), backups);
                    QCOMPARE(m_road->container().read(routerRegistryProvider)->routers().size(), routers);
                    QVERIFY(!centre->busy());
                    QVERIFY(centre->isVisible());
                },
                [=, this] { popPage(centre); }};
    }

    // Goes two pages deep, from the sync centre to the cloud settings, and signs out there. The
    // refusal must leave the same account signed in and the main shell in place.
    Asked askCloudSignOut()
    {
        SyncCenterScreen *centre = syncCentre();
        if (!centre || !test::clickButton(centre, "openCloudSettings"))
            return {};
        SupabaseSettingsScreen *page = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (page = window().findChild<SupabaseSettingsScreen *>()) != nullptr && page->isVisible(); },
                slow) ||
            !test::clickButton(page, "signOut"))
            return {};
        auto sync = m_road->container().read(syncControllerProvider);
        const QString email = sync->currentUserEmail();
        return {sheetNamed(window(), QStringLiteral("confirmDialog")),
                [=, this] {
                    QCOMPARE(sync->currentUserEmail(), email);
                    QVERIFY(m_road->shell());
                    QVERIFY(page->isVisible());
                },
                [=, this] {
                    // Popped from the top down: the settings page, then the sync centre under it.
                    popPage(page);
                    popPage(centre);
                }};
    }

    // The page is made by the screen registry under its name and pushed over the More tab, so this
    // path does not use one of the tab's tiles.
    WhatsAppBusinessSettingsScreen *whatsApp() const
    {
        MoreScreen *more = nullptr;
        if (!QTest::qWaitFor([&] { return (more = m_road->openTab<MoreScreen>()) != nullptr; }, slow))
            return nullptr;
        PageNavigator::of(more)->push(ScreenRegistry::make(QStringLiteral("WhatsAppBusinessSettingsScreen"),
                                                           m_road->container(), QStringLiteral("WhatsApp Business")));
        WhatsAppBusinessSettingsScreen *page = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                return (page = window().findChild<WhatsAppBusinessSettingsScreen *>()) != nullptr && page->isVisible();
            },
            slow);
        return page;
    }

    Asked askWhatsAppQuestion(bool removing)
    {
        auto settings = m_road->container().read(whatsappBusinessSettingsProvider);
        // Removing needs a number to remove, so one is stored first if there is none. For adding,
        // the list may be empty. The stored number stays for the following rows, since declining
        // must keep it.
        if (removing && settings->settings().senders.isEmpty()) {
            WhatsAppBusinessSender sender;
            sender.id = QStringLiteral("9665000001");
            sender.label = QStringLiteral("المبيعات");
            sender.displayPhoneNumber = QStringLiteral("+966 50 000 0001");
            sender.phoneNumberId = QStringLiteral("1001");
            sender.wabaId = QStringLiteral("2002");
            test::run(settings->upsertSender(sender));
        }
        WhatsAppBusinessSettingsScreen *page = whatsApp();
        if (!page)
            return {};
        const qsizetype before = settings->settings().senders.size();
        // Adding uses a push button and removing a tool button, hence the common base class.
        QAbstractButton *button = nullptr;
        if (removing) {
            (void)QTest::qWaitFor(
                [&] { return (button = page->findChild<QToolButton *>(QStringLiteral("senderDelete"))) != nullptr; },
                slow);
        } else {
            // Part of the page itself and not of a list, so it is looked up once without waiting.
            button = page->findChild<QPushButton *>(QStringLiteral("addSender"));
        }
        if (!button)
            return {};
        button->click();
        return {
            sheetNamed(window(), removing ? QStringLiteral("confirmDialog") : QStringLiteral("whatsAppSenderDialog")),
            [=] {
                QCOMPARE(settings->settings().senders.size(), before);
                QVERIFY(page->isVisible());
            },
            [=, this] { popPage(page); }};
    }

    // The sales points hub of the accounting centre, with one point on it.
    SalesPointsHubScreen *salesPoints() const
    {
        // The books have to be loaded before they are searched for a point. Asking earlier would
        // see an empty list and could add a second one.
        auto books = m_road->container().read(accountingControllerProvider);
        if (!QTest::qWaitFor([&] { return !books->loading(); }, slow))
            return nullptr;
        if (books->salesPoints().isEmpty())
            (void)test::run(books->createSalesPoint({.currencyCode = QStringLiteral("OMR"),
                                                     .decimalDigits = 3,
                                                     .defaultCommissionBasisPoints = 1000,
                                                     .name = QStringLiteral("بقالة النور")}));
        auto *centre = openFromMore<AccountingWorkspaceScreen>(QStringLiteral("المحاسبة ونقاط البيع"));
        // A missing accounting centre gives an empty list here. The loop then does nothing and the
        // wait for the hub ends with null.
        for (auto *card :
             centre ? centre->findChildren<QWidget *>(QStringLiteral("destination")) : QList<QWidget *>()) {
            if (card->accessibleName() == QStringLiteral("نقاط البيع") && card->isVisible()) {
                // One click on the matching card and out of the loop, so the hub is not opened
                // twice.
                QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
                break;
            }
        }
        SalesPointsHubScreen *hub = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (hub = window().findChild<SalesPointsHubScreen *>()) != nullptr && hub->isVisible(); }, slow);
        return hub;
    }

    // Opens one entry of a point's menu, edit or delete, with the same checks for both: the number
    // of points, and the first point's name and enabled state.
    Asked askAboutSalesPoint(const QString &action, const QString &sheetName)
    {
        SalesPointsHubScreen *hub = salesPoints();
        if (!hub)
            return {};
        QAction *entry = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto *button : hub->findChildren<QToolButton *>(QStringLiteral("pointMenu"))) {
                    // The menu entry is found by its object name. The point menu's button must be
                    // enabled as well, which keeps the entry from being triggered while the hub
                    // does not offer it.
                    if (button->isEnabled() && button->menu())
                        entry = button->menu()->findChild<QAction *>(action);
                }
                return entry != nullptr;
            },
            slow);
        if (!entry)
            return {};
        auto books = m_road->container().read(accountingControllerProvider);
        // A full copy, so the first point's fields can be compared after the refusal and not just
        // the number of points.
        const QList<SalesPoint> before = books->salesPoints();
        entry->trigger();
        return {sheetNamed(window(), sheetName),
                [=] {
                    // An answer that did start a change would keep the books busy; comparing
                    // before they are idle could miss it.
                    QTRY_VERIFY_WITH_TIMEOUT(!books->busy(), slow);
                    QCOMPARE(books->salesPoints().size(), before.size());
                    QCOMPARE(books->salesPoints().first().name, before.first().name);
                    QCOMPARE(books->salesPoints().first().enabled, before.first().enabled);
                    QVERIFY(hub->isVisible());
                },
                [=, this] {
                    // The hub was opened from the accounting centre, so the centre is still under
                    // it. It is looked up now, as the function that opened the hub did not hand it
                    // out.
                    popPage(hub);
                    if (auto *centre = window().findChild<AccountingWorkspaceScreen *>())
                        popPage(centre);
                }};
    }

    // A form open over the window with one of its fields to type into.
    struct Form
    {
        // Guarded, as the test learns from this pointer that the form has been closed for good.
        QPointer<ModalSheet> sheet;
        // Guarded as well: after a refused question the test checks that the field still exists
        // before reading it.
        QPointer<QWidget> field;
        // Does nothing unless a form brought pages along. Having a default body lets the other
        // forms leave it out and the test call it in either case.
        std::function<void()> putBack = [] {};
    };

    // Runs a sheet's flow to its end, whatever it gives.
    template<typename T>
    static QCoro::Task<void> toItsEnd(QCoro::Task<T> flow)
    {
        // The result is dropped on purpose. Wrapping the flow as a task without a value lets flows
        // with different results be started detached in the same way.
        co_await flow;
    }

    // A form field holds either a one-line or a multi-line editor, and this returns whichever it
    // has. A null sheet gives null, so the result of a failed lookup can be passed straight in.
    static QWidget *typingField(ModalSheet *sheet, const char *name)
    {
        auto *field = sheet ? sheet->findChild<FormField *>(QLatin1String(name)) : nullptr;
        if (!field)
            return nullptr;
        return field->edit() ? static_cast<QWidget *>(field->edit()) : field->textEdit();
    }

    // Counterpart of typingField: reads the text back from both kinds of editor, and gives an
    // empty string for a widget of another kind.
    static QString typedText(const QWidget *field)
    {
        if (const auto *line = qobject_cast<const QLineEdit *>(field))
            return line->text();
        if (const auto *text = qobject_cast<const QPlainTextEdit *>(field))
            return text->toPlainText();
        return {};
    }

    // Opens the form that goes with the row's name and returns it with the field to type into. An
    // unknown name or a failed step gives an empty Form, which the test reports as a form that did
    // not open.
    Form openForm(const QString &form)
    {
        if (form == QLatin1String("vip: customer")) {
            VipCustomersScreen *screen = nullptr;
            if (!QTest::qWaitFor([&] { return (screen = m_road->openTab<VipCustomersScreen>()) != nullptr; }, slow))
                return {};
            // Detached, because the flow waits for the operator's answer. Awaiting it here would
            // hold up the test that is to give that answer. The other editors are started the same
            // way.
            runDetached(screen->openEditor());
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("vipEditorSheet"));
            return {sheet, typingField(sheet, "vipNameField")};
        }
        if (form == QLatin1String("vip: templates")) {
            VipCustomersScreen *screen = nullptr;
            if (!QTest::qWaitFor([&] { return (screen = m_road->openTab<VipCustomersScreen>()) != nullptr; }, slow) ||
                !test::clickButton(screen, "vipTemplatesButton"))
                return {};
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("vipTemplatesSheet"));
            return {sheet, typingField(sheet, "vipTemplatePre")};
        }
        if (form == QLatin1String("vip: payment")) {
            // The invoice exists in memory alone. The editor takes its data as arguments, so no
            // customer or invoice has to be stored for it.
            VipInvoice invoice;
            invoice.id = QStringLiteral("invoice-1");
            invoice.invoiceNumber = QStringLiteral("INV-1");
            invoice.amount = Money(15000, QStringLiteral("YER"), 0);
            const VipInvoiceBalance balance{invoice, Money(0, QStringLiteral("YER"), 0), invoice.amount};
            runDetached(toItsEnd(VipPaymentEditor::run(&window(), {balance})));
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("vipPaymentEditor"));
            return {sheet, typingField(sheet, "vipPaymentReference")};
        }
        if (form == QLatin1String("vip: renewal")) {
            // A made-up customer, passed directly to the editor together with a list holding the
            // one profile the customer has.
            VipCustomer customer;
            customer.id = QStringLiteral("vip-1");
            customer.cardNumber = QStringLiteral("100200");
            customer.customerName = QStringLiteral("سالم");
            customer.profile = QStringLiteral("1-Day");
            runDetached(toItsEnd(VipRenewalEditor::run(&window(), customer, {QVariantMap{{"name", "1-Day"}}})));
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("vipRenewalEditor"));
            // The field is taken by its type here, as the sheet's multi-line editor, and not
            // through a named form field.
            return {sheet, sheet ? sheet->findChild<QPlainTextEdit *>() : nullptr};
        }
        if (form == QLatin1String("accounting: expense")) {
            runDetached(toItsEnd(showNetworkExpenseSheet(&window())));
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("networkExpenseSheet"));
            return {sheet, typingField(sheet, "expenseTitle")};
        }
        if (form == QLatin1String("sales points: edit")) {
            // Reuses the question about editing a point. Its sheet and clean-up are taken over,
            // and the checks for a plain refusal are left out because this form is first edited.
            const Asked asked = askAboutSalesPoint(QStringLiteral("edit"), QStringLiteral("salesPointEditorSheet"));
            return {asked.sheet, typingField(asked.sheet, "pointName"), asked.putBack};
        }
        if (form == QLatin1String("vouchers: batch")) {
            VoucherCenterScreen *centre = nullptr;
            if (!QTest::qWaitFor([&] { return (centre = m_road->openTab<VoucherCenterScreen>()) != nullptr; }, slow))
                return {};
            centre->openBatchCreator();
            ModalSheet *sheet = sheetNamed(window(), QStringLiteral("VoucherBatchSheet"));
            return {sheet, typingField(sheet, "batchCount")};
        }
        return {};
    }

    // The question about edits not saved, once it is open over the window.
    ModalSheet *discardQuestion() const
    {
        // The confirmation's object name is shared by the other yes-or-no questions, so the title
        // decides whether this is the one about unsaved edits.
        ModalSheet *top = sheetNamed(window(), QStringLiteral("confirmDialog"));
        return top && top->title() == QStringLiteral("تجاهل التعديلات؟") ? top : nullptr;
    }

    // Whether that question is open now.
    bool askingToDiscard() const
    {
        // Looks once, without waiting. It is meant for showing that the question is absent, where
        // discardQuestion would poll until its timeout.
        const ModalSheet *top = ModalSheet::openOver(&window());
        return top && top->title() == QStringLiteral("تجاهل التعديلات؟");
    }

    // The cards tab handing the card to a sales point; two points to choose from.
    Asked askHandOff()
    {
        auto books = m_road->container().read(accountingControllerProvider);
        if (!QTest::qWaitFor([&] { return !books->loading(); }, slow))
            return {};
        // Each point is added when no point has its name yet, so running the question three times
        // does not pile up duplicates. Two are needed because the sheet's choice must have another
        // entry to move to.
        for (const QString &name : {QStringLiteral("بقالة النور"), QStringLiteral("مكتبة الفجر")}) {
            bool known = false;
            for (const SalesPoint &point : books->salesPoints())
                known = known || point.name == name;
            if (!known)
                (void)test::run(books->createSalesPoint({.currencyCode = QStringLiteral("OMR"),
                                                         .decimalDigits = 3,
                                                         .defaultCommissionBasisPoints = 1000,
                                                         .name = name}));
        }
        UsersScreen *tab = cardsTab();
        if (!tab)
            return {};
        selectOnly(tab, m_card);
        // Sales and stock are both counted, as a hand-over that went through could be booked in
        // either.
        const qsizetype sales = books->voucherSales().size();
        const qsizetype stock = books->voucherStock().size();
        tab->actions().handToSalesPoint();
        return {sheetNamed(window(), QStringLiteral("salesPointSheet")),
                [=] {
                    QCOMPARE(books->voucherSales().size(), sales);
                    QCOMPARE(books->voucherStock().size(), stock);
                    QVERIFY(!tab->state().busy());
                },
                [=, this] { selectOnly(tab, QString()); }};
    }

    // Works the field of the question that is its answer, as an operator
    // would before deciding against it: the password typed, an option
    // unticked, another profile or sales point chosen.
    static void workTheAnswer(const QString &question, ModalSheet *sheet)
    {
        // The check that the box starts ticked matters: unticking is then a real change. The space
        // key works it as the keyboard would, without depending on its position.
        if (question == QLatin1String("cards: delete")) {
            auto *close = sheet->findChild<QCheckBox *>(QStringLiteral("closeSessions"));
            QVERIFY(close && close->isChecked());
            QTest::keyClick(close, Qt::Key_Space);
            QVERIFY(!close->isChecked());
            return;
        }
        if (question == QLatin1String("router: password asked again")) {
            auto *field = sheet->findChild<QLineEdit *>();
            QVERIFY(field);
            // Typed key by key, so the field sees the same input events as from an operator.
            QTest::keyClicks(field, QStringLiteral("tried-again"));
            return;
        }
        auto *choice = sheet->findChild<QComboBox *>();
        // The remaining questions have a list to choose from, and it needs at least two entries
        // for a different choice to exist.
        QVERIFY(choice && choice->count() > 1);
        choice->setFocus();
        const int before = choice->currentIndex();
        // Moves down unless the last entry is current, and up in that case. With two entries,
        // index 0 goes to 1 and index 1 goes to 0, so the choice changes from either start.
        QTest::keyClick(choice, before + 1 < choice->count() ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(choice->currentIndex() != before);
        // Present on some of these sheets; where it exists it is switched too, so more than one
        // field differs from how the sheet opened.
        if (auto *now = sheet->findChild<QCheckBox *>(QStringLiteral("activateNow")))
            QTest::keyClick(now, Qt::Key_Space);
    }

    // Keys reach the window's shortcuts only while it is the active window.
    void activate() const
    {
        // The result of the wait is not checked. A window that did not become active shows up
        // later, when the key press fails to have its effect.
        window().activateWindow();
        (void)QTest::qWaitForWindowActive(&window());
    }

    // The page with a form, opened from the More tab, and its field to type into.
    QWidget *openFormPage(const QString &page, QWidget **field) const
    {
        // Callers pass a field pointer set to null. It is filled in when the editor is found, so a
        // page that opened without its field can be reported as well.
        activate();
        if (page == QLatin1String("notification settings")) {
            auto *settings = openFromMore<NotificationMonitoringSettingsScreen>(QStringLiteral("الإشعارات والمراقبة"));
            auto *message =
                settings ? settings->findChild<QPlainTextEdit *>(QStringLiteral("preExpiryTemplate")) : nullptr;
            // The stored message fills the field once the page has loaded.
            if (!message || !QTest::qWaitFor([message] { return !message->toPlainText().isEmpty(); }, slow))
                return nullptr;
            *field = message;
            return settings;
        }
        if (page == QLatin1String("service settings")) {
            auto *settings = openFromMore<UserManagerSettingsScreen>(QStringLiteral("إعدادات Corvane"));
            // Until the settings have been read from the router, the fields do not hold the values
            // that an edit is measured against.
            if (!settings || !QTest::qWaitFor([settings] { return !settings->loading(); }, slow))
                return nullptr;
            // The port field is found by the label the operator sees. If no label matches, the
            // field pointer stays null and the caller fails on it.
            for (FormField *form : settings->findChildren<FormField *>()) {
                if (form->label() == QStringLiteral("منفذ المحاسبة"))
                    *field = form->edit();
            }
            return settings;
        }
        // Any other page name means the profile editor. It is opened from the account page, so two
        // pages lie over the More tab and leaveFormPage has to remove both.
        auto *account = openFromMore<AccountScreen>(QStringLiteral("الحساب والملف الشخصي"));
        if (!account)
            return nullptr;
        if (!test::clickButton(account, "editProfileRow"))
            return nullptr;
        EditProfileScreen *editor = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (editor = window().findChild<EditProfileScreen *>()) && editor->isVisible(); }, slow))
            return nullptr;
        if (auto *name = editor->findChild<FormField *>(QStringLiteral("profileName")))
            *field = name->edit();
        return editor;
    }

    // Back to the More tab from the page (and the account page under the editor).
    void leaveFormPage(QWidget *page)
    {
        // Null is allowed for a page that has already closed itself, which is how the tests call
        // it at their end. What remains then is the account page, if the profile editor was opened
        // through it.
        if (page)
            popPage(page);
        if (auto *account = window().findChild<AccountScreen *>(); account && account->isVisible())
            popPage(account);
    }

    // Turns a row's question name into the function that opens it. The names have to match those
    // in the data functions exactly. An unknown name gives an empty Asked and fails the row as a
    // question that did not open.
    Asked ask(const QString &question)
    {
        if (question == QLatin1String("sales points: delete"))
            return askAboutSalesPoint(QStringLiteral("delete"), QStringLiteral("confirmDialog"));
        if (question == QLatin1String("sales points: edit"))
            return askAboutSalesPoint(QStringLiteral("edit"), QStringLiteral("salesPointEditorSheet"));
        if (question == QLatin1String("sync centre: delete cloud backup"))
            return askAboutCloudBackup(QStringLiteral("حذف"), QStringLiteral("confirmDialog"));
        if (question == QLatin1String("sync centre: restore cloud backup"))
            return askAboutCloudBackup(QStringLiteral("استعادة"), QStringLiteral("choicePrompt"));
        if (question == QLatin1String("cloud settings: sign out"))
            return askCloudSignOut();
        if (question == QLatin1String("whatsapp: add number"))
            return askWhatsAppQuestion(false);
        if (question == QLatin1String("whatsapp: remove number"))
            return askWhatsAppQuestion(true);
        if (question == QLatin1String("cards: delete assignment"))
            return askDeleteAssignment();
        if (question == QLatin1String("cards: add assignment"))
            return askAddAssignment();
        if (question == QLatin1String("cards: delete"))
            return askDeleteCards();
        if (question == QLatin1String("cards: assign profile"))
            return askAssignProfile();
        if (question == QLatin1String("sessions: close"))
            return askCloseSessions();
        if (question == QLatin1String("diagnostics: clear"))
            return askClearDiagnostics();
        if (question == QLatin1String("profiles: delete"))
            return askDeleteProfile();
        if (question == QLatin1String("more: forget old connection"))
            return askForgetOldConnection();
        if (question == QLatin1String("templates: delete"))
            return askDeleteTemplate();
        if (question == QLatin1String("templates: name of a copy"))
            return askTemplateName();
        if (question == QLatin1String("templates: leave edited template"))
            return askLeaveEditedTemplate();
        if (question == QLatin1String("pdf archive: delete file"))
            return askAboutPdfArchive(false);
        if (question == QLatin1String("pdf archive: clear all"))
            return askAboutPdfArchive(true);
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
        m_road = std::make_unique<test::AppRoad>(40);
        // A card with an assignment, so its insights offer to delete one.
        m_card = store().rows(store().userMenu()).first().value("name");
        // Inserted before the sign-up and the connection, so the assignment is on the router when
        // the application first reads from it.
        store().insertRow(QStringLiteral("/user-manager/user-profile"),
                          Row{{"user", m_card}, {"profile", "1-Day"}, {"state", "running-active"}, {"end-time", ""}});
        QVERIFY(m_road->signUp(QStringLiteral("declines@corvane.test"), QStringLiteral("declines-secret-1")));
        QVERIFY(m_road->addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        // The cards tab loaded once, with its profiles, before the first question.
        UsersScreen *tab = cardsTab();
        QVERIFY(tab);
        // Profiles may arrive after the cards. Waiting here keeps the first question from meeting
        // a half-loaded tab.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().profiles().isEmpty(), slow);
    }

    // Ends the window and the testbed together. What window() and store() return refers into this
    // object, so neither may be used after this point.
    void cleanupTestCase() { m_road.reset(); }

    // A row that failed with a sheet still open closes it, so the next rows
    // and tests start over the bare window and fail, if at all, on their own.
    void cleanup()
    {
        // Qt Test calls this after each row. A row that passed has already put the window back, so
        // there is nothing to do.
        if (!QTest::currentTestFailed())
            return;
        // Sheets can lie over each other, and rejecting an edited form can bring up a new
        // question, so this repeats until none is left. The limit of eight keeps a sheet that
        // refuses to close from holding up the run forever.
        for (int left = 8; left > 0; --left) {
            ModalSheet *open = ModalSheet::openOver(&window());
            if (!open)
                break;
            open->reject();
            // Closing a sheet goes through queued events, so they are run before the topmost sheet
            // is looked up again.
            settle();
        }
    }

    // 20 questions times 3 ways of declining make 60 rows. Each opens its question afresh, and the
    // row name joins both parts, so a failure tells which pair it was.
    void declinedQuestionChangesNothing_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<Decline>("how");
        const QStringList questions{
            "cards: delete assignment",
            "cards: add assignment",
            "cards: delete",
            "cards: assign profile",
            "sessions: close",
            "diagnostics: clear",
            "profiles: delete",
            "more: forget old connection",
            "templates: delete",
            "templates: name of a copy",
            "templates: leave edited template",
            "pdf archive: delete file",
            "pdf archive: clear all",
            "sync centre: delete cloud backup",
            "sync centre: restore cloud backup",
            "cloud settings: sign out",
            "whatsapp: add number",
            "whatsapp: remove number",
            "sales points: delete",
            "sales points: edit",
        };
        for (const QString &question : questions) {
            for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
                QTest::newRow(qPrintable(question + QStringLiteral(" / ") + test::declineName(how))) << question << how;
        }
    }

    void declinedQuestionChangesNothing()
    {
        QFETCH(QString, question);
        QFETCH(Decline, how);
        const Asked asked = ask(question);
        QVERIFY2(asked.sheet, "the question did not open");
        // The answer is given, and the helper reports whether the sheet closed on it.
        QVERIFY(test::decline(asked.sheet, how));
        // Without this the checks could run before the flow has received its answer, and would
        // pass even if the flow went on to act on it.
        settle();
        asked.unchanged();
        // A failed check inside the closure did not leave this function. Stopping here leaves the
        // window to cleanup(), which closes the sheets a failed row left open.
        if (QTest::currentTestFailed())
            return;
        asked.putBack();
        // The row ends over a window without sheets, as the next one expects to find it.
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }

    // A save dialog closed without a file (the backup's, a sales point's
    // statement PDF): nothing is written, neither where the dialog pointed nor
    // in a folder of the program's own.
    void declinedSaveDialogWritesNothing_data()
    {
        // Two files times three ways to close the dialog give six rows. These ways belong to a
        // file dialog, whose title bar button takes the place of the click beside a sheet.
        QTest::addColumn<QString>("file");
        QTest::addColumn<test::FileDecline>("how");
        for (const char *file : {"backup", "statement pdf"}) {
            for (auto how :
                 {test::FileDecline::cancelButton, test::FileDecline::escape, test::FileDecline::closeButton})
                QTest::newRow(qPrintable(QLatin1String(file) + QStringLiteral(" / ") + test::fileDeclineName(how)))
                    << QString::fromLatin1(file) << how;
        }
    }

    void declinedSaveDialogWritesNothing()
    {
        QFETCH(QString, file);
        QFETCH(test::FileDecline, how);
        const QString documents = m_road->platform().get<platform::AppDirectories>()->documentsDir();
        // Lists the backups and PDFs anywhere below the documents folder. Sorted, because the
        // directory iterator promises no order and the lists are compared entry by entry.
        const auto written = [&documents] {
            QStringList files;
            QDirIterator it(documents, {QStringLiteral("*.cvbackup"), QStringLiteral("*.pdf")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
            files.sort();
            return files;
        };
        // The files that earlier tests left are part of this list, so the check asks for no
        // difference and not for an empty folder.
        const QStringList before = written();
        if (file == QLatin1String("backup")) {
            SyncCenterScreen *centre = syncCentre();
            QVERIFY(centre);
            QVERIFY(test::clickButton(centre, "localBackupCard"));
            QVERIFY(test::declineFileDialog(how));
            settle();
            // The backup flow must have ended before the folder is read again; while the centre is
            // busy a file could still be written.
            QTRY_VERIFY_WITH_TIMEOUT(!centre->busy(), slow);
            QCOMPARE(written(), before);
            QVERIFY(centre->isVisible());
            popPage(centre);
            return;
        }
        SalesPointsHubScreen *hub = salesPoints();
        QVERIFY(hub);
        auto books = m_road->container().read(accountingControllerProvider);
        // Opened by the function directly, for the first point, which salesPoints() has made sure
        // exists.
        openSalesPointStatementPdf(hub, m_road->container(), books, books->salesPoints().first());
        AccountingPdfPreviewScreen *preview = nullptr;
        // Waits until the document has been built, since saving is offered for a finished one.
        QTRY_VERIFY_WITH_TIMEOUT((preview = window().findChild<AccountingPdfPreviewScreen *>()) &&
                                     preview->isVisible() && !preview->building(),
                                 slow);
        QVERIFY(preview->saveButton()->isEnabled());
        preview->saveButton()->click();
        QVERIFY(test::declineFileDialog(how));
        settle();
        // After the refusal the button must be usable again, so that the operator can still save
        // after changing their mind.
        QTRY_VERIFY_WITH_TIMEOUT(preview->saveButton()->isVisible() && preview->saveButton()->isEnabled(), slow);
        QCOMPARE(written(), before);
        // Three pages lie over each other here and go from the top down: preview, hub, accounting
        // centre.
        popPage(preview);
        popPage(hub);
        if (auto *centre = window().findChild<AccountingWorkspaceScreen *>())
            popPage(centre);
    }

    // A form holding what was typed asks before it goes, whichever way the
    // operator leaves it; saying "no" to that question (the same way) keeps the
    // form open with the text, and "تجاهل التعديلات" closes it.
    void leavingAnEditedFormAsks_data()
    {
        // Seven forms times three ways make 21 rows. The way in a row is used for leaving the form
        // and also for refusing the question that follows.
        QTest::addColumn<QString>("form");
        QTest::addColumn<Decline>("how");
        const QStringList forms{
            "vip: customer",       "vip: templates",     "vip: payment",    "vip: renewal",
            "accounting: expense", "sales points: edit", "vouchers: batch",
        };
        for (const QString &form : forms) {
            for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
                QTest::newRow(qPrintable(form + QStringLiteral(" / ") + test::declineName(how))) << form << how;
        }
    }

    void leavingAnEditedFormAsks()
    {
        QFETCH(QString, form);
        QFETCH(Decline, how);
        const Form opened = openForm(form);
        QVERIFY2(opened.sheet && opened.field, "the form did not open");
        // A plain pointer for the calls made while the form is known to be open. The guarded one
        // in the opened form tells later that it has been deleted.
        ModalSheet *sheet = opened.sheet;
        // Digits: every one of the fields takes them.
        const QString typed = QStringLiteral("4321");
        opened.field->setFocus();
        QTest::keyClicks(opened.field, typed);
        // Asks for the digits to be contained and not for equality, as a field may hold a value
        // before the typing. The complete text is then kept for the comparison after the refusal.
        QVERIFY(typedText(opened.field).contains(typed));
        const QString before = typedText(opened.field);
        // Forms without a currency list skip this step.
        if (auto *currency = sheet->findChild<QComboBox *>(QStringLiteral("pointCurrency"))) {
            // The currency list opened and closed with Escape first: that
            // Escape is the list's, the form stays.
            currency->setFocus();
            currency->showPopup();
            QTRY_VERIFY(currency->view()->isVisible());
            // The key goes to the list's own view, which is where an open popup takes its input,
            // and not to the form behind it.
            QTest::keyClick(currency->view(), Qt::Key_Escape);
            QTRY_VERIFY(!currency->view()->isVisible());
            QVERIFY(sheet->isOpen() && !sheet->askingToLeave());
        }

        const auto question = [this] {
            ModalSheet *top = sheetNamed(window(), QStringLiteral("confirmDialog"));
            return top && top->title() == QStringLiteral("تجاهل التعديلات؟") ? top : nullptr;
        };
        // Here the way of leaving is just offered, as the form is expected to stay and ask. On the
        // question itself the stricter helper is used, which expects the sheet to close.
        QVERIFY(test::offerDecline(sheet, how));
        ModalSheet *asked = question();
        QVERIFY2(asked, "leaving the edited form did not ask");
        QVERIFY(test::decline(asked, how));
        settle();
        QVERIFY(opened.sheet && opened.sheet->isOpen());
        QVERIFY(!opened.sheet->askingToLeave());
        // The same form is on top again, so the question has gone and no second one was opened
        // behind it.
        QCOMPARE(ModalSheet::openOver(&window()), sheet);
        QVERIFY(opened.field);
        QCOMPARE(typedText(opened.field), before);

        // Leaving is tried a second time. The first refusal must not have used up the question,
        // and this time it is answered with the discard button.
        QVERIFY(test::offerDecline(sheet, how));
        asked = question();
        QVERIFY(asked);
        QPushButton *discard = buttonWithText(asked, QStringLiteral("تجاهل التعديلات"));
        QVERIFY(discard);
        discard->click();
        // The guarded pointer turns null when the form is deleted, so this shows that it is gone
        // and not just hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!opened.sheet, slow);
        opened.putBack();
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }

    // A question whose fields are its answer closes at once when declined,
    // after the operator worked those fields: it never asks "تجاهل
    // التعديلات؟" about its own answer, and nothing changes.
    void aWorkedQuestionClosesAtOnce_data()
    {
        // Four questions times three ways make twelve rows.
        QTest::addColumn<QString>("question");
        QTest::addColumn<Decline>("how");
        for (const char *question :
             {"cards: delete", "cards: assign profile", "cards: add assignment", "cards: hand to sales point"}) {
            for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
                QTest::newRow(qPrintable(QLatin1String(question) + QStringLiteral(" / ") + test::declineName(how)))
                    << QString::fromLatin1(question) << how;
        }
    }

    void aWorkedQuestionClosesAtOnce()
    {
        QFETCH(QString, question);
        QFETCH(Decline, how);
        // The hand-over to a sales point is prepared by a function of its own and is not known to
        // ask().
        const Asked asked = question == QLatin1String("cards: hand to sales point") ? askHandOff() : ask(question);
        QVERIFY2(asked.sheet, "the question did not open");
        workTheAnswer(question, asked.sheet);
        // The helper's checks return from the helper alone, so a field that could not be worked
        // has to stop the row here.
        if (QTest::currentTestFailed())
            return;
        // Its fields read otherwise than they opened: a form would ask now.
        QVERIFY(asked.sheet->fieldsEdited());
        // Had the sheet asked about its edits, it would still be open under that question and the
        // decline would report false.
        QVERIFY2(test::decline(asked.sheet, how), "declining the question asked about its edits");
        settle();
        // The events have been run first, so a question that came up late would be noticed as
        // well.
        QVERIFY(!askingToDiscard());
        asked.unchanged();
        if (QTest::currentTestFailed())
            return;
        asked.putBack();
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }

    // A page with a form whose field the operator changed asks "تجاهل
    // التعديلات؟" on the back arrow, Escape and Alt+Left. Answered "إلغاء" or
    // Escape, the page stays with the edit; "تجاهل التعديلات" leaves it.
    void leavingAnEditedPageAsks_data()
    {
        // Three pages times three ways of leaving make nine rows. Unlike a sheet, a page has no
        // backdrop or cancel button, so the ways are those of going back.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("way");
        for (const char *page : {"service settings", "edit profile", "notification settings"}) {
            for (const char *way : {"back arrow", "escape", "alt+left"})
                QTest::newRow(qPrintable(QLatin1String(page) + QStringLiteral(" / ") + QLatin1String(way)))
                    << QString::fromLatin1(page) << QString::fromLatin1(way);
        }
    }

    void leavingAnEditedPageAsks()
    {
        QFETCH(QString, page);
        QFETCH(QString, way);
        QWidget *field = nullptr;
        // Guarded, because leaving the page deletes it, and the end of the test waits for exactly
        // that.
        QPointer<QWidget> shown = openFormPage(page, &field);
        QVERIFY2(shown && field, "the page did not open with its field");
        QTRY_VERIFY(field->isVisible() && field->isEnabled());
        const QString opened = typedText(field);
        field->setFocus();
        // The cursor goes to the end first, so the digit is added and does not replace a
        // selection: a field holding 12 becomes 129. A digit fits the port field as well as the
        // two texts.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("9"));
        const QString typed = typedText(field);
        QVERIFY(typed != opened);
        // One of the three ways to go back, used three times below. It captures by reference and
        // reads the page at the time of the call.
        const auto leave = [&] {
            if (way == QLatin1String("back arrow")) {
                QToolButton *back = nullptr;
                for (QToolButton *button : shown->findChildren<QToolButton *>(QStringLiteral("backButton")))
                    if (button->isVisible())
                        back = button;
                QVERIFY(back);
                QTest::mouseClick(back, Qt::LeftButton);
            } else {
                // Shortcuts need an active window, and an earlier sheet may have changed which one
                // that is.
                activate();
                // The key is sent to the focused widget, so it passes through the field first as a
                // real key press would. The window takes it when nothing has the focus.
                QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
                if (way == QLatin1String("escape"))
                    QTest::keyClick(focused, Qt::Key_Escape);
                else
                    QTest::keyClick(focused, Qt::Key_Left, Qt::AltModifier);
            }
        };
        // Both refusals are tried in turn on the same page. The second round also shows that the
        // page goes on asking after it has been refused once.
        for (Decline how : {Decline::cancelButton, Decline::escape}) {
            leave();
            ModalSheet *asked = discardQuestion();
            QVERIFY2(asked, "leaving the edited page did not ask");
            QVERIFY(test::decline(asked, how));
            settle();
            QVERIFY(shown && shown->isVisible());
            // The page must still be the top one of its navigator: being visible alone would not
            // rule out another page pushed above it.
            QCOMPARE(PageNavigator::of(shown)->top(), shown.data());
            QCOMPARE(typedText(field), typed);
            // Puts the focus back where the operator was typing, so the next key starts from the
            // field and not from the closed question.
            field->setFocus();
        }
        leave();
        ModalSheet *asked = discardQuestion();
        QVERIFY(asked);
        QPushButton *discard = buttonWithText(asked, QStringLiteral("تجاهل التعديلات"));
        QVERIFY(discard);
        discard->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown, slow);
        // The page has closed itself, so null is passed. This takes away the account page that
        // lies under the profile editor.
        leaveFormPage(nullptr);
    }

    // A page whose form was saved leaves without asking.
    void aSavedPageLeavesAtOnce_data()
    {
        // One row per page. The way of leaving is not varied, as Escape stands for all of them
        // here.
        QTest::addColumn<QString>("page");
        QTest::newRow("service settings") << QStringLiteral("service settings");
        QTest::newRow("edit profile") << QStringLiteral("edit profile");
        QTest::newRow("notification settings") << QStringLiteral("notification settings");
    }

    void aSavedPageLeavesAtOnce()
    {
        QFETCH(QString, page);
        QWidget *field = nullptr;
        QPointer<QWidget> shown = openFormPage(page, &field);
        QVERIFY2(shown && field, "the page did not open with its field");
        QTRY_VERIFY(field->isVisible() && field->isEnabled());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("9"));
        const QString typed = typedText(field);
        if (page == QLatin1String("notification settings")) {
            auto vip = m_road->container().read(vipControllerProvider);
            QVERIFY(test::clickButton(shown, "saveTemplatesButton"));
            // The message is compared in trimmed form, because the stored text can differ from the
            // typed one in the blanks around it.
            QTRY_COMPARE_WITH_TIMEOUT(vip->preExpiryMessage(), typed.trimmed(), slow);
        } else if (page == QLatin1String("service settings")) {
            // The row's page name decides the type, and openFormPage returned this very screen for
            // it, so a static cast is enough.
            auto *settings = static_cast<UserManagerSettingsScreen *>(shown.data());
            settings->saveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!settings->saving() && !settings->loading(), slow);
            // Read from the router's own store, so the check covers the way to the router and not
            // just what the page shows after saving.
            const auto stored = store().rows(QStringLiteral("/user-manager"));
            QVERIFY(!stored.isEmpty());
            QCOMPARE(stored.first().value("accounting-port"), typed);
            // Saving is followed by loading, which can take the field away for a moment. The key
            // press below needs the page back in its normal state.
            QTRY_VERIFY(field->isVisible());
        } else {
            auto sync = m_road->container().read(syncControllerProvider);
            QVERIFY(test::clickButton(shown, "saveName"));
            QTRY_COMPARE_WITH_TIMEOUT(sync->currentUserName(), typed, slow);
            // The name can be stored before the page has finished its save, so the field being
            // enabled again marks the end.
            QTRY_VERIFY(field->isEnabled());
        }
        activate();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window(), Qt::Key_Escape);
        // The page must go without any answer being given. Had it asked, it would stay and this
        // wait would run out.
        QTRY_VERIFY_WITH_TIMEOUT(!shown, slow);
        QCOMPARE(ModalSheet::openOver(&window()), nullptr);
        leaveFormPage(nullptr);
    }

    // The print sheet after "حفظ إعدادات الصفحة داخل القالب" (the toast says the
    // layout is kept) or after choosing the template for the cards' profile
    // (stored at once): declining it closes it at once.
    void thePrintSheetAfterItsSaveClosesAtOnce_data()
    {
        // Two kinds of saving times three ways of declining make six rows.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<Decline>("how");
        for (const char *saved : {"page layout", "profile's template"}) {
            for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
                QTest::newRow(qPrintable(QLatin1String(saved) + QStringLiteral(" / ") + test::declineName(how)))
                    << QString::fromLatin1(saved) << how;
        }
    }

    void thePrintSheetAfterItsSaveClosesAtOnce()
    {
        QFETCH(QString, saved);
        QFETCH(Decline, how);
        UsersScreen *tab = cardsTab();
        QVERIFY(tab);
        selectOnly(tab, m_card);
        tab->actions().printSelected();
        QPointer<ModalSheet> sheet = sheetNamed(window(), QStringLiteral("VoucherPrintSheet"));
        QVERIFY(sheet);
        auto studio = m_road->container().read(voucherStudioProvider);
        // The studio holds the templates the sheet works on; its choices are compared and changed
        // once it has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!studio->loading(), slow);
        if (saved == QLatin1String("page layout")) {
            auto *section = sheet->findChild<AppExpandableSection *>();
            QVERIFY(section);
            // The column choice is inside a section that can start collapsed, and it has to be
            // visible to take the focus and the key.
            if (!section->isExpanded())
                section->toggle();
            auto *columns = sheet->findChild<QComboBox *>(QStringLiteral("layoutColumns"));
            QVERIFY(columns);
            QTRY_VERIFY(columns->isVisible());
            const int before = columns->currentIndex();
            columns->setFocus();
            // Takes the next entry, or the one before when the last is current, so that the value
            // differs from the stored one in either case.
            QTest::keyClick(columns, before + 1 < columns->count() ? Qt::Key_Down : Qt::Key_Up);
            QVERIFY(columns->currentIndex() != before);
            // Proves that the sheet counts the change as an edit. Without this the later check for
            // no edits would pass even if the change had not been noticed.
            QVERIFY(sheet->edited());
            // The entry's text is read as a number, and toInt gives 0 for anything else. The check
            // below keeps such a 0 from being taken as the wanted value.
            const int wanted = columns->currentText().toInt();
            QVERIFY(wanted > 0);
            auto *save = sheet->findChild<QPushButton *>(QStringLiteral("saveLayoutButton"));
            QVERIFY(save && save->isEnabled());
            activate();
            QTest::mouseClick(save, Qt::LeftButton);
            // The click has to give the button the focus first, or the later check that the focus
            // stayed there would say nothing.
            QCOMPARE(save->window()->focusWidget(), save);
            QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), slow);
            // Compared with the studio's selected template, which shows that the layout was stored
            // and not just taken over by the sheet.
            QTRY_COMPARE_WITH_TIMEOUT(studio->selectedTemplate().pageLayout.columns, wanted, slow);
            // The focus stays on the button; no field has its text selected
            // for the next key to replace (the printed price among them).
            settle();
            QWidget *focused = save->window()->focusWidget();
            QVERIFY2(focused == save,
                     focused ? focused->metaObject()->className() + QByteArray(" ") + focused->objectName().toUtf8()
                             : QByteArray("nothing"));
            // A selected text would be replaced by the next key typed, so each line edit of the
            // sheet is looked at. The message names the field and its content.
            for (const QLineEdit *edit : sheet->findChildren<QLineEdit *>())
                QVERIFY2(!edit->hasSelectedText(),
                         qPrintable(edit->objectName() + QStringLiteral(": ") + edit->text()));
        } else {
            // The sheet can hold several such rows, some hidden or disabled. The last one an
            // operator could use is taken.
            AppCheckboxRow *row = nullptr;
            for (AppCheckboxRow *candidate : sheet->findChildren<AppCheckboxRow *>())
                if (candidate->isVisible() && candidate->isEnabled())
                    row = candidate;
            QVERIFY2(row, "the cards share no profile to keep the template for");
            const bool before = row->value();
            QTest::mouseClick(row->control(), Qt::LeftButton);
            // The row shows the other value once the choice has gone through, so this wait stands
            // for the end of the storing.
            QTRY_COMPARE_WITH_TIMEOUT(row->value(), !before, slow);
        }
        // Holds for both rows: what has just been stored no longer counts as an edit, so there is
        // nothing left to ask about.
        QVERIFY(!sheet->edited());
        QVERIFY2(test::decline(sheet, how), "the print sheet asked about what it had kept");
        settle();
        QVERIFY(!askingToDiscard());
        selectOnly(tab, QString());
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }

    // Escape over the expense sheet's open calendar closes the calendar, the
    // date as it was; the next Escape leaves the form, which holds no edit.
    void escapeClosesTheExpenseCalendarFirst()
    {
        activate();
        // Set when the sheet's flow has run to its end. It is checked last, to show that the flow
        // was resumed and did not stay waiting for an answer.
        bool ended = false;
        // The lambda captures nothing and gets its pointers as parameters. Parameters are copied
        // into the coroutine's frame, whereas captures live in the closure, a temporary that is
        // gone by the time the flow resumes.
        runDetached([](bool *ended, QWidget *over) -> QCoro::Task<void> {
            co_await showNetworkExpenseSheet(over);
            *ended = true;
        }(&ended, &window()));
        auto *sheet = qobject_cast<NetworkExpenseSheet *>(sheetNamed(window(), QStringLiteral("networkExpenseSheet")));
        QVERIFY(sheet);
        // The typed pointer is for calls while the sheet lives; this guarded one tells when it has
        // been deleted.
        const QPointer<ModalSheet> open(sheet);
        // Kept to show that a day picked but not confirmed does not reach the form.
        const QDateTime date = sheet->expenseDate();
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->datePicker()->isVisible());
        // A day picked in the calendar, not confirmed.
        auto *days = sheet->calendar()->findChild<QAbstractItemView *>();
        QVERIFY(days);
        // Moves the selection by a day. Which way it goes depends on the layout direction, so the
        // check below asks just for a different date.
        QTest::keyClick(days, Qt::Key_Left);
        QVERIFY(sheet->calendar()->selectedDate() != date.date());
        // Goes to the calendar's day view, which has the focus at this moment. The calendar must
        // take the key and not pass it on to the sheet.
        QTest::keyClick(days, Qt::Key_Escape);
        settle();
        QVERIFY(!sheet->datePicker()->isVisible());
        QVERIFY(open && sheet->isOpen() && !sheet->askingToLeave());
        QVERIFY(!askingToDiscard());
        QCOMPARE(ModalSheet::openOver(&window()), sheet);
        // The date is as it was before, so the form counts as unedited and the next Escape may
        // close it without a question.
        QCOMPARE(sheet->expenseDate(), date);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!open, slow);
        QTRY_VERIFY(ended);
    }

    // Removing a router from the hub, declined: the router stays in the registry.
    void declinedRouterRemovalKeepsTheRouter_data()
    {
        QTest::addColumn<Decline>("how");
        // One row per way of declining. The rows need the routers hub, so the shell is left in the
        // first of them.
        for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }

    void declinedRouterRemovalKeepsTheRouter()
    {
        QFETCH(Decline, how);
        // The hub is shown when no router is connected. After the first row there is no shell any
        // more and this step is skipped, since nothing in these last tests connects again.
        if (m_road->shell())
            QVERIFY(m_road->disconnect());
        RouterHubScreen *hub = nullptr;
        auto registry = m_road->container().read(routerRegistryProvider);
        QTRY_VERIFY_WITH_TIMEOUT((hub = m_road->hub()) && hub->isVisible() && !registry->routers().isEmpty(), slow);
        const qsizetype before = registry->routers().size();
        hub->controller()->deleteRouter(registry->routers().first());
        // This sheet has a name of its own and is not the common confirmation, so it can be told
        // from any other question.
        ModalSheet *sheet = sheetNamed(window(), QStringLiteral("deleteRouterDialog"));
        QVERIFY(sheet);
        QVERIFY(test::decline(sheet, how));
        QCOMPARE(registry->routers().size(), before);
        // The refusal must also leave the hub idle, ready for the next action on a router.
        QVERIFY(!hub->controller()->connecting());
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }

    // The router's password asked again after the router refused the stored
    // one: with a password typed, declining closes the prompt at once; the
    // stored password stays and nothing connects.
    void aTypedRouterPasswordDeclinedClosesAtOnce_data()
    {
        QTest::addColumn<Decline>("how");
        for (Decline how : {Decline::cancelButton, Decline::escape, Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }

    void aTypedRouterPasswordDeclinedClosesAtOnce()
    {
        QFETCH(Decline, how);
        if (m_road->shell())
            QVERIFY(m_road->disconnect());
        RouterHubScreen *hub = nullptr;
        auto registry = m_road->container().read(routerRegistryProvider);
        QTRY_VERIFY_WITH_TIMEOUT((hub = m_road->hub()) && hub->isVisible() && !registry->routers().isEmpty(), slow);
        const ManagedRouter router = registry->routers().first();
        // The stored password, or none, as an optional value. Comparing it at the end covers both
        // a replaced and a removed password.
        const std::optional<QString> kept = test::run(registry->passwordFor(router.id()));
        auto *rest = m_road->bed().restRouter();
        // Noted before they are changed, so the simulated router can be given its own credentials
        // back.
        const QString user = rest->username();
        const QString password = rest->password();
        // Changed on the router alone. The password in the registry is then the wrong one, and the
        // connection is refused until another is given.
        rest->setCredentials(user, QStringLiteral("changed-on-the-router"));
        // Detached, because the attempt stays suspended in the password prompt until this test
        // answers it.
        runDetached(hub->controller()->connectTask(router));
        ModalSheet *sheet = sheetNamed(window(), QStringLiteral("routerPasswordDialog"));
        QVERIFY(sheet);
        // The reason line is what marks the prompt as a repeated one, shown after a refusal by the
        // router.
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("routerPasswordReason")));
        workTheAnswer(QStringLiteral("router: password asked again"), sheet);
        QVERIFY(sheet->fieldsEdited());
        // The result is held back until the router has its credentials again. Checking it at once
        // would leave the function on a failure and the following rows with a router that refuses
        // its stored password.
        const bool closed = test::decline(sheet, how);
        rest->setCredentials(user, password);
        QVERIFY2(closed, "declining the password prompt asked about the typed password");
        settle();
        QVERIFY(!askingToDiscard());
        // The suspended attempt has to end by itself once the prompt is declined, and only then
        // does the missing shell show that nothing was connected.
        QTRY_VERIFY_WITH_TIMEOUT(!hub->controller()->connecting(), slow);
        QVERIFY(!m_road->shell());
        // The typed password must not have been stored in place of the old one.
        QCOMPARE(test::run(registry->passwordFor(router.id())), kept);
        QTRY_COMPARE_WITH_TIMEOUT(ModalSheet::openOver(&window()), nullptr, slow);
    }
};

// Provides the main function with its QApplication. The moc output follows because the test class
// is defined in this source file.
QTEST_MAIN(DeclinedQuestionsRoadTest)
#include "tst_declined_questions_road.moc"
