# Runs the layer check on small trees: a clean one passes, and one with a
# breach of every rule fails and names each breach (and nothing else).
#   cmake -DCHECKER=<check_layers.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

function(put path text)
  file(WRITE ${WORK}/${path} "${text}\n")
endfunction()

file(REMOVE_RECURSE ${WORK})
put(app/core/core_thing.h "#pragma once")
put(app/core/core_thing.cpp "#include \"core/core_thing.h\"\n#include <QString>")
put(app/features/f/f_thing.h "#pragma once\n#include \"core/core_thing.h\"")
put(app/features/f/ui/f_screen.cpp "#include \"features/f/f_thing.h\"\n#include \"widgets/ui/w.h\"\n#include <QtWidgets/QWidget>\n#include \"f_screen.moc\"")
put(app/widgets/ui/w.h "#pragma once")
put(app/main/app_entry.cpp "#include \"main/ui/root.h\"")
put(app/main/ui/root.h "#pragma once\n#include \"features/f/f_thing.h\"")
put(app/main/composition.h "#pragma once")
put(app/main/composition.cpp "#include \"main/composition.h\"\n#include \"features/f/f_thing.h\"\n#include \"platform/p.h\"")
put(platform/p.h "#pragma once")
put(tests/support/s.h "#pragma once\n#include \"core/core_thing.h\"")
put(tests/app/tst_x.cpp "#include \"support/s.h\"\n#include \"main/ui/root.h\"\n#include \"testbed/t.h\"")
put(testbed/t.h "#pragma once\n#include \"platform/p.h\"")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECKER} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The clean tree failed the layer check:\n${err}")
endif()

# One breach of each rule.
put(app/core/reaches_feature.cpp "#include \"features/f/f_thing.h\"")
put(app/core/reaches_root.cpp "#include \"main/composition.h\"")
put(app/core/logic_with_widgets.cpp "#include \"widgets/ui/w.h\"")
put(app/features/f/logic_with_screen.cpp "#include \"main/ui/root.h\"")
put(app/features/f/logic_with_qtwidgets.cpp "#include <QtWidgets/QWidget>")
put(app/features/f/relative.cpp "#include \"f_thing.h\"")
put(app/features/f/dotted.cpp "#include \"features/f/../f/f_thing.h\"")
put(app/features/f/missing.cpp "#include \"features/f/gone.h\"")
put(app/features/f/from_app_root.cpp "#include \"app/features/f/f_thing.h\"")
put(app/features/f/uses_testbed.cpp "#include \"testbed/t.h\"")
put(platform/reaches_app.cpp "#include \"core/core_thing.h\"")
put(testbed/uses_support.cpp "#include \"support/s.h\"")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECKER} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree with breaches")
endif()
set(expected
    "app/core/reaches_feature.cpp: core includes"
    "app/core/reaches_root.cpp: core includes"
    "app/core/logic_with_widgets.cpp: app_logic includes the screen header"
    "app/features/f/logic_with_screen.cpp: app_logic includes the screen header"
    "app/features/f/logic_with_qtwidgets.cpp: <QtWidgets/QWidget>"
    "app/features/f/relative.cpp: \"f_thing.h\" is not spelled"
    "app/features/f/dotted.cpp: \"features/f/../f/f_thing.h\" is not spelled"
    "app/features/f/missing.cpp: \"features/f/gone.h\" names no file"
    "app/features/f/from_app_root.cpp: \"app/features/f/f_thing.h\" is not spelled"
    "app/features/f/uses_testbed.cpp: the application includes"
    "platform/reaches_app.cpp: the platform layer includes"
    "testbed/uses_support.cpp: \"support/s.h\" is not spelled")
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
