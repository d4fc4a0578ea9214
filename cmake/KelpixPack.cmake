# kelpix-pack, the package builder and inspector (native and Windows builds).
file(GLOB KELPIX_PACK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/kelpix-pack/*.cpp)
if(KELPIX_PACK_SOURCES)
  add_executable(kelpix-pack ${KELPIX_PACK_SOURCES})
  target_link_libraries(kelpix-pack PRIVATE ${KELPIX_PLATFORM_LIB})
  kelpix_warnings(kelpix-pack)
endif()
