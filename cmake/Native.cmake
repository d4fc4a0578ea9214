# Native build: portable library, native tools and the fast unit tests.
add_library(kelpix_native STATIC ${KELPIX_POSIX_SOURCES})
target_link_libraries(kelpix_native PUBLIC kelpix_core)
kelpix_warnings(kelpix_native)
target_link_libraries(kelpix_core PUBLIC kelpix_native)

set(KELPIX_PLATFORM_LIB kelpix_native)
include(${CMAKE_SOURCE_DIR}/cmake/KelpixPack.cmake)

find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE KELPIX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${KELPIX_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE kelpix_native GTest::gtest_main)
kelpix_warnings(unit_tests)
gtest_discover_tests(unit_tests TEST_PREFIX "native." DISCOVERY_TIMEOUT 60)
add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)

# libFuzzer targets (clang only; scripts/fuzz.sh builds and runs them): the
# package reader and extractor, the descriptor snapshot, the inform file's
# token line, the error-page test and the web record.
if(KELPIX_FUZZ)
  foreach(target fuzz_package fuzz_descriptor fuzz_inform fuzz_errorpage fuzz_webrecord)
    add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE kelpix_native)
  endforeach()
endif()

# The source folders include each other only downwards (scripts/check_layers.py),
# and the checker fails on trees that break the rule.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers.check COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check_layers.py ${CMAKE_SOURCE_DIR}/src)
add_test(NAME layers.checker_fails COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/layers/test_check_layers.py
                                           ${CMAKE_SOURCE_DIR}/scripts/check_layers.py)
