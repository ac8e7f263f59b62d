# qm_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Declares the library of libs/<name>: public headers in include/quillmarsh/<name>/, sources in
# src/ (searched recursively), tests in tests/. The target is qm_<name>, also known as qm::<name>.
# A library without sources becomes an interface library.
#
# Tests: tests/*.cpp build into qm_<name>_tests, labelled <name>; tests/threads/*.cpp build into
# qm_<name>_threads_tests, labelled <name> and threads (run again under ThreadSanitizer).
#
# With QM_COMPILE_ONLY the test programs and benchmarks become object libraries: every source is
# compiled and nothing is linked or run (the second compiler's build, whose standard library the
# packaged test libraries were not built against).
function(qm_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    set(target qm_${name})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")

    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target}
            PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
            PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    add_library(qm::${name} ALIAS ${target})

    if(QM_BUILD_TESTS)
        _qm_test_executable(${name} ${target}_tests "${name}" "tests" "${ARG_TEST_DEPS}")
        _qm_test_executable(${name} ${target}_threads_tests "${name};threads" "tests/threads"
            "${ARG_TEST_DEPS}")
    endif()
endfunction()

function(_qm_test_executable name exe labels folder test_deps)
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT test_sources)
        return()
    endif()
    _qm_add_program(${exe} ${test_sources})
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")  # private headers
    _qm_fast_test_compile(${exe})
    target_link_libraries(${exe} PRIVATE qm::${name} ${test_deps} GTest::gmock GTest::gmock_main
        Threads::Threads)
    if(QM_COMPILE_ONLY)
        return()
    endif()
    if("threads" IN_LIST labels)
        set_property(GLOBAL APPEND PROPERTY QM_THREADS_TEST_TARGETS ${exe})
    endif()
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${exe}_TESTS
        PROPERTIES TIMEOUT 300)
    # gtest_discover_tests flattens a list of labels into its property list, so the labels are
    # set by a second include file that ctest reads after the discovered tests.
    set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
    file(WRITE "${label_file}"
        "if(${exe}_TESTS)\n"
        "  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# Test programs are compiled for build speed: the code under test lives in the libraries, which
# keep the preset's optimisation, while the test bodies (large expansions of gtest macros) build
# several times faster unoptimised and with line tables only. The common headers are
# precompiled once and shared by every test program.
set(QM_TEST_COMPILE_OPTIONS -O0 -g1)

set(QM_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected>
    <functional> <limits> <map> <memory> <numeric> <optional> <span> <string>
    <string_view> <thread> <utility> <variant> <vector>)

# A library whose tests are built with other code-generation flags than the shared header
# (Qt's users get -fPIC) sets QM_OWN_TEST_PCH before qm_library: its test programs then
# precompile the same headers themselves.
function(_qm_fast_test_compile exe)
    target_compile_options(${exe} PRIVATE ${QM_TEST_COMPILE_OPTIONS})
    if(QM_OWN_TEST_PCH)
        target_precompile_headers(${exe} PRIVATE ${QM_TEST_PCH_HEADERS})
        return()
    endif()
    if(NOT TARGET qm_test_pch)
        # An executable like the test programs, so the header is built with the same -fPIE.
        _qm_add_program(qm_test_pch "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
        target_link_libraries(qm_test_pch PRIVATE GTest::gmock GTest::gmock_main Threads::Threads)
        target_compile_options(qm_test_pch PRIVATE ${QM_TEST_COMPILE_OPTIONS})
        target_precompile_headers(qm_test_pch PRIVATE ${QM_TEST_PCH_HEADERS})
    endif()
    target_precompile_headers(${exe} REUSE_FROM qm_test_pch)
endfunction()

# qm_benchmark(<library> <sources>...): the benchmark executable bench_<library>, built with the
# project and never run by ctest.
function(qm_benchmark lib)
    _qm_add_program(bench_${lib} ${ARGN})
    target_link_libraries(bench_${lib} PRIVATE qm::${lib} benchmark::benchmark_main
        Threads::Threads)
    if(QM_SANITIZE)
        # Sanitizer builds only check that the benchmarks compile; figures come from `release`.
        target_compile_options(bench_${lib} PRIVATE -O0 -g0)
    endif()
endfunction()

# An executable, or with QM_COMPILE_ONLY an object library of the same sources.
function(_qm_add_program target)
    if(QM_COMPILE_ONLY)
        add_library(${target} OBJECT ${ARGN})
    else()
        add_executable(${target} ${ARGN})
    endif()
endfunction()
