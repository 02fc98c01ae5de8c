# Which tests each CI stage beyond the plain one runs, here and nowhere else (scripts/ci_stage.sh
# picks them by these labels; docs/testing.md says why). The plain stage runs every test.
#   sanitizers  under AddressSanitizer and UndefinedBehaviorSanitizer: the programs that drive the
#               library's and the simulator's code from inside (unit, simulator, integration), and
#               of the cases that run whole programs, one for each piece of code that only such a
#               case reaches: an example saving frames, the examples' maintenance path, the tool's
#               parsing, capture and maintenance commands, and the INDI driver's frame path and
#               its reconnect after a loss.
#   threads     under ThreadSanitizer: the tests whose point is threads.

# Every integration program too.
set(LUNVEX_SANITIZER_PROGRAMS unit_tests simulator_tests tool_unit_tests rules_unit_tests
  indi_driver_tests)
set(LUNVEX_SANITIZER_CASES tiff_writer_refused_fields e2e_normal_mode e2e_firmware_update
  tool_bad_input tool_single_camera tool_maintenance indi_frame_as_fits
  indi_camera_lost_and_taken_back)
set(LUNVEX_THREADS_PROGRAMS concurrency_test)

# lunvex_stage_labels_of_program(target group [test-list...]): the tests gtest_discover_tests finds
# in `target` carry `group` and the labels of the stages that run them. gtest_discover_tests takes
# one label only, so this adds the others as ctest reads the tests: from the lists of names the
# discoveries leave in their TEST_LIST variables (by default <target>_TESTS). Call it after the
# target's gtest_discover_tests.
function(lunvex_stage_labels_of_program target group)
  set(lists ${ARGN})
  if(NOT lists)
    set(lists ${target}_TESTS)
  endif()
  set(labels ${group})
  if(target IN_LIST LUNVEX_SANITIZER_PROGRAMS OR group STREQUAL "integration")
    list(APPEND labels sanitizers)
  endif()
  if(target IN_LIST LUNVEX_THREADS_PROGRAMS)
    list(APPEND labels threads)
  endif()
  if(labels STREQUAL group)
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_stage_labels.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${lists})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# lunvex_stage_labels(test): the stages' labels for a test made with add_test. Call it after the
# test's own set_tests_properties, which would replace them.
function(lunvex_stage_labels test)
  if(test IN_LIST LUNVEX_SANITIZER_CASES)
    set_property(TEST ${test} APPEND PROPERTY LABELS sanitizers)
  endif()
endfunction()
