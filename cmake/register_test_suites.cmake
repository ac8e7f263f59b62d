# Read by ctest (a TEST_INCLUDE_FILES entry written by qm_register_tests in QmLibrary.cmake): lists
# the cases of one gtest program and registers one ctest entry per test suite, `<prefix>.<Suite>`,
# which runs the suite's cases in one process. Starting a sanitized program costs more than most
# of its cases, so one process per case would spend most of the test run starting programs.
#
# With QM_TEST_CASES set in the environment every case is its own entry instead,
# `<prefix>.<Suite>.<Case>`, e.g. `QM_TEST_CASES=1 ctest --preset asan -R BiquadDesign.Matches`.
#
# Expects: qm_program (the program's path), qm_prefix, qm_labels, qm_directory (where the cases
# run) and qm_list (the cached listing).

# A suite whose cases are all skipped exits with this (cmake/test_main.cpp).
set(qm_all_skipped 77)
# Per entry; a suite runs its cases one after another.
set(qm_timeout_s 600)

if(NOT EXISTS "${qm_program}")
    get_filename_component(qm_name "${qm_program}" NAME)
    add_test("${qm_prefix}.${qm_name}_NOT_BUILT" "${qm_name}_NOT_BUILT")
    return()
endif()

if(NOT EXISTS "${qm_list}" OR NOT "${qm_list}" IS_NEWER_THAN "${qm_program}")
    execute_process(COMMAND "${qm_program}" --gtest_list_tests
        TIMEOUT 60
        OUTPUT_VARIABLE qm_listing
        ERROR_VARIABLE qm_listing_errors
        RESULT_VARIABLE qm_result)
    if(NOT qm_result EQUAL 0)
        # One failing entry that lists again, so that the fault shows in the test run.
        message(WARNING "${qm_program} --gtest_list_tests failed (${qm_result}):\n"
            "${qm_listing}${qm_listing_errors}")
        add_test("${qm_prefix}.LISTING_FAILED" "${qm_program}" --gtest_list_tests)
        set_tests_properties("${qm_prefix}.LISTING_FAILED" PROPERTIES LABELS "${qm_labels}")
        return()
    endif()
    file(WRITE "${qm_list}" "${qm_listing}")
endif()
file(READ "${qm_list}" qm_listing)

# Lines are "Suite." or "  Case", each possibly followed by "  # TypeParam = ..." or
# "  # GetParam() = ..."; names are identifiers with "/N" parts.
string(REGEX REPLACE "  #[^\n]*" "" qm_listing "${qm_listing}")
string(REPLACE ";" "" qm_listing "${qm_listing}")
string(REPLACE "\n" ";" qm_lines "${qm_listing}")

function(qm_add_entry name filter disabled)
    add_test("${name}" "${qm_program}" "--gtest_filter=${filter}")
    set_tests_properties("${name}" PROPERTIES
        LABELS "${qm_labels}"
        WORKING_DIRECTORY "${qm_directory}"
        SKIP_RETURN_CODE ${qm_all_skipped}
        TIMEOUT ${qm_timeout_s})
    if(disabled)
        set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
    endif()
endfunction()

# Registers the suite gathered so far: disabled when every case of it is.
macro(qm_flush_suite)
    if(qm_suite AND NOT "$ENV{QM_TEST_CASES}")
        qm_add_entry("${qm_prefix}.${qm_suite}" "${qm_suite}.*" ${qm_suite_disabled})
    endif()
endmacro()

set(qm_suite "")
foreach(qm_line IN LISTS qm_lines)
    if(qm_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
        qm_flush_suite()
        set(qm_suite "${CMAKE_MATCH_1}")
        set(qm_suite_disabled TRUE)
    elseif(qm_suite AND qm_line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)$")
        set(qm_case "${CMAKE_MATCH_1}")
        set(qm_case_disabled FALSE)
        if(qm_suite MATCHES "^DISABLED_|/DISABLED_" OR qm_case MATCHES "^DISABLED_")
            set(qm_case_disabled TRUE)
        else()
            set(qm_suite_disabled FALSE)
        endif()
        if("$ENV{QM_TEST_CASES}")
            qm_add_entry("${qm_prefix}.${qm_suite}.${qm_case}" "${qm_suite}.${qm_case}"
                ${qm_case_disabled})
        endif()
    endif()
endforeach()
qm_flush_suite()
