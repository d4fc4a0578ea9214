# Windows build (mingw-w64, i686 or x86_64 by the toolchain file): the stub,
# the Windows helpers and the Windows unit tests, which run under Wine through
# the cross-compiling emulator. The loader follows the image (wine for the
# 32-bit build, wine64 for the 64-bit one); on a host that cannot run 32-bit
# code, the 32-bit build's Wine entries report a skip with the reason.
# The manifest names the program's own architecture, and the common controls
# of that architecture: a 64-bit program bound to the 32-bit controls finds
# no button or static class at all where both are installed.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KELPIX_WIN_MACHINE x86_64)
  set(KELPIX_MANIFEST_ARCH amd64)
  set(KELPIX_MANIFEST_OTHER_ARCH x86)
else()
  set(KELPIX_WIN_MACHINE i386)
  set(KELPIX_MANIFEST_ARCH x86)
  set(KELPIX_MANIFEST_OTHER_ARCH amd64)
endif()

set(KELPIX_WINERUN ${CMAKE_SOURCE_DIR}/tests/wine/winerun)
set(KELPIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPIX_WINERUN};--prefix;${KELPIX_WINEPREFIX})

add_compile_options(-ffunction-sections -fdata-sections)
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 NOMINMAX)
# Static runtime: the stub is one file that runs on a bare system.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
# Only the stub links the optimiser's form of the objects (see below): every
# other program takes their plain code, which the linker plugin would
# otherwise claim and clash with the plain objects of the program itself.
add_link_options(-fno-use-linker-plugin)

add_library(kelpix_win STATIC ${KELPIX_WIN_SOURCES})
target_link_libraries(kelpix_win PUBLIC kelpix_core user32 gdi32 kernel32 advapi32 shell32)
kelpix_warnings(kelpix_win)

# Our own Windows code is built lean, for the stub's size:
# - without C++ exceptions and unwind tables: the stub catches none, and
#   throwing would bring the unwinder, the exception classes and a table for
#   every function into its image;
# - without run-time type information: nothing asks for a type at run time;
# - with plain function-local statics: the stub runs on one thread, and the
#   tools' worker threads only compress (the guard would bring the threads
#   library). Code that starts threads of its own needs them guarded again;
# - with link-time optimisation for the stub: the objects carry the
#   optimiser's form besides plain code ("fat"), so the tools and tests link
#   the plain code as before and only the stub's link optimises across files.
#   GCC 12 for mingw stops with an internal error in that link on cloned
#   constructors; -fno-declone-ctor-dtor avoids the clones.
# The tools and tests that link these libraries keep exceptions in their own code.
set(KELPIX_LEAN_OPTIONS -fno-exceptions -fno-asynchronous-unwind-tables -fno-rtti -fno-threadsafe-statics
                        -ffunction-sections -fdata-sections -flto -ffat-lto-objects -fno-declone-ctor-dtor)
foreach(lib kelpix_core kelpix_win)
  target_compile_options(${lib} PRIVATE ${KELPIX_LEAN_OPTIONS})
endforeach()
target_compile_definitions(kelpix_core PUBLIC KELPIX_NO_EXCEPTIONS=1)
# the core writes debug lines through the platform sink: a cycle CMake repeats on the link line
target_link_libraries(kelpix_core PUBLIC kelpix_win)

# --- host tool that moves the PE header and checks the image ------------------
find_program(KELPIX_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(KELPIX_PEFIX ${CMAKE_BINARY_DIR}/host/pefix)
add_custom_command(
  OUTPUT ${KELPIX_PEFIX}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${KELPIX_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -o ${KELPIX_PEFIX} ${CMAKE_SOURCE_DIR}/tools/pefix/pefix.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/pefix/pefix.cpp
  COMMENT "Building host tool pefix")
add_custom_target(pefix DEPENDS ${KELPIX_PEFIX})

# --- the program -------------------------------------------------------------
configure_file(${CMAKE_SOURCE_DIR}/res/version.h.in ${CMAKE_BINARY_DIR}/generated/kelpix_version.h)
configure_file(${CMAKE_SOURCE_DIR}/res/KelpixStub.manifest.in ${CMAKE_BINARY_DIR}/generated/KelpixStub.manifest @ONLY)
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/KelpixStub.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/KelpixStub.ico;${CMAKE_BINARY_DIR}/generated/KelpixStub.manifest;${CMAKE_BINARY_DIR}/generated/kelpix_version.h")
enable_language(RC)

add_executable(KelpixStub WIN32 ${CMAKE_SOURCE_DIR}/src/app/KelpixStubMain_win.cpp
                           ${CMAKE_SOURCE_DIR}/src/app/StubRuntime_win.cpp ${CMAKE_SOURCE_DIR}/res/KelpixStub.rc)
target_link_libraries(KelpixStub PRIVATE kelpix_win)
target_compile_options(KelpixStub PRIVATE ${KELPIX_LEAN_OPTIONS})
target_link_options(KelpixStub PRIVATE -flto=auto -fuse-linker-plugin -fno-declone-ctor-dtor)
target_include_directories(KelpixStub PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_options(KelpixStub PRIVATE -s)
kelpix_warnings(KelpixStub)
add_dependencies(KelpixStub pefix)
add_custom_command(TARGET KelpixStub POST_BUILD
  COMMAND ${KELPIX_PEFIX} move $<TARGET_FILE:KelpixStub>
  COMMENT "Moving the PE header of KelpixStub.exe to 0x100")

# --- Windows helpers ------------------------------------------------------------
set(KELPIX_PLATFORM_LIB kelpix_win)
include(${CMAKE_SOURCE_DIR}/cmake/KelpixPack.cmake)

add_executable(kdebugview ${CMAKE_SOURCE_DIR}/tools/kdebugview/kdebugview.cpp)
target_link_libraries(kdebugview PRIVATE user32 kernel32)
kelpix_warnings(kdebugview)

# test helper: windows to find, close and kill, output to capture, self-delete, tasklist stand-in
add_executable(ktestapp WIN32 ${CMAKE_SOURCE_DIR}/tools/testapp/testapp.cpp)
target_link_libraries(ktestapp PRIVATE kelpix_win)
kelpix_warnings(ktestapp)

add_executable(kwinctl ${CMAKE_SOURCE_DIR}/tools/kwinctl/kwinctl.cpp)
target_link_libraries(kwinctl PRIVATE ZLIB::ZLIB gdi32 user32 kernel32)
kelpix_warnings(kwinctl)

# the agent control program: sends agent commands, records notifications
add_executable(kagentctl ${CMAKE_SOURCE_DIR}/tools/kagentctl/kagentctl.cpp)
target_link_libraries(kagentctl PRIVATE kelpix_core ZLIB::ZLIB shell32 user32 kernel32)
kelpix_warnings(kagentctl)

# test helper: a test certificate authority trusted by the test's prefix
add_executable(kcertstore ${CMAKE_SOURCE_DIR}/tools/kcertstore/kcertstore.cpp)
target_link_libraries(kcertstore PRIVATE crypt32 kernel32)
kelpix_warnings(kcertstore)

# benchmark reference: a bare WinINet download loop (bench/web_download.sh)
add_executable(bench_wininet ${CMAKE_SOURCE_DIR}/bench/ref_wininet.cpp)
target_link_libraries(bench_wininet PRIVATE wininet kernel32)
kelpix_warnings(bench_wininet)

add_executable(testengine ${CMAKE_SOURCE_DIR}/tools/testengine/testengine.cpp)
target_link_libraries(testengine PRIVATE user32 kernel32)
kelpix_warnings(testengine)

# --- GoogleTest built by the cross compiler ---------------------------------------
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The portable unit tests run again as Windows code of this build's machine,
# together with the tests of the Win32 units.
file(GLOB_RECURSE KELPIX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
file(GLOB_RECURSE KELPIX_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win/*.cpp)
add_executable(win_unit_tests ${KELPIX_UNIT_TESTS} ${KELPIX_WIN_TESTS})
target_link_libraries(win_unit_tests PRIVATE kelpix_win gtest gtest_main)
add_dependencies(win_unit_tests ktestapp)
kelpix_warnings(win_unit_tests)

# the stub imports KnownDLLs only (no library beside a setup can be loaded into it)
add_test(NAME win.image_imports COMMAND sh ${CMAKE_SOURCE_DIR}/tests/size/stub_imports.sh ${CMAKE_OBJDUMP}
                                        $<TARGET_FILE:KelpixStub>)
# Wine tests share one prefix and wineserver: they run one at a time.
add_test(NAME win.unit_tests COMMAND win_unit_tests)
# the static image check needs no Wine: it runs for both builds on every host
add_test(NAME win.image_layout COMMAND ${KELPIX_PEFIX} check --machine ${KELPIX_WIN_MACHINE} $<TARGET_FILE:KelpixStub>)
# the manifest carried by the image names this build's architecture only
add_test(NAME win.manifest_arch COMMAND sh -c
  "grep -aq 'processorArchitecture=\"${KELPIX_MANIFEST_ARCH}\"' \"$1\" && ! grep -aq 'processorArchitecture=\"${KELPIX_MANIFEST_OTHER_ARCH}\"' \"$1\""
  manifest_arch $<TARGET_FILE:KelpixStub>)
# and neither does the size check. The limit holds the size reached so far;
# the goal is 100 KiB for the 32-bit stub and 120 KiB for the 64-bit one.
set(KELPIX_STUB_SIZE_LIMIT 339968 CACHE STRING "Largest stub image the build accepts, in bytes")
add_test(NAME win.image_size COMMAND sh ${CMAKE_SOURCE_DIR}/tests/size/stub_size.sh $<TARGET_FILE:KelpixStub>
                                     ${KELPIX_STUB_SIZE_LIMIT})

file(GLOB KELPIX_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.sh)
foreach(script ${KELPIX_SCENARIOS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME wine.${name}
    COMMAND ${KELPIX_WINERUN} --prefix ${KELPIX_WINEPREFIX} --timeout 300 --needs $<TARGET_FILE:KelpixStub>
            --shell ${script} ${CMAKE_BINARY_DIR})
endforeach()

# winerun itself: a session ends within its limit and nothing holds its output
add_test(NAME wine.harness_bounds COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/harness/test_winerun_bounds.sh
                                          ${CMAKE_BINARY_DIR})

# 77: winerun found the host unable to run this build's programs, or a
# scenario could not run here (no permission to mount, say); either way it
# says why.
get_property(kelpix_tests DIRECTORY PROPERTY TESTS)
foreach(t ${kelpix_tests})
  set_tests_properties(${t} PROPERTIES RESOURCE_LOCK wine SKIP_RETURN_CODE 77)
endforeach()
