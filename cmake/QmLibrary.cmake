# qm_library(<name> [OPTIMISED] [SEPARATE_SOURCES] [SEPARATE_TESTS] [DEPS <targets>...]
#            [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Declares the library of libs/<name>: public headers in include/quillmarsh/<name>/, sources in
# src/ (searched recursively), tests in tests/. The target is qm_<name>, also known as qm::<name>.
# A library without sources becomes an interface library. The sanitizer builds compile with -Og
# (quick to build, still fast enough for every test); an OPTIMISED library (signal code, whose
# tests and those of its users run long signal chains) keeps -O1 there.
#
# Unity builds: a library's test programs compile their sources in batches of eight per
# translation unit, and so do its sources in the sanitizer builds; a batch parses the common
# headers and instantiates the common templates once instead of eight times (a third to a fifth
# of the CPU). Names at file scope, those in anonymous namespaces included, must therefore be
# unique among a library's sources and among its test sources. SEPARATE_SOURCES and
# SEPARATE_TESTS compile them one by one instead (sources that each instantiate large templates
# of their own gain nothing from a batch but its memory); OPTIMISED implies SEPARATE_SOURCES. The
# clang build checks every library source on its own, so each still includes what it uses.
#
# Tests: tests/*.cpp build into qm_<name>_tests, labelled <name>; tests/threads/*.cpp build into
# qm_<name>_threads_tests, labelled <name> and threads (run again under ThreadSanitizer). Each
# test suite is one ctest entry, `<name>.<Suite>` (qm_register_tests below).
#
# With QM_COMPILE_ONLY the test programs and benchmarks become object libraries: every source is
# compiled and nothing is linked or run (the second compiler's build, whose standard library the
# packaged test libraries were not built against).
function(qm_library name)
    cmake_parse_arguments(ARG "OPTIMISED;SEPARATE_SOURCES;SEPARATE_TESTS" ""
        "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
    set(target qm_${name})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")

    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target}
            PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
            PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        if(ARG_OPTIMISED AND QM_SANITIZE)
            target_compile_options(${target} PRIVATE -O1)
        endif()
        if(QM_SANITIZE AND NOT ARG_OPTIMISED AND NOT ARG_SEPARATE_SOURCES)
            _qm_unity_build(${target})
        endif()
        if(QM_COMPILE_ONLY AND QM_PCH_${name}_HEADERS)
            _qm_shared_headers(${target} "${sources}" "${QM_PCH_${name}_HEADERS}"
                "${QM_PCH_${name}_SOURCES}")
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    add_library(qm::${name} ALIAS ${target})

    if(QM_BUILD_TESTS)
        set(unity_tests ON)
        if(ARG_SEPARATE_TESTS)
            set(unity_tests OFF)
        endif()
        _qm_test_executable(${name} ${target}_tests "${name}" "tests" "${ARG_TEST_DEPS}"
            ${unity_tests})
        _qm_test_executable(${name} ${target}_threads_tests "${name};threads" "tests/threads"
            "${ARG_TEST_DEPS}" ${unity_tests})
    endif()
endfunction()

# Batches of a target's sources per translation unit (CMake's default batch size, eight).
function(_qm_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    # g++ takes the sources a batch includes for headers and warns about the anonymous-namespace
    # types in their coroutine frames, which only a header shared between files could get wrong.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The headers a library's sources share, precompiled for the sources that include every one of
# them already (cmake/shared_headers.py): the others are compiled without, so that each source
# still has to include what it uses.
# Sources with flags of their own (set after qm_library, hence the deferred call) are compiled
# without too, since a precompiled header only serves the flags it was built with.
function(_qm_shared_headers target sources headers covered)
    target_precompile_headers(${target} PRIVATE ${headers})
    foreach(source IN LISTS sources)
        if(NOT source IN_LIST covered)
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
    # A deferred call reads its arguments when it runs: the list is written into it now.
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _qm_skip_shared_headers_for_own_flags [==[${sources}]==])")
endfunction()

function(_qm_skip_shared_headers_for_own_flags sources)
    foreach(source IN LISTS sources)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
        if(options OR definitions)
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(_qm_test_executable name exe labels folder test_deps unity)
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT test_sources)
        return()
    endif()
    _qm_add_program(${exe} ${test_sources})
    if(unity)
        _qm_unity_build(${exe})
    endif()
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_include_directories(${exe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")  # private headers
    _qm_fast_test_compile(${exe})
    target_link_libraries(${exe} PRIVATE qm::${name} ${test_deps} Threads::Threads)
    if("threads" IN_LIST labels)
        set_property(GLOBAL APPEND PROPERTY QM_THREADS_TEST_TARGETS ${exe})
    endif()
    qm_register_tests(${exe} ${name} "${labels}")
endfunction()

# qm_register_tests(<program> <prefix> <labels>): links a gtest program with the shared test main
# and registers it with ctest, one entry `<prefix>.<Suite>` per test suite with the given labels
# (cmake/register_test_suites.cmake lists the suites when ctest starts, so new tests need nothing
# here). With QM_COMPILE_ONLY it only links the main's object.
function(qm_register_tests exe prefix labels)
    if(NOT TARGET qm_test_main)
        add_library(qm_test_main OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_main.cpp")
        target_link_libraries(qm_test_main PUBLIC GTest::gmock GTest::gtest)
        target_compile_options(qm_test_main PRIVATE ${QM_TEST_COMPILE_OPTIONS})
    endif()
    target_link_libraries(${exe} PRIVATE qm_test_main)
    if(QM_COMPILE_ONLY)
        return()
    endif()
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
    string(CONCAT content
        "set(qm_program [==[$<TARGET_FILE:${exe}>]==])\n"
        "set(qm_prefix [==[${prefix}]==])\n"
        "set(qm_labels [==[${labels}]==])\n"
        "set(qm_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
        "set(qm_list [==[${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.txt]==])\n"
        "include([==[${PROJECT_SOURCE_DIR}/cmake/register_test_suites.cmake]==])\n")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Test programs are compiled for build speed: the code under test lives in the libraries, which
# keep the preset's optimisation, while the test bodies (large expansions of gtest macros) build
# several times faster with -Og than optimised, and no slower than unoptimised (faster where
# they copy and compare large variants), with line tables only. The common headers are
# precompiled once and shared by every test program.
# Under UndefinedBehaviorSanitizer the test code (the test bodies and the peers they talk to, such
# as the network test servers and the stand-ins) leaves out the null and alignment checks, which
# guard every load and store and cost a third of a test program's compile (a third of a Beast
# server's too): AddressSanitizer still stops at a null dereference, and the libraries under test
# keep every check.
set(QM_TEST_SANITIZE_OPTIONS "")
if(QM_SANITIZE MATCHES "undefined")
    set(QM_TEST_SANITIZE_OPTIONS -fno-sanitize=null,alignment)
endif()
set(QM_TEST_COMPILE_OPTIONS -Og -g1 ${QM_TEST_SANITIZE_OPTIONS})

# The peers the tests start (loopback servers, the stand-ins of the remote services) stand for
# programs outside this one, like the real OBS Studio the tests also run: under AddressSanitizer
# and UBSan they are built without instrumentation, which takes a third to a half off their
# Beast servers' compile. ThreadSanitizer must see their synchronisation, since some run as
# threads of the test process, so there they are built as the test code is.
set(QM_PEER_SANITIZE_OPTIONS ${QM_TEST_SANITIZE_OPTIONS})
if(QM_SANITIZE MATCHES "address")
    set(QM_PEER_SANITIZE_OPTIONS -fno-sanitize=all)
endif()

set(QM_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected>
    <functional> <limits> <map> <memory> <numeric> <optional> <span> <string>
    <string_view> <thread> <utility> <variant> <vector>)

# A library whose tests are built with Qt sets QM_OWN_TEST_PCH before qm_library: Qt builds its
# users with -fPIC, which the shared header (-fPIE) does not match, so its test programs share a
# second one built like them.
function(_qm_fast_test_compile exe)
    target_compile_options(${exe} PRIVATE ${QM_TEST_COMPILE_OPTIONS})
    set(pch qm_test_pch)
    if(QM_OWN_TEST_PCH)
        set(pch qm_test_pch_qt)
    endif()
    if(NOT TARGET ${pch})
        # An executable like the test programs, so the header is built with the same flags.
        _qm_add_program(${pch} "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
        target_link_libraries(${pch} PRIVATE GTest::gmock GTest::gmock_main Threads::Threads)
        if(QM_OWN_TEST_PCH)
            target_link_libraries(${pch} PRIVATE Qt6::Core)
        endif()
        target_compile_options(${pch} PRIVATE ${QM_TEST_COMPILE_OPTIONS})
        target_precompile_headers(${pch} PRIVATE ${QM_TEST_PCH_HEADERS})
    endif()
    target_precompile_headers(${exe} REUSE_FROM ${pch})
endfunction()

# qm_benchmark(<library> <sources>...): the benchmark executable bench_<library>, built with the
# project and never run by ctest.
function(qm_benchmark lib)
    _qm_add_program(bench_${lib} ${ARGN})
    target_link_libraries(bench_${lib} PRIVATE qm::${lib} benchmark::benchmark_main
        Threads::Threads)
    if(QM_SANITIZE)
        # Figures come from `release`, and the clang build checks that the benchmarks compile:
        # sanitizer builds leave them out of `all` (`--target bench_<library>` still builds
        # them), but keep them in the compile database for clang-tidy.
        set_target_properties(bench_${lib} PROPERTIES EXCLUDE_FROM_ALL ON)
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
