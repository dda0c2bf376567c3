# The default configuration file, written at build time from its readable source by the built
# obr through the built library's configuration table, so the file always carries the key the
# library was built with. In the cross build the target name runs under the emulator (Wine).
set(_obr_cfg_source ${CMAKE_SOURCE_DIR}/resources/config/TovikCFG.txt)
set(_obr_cfg_output ${OBR_STAGE_DIR}/TovikCFG.bin)
add_custom_command(
  OUTPUT ${_obr_cfg_output}
  COMMAND obr --library $<TARGET_FILE:TovikAPI> cfg new ${_obr_cfg_output} ${_obr_cfg_source}
  DEPENDS obr TovikAPI ${_obr_cfg_source}
  COMMENT "Writing the default configuration ${_obr_cfg_output}"
  VERBATIM)
add_custom_target(obr_default_cfg ALL DEPENDS ${_obr_cfg_output})
# Tests load the staged folder; the test artifacts target is defined before this file runs when the
# tests are built.
if(OBR_BUILD_TESTS)
  add_dependencies(obr_test_artifacts obr_default_cfg)
endif()
