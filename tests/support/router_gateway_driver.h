#pragma once

#include "features/routers/ui/router_editor_screen.h"
#include "features/routers/ui/router_gateway_screen.h"
#include "features/routers/ui/router_hub_screen.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "main/ui/corvane_app.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"

#include <QApplication>

namespace corvane::test {

// The open sheet of that object name over any window, if any.
inline ModalSheet *openDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        for (auto *sheet : w->findChildren<ModalSheet *>(name))
            if (sheet->isOpen() && sheet->isVisible())
                return sheet;
    return nullptr;
}

// The router hub of the gateway the root shows, if it shows one.
inline RouterHubScreen *gatewayHub(const CorvaneApp &app)
{
    auto *gateway = qobject_cast<RouterGatewayScreen *>(app.navigator()->home());
    return gateway && gateway->overlay() ? gateway->overlay()->hub() : nullptr;
}

// Fills every step of the router editor for a router at a made-up host and
// goes to its last step, where it can be saved.
inline void fillRouterEditor(RouterEditorScreen &editor, const QString &name, RouterOsGeneration generation,
                             const QString &user, const QString &password)
{
    RouterEditorModel *model = editor.model();
    model->setText(RouterEditorModel::Field::name, name);
    model->setText(RouterEditorModel::Field::host, QStringLiteral("tower.example.net"));
    model->setGeneration(generation);
    model->setText(RouterEditorModel::Field::username, user);
    model->setText(RouterEditorModel::Field::password, password);
    model->goToStep(3);
}

} // namespace corvane::test
