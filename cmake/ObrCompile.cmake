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
# layers it may use (scripts/check-layers.py checks the includes against the same order).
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

# Hardening, each flag where the compiler or linker takes it. Warnings join OBR_WARNINGS (our own
# targets only); code generation and linking apply to everything built, GoogleTest included.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
foreach(_flag -Wformat-security -Wimplicit-fallthrough)
  string(MAKE_C_IDENTIFIER "OBR_HAS${_flag}" _var)
  check_cxx_compiler_flag(${_flag} ${_var})
  if(${_var})
    list(APPEND OBR_WARNINGS ${_flag})
  endif()
endforeach()

# The stack protector needs libssp on mingw, which the compiler driver links when it sees the
# flag at link time too.
set(CMAKE_REQUIRED_LINK_OPTIONS -fstack-protector-strong)
check_cxx_compiler_flag(-fstack-protector-strong OBR_HAS_STACK_PROTECTOR)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(OBR_HAS_STACK_PROTECTOR)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
endif()

# Checked string and memory functions in optimised builds (they need the optimiser), except under
# the sanitizers, which check the same calls themselves. mingw's checked functions live in libssp:
# without it the fortified build does not link.
set(_obr_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
if(OBR_SANITIZE)
  # nothing: the sanitizer runtimes intercept these calls
elseif(WIN32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -lssp)
  check_cxx_compiler_flag(-D_FORTIFY_SOURCE=2 OBR_HAS_FORTIFY)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(OBR_HAS_FORTIFY)
    add_compile_options($<${_obr_optimised}:-U_FORTIFY_SOURCE> $<${_obr_optimised}:-D_FORTIFY_SOURCE=2>)
    add_link_options($<${_obr_optimised}:-lssp>)
  endif()
else()
  add_compile_options($<${_obr_optimised}:-U_FORTIFY_SOURCE> $<${_obr_optimised}:-D_FORTIFY_SOURCE=2>)
endif()

# Linux: the relocations are resolved at load time and then made read-only (RELRO is the
# toolchain's default, BIND_NOW is not). The library module keeps DYNAMIC_BASE and NX_COMPAT,
# which the mingw linker sets by default; the hardening test checks both sets.
if(NOT WIN32)
  check_linker_flag(CXX "LINKER:-z,relro" OBR_HAS_RELRO)
  check_linker_flag(CXX "LINKER:-z,now" OBR_HAS_NOW)
  if(OBR_HAS_RELRO AND OBR_HAS_NOW)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
else()
  check_linker_flag(CXX "LINKER:--dynamicbase" OBR_HAS_DYNAMICBASE)
  check_linker_flag(CXX "LINKER:--nxcompat" OBR_HAS_NXCOMPAT)
  if(OBR_HAS_DYNAMICBASE AND OBR_HAS_NXCOMPAT)
    add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
  endif()
endif()
