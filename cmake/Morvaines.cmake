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

# morvaines_test(<name> [EXCLUDE file...] [DEPS ...] [SHARDS n | PARTS part filter ...])
# One GoogleTest executable per tests/ folder, registered with CTest; the
# sources named after EXCLUDE are built elsewhere (a library of the folder's).
# A program whose tests take long (they wait on the programs they start) runs
# as several CTest tests, which CTest runs side by side and starts before the
# others:
#   SHARDS n     n tests, <name>_1of<n> ..., each every n-th of its tests
#                (GoogleTest's sharding): for tests that share nothing
#                outside their process;
#   PARTS p f .. one test <name>_<p> for each GoogleTest filter f, and
#                <name>_rest for every test no filter names: tests that share
#                something outside their process (a folder of the build) stay
#                in one part.
function(morvaines_test name)
    cmake_parse_arguments(ARG "" "SHARDS" "DEPS;EXCLUDE;PARTS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    morvaines_nonempty(${name} "${sources}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} morvaines_testsupport GTest::gtest GTest::gmock)
    set(environment "MORVAINES_BUNDLE=${MORVAINES_BUNDLE_DIR}")
    set(properties WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(ARG_SHARDS)
        foreach(shard RANGE 1 ${ARG_SHARDS})
            math(EXPR index "${shard} - 1")
            add_test(NAME ${name}_${shard}of${ARG_SHARDS} COMMAND ${name} --gtest_brief=1)
            set_tests_properties(${name}_${shard}of${ARG_SHARDS} PROPERTIES ${properties} COST 100
                ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
        endforeach()
    elseif(ARG_PARTS)
        set(named "")
        while(ARG_PARTS)
            list(POP_FRONT ARG_PARTS part filter)
            add_test(NAME ${name}_${part} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter})
            set_tests_properties(${name}_${part} PROPERTIES ${properties} COST 100 ENVIRONMENT "${environment}")
            string(APPEND named ":${filter}")
        endwhile()
        string(SUBSTRING "${named}" 1 -1 named)
        add_test(NAME ${name}_rest COMMAND ${name} --gtest_brief=1 --gtest_filter=-${named})
        set_tests_properties(${name}_rest PROPERTIES ${properties} COST 100 ENVIRONMENT "${environment}")
    else()
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES ${properties} ENVIRONMENT "${environment}")
    endif()
endfunction()

# morvaines_bench(<name> [DEPS ...])
function(morvaines_bench name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    morvaines_nonempty(${name} "${sources}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
