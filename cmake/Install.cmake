# `cmake --install`: the staged set side by side in one directory, because the library finds its
# driver and its configuration file beside its own file and obr loads the library beside itself.
#   Linux:   <prefix>/lib/obrion/{TovikAPI.so, TovikZel_Drv_API.so, TovikCFG.bin, obr,
#            TovikUIHelper (the dialogs)},
#            <prefix>/bin/obr a relative link to lib/obrion/obr (obr follows it to its directory)
#   Windows: <prefix>/bin/{TovikAPI.dll, TovikZel_Drv_API.dll, TovikCFG.bin, obr.exe}
# and the manual pages under <prefix>/share/man: obr.1 and every section-5 page of docs/man.
include(GNUInstallDirs)
if(WIN32)
  set(OBR_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(OBR_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/obrion)
endif()

install(TARGETS TovikAPI TovikZel_Drv_API obr
        LIBRARY DESTINATION ${OBR_INSTALL_DIR}
        RUNTIME DESTINATION ${OBR_INSTALL_DIR})
install(FILES ${OBR_STAGE_DIR}/TovikCFG.bin DESTINATION ${OBR_INSTALL_DIR})
if(TARGET TovikUIHelper)
  install(TARGETS TovikUIHelper RUNTIME DESTINATION ${OBR_INSTALL_DIR})
endif()

if(NOT WIN32)
  file(RELATIVE_PATH _obr_link_target /${CMAKE_INSTALL_BINDIR} /${OBR_INSTALL_DIR}/obr)
  install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(REMOVE \"\${_bin}/obr\")
    file(CREATE_LINK \"${_obr_link_target}\" \"\${_bin}/obr\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/obr -> ${_obr_link_target}\")")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/docs/man/obr.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB _obr_man5 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.5)
if(_obr_man5)
  install(FILES ${_obr_man5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
endif()
