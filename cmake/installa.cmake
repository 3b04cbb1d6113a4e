# Installation of both programs with their desktop entry, icon and guides, and the Debian
# package built by CPack (cpack -G DEB in the build directory).
include(GNUInstallDirs)

install(TARGETS quadrivo quadrivo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quadrivo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quadrivo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/guida-docente.md
              ${PROJECT_SOURCE_DIR}/docs/sicurezza.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quadrivo)
# The sample questionnaire with its media, to start from.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/demo/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quadrivo/esempio)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quadrivo")
set(CPACK_PACKAGE_VENDOR "Quadrivo")
set(CPACK_PACKAGE_CONTACT "Quadrivo <quadrivo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Test a risposta multipla in classe: client per gli studenti e server per il docente")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, libqt6sql6, libqt6sql6-sqlite, qt6-qpa-plugins")
include(CPack)
