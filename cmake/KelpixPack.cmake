# kelpix-pack, the package builder and inspector (native and Windows builds).
# Everything but the command-line front end goes into the library
# kelpix_builder, which the unit tests link as well.
file(GLOB KELPIX_PACK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/kelpix-pack/*.cpp)
set(KELPIX_PACK_MAIN ${CMAKE_SOURCE_DIR}/tools/kelpix-pack/KelpixPackMain.cpp)
list(REMOVE_ITEM KELPIX_PACK_SOURCES ${KELPIX_PACK_MAIN})

if(KELPIX_PACK_SOURCES)
  find_package(Threads REQUIRED)
  add_library(kelpix_builder STATIC ${KELPIX_PACK_SOURCES})
  target_include_directories(kelpix_builder PUBLIC ${CMAKE_SOURCE_DIR}/tools/kelpix-pack)
  target_link_libraries(kelpix_builder PUBLIC ${KELPIX_PLATFORM_LIB} Threads::Threads)
  kelpix_warnings(kelpix_builder)

  # The native build compresses with libdeflate when it is there (much faster
  # than zlib at the same ratio); Windows builds and the fallback use zlib.
  if(NOT WIN32)
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate)
    if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
      message(STATUS "kelpix-pack: compressing with libdeflate (${LIBDEFLATE_LIBRARY})")
      target_compile_definitions(kelpix_builder PRIVATE KELPIX_PACK_LIBDEFLATE)
      target_include_directories(kelpix_builder PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
      target_link_libraries(kelpix_builder PRIVATE ${LIBDEFLATE_LIBRARY})
    else()
      message(STATUS "kelpix-pack: libdeflate not found, compressing with zlib")
    endif()
  endif()

  # Solid packages are encoded with liblzma (Debian's liblzma-dev), which the
  # native build links; the Windows build of the tool writes zlib packages only.
  if(NOT WIN32)
    find_package(LibLZMA REQUIRED)
    target_compile_definitions(kelpix_builder PRIVATE KELPIX_PACK_LIBLZMA)
    target_link_libraries(kelpix_builder PRIVATE LibLZMA::LibLZMA)
  endif()

  if(EXISTS ${KELPIX_PACK_MAIN})
    # The command line is read with CLI11 (header-only, Debian's libcli11-dev).
    # The cross compilers must not see /usr/include (Linux headers would
    # shadow mingw's), so both builds get a folder that holds only a link to
    # the CLI folder. CLI11 throws: kelpix-pack's own sources keep exceptions.
    set(KELPIX_CLI11_DIR /usr/include/CLI CACHE PATH "The CLI11 headers (the folder holding CLI.hpp)")
    if(NOT EXISTS ${KELPIX_CLI11_DIR}/CLI.hpp)
      message(FATAL_ERROR "CLI11 not found in ${KELPIX_CLI11_DIR}: install libcli11-dev (scripts/setup.sh) "
                          "or set KELPIX_CLI11_DIR")
    endif()
    set(KELPIX_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
    file(MAKE_DIRECTORY ${KELPIX_CLI11_INCLUDE})
    file(CREATE_LINK ${KELPIX_CLI11_DIR} ${KELPIX_CLI11_INCLUDE}/CLI SYMBOLIC)
    # one file per subcommand (tools/kelpix-pack/cli), and the front end
    file(GLOB KELPIX_PACK_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/kelpix-pack/cli/*.cpp)
    add_executable(kelpix-pack ${KELPIX_PACK_MAIN} ${KELPIX_PACK_CLI_SOURCES})
    target_include_directories(kelpix-pack SYSTEM PRIVATE ${KELPIX_CLI11_INCLUDE})
    target_include_directories(kelpix-pack PRIVATE ${CMAKE_SOURCE_DIR}/tools/kelpix-pack)
    target_compile_options(kelpix-pack PRIVATE -fexceptions)
    target_link_libraries(kelpix-pack PRIVATE kelpix_builder)
    kelpix_warnings(kelpix-pack)
    if(NOT WIN32 AND EXISTS ${CMAKE_SOURCE_DIR}/tests/pack/test_cli.sh)
      add_test(NAME pack.cli COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pack/test_cli.sh $<TARGET_FILE:kelpix-pack>)
    endif()
  endif()

  # The unit test programs are defined after this file is included: link the
  # builder into them once the whole directory has been read.
  function(kelpix_pack_link_tests)
    foreach(t unit_tests win_unit_tests)
      if(TARGET ${t})
        target_link_libraries(${t} PRIVATE kelpix_builder)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL kelpix_pack_link_tests)
endif()
