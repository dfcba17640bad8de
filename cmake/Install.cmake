# Where `cmake --install` puts the program, and the Debian package CPack makes of it.
include(GNUInstallDirs)
set(HL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/harbourline)

set(HL_APP_ID org.harbourline.Harbourline)

install(TARGETS harbourline-tool harbourline-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(HL_GUI)
  install(TARGETS harbourline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${HL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The AppStream release carries the project's version.
  configure_file(${PROJECT_SOURCE_DIR}/data/desktop/${HL_APP_ID}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/${HL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${HL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${HL_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS HL_ICON_SIZES)
    install(FILES ${HL_ICON_DIR}/${size}x${size}/apps/${HL_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${HL_MANUAL_PDF} DESTINATION ${HL_DOCDIR})
  install(DIRECTORY ${HL_MANUAL_HTML_DIR}/ DESTINATION ${HL_DOCDIR}/html
          FILES_MATCHING PATTERN "*.html" PATTERN "*.png")
  # The demo root, from which the first start of an installed program can make the operator's.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/harbourline/demo)
endif()

# Manual pages from the programs' own --help, when help2man is there.
find_program(HL_HELP2MAN help2man)
if(HL_HELP2MAN)
  set(man_pages)
  set(man_programs harbourline-tool harbourline-sim)
  if(HL_GUI)
    list(APPEND man_programs harbourline)
  endif()
  set(man_name_harbourline "coastal monitoring station: live tide, surge and weather")
  set(man_name_harbourline-tool "jobs of the station program from the command line")
  set(man_name_harbourline-sim "simulated tide-gauge logging instrument on a pseudo-terminal")
  foreach(program IN LISTS man_programs)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${HL_HELP2MAN} --no-info --no-discard-stderr
              --version-string=${PROJECT_VERSION} --name=${man_name_${program}}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# What Debian asks of every package: the copyright and a compressed changelog.
set(HL_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${HL_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/packaging/debian/changelog' > '${HL_CHANGELOG_GZ}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${HL_CHANGELOG_GZ})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${HL_CHANGELOG_GZ}
        DESTINATION ${HL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harbourline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Harbourline developers <developers@harbourline.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "coastal monitoring station: live tide, surge and weather")
set(CPACK_PACKAGE_DESCRIPTION
    "Harbourline runs on the PC beside a tide-gauge logging instrument. It\n\
receives the instrument's live data on serial ports, computes the predicted\n\
tide and the surge, shows everything in child windows, logs every sample to\n\
daily and backup files, configures and calibrates the instrument and\n\
downloads its logged files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://harbourline.org")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
include(CPack)
