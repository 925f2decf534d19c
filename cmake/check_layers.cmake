# Checks the include lines of every source file against the layers and the one
# include spelling; any breach fails the build. Run as a script:
#   cmake -DROOT=<repository> [-DSTAMP=<file>] -P check_layers.cmake
# The rules:
# - app headers are spelled from app/ ("core/...", "features/...",
#   "widgets/...", "main/..."); platform/, testbed/ and desktop_host/ from the
#   repository root; the tests' helpers as "support/..." (tests only), the
#   benchmarks' as "bench/..." (benchmarks only). The spelled file must exist
#   there; no "." or ".." parts.
# - app/core includes nothing of features/, main/ or the widget kit (widgets/).
# - core's folders stand on floors and include only downwards: a file of
#   app/core includes its own folder and folders on lower floors, never one
#   above it nor one beside it on its floor. The ground is the exception: the
#   small helpers at core's root and the ground's folders use one another. A
#   folder of core that is on no floor is named too (give it one below).
#   Core holds no screen code: no ui/ folder (widgets are the kit's).
# - the widget kit (app/widgets) includes nothing of features/ or main/.
# - a feature (app/features/<f>) includes nothing of main/, and no features
#   include one another in a circle, of two or of any length (a -> b -> c -> a):
#   what they share moves down into core or the kit, or one of them reaches
#   another through an interface that the root fills.
# - a feature never includes the features listed against it below, even where
#   no circle follows: those arrows were ended on purpose and stay ended.
# - app_logic (everything under app/ outside a ui/ folder, except the library
#   entry app/main/app_entry.cpp) includes no header from a ui/ folder and
#   nothing of QtWidgets.
# - app/ includes nothing of testbed/, support/ or bench/; platform/ nothing of
#   the application.
# - app/ waits in no nested event loop: no QEventLoop, no static file, input or
#   message-box question (QFileDialog::get..., QInputDialog::get...,
#   QMessageBox::question/...), and no exec() in screen code (a ui/ folder or
#   the widget kit); the kit's awaitable prompts and runDialog() ask instead.
#   Nor does it run the event loop from inside (processEvents()): it awaits
#   the signal it wants. Text after // is not read.
# - app/ reads no raw clock (Timestamp::nowUtc/nowLocal, QDateTime::current...,
#   QDate::currentDate, QTime::currentTime, SystemClock, std::chrono's
#   system_clock): every time that is stamped or judged comes from the
#   program's one clock, handed down from `clockProvider`. Only the clock
#   itself, the screens (ui/ folders: what they show and the defaults of date
#   fields) and the files listed below with their reason read it. Steady
#   timers (QElapsedTimer, QTimer) measure lengths and are not clocks. Text
#   after // is not read.
# Generated files (*.moc, build_defaults.h) are exempt from the spelling rule.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<repository>")
endif()

set(app_roots core features widgets main)

# Arrows between features that must not come back, as "from>to", each with the
# way the one reaches what it needs of the other.
set(forbidden_feature_arrows dashboard>vip users>dashboard)
set(why_dashboard_vip "the dashboard reads the VIP reminders through core/notifications/vip_reminders.h, \
which the root fills")
set(why_users_dashboard "the router's live state is in core/router")
set(root_roots platform testbed desktop_host)

# The files of app/ that read the computer's own clock, each for a reason that
# stamps and judges nothing: the clock itself, ids that only need to differ,
# and names of files and folders.
set(raw_clock_readers
    app/core/clock.h app/core/timestamp.h app/core/timestamp.cpp app/core/corrected_clock.cpp)
set(why_raw_clock_ids
    app/core/api/router_api_channel.cpp
    app/features/users/users_bulk_actions.cpp
    app/features/vip/vip_customer.cpp
    app/features/vouchers/voucher_batch_creator.cpp
    app/features/vouchers/voucher_template_models.cpp)
set(why_raw_clock_file_names
    app/core/diagnostics/app_diagnostics.cpp
    app/features/accounting/pdf/accounting_pdf_service.cpp
    app/features/vouchers/voucher_pdf_service.cpp)
# Reading rules: a required time missing from a stored record reads as the
# moment it is read.
set(why_raw_clock_read_defaults app/core/json_record.cpp app/features/vip/vip_customer.cpp)
list(APPEND raw_clock_readers ${why_raw_clock_ids} ${why_raw_clock_file_names} ${why_raw_clock_read_defaults})
set(raw_clock_reads "Timestamp::now(Utc|Local)|QDateTime::current[A-Za-z]*|QDate::currentDate|QTime::currentTime|\
SystemClock|system_clock")

# Core's floors, from the ground up; "root" is the helpers at core's root. A
# file at the root that stands higher is listed with the folder it counts as
# part of.
set(core_floors
    "root models pdf diagnostics presentation theme"
    "data storage"
    "database api"
    "auth backup"
    "sync"
    "router background"
    "providers"
    "notifications")
# The active router connection: it makes clients (api) from stored profiles.
set(core_root_files_above app_controller>router)
set(floor 0)
foreach(group IN LISTS core_floors)
  string(REPLACE " " ";" rooms "${group}")
  foreach(room IN LISTS rooms)
    set(core_floor_of_${room} ${floor})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()
foreach(pair IN LISTS core_root_files_above)
  string(REPLACE ">" ";" ends "${pair}")
  list(GET ends 0 stem)
  list(GET ends 1 beside)
  set(core_root_file_${stem} ${beside})
endforeach()

# The room of core a path under app/ ("core/...") stands in: its folder, the
# folder a root file listed above stands with, or "root".
function(core_room path out)
  if(path MATCHES "^core/([^/]+)/")
    set(room "${CMAKE_MATCH_1}")
  else()
    get_filename_component(stem "${path}" NAME_WE)
    if(DEFINED core_root_file_${stem})
      set(room "${core_root_file_${stem}}")
    else()
      set(room "root")
    endif()
  endif()
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
     ${ROOT}/app/*.h ${ROOT}/app/*.cpp
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
     ${ROOT}/testbed/*.h ${ROOT}/testbed/*.cpp
     ${ROOT}/desktop_host/*.h ${ROOT}/desktop_host/*.cpp
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)

set(breaches "")
set(feature_edges "")
foreach(rel IN LISTS sources)
  file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(is_app OFF)
  set(is_core OFF)
  set(is_logic OFF)
  set(is_tests OFF)
  set(is_bench OFF)
  set(is_platform OFF)
  if(rel MATCHES "^app/")
    set(is_app ON)
    if(NOT rel MATCHES "/ui/" AND NOT rel STREQUAL "app/main/app_entry.cpp")
      set(is_logic ON)
    endif()
  endif()
  if(rel MATCHES "^app/core/")
    set(is_core ON)
    string(SUBSTRING "${rel}" 4 -1 in_app)
    core_room("${in_app}" from_room)
    if(rel MATCHES "/ui/")
      list(APPEND breaches "${rel}: core holds no screen code (widgets belong to the kit, widgets/ui/)")
    endif()
    if(NOT DEFINED core_floor_of_${from_room} AND NOT DEFINED unplaced_${from_room})
      set(unplaced_${from_room} ON)
      list(APPEND breaches "${rel}: core/${from_room}/ stands on none of core's floors (give it one in \
cmake/check_layers.cmake and the README)")
    endif()
  endif()
  set(is_kit OFF)
  if(rel MATCHES "^app/widgets/")
    set(is_kit ON)
  endif()
  set(feature "")
  if(rel MATCHES "^app/features/([^/]+)/")
    set(feature "${CMAKE_MATCH_1}")
  endif()
  if(rel MATCHES "^tests/")
    set(is_tests ON)
  endif()
  if(rel MATCHES "^bench/")
    set(is_bench ON)
  endif()
  if(rel MATCHES "^platform/")
    set(is_platform ON)
  endif()

  if(is_app)
    file(STRINGS ${ROOT}/${rel} waits
         REGEX "QEventLoop|QFileDialog::get|QInputDialog::get|QMessageBox::|exec[ \t]*\\(|processEvents")
    foreach(line IN LISTS waits)
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "QEventLoop|QFileDialog::get[A-Za-z]*|QInputDialog::get[A-Za-z]*|QMessageBox::(question|warning|information|critical|about)")
        list(APPEND breaches "${rel}: \"${CMAKE_MATCH_0}\" waits in a nested event loop (await a kit prompt)")
      elseif(code MATCHES "processEvents[ \t]*\\(")
        list(APPEND breaches "${rel}: processEvents() runs the event loop from inside (await the signal instead)")
      elseif((rel MATCHES "/ui/" OR is_kit) AND code MATCHES "(\\.|->)[ \t]*exec[ \t]*\\(")
        list(APPEND breaches "${rel}: exec() waits in a nested event loop (await runDialog or a kit prompt)")
      endif()
    endforeach()
  endif()

  if(is_app AND NOT rel MATCHES "/ui/" AND NOT rel IN_LIST raw_clock_readers)
    file(STRINGS ${ROOT}/${rel} reads REGEX "${raw_clock_reads}")
    foreach(line IN LISTS reads)
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "${raw_clock_reads}")
        list(APPEND breaches "${rel}: \"${CMAKE_MATCH_0}\" reads the computer's raw clock (stamp and judge by \
the program's clock from clockProvider)")
        break()
      endif()
    endforeach()
  endif()

  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(is_logic AND header MATCHES "^(QtWidgets|QtCharts|QtPrintSupport|QtPdfWidgets|QtSvgWidgets)/")
        list(APPEND breaches "${rel}: <${header}> is screen code (app_logic uses no QtWidgets)")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    if(header MATCHES "\\.moc$" OR header STREQUAL "build_defaults.h")
      continue()
    endif()

    # The one spelling.
    string(REGEX MATCH "^[^/]+" first "${header}")
    set(spelled "")
    if(first IN_LIST app_roots)
      set(spelled "app/${header}")
    elseif(first IN_LIST root_roots)
      set(spelled "${header}")
    elseif(first STREQUAL "support" AND is_tests)
      set(spelled "tests/${header}")
    elseif(first STREQUAL "bench" AND is_bench)
      set(spelled "${header}")
    endif()
    if(spelled STREQUAL "" OR header MATCHES "(^|/)\\.\\.?(/|$)")
      list(APPEND breaches "${rel}: \"${header}\" is not spelled from app/ or the repository root")
      continue()
    endif()
    if(NOT EXISTS ${ROOT}/${spelled})
      list(APPEND breaches "${rel}: \"${header}\" names no file (${spelled})")
      continue()
    endif()

    # The layers.
    if(is_core AND first MATCHES "^(features|main|widgets)$")
      list(APPEND breaches "${rel}: core includes \"${header}\" (core knows no feature, no screen kit and not the root)")
    endif()
    if(is_core AND first STREQUAL "core" AND DEFINED core_floor_of_${from_room})
      core_room("${header}" to_room)
      if(NOT to_room STREQUAL from_room AND DEFINED core_floor_of_${to_room})
        set(from_floor ${core_floor_of_${from_room}})
        set(to_floor ${core_floor_of_${to_room}})
        if(to_floor GREATER from_floor)
          list(APPEND breaches "${rel}: core/${from_room} includes \"${header}\" from a floor above it \
(core's folders include only downwards)")
        elseif(to_floor EQUAL from_floor AND from_floor GREATER 0)
          list(APPEND breaches "${rel}: core/${from_room} includes \"${header}\" from core/${to_room}, \
beside it on its floor (what both need moves a floor down)")
        endif()
      endif()
    endif()
    if(is_kit AND first MATCHES "^(features|main)$")
      list(APPEND breaches "${rel}: the widget kit includes \"${header}\" (the kit knows no feature and not the root)")
    endif()
    if(NOT feature STREQUAL "" AND first STREQUAL "main")
      list(APPEND breaches "${rel}: a feature includes \"${header}\" (features never reach the root)")
    endif()
    if(NOT feature STREQUAL "" AND header MATCHES "^features/([^/]+)/")
      set(target "${CMAKE_MATCH_1}")
      if("${feature}>${target}" IN_LIST forbidden_feature_arrows)
        list(APPEND breaches "${rel}: feature ${feature} includes \"${header}\" (${feature} never includes \
${target}: ${why_${feature}_${target}})")
      endif()
      if(NOT target STREQUAL feature AND NOT DEFINED edge_${feature}_${target})
        list(APPEND feature_edges "${feature}>${target}")
        set(edge_${feature}_${target} "${rel}")
        set(edge_header_${feature}_${target} "${header}")
      endif()
    endif()
    if(is_logic AND header MATCHES "(^|/)ui/")
      list(APPEND breaches "${rel}: app_logic includes the screen header \"${header}\"")
    endif()
    if(is_app AND first MATCHES "^(testbed|support|bench)$")
      list(APPEND breaches "${rel}: the application includes \"${header}\"")
    endif()
    if(is_platform AND NOT first STREQUAL "platform")
      list(APPEND breaches "${rel}: the platform layer includes \"${header}\"")
    endif()
  endforeach()
endforeach()

# Features that include one another in a circle. Each circle is looked for
# from its first feature in name order, walking (breadth first) only through
# features that sort after it, so one circle is named once, by its shortest
# form; any feature that reaches itself is found from the first of its circle.
set(features "")
foreach(edge IN LISTS feature_edges)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  list(APPEND next_${from} ${to})
  list(APPEND features ${from})
endforeach()
list(REMOVE_DUPLICATES features)
list(SORT features)
foreach(start IN LISTS features)
  set(queue ${start})
  set(seen ${start})
  set(last "")
  while(queue AND last STREQUAL "")
    list(POP_FRONT queue node)
    foreach(to IN LISTS next_${node})
      if(to STREQUAL start)
        set(last ${node})
        break()
      endif()
      if(to STRGREATER start AND NOT to IN_LIST seen)
        list(APPEND seen ${to})
        list(APPEND queue ${to})
        set(via_${start}_${to} ${node})
      endif()
    endforeach()
  endwhile()
  if(last STREQUAL "")
    continue()
  endif()
  # The circle from `start` back to it, and who includes what along it.
  set(circle ${start})
  set(node ${last})
  while(NOT node STREQUAL start)
    list(INSERT circle 1 ${node})
    set(node ${via_${start}_${node}})
  endwhile()
  list(GET circle 1 second)
  list(LENGTH circle length)
  if(length EQUAL 2)
    list(APPEND breaches "${edge_${start}_${second}}: features ${start} and ${second} include each other \
(\"${edge_header_${start}_${second}}\", and ${edge_${second}_${start}} includes \"${edge_header_${second}_${start}}\")")
    continue()
  endif()
  set(from ${start})
  set(steps "")
  list(APPEND circle ${start})
  list(SUBLIST circle 1 -1 rest)
  foreach(to IN LISTS rest)
    list(APPEND steps "${edge_${from}_${to}} includes \"${edge_header_${from}_${to}}\"")
    set(from ${to})
  endforeach()
  list(JOIN circle " -> " path)
  list(JOIN steps ", " why)
  list(APPEND breaches "${edge_${start}_${second}}: features ${path} include one another in a circle (${why})")
endforeach()

if(breaches)
  list(LENGTH breaches count)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "Layer check: ${count} breach(es):\n  ${text}\n")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
