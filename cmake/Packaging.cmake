# Installation and the Debian package: `cpack -G DEB` in the build folder
# makes quarn_<version>_amd64.deb.
include(GNUInstallDirs)

set(QUARN_APP_ID net.quarn.Quarn)

install(TARGETS quarn quarn-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The page service, the page reader and the verification window are started
# by Quarn, never by the user.
install(TARGETS quarn-pages quarn-reader quarn-verifier RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quarn)
install(FILES ${PROJECT_SOURCE_DIR}/data/${QUARN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${QUARN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/quarn.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUARN_APP_ID}.svg)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
        FILES_MATCHING PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarn)
# A watch with no window as a systemd user service, one instance per watch.
set(QUARN_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/quarn)
configure_file(${PROJECT_SOURCE_DIR}/data/quarn-headless@.service.in ${CMAKE_BINARY_DIR}/quarn-headless@.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quarn-headless@.service DESTINATION lib/systemd/user)

# Debian wants its changelog compressed, byte for byte the same at every
# build; a package without a Debian revision is native and names it changelog.gz.
set(quarn_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${quarn_changelog}
                   COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/changelog > ${quarn_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog VERBATIM)
set(quarn_man_pages)
foreach(page quarn quarn-demo)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.1.gz
                     COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/${page}.1 > ${CMAKE_BINARY_DIR}/${page}.1.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/data/${page}.1 VERBATIM)
  list(APPEND quarn_man_pages ${CMAKE_BINARY_DIR}/${page}.1.gz)
endforeach()
add_custom_target(quarn_package_docs ALL DEPENDS ${quarn_changelog} ${quarn_man_pages})
install(FILES ${quarn_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarn)
install(FILES ${quarn_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quarn developers")
set(CPACK_PACKAGE_CONTACT "The Quarn developers <maintainers@quarn.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "air fare watcher for one route")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quarn reads the fares of one route from the travel site at a chosen interval,\n"
       "lists the flights, keeps the current and the lowest price, and brings its\n"
       "window to the front when the price falls below the watched price or sets a\n"
       "new low. Its interface is Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUARN_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quarn.net/)
# Dependencies come from the libraries the programs link (dpkg-shlibdeps).
# Qt loads its platform and SQL drivers at run time, and QtKeychain loads
# libsecret (its way to the desktop's secret service, where the mail
# password lives), where dpkg-shlibdeps cannot see them: those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libsecret-1-0")
# Chinese text needs a CJK font; addresses open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei, xdg-utils")
include(CPack)
