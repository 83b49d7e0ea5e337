# vorlane_discover_tests(<target> LABELS <label>... [LOSES_DISPLAY])
# Registers the GoogleTest cases of <target> with their labels. gtest_discover_tests flattens a
# list given in PROPERTIES ("integration;x11" would keep only the first label), so properties
# are set once the cases are known.
# LOSES_DISPLAY: the cases kill their X server on purpose; Xlib's lost-server path then leaks the
# dead Display and unlocks a mutex twice, which the sanitizers are told to accept for these
# cases only.
function(vorlane_discover_tests target)
  cmake_parse_arguments(ARG "LOSES_DISPLAY" "" "LABELS" ${ARGN})
  gtest_discover_tests(${target})
  set(properties "LABELS \"${ARG_LABELS}\"")
  if(ARG_LOSES_DISPLAY)
    set(supp ${PROJECT_SOURCE_DIR}/tests/support/lost_display)
    string(APPEND properties " ENVIRONMENT \"LSAN_OPTIONS=suppressions=${supp}.lsan.supp;"
           "TSAN_OPTIONS=suppressions=${supp}.tsan.supp\"")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n"
                     "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n"
                     "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# vorlane_add_e2e(<name> <script> LABELS <label>... TIMEOUT <s> [ARGS <arg>...]
#                 [RUNNER <command>...] [ENVIRONMENT <var=value>...] [RESOURCE_LOCK <name>])
# Registers e2e.<name>: <script> (a path below tests/) run by Debian's python3 in tests/e2e,
# where the harness modules are, with ARGS; RUNNER, where given, is the command that starts the
# interpreter (a private session bus, say). Exit status 77 reports the test skipped.
function(vorlane_add_e2e name script)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABELS;ARGS;RUNNER;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS OR NOT ARG_TIMEOUT)
    message(FATAL_ERROR "vorlane_add_e2e(${name}): LABELS and TIMEOUT are required")
  endif()
  add_test(NAME e2e.${name}
           COMMAND ${ARG_RUNNER} ${VORLANE_PYTHON} ${PROJECT_SOURCE_DIR}/tests/${script}
                   ${ARG_ARGS}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                       SKIP_RETURN_CODE 77)
  if(ARG_ENVIRONMENT)
    set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
endfunction()
