#pragma once

#include "features/accounting/sales_point.h"
#include "features/accounting/ui/accounting_screen.h"

#include <QCoroTask>

class QPushButton;

namespace corvane {

// All sales points with network-wide counts: create, edit, enable or disable,
// delete and open a point. The only place where points are changed.
class SalesPointsHubScreen : public AccountingScreen
{
    Q_OBJECT
public:
    explicit SalesPointsHubScreen(ProviderContainer &container, QWidget *parent = nullptr);

    QPushButton *addButton() const { return m_add; }
    // The flows of the page (buttons and card menus run them).
    QCoro::Task<void> createPoint();
    QCoro::Task<void> editPoint(SalesPoint point);
    QCoro::Task<void> togglePoint(SalesPoint point);
    QCoro::Task<void> deletePoint(SalesPoint point);
    void openPoint(const QString &salesPointId);

protected:
    void refresh() override;

private:
    QPushButton *m_add = nullptr;
};

} // namespace corvane
