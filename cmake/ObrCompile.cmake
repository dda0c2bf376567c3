# Warnings, sanitizers and static runtime linking shared by every target.
set(OBR_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(OBR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OBR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OBR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OBR_SANITIZE must be '', 'address' or 'thread'")
endif()

if(WIN32)
  # No MinGW runtime DLL beside the library or the test programs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# obr_layer(NAME DIR [BELOW layer...]): an OBJECT library from every .cpp of src/DIR, plus the
# platform's own subdirectory where one exists; adding a file needs no edit here. BELOW names the
# layers it may use (scripts/check-layers.sh checks the includes against the same order).
function(obr_layer name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _l "" "" "BELOW")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${dir}/${OBR_PLATFORM}/*.cpp)
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty_unit.cpp)
  endif()
  add_library(${name} OBJECT ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${OBR_WARNINGS})
  if(_l_BELOW)
    target_link_libraries(${name} PUBLIC ${_l_BELOW})
  endif()
endfunction()

# Shared modules are linked with every symbol resolved, except where clang's sanitizer runtimes
# live in the executable and a sanitized module has undefined __asan_/__ubsan_ symbols by design.
if(WIN32 OR (OBR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(OBR_NO_UNDEFINED "")
else()
  set(OBR_NO_UNDEFINED -Wl,--no-undefined)
endif()
