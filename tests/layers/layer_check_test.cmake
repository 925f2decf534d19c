# Runs the layer check on small trees: a clean one passes, and one with a
# breach of every rule fails and names each breach (and nothing else).
#   cmake -DCHECKER=<check_layers.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

function(put path text)
  file(WRITE ${WORK}/${path} "${text}\n")
endfunction()

# A folder of this run's own: two runs at once (a repeat loop beside a full
# run) must not write into each other's trees.
string(RANDOM LENGTH 12 run)
set(WORK ${WORK}/run-${run})
file(REMOVE_RECURSE ${WORK})
put(app/core/core_thing.h "#pragma once")
put(app/core/core_thing.cpp "#include \"core/core_thing.h\"\n#include <QString>")
# Core's floors: the ground's folders use the root's helpers and one another,
# higher folders stand on lower ones, and the active connection at the root
# counts as part of the router's folder.
put(app/core/models/record.h "#pragma once\n#include \"core/core_thing.h\"\n#include \"core/pdf/page.h\"")
put(app/core/pdf/page.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/core/failure_table.cpp "#include \"core/models/record.h\"\n#include \"core/core_thing.h\"")
put(app/core/data/entity.h "#pragma once\n#include \"core/models/record.h\"")
put(app/core/storage/store.h "#pragma once\n#include \"core/models/record.h\"")
put(app/core/api/client.h "#pragma once\n#include \"core/data/entity.h\"")
put(app/core/app_controller.h "#pragma once\n#include \"core/api/client.h\"\n#include \"core/storage/store.h\"")
put(app/core/router/live.h "#pragma once\n#include \"core/app_controller.h\"\n#include \"core/api/client.h\"")
put(app/core/providers/wiring.cpp "#include \"core/router/live.h\"\n#include \"core/app_controller.h\"")
put(app/features/f/f_thing.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/features/f/ui/f_screen.cpp "#include \"features/f/f_thing.h\"\n#include \"widgets/ui/w.h\"\n#include <QtWidgets/QWidget>\n#include \"f_screen.moc\"")
put(app/widgets/ui/w.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/features/g/g_thing.h "#pragma once\n#include \"features/f/f_thing.h\"")
# A chain of features and two that share one below them: no circle. The
# dashboard reaches the VIP figures through core, not the VIP feature.
put(app/features/accounting/books.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/features/vip/billing.h "#pragma once\n#include \"features/accounting/books.h\"")
put(app/features/sessions/list.h "#pragma once\n#include \"features/vip/billing.h\"")
put(app/features/users/cards.cpp "#include \"features/vip/billing.h\"\n#include \"features/accounting/books.h\"")
put(app/features/dashboard/figures.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/main/app_entry.cpp "#include \"main/ui/root.h\"")
put(app/main/ui/root.h "#pragma once\n#include \"features/f/f_thing.h\"")
put(app/main/composition.h "#pragma once")
put(app/main/composition.cpp "#include \"main/composition.h\"\n#include \"features/f/f_thing.h\"\n#include \"platform/p.h\"")
put(platform/p.h "#pragma once")
put(tests/support/s.h "#pragma once\n#include \"core/core_thing.h\"")
put(tests/app/tst_x.cpp "#include \"support/s.h\"\n#include \"main/ui/root.h\"\n#include \"testbed/t.h\"")
put(testbed/t.h "#pragma once\n#include \"platform/p.h\"")
# Words that only look like a nested wait: a query's exec() outside screen
# code, and a comment.
put(app/core/store.cpp "bool run(Query &query) { return query.exec(); }")
put(app/features/f/ui/f_sheet.cpp "// awaited, never dialog.exec() nor QEventLoop\nvoid f(); // nor processEvents()")
# The clock reads the computer's; a screen shows today; a comment names a
# read; a steady timer measures a length.
put(app/core/timestamp.cpp "Timestamp Timestamp::nowUtc() { return fromDateTime(QDateTime::currentDateTimeUtc()); }")
put(app/features/f/ui/f_date_field.cpp "void f() { field.setDate(QDate::currentDate()); }")
put(app/features/f/f_stamp.cpp "Timestamp f(const Clock &clock) { return clock.now(); } // not Timestamp::nowUtc()\nQElapsedTimer t;")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECKER} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The clean tree failed the layer check:\n${err}")
endif()

# One breach of each rule.
put(app/core/reaches_feature.cpp "#include \"features/f/f_thing.h\"")
put(app/core/reaches_root.cpp "#include \"main/composition.h\"")
put(app/core/logic_with_widgets.cpp "#include \"widgets/ui/w.h\"")
put(app/core/models/reaches_router.cpp "#include \"core/router/live.h\"")
put(app/core/reaches_storage.cpp "#include \"core/storage/store.h\"")
put(app/core/api/reaches_root_file_above.cpp "#include \"core/app_controller.h\"")
put(app/core/data/reaches_beside.cpp "#include \"core/storage/store.h\"")
put(app/core/cellar/unplaced.h "#pragma once")
put(app/core/theme/ui/style.cpp "#include \"core/core_thing.h\"")
put(app/features/f/logic_with_screen.cpp "#include \"widgets/ui/w.h\"")
put(app/features/f/logic_with_qtwidgets.cpp "#include <QtWidgets/QWidget>")
put(app/features/f/relative.cpp "#include \"f_thing.h\"")
put(app/features/f/dotted.cpp "#include \"features/f/../f/f_thing.h\"")
put(app/features/f/missing.cpp "#include \"features/f/gone.h\"")
put(app/features/f/from_app_root.cpp "#include \"app/features/f/f_thing.h\"")
put(app/features/f/uses_testbed.cpp "#include \"testbed/t.h\"")
put(app/features/f/ui/reaches_root.cpp "#include \"main/composition.h\"")
put(app/features/f/reaches_back.cpp "#include \"features/g/g_thing.h\"")
put(app/widgets/ui/kit_reaches_feature.cpp "#include \"features/f/f_thing.h\"")
put(app/widgets/ui/kit_reaches_root.cpp "#include \"main/ui/root.h\"")
put(platform/reaches_app.cpp "#include \"core/core_thing.h\"")
put(testbed/uses_support.cpp "#include \"support/s.h\"")
put(app/core/spins_loop.cpp "void wait() { QEventLoop loop; loop.exec(); }")
put(app/features/f/ui/picks_file.cpp "auto path = QFileDialog::getOpenFileName(this);")
put(app/features/f/ui/asks_text.cpp "auto text = QInputDialog::getText(this, title, label);")
put(app/features/f/ui/asks_question.cpp "if (QMessageBox::question(this, title, text) == QMessageBox::Yes) {}")
put(app/features/f/ui/runs_dialog.cpp "QDialog dialog(this);\nif (dialog.exec() == QDialog::Accepted) {}")
put(app/widgets/ui/pops_menu.cpp "void show(QMenu *menu) { menu->exec(QCursor::pos()); }")
put(app/features/f/pumps_events.cpp "void settle() { QCoreApplication::processEvents(); }")
put(app/features/f/stamps_raw.cpp "void f(Row &row) { row.paidAt = Timestamp::nowUtc(); }")
put(app/core/judges_raw.cpp "bool f(qint64 at) { return at < QDateTime::currentMSecsSinceEpoch(); }")
# The books reach the sessions: accounting -> sessions -> vip -> accounting.
put(app/features/accounting/closes_circle.cpp "#include \"features/sessions/list.h\"")
# Arrows ended on purpose, with no circle behind them.
put(app/features/dashboard/reaches_vip.cpp "#include \"features/vip/billing.h\"")
put(app/features/users/reaches_dashboard.cpp "#include \"features/dashboard/figures.h\"")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECKER} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree with breaches")
endif()
set(expected
    "app/core/reaches_feature.cpp: core includes"
    "app/core/reaches_root.cpp: core includes"
    "app/core/logic_with_widgets.cpp: app_logic includes the screen header"
    "app/core/logic_with_widgets.cpp: core includes \"widgets/ui/w.h\""
    "app/core/models/reaches_router.cpp: core/models includes \"core/router/live.h\" from a floor above it"
    "app/core/reaches_storage.cpp: core/root includes \"core/storage/store.h\" from a floor above it"
    "app/core/api/reaches_root_file_above.cpp: core/api includes \"core/app_controller.h\" from a floor above it"
    "app/core/data/reaches_beside.cpp: core/data includes \"core/storage/store.h\" from core/storage, beside it"
    "app/core/cellar/unplaced.h: core/cellar/ stands on none of core's floors"
    "app/core/theme/ui/style.cpp: core holds no screen code"
    "app/features/f/logic_with_screen.cpp: app_logic includes the screen header"
    "app/features/f/logic_with_qtwidgets.cpp: <QtWidgets/QWidget>"
    "app/features/f/relative.cpp: \"f_thing.h\" is not spelled"
    "app/features/f/dotted.cpp: \"features/f/../f/f_thing.h\" is not spelled"
    "app/features/f/missing.cpp: \"features/f/gone.h\" names no file"
    "app/features/f/from_app_root.cpp: \"app/features/f/f_thing.h\" is not spelled"
    "app/features/f/uses_testbed.cpp: the application includes"
    "app/features/f/ui/reaches_root.cpp: a feature includes \"main/composition.h\""
    "app/features/f/reaches_back.cpp: features f and g include each other"
    "app/widgets/ui/kit_reaches_feature.cpp: the widget kit includes"
    "app/widgets/ui/kit_reaches_root.cpp: the widget kit includes"
    "platform/reaches_app.cpp: the platform layer includes"
    "testbed/uses_support.cpp: \"support/s.h\" is not spelled"
    "app/core/spins_loop.cpp: \"QEventLoop\" waits in a nested event loop"
    "app/features/f/ui/picks_file.cpp: \"QFileDialog::getOpenFileName\" waits"
    "app/features/f/ui/asks_text.cpp: \"QInputDialog::getText\" waits"
    "app/features/f/ui/asks_question.cpp: \"QMessageBox::question\" waits"
    "app/features/f/ui/runs_dialog.cpp: exec() waits"
    "app/widgets/ui/pops_menu.cpp: exec() waits"
    "app/features/f/pumps_events.cpp: processEvents() runs the event loop from inside"
    "app/features/f/stamps_raw.cpp: \"Timestamp::nowUtc\" reads the computer's raw clock"
    "app/core/judges_raw.cpp: \"QDateTime::currentMSecsSinceEpoch\" reads the computer's raw clock"
    "app/features/accounting/closes_circle.cpp: features accounting -> sessions -> vip -> accounting include one another in a circle"
    "app/features/dashboard/reaches_vip.cpp: feature dashboard includes \"features/vip/billing.h\" (dashboard never includes vip"
    "app/features/users/reaches_dashboard.cpp: feature users includes \"features/dashboard/figures.h\" (users never includes dashboard")
foreach(line IN LISTS expected)
  string(FIND "${err}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layer check did not report: ${line}\nIt said:\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL "(app|platform|testbed|tests)/[^ :\n]+: " reported "${err}")
list(LENGTH reported count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "The layer check reported ${count} breaches, not ${wanted}:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
