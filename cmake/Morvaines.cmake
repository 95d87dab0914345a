# A library, test or benchmark folder without a single source is a mistake
# (a file moved away, a glob that no longer matches): the configuration stops.
function(morvaines_nonempty name sources)
    if(NOT sources)
        message(FATAL_ERROR "${name}: no .cpp source in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
endfunction()

# morvaines_test_code(): the folder that calls it (and those below it) holds
# the tests' own code, compiled without optimisation unless
# MORVAINES_OPTIMIZE_TESTS. Under the sanitizers a test program's unit took
# three times as long to compile optimised, and what the tests exercise is
# the libraries' code, which keeps the build type's optimisation (an inline
# function of theirs that a test unit also emits is the same code either way).
macro(morvaines_test_code)
    if(NOT MORVAINES_OPTIMIZE_TESTS)
        add_compile_options(-O0)
    endif()
endmacro()

# morvaines_library(<name> [DEPS ...] [PUBLIC_DEPS ...])
# One static library per folder, made of every source in that folder.
function(morvaines_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    morvaines_nonempty(${name} "${sources}")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# morvaines_test(<name> [EXCLUDE file...] [DEPS ...])
# One GoogleTest executable per tests/ folder, registered with CTest; the
# sources named after EXCLUDE are built elsewhere (a library of the folder's).
function(morvaines_test name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    morvaines_nonempty(${name} "${sources}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} morvaines_testsupport GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "MORVAINES_BUNDLE=${MORVAINES_BUNDLE_DIR}"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# morvaines_bench(<name> [DEPS ...])
function(morvaines_bench name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    morvaines_nonempty(${name} "${sources}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
