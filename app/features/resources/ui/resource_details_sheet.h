#pragma once

#include "features/resources/resource_definitions.h"

#include <QCoroTask>
#include <QVariantMap>

class QWidget;

namespace corvane {

class ModalSheet;

// The details of one record: every value but the secrets, each in its own
// card; with `editable` a button "تعديل السجل".
ModalSheet *makeResourceDetailsSheet(QWidget *anchor, const ResourceDefinition &definition, const QVariantMap &record,
                                     bool editable);

// Opens the details and answers whether the operator asked to edit the record.
QCoro::Task<bool> showResourceDetails(QWidget *anchor, const ResourceDefinition &definition, QVariantMap record,
                                      bool editable);

} // namespace corvane
