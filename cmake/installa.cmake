# Installation and the two Debian packages built by CPack (cpack -G DEB in the build directory):
#   quadrivo         the student client, its classroom launcher, desktop entry and icon
#   quadrivo-server  the teacher's server, its systemd unit and settings, the guides, the example
# The unit and the files under /etc belong to the package only (EXCLUDE_FROM_ALL): a plain
# `cmake --install build` into /usr/local does not write outside its prefix.
include(GNUInstallDirs)

set(QUADRIVO_MANUTENTORE "Gli sviluppatori di Quadrivo <quadrivo@scuola.example>"
    CACHE STRING "Maintainer field of the Debian packages: \"Nome <email>\"")

set(pk ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS quadrivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(PROGRAMS ${pk}/quadrivo-aula DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${pk}/quadrivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT client)
install(FILES ${pk}/quadrivo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT client)
install(FILES ${pk}/copyright ${PROJECT_SOURCE_DIR}/docs/installazione.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quadrivo COMPONENT client)

install(TARGETS quadrivo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/guida-docente.md
              ${PROJECT_SOURCE_DIR}/docs/sicurezza.md ${PROJECT_SOURCE_DIR}/docs/installazione.md
              ${pk}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quadrivo-server COMPONENT server)
# The sample questionnaire with its media, to start from.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/server/demo/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quadrivo/esempio COMPONENT server)
install(FILES ${pk}/quadrivo-server.service DESTINATION /lib/systemd/system
        COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${pk}/quadrivo-server.default DESTINATION /etc/default
        RENAME quadrivo-server COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${pk}/quadrivo.ini DESTINATION /etc/quadrivo COMPONENT server EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quadrivo")
set(CPACK_PACKAGE_VENDOR "Quadrivo")
set(CPACK_PACKAGE_CONTACT "${QUADRIVO_MANUTENTORE}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Libraries come from the binaries (dpkg-shlibdeps); plugins Qt loads at run time are listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME "quadrivo")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
"client per i test a risposta multipla in classe / classroom test client
Quadrivo: lo studente scarica dal server del docente un test a risposta
multipla, lo svolge a tempo e invia il risultato. Il menu avvia il client
nella cartella ~/quadrivo, dove trova quadrivo.ini (copiato da
/etc/quadrivo/quadrivo.ini) e i media preparati dal docente.
.
Quadrivo: the student downloads a multiple-choice test from the teacher's
server, takes it against the clock and sends the result. The menu starts the
client in ~/quadrivo, where it finds quadrivo.ini (copied from
/etc/quadrivo/quadrivo.ini) and the media packed by the teacher.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME "quadrivo-server")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION "net")
# The archive (results --archive) draws its PDF with Liberation Sans, loaded by file.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, adduser, libcap2-bin, fonts-liberation2 | fonts-liberation")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${pk}/debian/server/postinst;${pk}/debian/server/prerm;${pk}/debian/server/postrm;${pk}/debian/server/conffiles")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
"server del docente per i test Quadrivo / teacher's server for Quadrivo tests
Serve un questionario ai client Quadrivo della classe e raccoglie i
risultati in un file SQLite; prepara i media e controlla il questionario.
Comprende il servizio systemd quadrivo-server (non abilitato), che gira
come utente di sistema con il solo permesso di usare la porta 100, e le
guide per il docente e per chi installa.
.
Serves one questionnaire to the classroom's Quadrivo clients and collects
the results in an SQLite file; packs media and checks questionnaires.
Includes the systemd service quadrivo-server (not enabled), running as a
system user allowed only to use port 100, and the guides for teachers and
for IT staff.")

include(CPack)
