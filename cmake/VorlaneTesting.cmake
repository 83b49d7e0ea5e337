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

# vorlane_add_agent_e2e(<name> <script> LABELS <label>... TIMEOUT <s> [ARGS <arg>...])
# Registers e2e.<name>: tests/e2e/<script>, run by Debian's python3, against the built agent
# (then ARGS). Exit status 77 reports the test skipped.
function(vorlane_add_agent_e2e name script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;ARGS" ${ARGN})
  add_test(NAME e2e.${name}
           COMMAND ${VORLANE_PYTHON} ${PROJECT_SOURCE_DIR}/tests/e2e/${script}
                   $<TARGET_FILE:vorlane-agent> ${ARG_ARGS}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e.${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                       SKIP_RETURN_CODE 77)
endfunction()
