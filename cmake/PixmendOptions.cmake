# Warning set, warnings-as-errors switch and sanitizer flags shared by every project target.
set(PIXMEND_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

# PIXMEND_SANITIZED lets the real-file and differential tables run a representative subset of
# their rows in this build, many times slower than the plain one, which runs them all. GCC's
# string-overflow warning misfires on sanitizer-instrumented code at -O1 and above; the plain
# build keeps it an error.
if(PIXMEND_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
    add_compile_definitions(PIXMEND_SANITIZED)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-error=stringop-overflow)
    endif()
    add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds instrument every project source for coverage, not only the fuzz entry points.
if(PIXMEND_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Applies the project's warnings to one of its own targets (never to third-party code).
function(pixmend_warnings target)
    target_compile_options(${target} PRIVATE ${PIXMEND_WARNINGS})
    if(PIXMEND_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Test programs' own sources build without optimisation or debug information in optimised
# builds: they compile in less than half the time, and the code under test keeps its flags.
option(PIXMEND_QUICK_TESTS "Compile the test programs' own sources at -O0 without debug information" ON)
function(pixmend_quick_test_build target)
    if(PIXMEND_QUICK_TESTS AND NOT PIXMEND_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        target_compile_options(${target} PRIVATE -O0 -g0)
    endif()
endfunction()

# Adds one GoogleTest program made of the given sources, registered with CTest.
function(pixmend_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        PIXMEND_TESTDATA_DIR="${PIXMEND_TESTDATA_DIR}"
        PIXMEND_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    pixmend_warnings(${name})
    pixmend_quick_test_build(${name})
    pixmend_register_tests(${name})
endfunction()

# Registers a GoogleTest program with CTest: each test on its own, or, with
# PIXMEND_TEST_SHARDS above 0, as that many shards of the program (GoogleTest's own sharding),
# which spares a sanitizer build the start-up of one process per test.
set(PIXMEND_TEST_SHARDS 0 CACHE STRING "Run each test program as this many CTest shards (0: one CTest test per test)")
function(pixmend_register_tests name)
    if(PIXMEND_TEST_SHARDS GREATER 0)
        math(EXPR last "${PIXMEND_TEST_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}_shard${shard} COMMAND ${name})
            set_tests_properties(${name}_shard${shard} PROPERTIES ENVIRONMENT
                "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${PIXMEND_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
        return()
    endif()
    include(GoogleTest)
    # CTest names are the test names alone: a table row is named by its row name, never by a
    # print of its parameter (NO_PRETTY_VALUES).
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
