/*
 * Drives the resource screens from click to router: a fixture supplies the app and a test router,
 * a ResourceScreen loads its records, and the tests type, save and delete through the real
 * widgets. Results are read from the router's store and from the screen's model, which catch up at
 * different moments and are therefore waited for separately. ModalSheet::openOver() finds whatever
 * lies on top of a screen, be it an editor, the details or a question. Except in the test without
 * a connection, the order is fixture, connect, showLoaded(), then the actions; rows that the first
 * load must contain are inserted before connecting.
 */
#include "core/presentation/display_text.h"
#include "core/presentation/record_list_model.h"
#include "features/resources/resource_display.h"
#include "features/resources/resource_screen_state.h"
#include "widgets/ui/resource_components.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "features/resources/ui/resource_record_list.h"
#include "features/resources/ui/resource_screen.h"
#include "support/declined_question.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "support/visual_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Shows `screen` at `size` and waits until its records have loaded.
void showLoaded(ResourceScreen &screen, QSize size)
{
    screen.resize(size);
    screen.show();
    // QtTest macros return from the function they stand in, so a failure here ends this helper and
    // not the test that called it.
    QTRY_VERIFY_WITH_TIMEOUT(!screen.state().loading(), 10000);
    QVERIFY2(!screen.state().errorText(), qPrintable(screen.state().errorText().value_or(QString())));
}

// Waits up to five seconds for an editor to lie on top of the screen. The cast keeps it waiting
// while some other sheet is there, and null comes back when time runs out, so callers check the
// result. The sheet is not the caller's to delete, and the pointer is of no use once the sheet has
// closed.
ResourceEditorSheet *openSheet(ResourceScreen &screen)
{
    ResourceEditorSheet *sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = qobject_cast<ResourceEditorSheet *>(ModalSheet::openOver(&screen))); },
                         5000))
        return nullptr;
    return sheet;
}

// Dismisses the open sheet and waits until it is gone (its result reaches the screen first).
void closeSheet(QWidget &screen)
{
    // The QPointer turns null when the sheet is deleted, which is what the last line waits for; a
    // plain pointer could not show it.
    const QPointer<ModalSheet> sheet(ModalSheet::openOver(&screen));
    QVERIFY(sheet);
    sheet->dismiss();
    QTRY_VERIFY(!sheet);
}

// Gives the model row whose bare title matches, the first one if several do, or -1. Rows can move
// whenever the list changes, so tests look the number up again before each use instead of keeping
// it.
int rowOf(ResourceScreen &screen, const QString &title)
{
    for (int i = 0; i < screen.model().rowCount(); ++i) {
        if (screen.model().index(i).data(RecordListModel::TitleRole).toString() == title)
            return i;
    }
    return -1;
}

// Reads the router's side, not the screen's. The row is a copy and does not follow later changes,
// so it has to be fetched again after each save.
std::optional<Row> rowNamed(testbed::RouterMenuStore &store, const QString &path, const QString &name)
{
    for (const Row &row : store.rows(path)) {
        if (row.value("name") == name)
            return row;
    }
    return std::nullopt;
}

// The rows of a case run on both generations, with the router menu the
// resource lives under on each.
void bothGenerations(const QString &v7Menu, const QString &v6Menu)
{
    // The kind travels as an int, and the tests cast it back to RouterTestRig::Kind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("menu");
    QTest::newRow("v7") << int(RouterTestRig::Kind::Rest) << v7Menu;
    QTest::newRow("v6") << int(RouterTestRig::Kind::Api) << v6Menu;
}

} // namespace

// Each test builds its own fixture and screens. Only the theme and the answerer of ConfirmDialog
// outlive a test, so those are what has to be put back.
class ResourceScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }
    // QtTest calls this after every test, failed ones too. An answerer left behind would answer
    // the next test's questions, and editedFormAsksBeforeItGoes needs the real question on screen.
    void cleanup() { ConfirmDialog::setAnswerer({}); }

    // A profile created and edited on the profiles screen, then deleted, on both generations.
    void profileCreatedEditedAndDeleted_data()
    {
        bothGenerations(QStringLiteral("/user-manager/profile"), QStringLiteral("/tool/user-manager/profile"));
    }
    void profileCreatedEditedAndDeleted()
    {
        QFETCH(int, kind);
        QFETCH(QString, menu);
        RouterAppFixture f(RouterTestRig::Kind(kind), 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::profiles));
        showLoaded(screen, QSize(1280, 720));
        // Compared with the store and not with a fixed number, so the fixture's profiles can
        // change without touching this test.
        QCOMPARE(screen.model().rowCount(), f.store().rows(menu).size());
        QVERIFY(screen.state().liveStarted());

        screen.addButton()->click();
        ResourceEditorSheet *sheet = openSheet(screen);
        QVERIFY(sheet);
        // The add button opens the sheet for a new record, so the values read below are the
        // definition's starting ones.
        QVERIFY(!sheet->editing());
        // Router values read as words: the choice's items, and a reading under a typed value.
        QCOMPARE(sheet->textField("validity")->text(), "unlimited");
        // The field keeps the router's own word, and the helper under it says what that word
        // means.
        QCOMPARE(sheet->textField("validity")->helper(), "غير محدودة");
        QCOMPARE(sheet->textField("override-shared-users")->helper(), "لا");
        QComboBox *starts = sheet->choiceFor("starts-when");
        QCOMPARE(starts->currentText(), "عند أول دخول");
        // An item shows Arabic and carries the router's value as its data, so items are looked up
        // by data throughout.
        QCOMPARE(starts->itemText(starts->findData("assigned")), "عند الإسناد");
        // A required field left empty is refused before anything is sent.
        sheet->saveButton()->click();
        // The sheet finds this by itself, with no router involved, so the error can be read
        // straight after the click.
        QCOMPARE(sheet->textField("name")->error(), "هذا الحقل مطلوب.");
        // The spaces round the name and the price are there to be trimmed; the store is checked
        // for "Weekend-Pass" and "7500" below.
        sheet->textField("name")->setText("  Weekend-Pass ");
        sheet->textField("price")->setText(" 7500 ");
        sheet->textField("validity")->setText("2d");
        // The reading follows the text at once, before any save.
        QCOMPARE(sheet->textField("validity")->helper(), "يومين");
        starts->setCurrentIndex(starts->findData("assigned"));
        sheet->saveButton()->click();
        // The sheet goes only after a successful save; a refusal would leave it open and this wait
        // would run out.
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        std::optional<Row> created = rowNamed(f.store(), menu, "Weekend-Pass");
        QVERIFY(created);
        QCOMPARE(created->value("price"), "7500");
        QCOMPARE(created->value("validity"), "2d");
        // The same choice is stored differently on each generation: "assigned" under starts-when
        // on v7 becomes "now" under starts-at on v6.
        QCOMPARE(created->value(kind == int(RouterTestRig::Kind::Api) ? "starts-at" : "starts-when"),
                 kind == int(RouterTestRig::Kind::Api) ? "now" : "assigned");
        // The store has the new row before the list shows it, and openEditor below needs its row
        // in the list.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(screen, "Weekend-Pass") >= 0, 10000);

        // Given a row, openEditor edits that record; without one it starts a new record.
        screen.openEditor(rowOf(screen, "Weekend-Pass"));
        sheet = openSheet(screen);
        QVERIFY(sheet);
        QVERIFY(sheet->editing());
        QCOMPARE(sheet->textField("price")->text(), "7500");
        sheet->textField("price")->setText("8000");
        // An optional field left empty must not stop the save.
        sheet->textField("comment")->setText("");
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        QCOMPARE(rowNamed(f.store(), menu, "Weekend-Pass")->value("price"), "8000");

        // Cancelling the question deletes nothing; confirming deletes.
        // The answer comes back at once, so a "no" ends the deletion there.
        bool declined = false;
        // Answers in place of the dialog. The flag proves that the question was asked, since an
        // untouched row would also fit a deletion that never began.
        ConfirmDialog::setAnswerer([&declined](const QString &, const QString &) {
            declined = true;
            return false;
        });
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(screen, "Weekend-Pass") >= 0, 10000);
        screen.deleteRecord(rowOf(screen, "Weekend-Pass"));
        QVERIFY(declined);
        QVERIFY(rowNamed(f.store(), menu, "Weekend-Pass"));
        QString asked;
        // Writes to a local of this test, which is one more reason for cleanup() to drop the
        // answerer.
        ConfirmDialog::setAnswerer([&](const QString &title, const QString &text) {
            asked = title + "|" + text;
            return true;
        });
        screen.deleteRecord(rowOf(screen, "Weekend-Pass"));
        // Deleting goes through the router, so the store is waited for first and the list after
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(f.store(), menu, "Weekend-Pass"), 10000);
        QCOMPARE(asked, "تأكيد الحذف|سيتم حذف «Weekend-Pass» نهائيًا. هل تريد المتابعة؟");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(screen, "Weekend-Pass") < 0, 10000);
    }

    // Secrets are sent exactly as typed; an edit that leaves the secret empty keeps it.
    // Escape closes only the open list of the profile form; leaving the
    // edited form (Escape, "إغلاق" or the backdrop) asks first, and "no"
    // (the question's cancel button, Escape or its backdrop) keeps the form
    // with its edits. An untouched form closes at once.
    void editedFormAsksBeforeItGoes_data()
    {
        QTest::addColumn<test::Decline>("how");
        // One run for each way to say "no"; with the three ways out tried inside each run, that
        // makes nine pairs.
        for (test::Decline how : {test::Decline::cancelButton, test::Decline::escape, test::Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }
    void editedFormAsksBeforeItGoes()
    {
        QFETCH(test::Decline, how);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::profiles));
        showLoaded(screen, QSize(1366, 768));
        screen.activateWindow();
        // Without an active window QApplication::focusWidget() can be null, and the key presses
        // below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&screen));

        screen.addButton()->click();
        // A QPointer, because closing deletes the sheet and the test has to see that happen.
        QPointer<ResourceEditorSheet> untouched = openSheet(screen);
        QVERIFY(untouched);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!untouched);

        screen.addButton()->click();
        QPointer<ResourceEditorSheet> sheet = openSheet(screen);
        QVERIFY(sheet);
        // One typed field is enough for the form to count as edited.
        QTest::keyClicks(sheet->textField("name")->edit(), "Weekend");
        QComboBox *starts = sheet->choiceFor("starts-when");
        QTest::mouseClick(starts, Qt::LeftButton);
        QTRY_VERIFY(starts->view()->isVisible());
        // The key goes to the open list, which has to use it up; if it reached the sheet as well,
        // the form would ask to be left.
        QTest::keyClick(starts->view(), Qt::Key_Escape);
        QTRY_VERIFY(!starts->view()->isVisible());
        QVERIFY(sheet && sheet->isOpen());
        QVERIFY(!sheet->askingToLeave());

        QPushButton *close = nullptr;
        // The button is found by its visible text, so a new wording shows up as a failure at the
        // check after the loop.
        for (QPushButton *button : sheet->panel()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("إغلاق"))
                close = button;
        QVERIFY(close);
        // Escape, the close button and the backdrop, in that order. The focused widget is looked
        // up when the step runs, as focus moves while questions open and close. The point (2, 2)
        // lies in the sheet's corner, outside its panel.
        const QList<std::function<void()>> waysOut = {
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
            [&] { QTest::mouseClick(close, Qt::LeftButton); },
            [&] { QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(2, 2)); },
        };
        // Each "no" has to leave the form open and still edited, or the next way out would not ask
        // at all.
        for (const auto &leave : waysOut) {
            leave();
            QTRY_VERIFY(sheet->askingToLeave());
            ModalSheet *question = ModalSheet::openOver(&screen);
            // The question is a ModalSheet too and lies above the form; the second check makes
            // sure that the form itself was not picked up.
            QVERIFY(question && question != sheet);
            QCOMPARE(question->title(), QStringLiteral("تجاهل التعديلات؟"));
            QVERIFY(test::decline(question, how));
            QTRY_VERIFY(!sheet->askingToLeave());
            QVERIFY(sheet->isOpen());
            QCOMPARE(sheet->textField("name")->text(), QStringLiteral("Weekend"));
        }

        // Now the other answer: the same question, this time agreed to.
        QTest::mouseClick(close, Qt::LeftButton);
        ModalSheet *question = nullptr;
        // The assignment stands inside the wait because openOver() gives the form itself until the
        // question has opened.
        QTRY_VERIFY((question = ModalSheet::openOver(&screen)) && question != sheet);
        QPushButton *discard = nullptr;
        for (QPushButton *button : question->panel()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("تجاهل التعديلات"))
                discard = button;
        QVERIFY(discard);
        QTest::mouseClick(discard, Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        // The typed name must not have reached the router by any of these ways.
        QVERIFY(!rowNamed(f.store(), "/user-manager/profile", "Weekend"));
    }

    void secretsAreNeitherTrimmedNorCleared()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::routers));
        showLoaded(screen, QSize(900, 700));
        screen.openEditor();
        ResourceEditorSheet *sheet = openSheet(screen);
        QVERIFY(sheet);
        sheet->textField("name")->setText(" nas-2 ");
        sheet->textField("address")->setText("10.9.0.1 ");
        sheet->saveButton()->click();
        // A new router has no stored secret to fall back on, so the empty field is refused and the
        // sheet stays open to be completed.
        QCOMPARE(sheet->textField("shared-secret")->error(), "هذا الحقل مطلوب.");
        sheet->textField("shared-secret")->setText(" s3cret ");
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        std::optional<Row> nas = rowNamed(f.store(), "/user-manager/router", "nas-2");
        QVERIFY(nas);
        QCOMPARE(nas->value("address"), "10.9.0.1");
        // The same save trimmed the address above, but the spaces round the secret belong to it.
        QCOMPARE(nas->value("shared-secret"), " s3cret ");
        // For the untouched switch resourceEditorValues gives "no"; the store holds it as "false".
        QCOMPARE(nas->value("disabled"), "false");

        QTRY_VERIFY_WITH_TIMEOUT(rowOf(screen, "nas-2") >= 0, 10000);
        screen.openEditor(rowOf(screen, "nas-2"));
        sheet = openSheet(screen);
        QVERIFY(sheet);
        // The stored secret is not shown, and the sheet's values leave the key out, so saving
        // cannot replace it with an empty text.
        QCOMPARE(sheet->textField("shared-secret")->text(), QString());
        QVERIFY(!sheet->values().contains("shared-secret"));
        // A real change, so that the secret is shown to survive a save that does write to the
        // record.
        sheet->switchFor("disabled")->setChecked(true);
        sheet->saveButton()->click(); // the empty secret is not required when editing
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        nas = rowNamed(f.store(), "/user-manager/router", "nas-2");
        QCOMPARE(nas->value("shared-secret"), " s3cret ");
        QCOMPARE(nas->value("disabled"), "true");
    }

    // A router refusal keeps the sheet open with what was typed.
    void refusedSaveKeepsTheSheet()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::profiles));
        showLoaded(screen, QSize(900, 700));
        screen.openEditor();
        ResourceEditorSheet *sheet = openSheet(screen);
        QVERIFY(sheet);
        sheet->textField("name")->setText("1-Hour"); // already there
        sheet->saveButton()->click();
        // The end of saving() marks the router's answer. The sheet has to be still there, so
        // reading it through the plain pointer is fine.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->saving(), 10000);
        QCOMPARE(ModalSheet::openOver(&screen), sheet);
        QCOMPARE(sheet->textField("name")->text(), "1-Hour");
        // Its edits were not saved: leaving asks, and dropping them closes it.
        QString asked;
        ConfirmDialog::setAnswerer([&asked](const QString &title, const QString &) {
            asked = title;
            return true;
        });
        // Taken before dismissing, because the sheet may be deleted from then on.
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
        QCOMPARE(asked, QStringLiteral("تجاهل التعديلات؟"));
    }

    // A name another user holds is refused in Arabic under the name field,
    // before anything is written, on both generations; the sheet keeps what
    // was typed and no floating notice covers another field.
    void aTakenNameIsSaidAtTheNameField_data()
    {
        bothGenerations(QStringLiteral("/user-manager/user"), QStringLiteral("/tool/user-manager/user"));
    }
    void aTakenNameIsSaidAtTheNameField()
    {
        QFETCH(int, kind);
        QFETCH(QString, menu);
        RouterAppFixture f(RouterTestRig::Kind(kind), 12);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::users));
        showLoaded(screen, QSize(900, 700));
        // The taken name comes from the second row, so at least two users are needed.
        QVERIFY(screen.model().rowCount() > 1);
        // TitleRole holds the bare name. DisplayRole holds the text made for drawing, which can
        // carry direction marks and would then not match the name on the router.
        const QString taken = screen.model().index(1).data(RecordListModel::TitleRole).toString();
        const qsizetype before = f.store().rows(menu).size();
        screen.openEditor();
        ResourceEditorSheet *sheet = openSheet(screen);
        QVERIFY(sheet);
        sheet->textField("name")->setText(taken);
        // The other fields are filled in too, so that the name alone stands in the way of the
        // save.
        sheet->textField("password")->setText("secret-1");
        sheet->textField("caller-id")->setText("AA:BB:CC:DD:EE:01");
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->saving(), 10000);
        QCOMPARE(sheet->textField("name")->error(), QStringLiteral("هذا الاسم مستخدم على الراوتر. اختر اسمًا آخر."));
        // Focus lands in the line edit inside the field, so the next name can be typed at once.
        QCOMPARE(QApplication::focusWidget(), sheet->textField("name")->edit());
        QCOMPARE(screen.findChild<Toast *>(), nullptr);
        QCOMPARE(ModalSheet::openOver(&screen), sheet);
        QCOMPARE(f.store().rows(menu).size(), before);

        // Another name goes through.
        sheet->textField("name")->setText(taken + QStringLiteral("-2"));
        // The error left from the refusal must not block this second try.
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ModalSheet::openOver(&screen), 10000);
        QCOMPARE(f.store().rows(menu).size(), before + 1);
    }

    void readOnlySearchAndLiveChanges()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        ResourceScreen payments(f.app.container, resourceDefinition(ResourceKind::payments));
        showLoaded(payments, QSize(1280, 720));
        // A read-only definition gets no add button at all: addButton() returns null on such a
        // screen.
        QVERIFY(!payments.addButton());
        QCOMPARE(payments.modeBadge()->label(), "عرض فقط");
        QCOMPARE(payments.model().rowCount(), 3);
        // The search ignores case and outer spaces, so this finds the one pending payment of
        // three.
        payments.searchEdit()->setText("  PENDING ");
        QCOMPARE(payments.model().rowCount(), 1);
        payments.searchEdit()->setText("PAY-4711"); // transaction-id is no search key
        QCOMPARE(payments.model().rowCount(), 0);
        // The first metric counts all records whatever the search says, the second only those that
        // match it.
        QCOMPARE(payments.metrics()->valueText(0), "3");
        QCOMPARE(payments.metrics()->valueText(1), "0");
        payments.searchEdit()->clear();
        QCOMPARE(payments.model().rowCount(), 3);
        payments.close();

        ResourceScreen limits(f.app.container, resourceDefinition(ResourceKind::limitations));
        showLoaded(limits, QSize(700, 700));
        const int before = limits.model().rowCount();
        // Limitations carry no state of their own: every one is in use.
        QCOMPARE(limits.metrics()->valueText(2), QString::number(before));
        QCOMPARE(limits.metrics()->valueText(3), "0");
        // Written straight into the router's store and never reloaded here, so the new row can
        // reach the list only through the live updates.
        f.store().insertRow("/user-manager/limitation", Row{{"name", "night-cap"}, {"rate-limit-rx", "1M"}});
        QTRY_COMPARE_WITH_TIMEOUT(limits.model().rowCount(), before + 1, 15000);
        // At a width of 700 the cards stand in a single column.
        QCOMPARE(limits.columns(), 1);
    }

    void withoutConnectionShowsTheError()
    {
        // The fixture is never connected. showLoaded() cannot be used here, as it fails on any
        // error text; loading still has to end and not hang.
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::profiles));
        screen.resize(800, 600);
        screen.show();
        QTRY_VERIFY(!screen.state().loading());
        QCOMPARE(screen.state().errorText(), QString("لا يوجد اتصال نشط."));
    }

    // Names that begin with a digit or mix scripts keep their order: the card
    // draws the title as an isolated run, and the details show it so.
    void mixedNamesShowIsolated()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        const QString menu = QStringLiteral("/user-manager/profile");
        // Inserted before connecting, so the first load already contains both names.
        for (const QString &name : {QStringLiteral("باقة 5 GB"), QStringLiteral("٣ أيام")})
            f.store().insertRow(menu, Row{{QStringLiteral("name"), name},
                                          {QStringLiteral("price"), QStringLiteral("0")},
                                          {QStringLiteral("validity"), QStringLiteral("1d")}});
        f.connect();
        ResourceScreen screen(f.app.container, resourceDefinition(ResourceKind::profiles));
        showLoaded(screen, QSize(1280, 720));
        // The first two names come with the fixture, the last two were inserted above.
        for (const QString &name : {QStringLiteral("1-Day"), QStringLiteral("VIP-Unlimited"),
                                    QStringLiteral("باقة 5 GB"), QStringLiteral("٣ أيام")}) {
            const int row = rowOf(screen, name);
            QVERIFY2(row >= 0, qPrintable(name));
            // The row was found by its bare title; what gets drawn is the isolated form of the
            // same name.
            QCOMPARE(screen.model().index(row).data(Qt::DisplayRole).toString(), displayText(name));
            screen.openDetails(row);
            QTRY_VERIFY(ModalSheet::openOver(&screen));
            ModalSheet *sheet = ModalSheet::openOver(&screen);
            QCOMPARE(sheet->title(), displayText(name));
            // Each entry of the details is a card named "detail:" plus its key, with a label named
            // "value" inside. Renaming either in the sheet breaks these lookups.
            auto *value = sheet->findChild<AppCard *>(QStringLiteral("detail:name"))
                              ->findChild<AppLabel *>(QStringLiteral("value"));
            QCOMPARE(value->text(), displayText(name));
            // Without this, openOver() could give the next turn the sheet of the previous name.
            closeSheet(screen);
        }
        // An address stays one left-to-right run.
        QCOMPARE(resource_display::shownTitle(resourceDefinition(ResourceKind::routers),
                                              {{QStringLiteral("name"), QStringLiteral("10.0.0.1")}}),
                 leftToRightRun(QStringLiteral("10.0.0.1")));
    }

    // Limits read as typed in the Arabic details (a duration never turned
    // left to right, bytes whole), a limit of zero says there is none, and a
    // profile's limitation links count as in use.
    void limitsReadAsTyped()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        // One limit of each sort: a duration, an amount of bytes (460300000 / 1000000 is 460.30
        // MB) and a zero, which reads as no limit.
        f.store().insertRow("/user-manager/limitation", Row{{"name", "week-cap"},
                                                            {"uptime-limit", "4w2d"},
                                                            {"transfer-limit", "460300000"},
                                                            {"download-limit", "0"},
                                                            {"rate-limit-rx", "2M"}});
        f.connect();
        ResourceScreen limits(f.app.container, resourceDefinition(ResourceKind::limitations));
        showLoaded(limits, QSize(1280, 720));
        const int row = rowOf(limits, "week-cap");
        QVERIFY(row >= 0);
        limits.openDetails(row);
        QTRY_VERIFY(ModalSheet::openOver(&limits));
        ModalSheet *sheet = ModalSheet::openOver(&limits);
        // Holds the sheet's pointer, so it may only be called until closeSheet() below.
        const auto value = [sheet](const char *key) {
            return sheet->findChild<AppCard *>(QStringLiteral("detail:") + key)
                ->findChild<AppLabel *>(QStringLiteral("value"));
        };
        // The words are listed as drawn, from the left. Arabic runs from the right, so the "4"
        // that is read first stands last in this list.
        QCOMPARE(test::wordsLeftToRight(*value("uptime-limit"), {"4", "أسابيع", "ويومين"}),
                 (QStringList{"ويومين", "أسابيع", "4"}));
        // The amount and its unit keep their left-to-right order even among Arabic text.
        QCOMPARE(test::wordsLeftToRight(*value("transfer-limit"), {"460.30", "MB"}), (QStringList{"460.30", "MB"}));
        // The marks that steer the text direction are taken out first, so only the words are
        // compared.
        QCOMPARE(withoutDirectionMarks(value("download-limit")->text()), QStringLiteral("بدون حد"));
        // The entries come in the row's order, not the menu's.
        QStringList shown;
        // Collects the keys in the order of the cards; mid(7) cuts off the seven characters of
        // "detail:".
        for (const AppCard *card : sheet->findChildren<AppCard *>())
            if (card->objectName().startsWith(QStringLiteral("detail:")))
                shown.append(card->objectName().mid(7));
        // A row of the list need not be the record's place in the state, so recordIndex()
        // translates it.
        QStringList rowOrder = limits.state().records().at(limits.model().recordIndex(row)).keys();
        rowOrder.removeAll(QStringLiteral("password"));
        QCOMPARE(shown, rowOrder);
        // The row's keys are sorted by name, which puts download-limit before name.
        QVERIFY(shown.indexOf("download-limit") < shown.indexOf("name"));
        closeSheet(limits);
        // The card's pill for the speed keeps "RX: 2M" together, the colon with its label.
        const QString pill = resource_display::shownPill(resourceDefinition(ResourceKind::limitations), "rate-limit-rx",
                                                         QStringLiteral("2M"));
        // In a right-to-left line the Arabic word stands at the right end, and "RX", ":" and "2M"
        // follow to its left as one unbroken run.
        QCOMPARE(test::wordsLeftToRight(pill, {"سرعة", "RX", ":", "2M"}, Qt::RightToLeft),
                 (QStringList{"RX", ":", "2M", "سرعة"}));
        limits.close();

        ResourceScreen links(f.app.container, resourceDefinition(ResourceKind::profileLimitations));
        showLoaded(links, QSize(1280, 720));
        // With no links at all the comparison below would be 0 against 0 and prove nothing.
        QVERIFY(links.model().rowCount() > 0);
        QCOMPARE(links.metrics()->valueText(2), QString::number(links.model().rowCount()));
    }

    // Draws two kinds at two sizes in both themes, eight pictures, and for the wide profiles
    // screen also the editor and the details, four more.
    void renders()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        for (bool dark : {false, true}) {
            // Set before the screens of this round are built, so they are made in the theme they
            // are drawn in.
            test::useTheme(dark);
            for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                for (ResourceKind kind : {ResourceKind::profiles, ResourceKind::payments}) {
                    ResourceScreen screen(f.app.container, resourceDefinition(kind));
                    showLoaded(screen, size);
                    // Kind, theme and width all go into the name, so no picture takes the place of
                    // another.
                    const QString name = QStringLiteral("resource_%1_%2_%3")
                                             .arg(resourceKindName(kind), dark ? "dark" : "light")
                                             .arg(size.width());
                    QVERIFY(!test::renderScreen(screen, size, name).isNull());
                    if (kind == ResourceKind::profiles && size.width() == 1280) {
                        screen.openEditor(0);
                        QVERIFY(openSheet(screen));
                        test::renderScreen(screen, size, name + "_editor");
                        // Nothing was typed, so the editor closes without asking and closeSheet()
                        // does not get stuck on a question.
                        closeSheet(screen);
                        screen.openDetails(0);
                        QTRY_VERIFY(ModalSheet::openOver(&screen));
                        test::renderScreen(screen, size, name + "_details");
                        closeSheet(screen);
                    }
                }
            }
        }
        // The theme outlives the test, and initTestCase() sets it only once.
        test::useTheme(false);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(ResourceScreenTest)
#include "tst_resource_screen.moc"
