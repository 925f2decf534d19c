# corvane_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
# Registers one QtTest executable with CTest. Every test runs on the offscreen
# platform with a HOME and XDG folders of its own (a fresh one for each run), so
# nothing touches the real user's files.
function(corvane_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  corvane_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE corvane_test_support Qt6::Test ${T_LIBS})
  set(home ${CMAKE_BINARY_DIR}/test-homes/${T_NAME})
  add_test(NAME ${T_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/run_isolated.sh ${home} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
