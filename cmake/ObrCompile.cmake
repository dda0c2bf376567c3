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

# obr_module(NAME dir...): a static library from every .cpp of the listed directories (relative
# to src/), plus the platform's own subdirectory where one exists. Adding a file needs no edit here.
function(obr_module name)
  set(_sources "")
  foreach(_dir IN LISTS ARGN)
    file(GLOB _found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_dir}/*.cpp)
    list(APPEND _sources ${_found})
    file(GLOB _found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_dir}/${OBR_PLATFORM}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty_unit.cpp)
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${OBR_WARNINGS})
endfunction()

# Shared modules are linked with every symbol resolved, except where clang's sanitizer runtimes
# live in the executable and a sanitized module has undefined __asan_/__ubsan_ symbols by design.
if(WIN32 OR (OBR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(OBR_NO_UNDEFINED "")
else()
  set(OBR_NO_UNDEFINED -Wl,--no-undefined)
endif()
