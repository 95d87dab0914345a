# A folder whose sources are still to be written builds from an empty file.
macro(morvaines_nonempty var)
    if(NOT ${var})
        set(_empty ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
        if(NOT EXISTS ${_empty})
            file(WRITE ${_empty} "")
        endif()
        set(${var} ${_empty})
    endif()
endmacro()

# morvaines_library(<name> [DEPS ...] [PUBLIC_DEPS ...])
# One static library per folder, made of every source in that folder.
function(morvaines_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    morvaines_nonempty(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# morvaines_test(<name> [DEPS ...])
# One GoogleTest executable per tests/ folder, registered with CTest.
function(morvaines_test name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    morvaines_nonempty(sources)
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
    morvaines_nonempty(sources)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
