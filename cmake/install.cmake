# Installing (cmake --install, GNUInstallDirs) and the Debian package
# (cpack -G DEB, see scripts/package.sh).
include(GNUInstallDirs)

# The documentation folder is the package's name, in lower case.
set(QV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane)

# Man pages with the version filled in, compressed as Debian wants them
# (gzip -9n: no name, no time stamp, so the bytes are the same every build).
# The copyright file and the changelog, Debian's form of the license and
# of the version.
find_program(QV_GZIP gzip REQUIRED)
set(QV_GENERATED ${CMAKE_BINARY_DIR}/generated)
configure_file(cmake/copyright.in ${QV_GENERATED}/copyright COPYONLY)
configure_file(cmake/changelog.in ${QV_GENERATED}/changelog @ONLY)
set(QV_COMPRESSED)
foreach(page quorvane.1 quorvane-config.1 quorvane-area.1 quorvane-stats.1)
  set(VERSION ${PROJECT_VERSION})
  configure_file(man/${page} ${QV_GENERATED}/man/${page} @ONLY)
  list(APPEND QV_COMPRESSED ${QV_GENERATED}/man/${page})
endforeach()
list(APPEND QV_COMPRESSED ${QV_GENERATED}/changelog)
set(QV_GZIPPED)
foreach(file ${QV_COMPRESSED})
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${QV_GZIP} -9n -c ${file} > ${file}.gz
                     DEPENDS ${file} VERBATIM)
  list(APPEND QV_GZIPPED ${file}.gz)
endforeach()
add_custom_target(qv_docs ALL DEPENDS ${QV_GZIPPED})

install(TARGETS quorvane quorvane-config quorvane-area quorvane-stats
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QV_GENERATED}/man/quorvane.1.gz ${QV_GENERATED}/man/quorvane-config.1.gz
              ${QV_GENERATED}/man/quorvane-area.1.gz ${QV_GENERATED}/man/quorvane-stats.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${QV_GENERATED}/copyright DESTINATION ${QV_DOCDIR})
install(FILES ${QV_GENERATED}/changelog.gz DESTINATION ${QV_DOCDIR} RENAME changelog.gz)
install(FILES examples/README.md examples/quorvane.service examples/quorvane.timer
              examples/quorvane-bulletin.service examples/quorvane-bulletin.timer
              examples/quorvane.crontab examples/quorvane.logrotate
        DESTINATION ${QV_DOCDIR}/examples)
install(DIRECTORY examples/c DESTINATION ${QV_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane authors")
set(CPACK_PACKAGE_CONTACT "The Quorvane authors <authors@quorvane.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file request report for FidoNet bulletin-board systems")
# CPack puts the summary first and indents each line of this one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorvane reads the log of a FidoNet mailer (FrontDoor or InterMail), finds
the inbound file requests served since its previous run, writes a report,
raises the download counters in the files.bbs lists and posts the report
into a message base (Fido *.MSG, Hudson, Squish, JAM or Ezycom), keeping
the byte layouts of the DOS software around it.

quorvane-config is the full-screen editor of its configuration file;
quorvane-area lists, shows and creates the message bases from the shell;
quorvane-stats reports from the history of requests (the files wanted, the
systems that request, what callers ask for that the board lacks) and posts
a monthly bulletin of it.")
include(CPack)
