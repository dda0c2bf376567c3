# The names the library module exports, in one list: the Linux version script, the Windows module
# definition and the export test's expectation are written from it. Each getter takes one pointer
# under __stdcall, so its decorated name in the .def ends in @4 (--kill-at drops the suffix).
set(OBR_EXPORTS ObrGetFunctionList ObrGetAuxFunctionList ObrGetCFGFunctionList ObrGetUIFunctionList)

set(OBR_EXPORTS_MAP "")
set(OBR_EXPORTS_DEF "")
foreach(_name IN LISTS OBR_EXPORTS)
  string(APPEND OBR_EXPORTS_MAP "    ${_name};\n")
  string(APPEND OBR_EXPORTS_DEF "  ${_name}@4\n")
endforeach()

# The generated files the library module is linked with (src/CMakeLists.txt). The version block
# carries the project version, as obr's version text does.
set(_obr_lib_gen ${CMAKE_BINARY_DIR}/generated/lib)
set(OBR_VERSION_SCRIPT ${_obr_lib_gen}/TovikAPI.map)
set(OBR_MODULE_DEF ${_obr_lib_gen}/TovikAPI.def)
set(OBR_MODULE_RC ${_obr_lib_gen}/TovikAPI.rc)
configure_file(${CMAKE_SOURCE_DIR}/src/lib/posix/TovikAPI.map.in ${OBR_VERSION_SCRIPT} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/lib/win32/TovikAPI.def.in ${OBR_MODULE_DEF} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/lib/win32/TovikAPI.rc.in ${OBR_MODULE_RC} @ONLY)
