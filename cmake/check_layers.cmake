# Checks the include lines of every source file against the layers and the one
# include spelling; any breach fails the build. Run as a script:
#   cmake -DROOT=<repository> [-DSTAMP=<file>] -P check_layers.cmake
# The rules:
# - app headers are spelled from app/ ("core/...", "features/...", "models/...",
#   "widgets/...", "main/..."); platform/, testbed/ and desktop_host/ from the
#   repository root; the tests' helpers as "support/..." (tests only), the
#   benchmarks' as "bench/..." (benchmarks only). The spelled file must exist
#   there; no "." or ".." parts.
# - app/core includes nothing of features/ or main/.
# - app_logic (everything under app/ outside a ui/ folder, except the library
#   entry app/main/app_entry.cpp) includes no header from a ui/ folder and
#   nothing of QtWidgets.
# - app/ includes nothing of testbed/, support/ or bench/; platform/ nothing of
#   the application.
# Generated files (*.moc, build_defaults.h) are exempt from the spelling rule.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<repository>")
endif()

set(app_roots core features models widgets main)
set(root_roots platform testbed desktop_host)

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
     ${ROOT}/app/*.h ${ROOT}/app/*.cpp
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
     ${ROOT}/testbed/*.h ${ROOT}/testbed/*.cpp
     ${ROOT}/desktop_host/*.h ${ROOT}/desktop_host/*.cpp
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)

set(breaches "")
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
    if(is_core AND first MATCHES "^(features|main)$")
      list(APPEND breaches "${rel}: core includes \"${header}\" (core knows no feature and not the root)")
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

if(breaches)
  list(LENGTH breaches count)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "Layer check: ${count} wrong include(s):\n  ${text}\n")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
