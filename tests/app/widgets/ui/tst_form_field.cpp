// The one labelled field of the forms, offscreen: its geometry in both
// reading directions, its kinds and its checks.
#include "support/screen_render.h"
#include "support/visual_text.h"

#include "core/data/sync_bounds.h"
#include "core/presentation/display_text.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace corvane;

namespace {

// The horizontal extent of what was drawn inside `area` of `image` (pixels unlike the background).
std::pair<int, int> inkSpan(const QImage &image, const QRect &area)
{
    // The top-left pixel is taken as the background, so the image needs one flat colour behind
    // `area` and nothing drawn in that corner.
    const QColor background = image.pixelColor(0, 0);
    // The span starts inside out: for an area from x 10 to 19, left is 20 and right is 9. An area
    // with no ink returns them unchanged, so callers check left <= right before using the numbers.
    int left = area.right() + 1;
    int right = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added, and faint antialiased edges do not count. A
            // pixel 40 off in each channel gives 120 and is skipped; 41 off gives 123 and is ink.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return {left, right};
}

} // namespace

// Each test makes its own fields, so no state passes from one to the next. A slot with a `_data`
// partner runs once for each row, and QFETCH reads the row's columns by name and by the type given
// to addColumn.
class TestFormField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once, before the first test, so the fields below are made after the
    // application's set-up.
    void initTestCase() { initialiseApplication(); }

    // A multi-line field puts every line at the start of the box, whatever
    // the line's first letter; each line keeps its own reading order.
    void multiLineLinesStartAtTheReadingSide_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QString>("text");
        QTest::newRow("arabic") << Qt::RightToLeft << QStringLiteral("مرحبا بك");
        // The first strong letter is Latin, so a line aligned by its own first letter would start
        // at the left. The row requires the right.
        QTest::newRow("template opening with a variable") << Qt::RightToLeft << QStringLiteral("{user} انتهت باقتك");
        // A digit has no strong direction, so the side must not depend on what the line opens
        // with.
        QTest::newRow("note opening with a number") << Qt::RightToLeft << QStringLiteral("3 كروت للمحل");
        // No letter here is right to left; only the layout can put this line at the right.
        QTest::newRow("english line in arabic layout") << Qt::RightToLeft << QStringLiteral("Call back at 5");
        QTest::newRow("arabic line in english layout") << Qt::LeftToRight << QStringLiteral("مرحبا بك");
    }
    // Compares the extent of the text with the width of its line, both read from the document's
    // own layout, so no pixels are measured here.
    void multiLineLinesStartAtTheReadingSide()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QString, text);
        QWidget host;
        host.setLayoutDirection(direction);
        auto *column = new QVBoxLayout(&host);
        auto *field = new FormField(QStringLiteral("ملاحظة"), QString(), FormField::Kind::multiLine, &host);
        column->addWidget(field);
        // The text is set twice, as two paragraphs, so an alignment given only to the first block
        // fails on the second.
        field->textEdit()->setPlainText(text + QStringLiteral("\n") + text);
        host.resize(600, 240);
        host.show();
        // The line widths read below depend on the editor's real size, so the window has to be
        // shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (QTextBlock block = field->textEdit()->document()->firstBlock(); block.isValid(); block = block.next()) {
            QVERIFY(block.layout() && block.layout()->lineCount() == 1);
            const QTextLine line = block.layout()->lineAt(0);
            const qreal width = line.width();
            // naturalTextRect() is the room the words take, while width() is the room the line
            // has; the gap between them shows the alignment.
            const QRectF ink = line.naturalTextRect();
            if (direction == Qt::RightToLeft) {
                QVERIFY2(ink.right() > line.x() + width - 12,
                         qPrintable(QStringLiteral("%1 of %2").arg(ink.right()).arg(width)));
                // The right end alone would also pass for text stretched over the whole line, so
                // the left end must lie past the first third too.
                QVERIFY(ink.left() > line.x() + width / 3);
            } else {
                QVERIFY2(ink.left() < line.x() + 12, qPrintable(QString::number(ink.left())));
            }
        }
        test::renderScreen(host, QSize(600, 240), QStringLiteral("form_field_multiline"));
    }

    // The label and the error start at the reading side; the reveal button sits after the input.
    void followsTheLayoutDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("error");
        QTest::newRow("arabic, right to left") << Qt::RightToLeft << "كلمة المرور"
                                               << "قصيرة جدًا";
        QTest::newRow("english, left to right") << Qt::LeftToRight << "Password"
                                                << "Too short";
    }
    // Works on a rendered picture: it makes the error appear, then looks for ink inside the
    // rectangles of the label and the error line.
    void followsTheLayoutDirection()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QString, label);
        QFETCH(QString, error);
        test::useTheme(false);
        QWidget host;
        host.setLayoutDirection(direction);
        // Gives the host a filled background, which inkSpan() needs to tell ink from what lies
        // behind it.
        host.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&host);
        auto *field = new FormField(label, QString(), FormField::Kind::password, &host);
        column->addWidget(field);
        column->addStretch(1);
        // This validator refuses any text, so validate() surely puts the error line on screen,
        // even with the input empty.
        field->setValidator([error](const QString &) { return std::optional<QString>(error); });
        QVERIFY(!field->validate());
        const QImage image = test::renderScreen(host, QSize(600, 200), QStringLiteral("form_field_direction"));
        const qreal ratio = image.devicePixelRatio();
        // Widget rectangles are in logical units and inkSpan() reads image pixels; the two agree
        // only at ratio 1. At ratio 2 a widget at x 100 would be drawn at pixel 200.
        QCOMPARE(ratio, 1.0);

        const bool rtl = direction == Qt::RightToLeft;
        // The lines sit inside the field, not directly in the host, so their corners are mapped to
        // the host's coordinates, which are the picture's.
        const auto within = [&host](QWidget *w) { return QRect(w->mapTo(&host, QPoint(0, 0)), w->size()); };
        for (QWidget *line :
             {static_cast<QWidget *>(field->labelWidget()), static_cast<QWidget *>(field->errorWidget())}) {
            const QRect area = within(line);
            const auto [left, right] = inkSpan(image, area);
            // Guards the checks below: with no ink the span is inside out and its distances mean
            // nothing.
            QVERIFY2(left <= right, "nothing drawn");
            // Short texts: hugging the reading side, far from the other.
            if (rtl) {
                // For an area from x 0 to 599, the ink must reach beyond 591 and start beyond 300.
                QVERIFY2(area.right() - right < 8, qPrintable(line->objectName()));
                QVERIFY(left - area.left() > area.width() / 2);
            } else {
                // The mirror of the case above: ink starts before x 8 and leaves more than half of
                // the width empty at the right.
                QVERIFY2(left - area.left() < 8, qPrintable(line->objectName()));
                QVERIFY(area.right() - right > area.width() / 2);
            }
        }
        QToolButton *reveal = field->revealButton();
        QVERIFY(reveal);
        // Comparing with the flag tests both ways: the button must be left of the input in right
        // to left, and must not be there otherwise. geometry() is relative to the parent, so this
        // relies on the two sharing one.
        QCOMPARE(rtl, reveal->geometry().right() < field->edit()->geometry().left());
        QCOMPARE(!rtl, reveal->geometry().left() > field->edit()->geometry().right());
        // The password itself is typed left to right in either layout.
        QCOMPARE(field->edit()->layoutDirection(), Qt::LeftToRight);
        // Unlike the input above, the label takes the host's direction.
        QCOMPARE(field->labelWidget()->layoutDirection(), direction);
    }

    // An empty input's hint reads in the field's direction whatever its first
    // letter: drawn from the reading side, its words in typed order.
    void hintReadsInTheFieldsDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("drawn");
        // `drawn` lists the words as seen from left to right on the screen. "Starlink" is typed
        // first, so in a right-to-left reading it is drawn rightmost and comes last in the list.
        QTest::newRow("latin first in arabic") << Qt::RightToLeft << QStringLiteral("Starlink أو صيانة الراوتر")
                                               << QStringList{"الراوتر", "صيانة", "أو", "Starlink"};
        QTest::newRow("arabic") << Qt::RightToLeft << QStringLiteral("اسم الشخص") << QStringList{"الشخص", "اسم"};
        QTest::newRow("english") << Qt::LeftToRight << QStringLiteral("Router name") << QStringList{"Router", "name"};
    }
    // Checks the hint twice: first the order of its words as laid out from the placeholder string,
    // then the place of its ink in the rendered input.
    void hintReadsInTheFieldsDirection()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QString, hint);
        QFETCH(QStringList, drawn);
        test::useTheme(false);
        QWidget host;
        host.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&host);
        auto *field = new FormField(QStringLiteral("اسم المصروف"), hint, FormField::Kind::text, &host);
        column->addWidget(field);
        column->addStretch(1);
        // No text cursor: only the hint is drawn in the input.
        field->edit()->setFocusPolicy(Qt::NoFocus);
        // The direction arrives after the field is made, as when a sheet is put in the window.
        host.setLayoutDirection(direction);
        // hint() gives back the text as it was passed in, while the placeholder may carry
        // invisible direction marks; without these the two must be equal.
        QCOMPARE(field->hint(), hint);
        QCOMPARE(withoutDirectionMarks(field->edit()->placeholderText()), hint);
        // A one-line input lays its hint out by the hint's first letter.
        QCOMPARE(test::wordsLeftToRight(field->edit()->placeholderText(), drawn, Qt::LayoutDirectionAuto), drawn);
        const QImage image = test::renderScreen(host, QSize(600, 140), QStringLiteral("form_field_hint"));
        const QRect area(field->edit()->mapTo(&host, QPoint(0, 0)), field->edit()->size());
        // A band through the middle of the input, clear of its frame.
        const QRect band(area.left() + 14, area.center().y() - 5, area.width() - 28, 10);
        const auto [left, right] = inkSpan(image, band);
        QVERIFY2(left <= right, "nothing drawn");
        // With an input 500 wide, a right-to-left hint must end beyond 375 and start beyond 166,
        // while a left-to-right one must end before 250.
        if (direction == Qt::RightToLeft)
            QVERIFY2(right - area.left() > area.width() * 3 / 4 && left - area.left() > area.width() / 3,
                     qPrintable(QStringLiteral("%1..%2 of %3").arg(left).arg(right).arg(area.width())));
        else
            QVERIFY(right - area.left() < area.width() / 2);
    }

    // Takes one field through the ways an error goes away: a passing check, a typed key and
    // clear(). The message and the input's "error" property are checked together, since they must
    // change together.
    void errorsShowAndClear()
    {
        FormField field(QStringLiteral("الاسم"));
        // The validator returns the message to show, or nullopt when the text is fine. Trimming
        // makes a text of spaces count as empty.
        field.setValidator([](const QString &text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return QStringLiteral("الاسم مطلوب");
            return std::nullopt;
        });
        QVERIFY(!field.validate());
        QCOMPARE(field.error(), QStringLiteral("الاسم مطلوب"));
        QVERIFY(field.edit()->property("error").toBool());
        field.setText(QStringLiteral("سالم"));
        // The error is read again only after this call, so the test does not say whether setText()
        // alone would remove it.
        QVERIFY(field.validate());
        QVERIFY(field.error().isEmpty());
        QVERIFY(!field.edit()->property("error").toBool());
        // An error can also be set from outside, with a text that the validator accepts.
        field.setError(QStringLiteral("موجود مسبقًا"));
        QCOMPARE(field.error(), QStringLiteral("موجود مسبقًا"));
        // The operator correcting the text takes the old message away.
        QTest::keyClicks(field.edit(), QStringLiteral("x"));
        QVERIFY(field.error().isEmpty());
        QVERIFY(!field.edit()->property("error").toBool());
        // Typing has just removed the message, so it is set again to give clear() something to
        // remove.
        field.setError(QStringLiteral("موجود مسبقًا"));
        field.clear();
        QVERIFY(field.text().isEmpty());
        QVERIFY(field.error().isEmpty());
        field.setHelper(QStringLiteral("يظهر للعميل"));
        QCOMPARE(field.helper(), QStringLiteral("يظهر للعميل"));
    }

    void passwordRevealsAndHides()
    {
        FormField field(QStringLiteral("كلمة المرور"), QString(), FormField::Kind::password);
        // The tip names what the next click does: the first text shows while the password is
        // hidden, the second while it is readable.
        field.setRevealTips(QStringLiteral("إظهار"), QStringLiteral("إخفاء"));
        QVERIFY(field.obscured());
        QCOMPARE(field.revealButton()->toolTip(), QStringLiteral("إظهار"));
        field.revealButton()->click();
        QVERIFY(!field.obscured());
        QCOMPARE(field.revealButton()->toolTip(), QStringLiteral("إخفاء"));
        // Called while the password is readable, so it has something to hide again.
        field.obscure();
        QVERIFY(field.obscured());
        // Other kinds have no such button and never obscure.
        FormField plain(QStringLiteral("الاسم"));
        // Null for a text field, so code that handles several kinds must check the button before
        // using it.
        QVERIFY(!plain.revealButton());
        plain.obscure();
        QVERIFY(!plain.obscured());
    }

    void numbers_data()
    {
        // `typed` is sent key by key and `kept` is what the field holds afterwards; `valid` is the
        // answer of validate().
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("valid");
        QTest::newRow("whole in range") << 0.0 << 100.0 << 0 << "42"
                                        << "42" << true;
        // The range is not enforced while typing: 250 stays in the field and only validate()
        // refuses it.
        QTest::newRow("too large") << 0.0 << 100.0 << 0 << "250"
                                   << "250" << false;
        QTest::newRow("letters dropped") << 0.0 << 100.0 << 0 << "4a2"
                                         << "42" << true;
        // With a minimum of 0 the minus key is dropped but the digit is kept, so "-5" becomes 5,
        // which is in range.
        QTest::newRow("no sign without negatives") << 0.0 << 100.0 << 0 << "-5"
                                                   << "5" << true;
        QTest::newRow("negative allowed") << -50.0 << 50.0 << 0 << "-5"
                                          << "-5" << true;
        // The third decimal is refused as a key, not rounded: "12.345" stays at 12.34.
        QTest::newRow("decimals cut at two") << 0.0 << 1000.0 << 2 << "12.345"
                                             << "12.34" << true;
        // Only the point is dropped, and the 5 after it still goes in, so "12.5" reads 125.
        QTest::newRow("no point for whole numbers") << 0.0 << 1000.0 << 0 << "12.5"
                                                    << "125" << true;
        // Empty passes even with a minimum of 1: the range judges numbers, and requiring a value
        // is left to a validator.
        QTest::newRow("empty is for the validator") << 1.0 << 10.0 << 0 << ""
                                                    << "" << true;
    }
    void numbers()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, valid);
        FormField field(QStringLiteral("المبلغ"), QString(), FormField::Kind::number);
        // The range comes before the typing because it decides which keys are taken, such as the
        // sign and the point.
        field.setNumberRange(minimum, maximum, decimals);
        QTest::keyClicks(field.edit(), typed);
        QCOMPARE(field.text(), kept);
        QCOMPARE(field.validate(), valid);
        QCOMPARE(field.error().isEmpty(), valid);
        // For "250" numberValue() still gives 250, so a value alone does not prove the range;
        // validate() does. An empty field gives no value rather than 0.
        if (!kept.isEmpty())
            QCOMPARE(field.numberValue(), std::optional<double>(kept.toDouble()));
        else
            QVERIFY(!field.numberValue());
        QCOMPARE(field.edit()->layoutDirection(), Qt::LeftToRight);
    }

    void multiLine()
    {
        FormField field(QStringLiteral("ملاحظات"), QStringLiteral("اكتب هنا"), FormField::Kind::multiLine);
        // edit() is null for this kind and textEdit() holds the editor; input() gives the editor
        // without the caller asking for the kind.
        QVERIFY(!field.edit());
        QVERIFY(field.textEdit());
        QCOMPARE(field.input(), field.textEdit());
        QSignalSpy edited(&field, &FormField::textEdited);
        QTest::keyClicks(field.textEdit(), QStringLiteral("first"));
        // Return starts a new paragraph in the editor, which text() must report as a single "\n".
        QTest::keyClick(field.textEdit(), Qt::Key_Return);
        QTest::keyClicks(field.textEdit(), QStringLiteral("second"));
        QCOMPARE(field.text(), QStringLiteral("first\nsecond"));
        // Only that the signal came is checked, not how often, as the number of signals for the
        // typed keys is no part of the test.
        QVERIFY(!edited.isEmpty());
        field.setError(QStringLiteral("طويلة"));
        QVERIFY(field.textEdit()->property("error").toBool());
    }

    // A multi-line text goes into a synced record: it holds what the other
    // computers take of a field, and no more (spaces around it are not kept).
    void multiLineHoldsASyncedFieldsBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        const QString x = QStringLiteral("x");
        // "x" takes one byte in UTF-8, so its count is equal to the size in bytes.
        QTest::newRow("at the bound") << x.repeated(sync_bounds::maxFieldBytes) << true;
        // Three characters over the bound as typed, two spaces and a line break, yet valid because
        // these are not counted.
        QTest::newRow("at the bound, with spaces around")
            << QStringLiteral("  ") + x.repeated(sync_bounds::maxFieldBytes) + QStringLiteral("\n") << true;
        QTest::newRow("one over") << x.repeated(sync_bounds::maxFieldBytes + 1) << false;
        QTest::newRow("70,000 characters") << x.repeated(70000) << false;
    }
    void multiLineHoldsASyncedFieldsBound()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // No validator is set: the bound comes with the multi-line kind itself.
        FormField field(QStringLiteral("ملاحظات"), {}, FormField::Kind::multiLine);
        field.setText(text);
        QCOMPARE(field.validate(), valid);
        QCOMPARE(field.error(), valid ? QString() : sync_bounds::fieldTooLongText());
        // A one-line input is bounded by its own length.
        FormField line(QStringLiteral("الاسم"));
        line.setText(text);
        // QLineEdit cuts a text to its maximum length, so this passes in all four rows, also in
        // those the multi-line field refuses.
        QVERIFY(line.validate());
    }
};

// The class with Q_OBJECT is defined in this source file, so its .moc has to be included below,
// after the class.
QTEST_MAIN(TestFormField)
#include "tst_form_field.moc"
