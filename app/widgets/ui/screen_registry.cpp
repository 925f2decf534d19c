/*
 * Keeps a process-wide table from screen names to factories and builds screens from it on request.
 * A name without a factory gets a placeholder page instead, so make() does not return null for an
 * unknown name.
 */
#include "widgets/ui/screen_registry.h"

#include "widgets/ui/app_shell.h"
#include "widgets/ui/empty_state_widget.h"

#include <QHash>
#include <QVBoxLayout>

namespace corvane {

namespace {
QHash<QString, ScreenRegistry::Factory> &factories()
{
    // Built on the first call, so a registration that runs during static initialisation finds the
    // table ready whatever the order of the source files.
    static QHash<QString, ScreenRegistry::Factory> instance;
    return instance;
}
} // namespace

void ScreenRegistry::add(const QString &name, Factory factory)
{
    // A second registration under the same name replaces the first.
    factories().insert(name, std::move(factory));
}

bool ScreenRegistry::has(const QString &name)
{
    return factories().contains(name);
}

QWidget *ScreenRegistry::make(const QString &name, ProviderContainer &container, const QString &title,
                              const QVariantMap &arguments)
{
    const auto it = factories().constFind(name);
    if (it != factories().constEnd())
        return (*it)(container, arguments);
    QWidget *page = unavailableScreen(title);
    // The requested name stays on the placeholder as a property, which tells it apart from a
    // registered screen.
    page->setProperty("unavailableScreen", name);
    return page;
}

QWidget *unavailableScreen(const QString &title, bool withFrame)
{
    auto *notice = new EmptyStateWidget(title, QStringLiteral("هذه الشاشة غير متاحة بعد في هذا الإصدار."),
                                        QStringLiteral("🚧"), QStringLiteral("construction"));
    notice->setObjectName(QStringLiteral("unavailableNotice"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->addStretch();
    column->addWidget(notice);
    column->addStretch();
    // The bare body has no parent yet, so the caller must place or delete it.
    if (!withFrame)
        return body;
    AppShell::Options options;
    options.title = title;
    options.leading = AppShell::leadingIcon(QStringLiteral("construction"));
    return new AppShell(body, options);
}

} // namespace corvane
