#pragma once

#include "features/router_settings/ui/router_settings_page.h"

namespace corvane {

// Where the v7 user database lives, with its size and the free space.
class DatabaseSettingsScreen : public RouterSettingsPage
{
    Q_OBJECT
public:
    explicit DatabaseSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    FormField *path() const { return m_path; }
    QString sizeText() const;
    QString freeSpaceText() const;

protected:
    QString menu() const override;
    void fill(const QVariantMap &row) override;
    Command command() const override;
    void saved() override;

private:
    FormField *m_path;
    AppLabel *m_size;
    AppLabel *m_free;
    QWidget *m_metrics;
};

} // namespace corvane
