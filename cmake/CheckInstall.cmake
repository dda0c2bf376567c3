# Installs the build into a fresh prefix and runs the installed obr, which must find the installed
# library beside itself.
#   cmake -DBUILD_DIR=dir -DPREFIX=dir -DOBR=relative/path/of/obr [-DEMULATOR=wine]
#         -DLIBRARY=relative/path/of/the/library -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${_out}${_err}")
endif()
foreach(_f ${LIBRARY} share/man/man1/obr.1)
  if(NOT EXISTS ${PREFIX}/${_f})
    message(FATAL_ERROR "the installation lacks ${_f}")
  endif()
endforeach()
# Through the emulator a run now and then ends with status 0 and no output while the Wine server
# is busy with other programs; such a run is repeated (see CheckManPage.cmake).
foreach(_try RANGE 4)
  execute_process(COMMAND ${EMULATOR} ${PREFIX}/${OBR} version OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT EMULATOR OR NOT _rc EQUAL 0 OR NOT _out STREQUAL "")
    break()
  endif()
endforeach()
string(REPLACE "\r" "" _out "${_out}")
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "granted 1\\.2")
  message(FATAL_ERROR "the installed obr version answers ${_rc}:\n${_out}${_err}")
endif()
# obr names the library it loaded on its first line: the installed one, not the staged one.
get_filename_component(_prefix_name ${PREFIX} NAME)
get_filename_component(_lib_name ${LIBRARY} NAME)
string(REGEX MATCH "^library [^\n]*" _first "${_out}")
string(REPLACE "\\" "/" _first "${_first}")
if(NOT _first MATCHES "/${_prefix_name}/(.*/)?${_lib_name}$")
  message(FATAL_ERROR "the installed obr loaded another library: ${_first}")
endif()
message(STATUS "installed into ${PREFIX}; obr version: ${_first}")
