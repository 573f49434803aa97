# Where `cmake --install` and the packages put things (GNU layout on Linux; one flat folder on
# Windows, the way a Windows user unpacks a .zip). Included before the targets are made.
include(GNUInstallDirs)
if(WIN32)
    set(LINKCASTER_BIN_DESTINATION .)
    set(LINKCASTER_DATA_DESTINATION .)
    set(LINKCASTER_DOC_DESTINATION .)
else()
    set(LINKCASTER_BIN_DESTINATION ${CMAKE_INSTALL_BINDIR})
    # db1.mdb is read-only data, shared by the programs.
    set(LINKCASTER_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/linkcaster)
    set(LINKCASTER_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/linkcaster)
endif()
