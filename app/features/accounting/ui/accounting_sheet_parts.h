#pragma once

#include "core/presentation/display_text.h"
#include "widgets/ui/sheet_scroll.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"

#include <QColor>
#include <QDateTime>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppLabel;
class IconTile;

// Local time written "2026-03-07 09:05" (24-hour clock), the way every
// accounting screen shows a moment; "-" for an invalid time.
QString accountingDateTimeText(const QDateTime &time);
// When something happened, for a line of Arabic: the local date, then "الساعة"
// and the time, each figure its own left-to-right run, so the line reads date
// first from its right edge: "عكس في 2026-03-07 الساعة 14:05". "-" when unknown.
QString accountingWhenText(const QDateTime &time);
// Local date written "2026-03-07".
QString accountingDateText(const QDateTime &time);

// "نقدًا", "تحويل بنكي", "دفع إلكتروني", "أخرى".
QString paymentMethodLabel(SalesPointPaymentMethod method);

// The look of a selectable chip (checked: filled blue).
QString accountingChipStyle();

// The red of reversals and refusals on the accounting sheets.
QColor accountingDangerColor();

// The warning about settlements that closed the same sales twice, naming
// them and what puts it right; none when there is no such pair.
QWidget *settlementOverlapNotice(const QList<SalesPointSettlementOverlap> &overlaps);

// The top of an accounting sheet: an icon in a tinted square, the title in
// heavy type and a small line under it (a party's name, a hint).
class AccountingSheetHeader : public QWidget
{
    Q_OBJECT
public:
    AccountingSheetHeader(const QString &icon, const QColor &accent, const QString &title, const QString &subtitle,
                          QWidget *parent = nullptr);
    QString title() const;
    QString subtitle() const;

private:
    AppLabel *m_title;
    AppLabel *m_subtitle;
};

// A tinted box with an icon and a wrapped text (the explanations of the sheets).
class AccountingTintedNote : public QWidget
{
    Q_OBJECT
public:
    AccountingTintedNote(const QColor &tint, const QString &icon, const QString &text, QWidget *parent = nullptr);
    QString text() const;
    // A small muted left-to-right line under the text (an id, a source), at
    // most two lines; none when blank.
    void setDetail(const QString &detail);
    QString detail() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    AppLabel *m_text;
    QVBoxLayout *m_texts;
    AppLabel *m_detail = nullptr;
    QString m_detailText;
};

// One labelled value: the label small, the value bold under it.
class AccountingDetailTile : public QWidget
{
    Q_OBJECT
public:
    AccountingDetailTile(const QString &label, const QString &value, bool leftToRight, int maxLines,
                         QWidget *parent = nullptr);
    QString label() const;
    QString value() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppLabel *m_label;
    AppLabel *m_value;
    QString m_text;
};

// A tappable choice: an icon, a title, a description and a radio mark; the
// selected one is tinted blue with a thicker border.
class AccountingChoiceTile : public QWidget
{
    Q_OBJECT
public:
    AccountingChoiceTile(const QString &icon, const QString &title, const QString &description,
                         QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString title() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_selected = false;
    AppLabel *m_title;
    QLabel *m_radio;
};

// Two buttons that stand side by side with equal widths from `breakpoint`
// wide (the first at the start side) and are stacked below it (the first on top).
class AccountingButtonPair : public QWidget
{
    Q_OBJECT
public:
    AccountingButtonPair(QPushButton *first, QPushButton *second, int breakpoint = 420, QWidget *parent = nullptr);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    int m_breakpoint;
};

// The scrolling body of a tall accounting sheet (the kit's sheet scroll).
class AccountingSheetScroll : public SheetScroll
{
public:
    using SheetScroll::SheetScroll;
};

} // namespace corvane
