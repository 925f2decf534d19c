#pragma once

#include <QWidget>

namespace corvane {

class ProviderContainer;

// The accounting centre: the entry of the books, with its four destinations
// (financial overview, sales points, financial reports, inventory). It holds
// no state and shows the same content every time.
class AccountingWorkspaceScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountingWorkspaceScreen(ProviderContainer &container, QWidget *parent = nullptr);

    struct Destination
    {
        QString icon;
        QString title;
        QString description;
        QColor accent;
        QString screen; // the registered screen it opens
    };
    static const QList<Destination> &destinations();
    // Opens destination `index` as a new page.
    void open(int index);
    // The content's side margins: 24 from 720 of width, else 16.
    int sideMargin() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProviderContainer &m_container;
    QWidget *m_content = nullptr;
};

} // namespace corvane
