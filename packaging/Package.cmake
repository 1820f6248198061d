# What `cmake --install` puts beside the program, and the packages CPack
# builds from it (see the package presets): a Debian package, and for the
# Windows build a ZIP archive.

set(CPACK_PACKAGE_NAME cleanlogs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The archive holds the program, the Task Scheduler task, the example
  # alerting rules, a short README and the licence, in one folder
  # cleanlogs-<version>-win32; the texts with the line ends of the platform.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE
                 ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/cleanlogs-task.xml
                ${CMAKE_CURRENT_LIST_DIR}/prometheus/cleanlogs-rules.yml
                ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt
                ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

# The unit templates where systemd finds them, enabled by no one: the
# administrator enables one timer per installation.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/systemd/cleanlogs@.service"
              "${CMAKE_CURRENT_LIST_DIR}/systemd/cleanlogs@.timer"
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/nginx.conf
              ${CMAKE_CURRENT_LIST_DIR}/systemd/apache2.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)
# The alerting rules for the metrics of --metrics, for Prometheus.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/cron.d ${CMAKE_CURRENT_LIST_DIR}/windows
                  ${CMAKE_CURRENT_LIST_DIR}/prometheus
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man page and the changelog, compressed as man(1) reads them and as
# Debian packages carry them (gzip -n: no name or time stamp, so that the
# build is reproducible).
find_program(CLEANLOGS_GZIP gzip)
foreach(document IN ITEMS docs/cleanlogs.1 packaging/changelog)
  get_filename_component(name ${document} NAME)
  set(source ${PROJECT_SOURCE_DIR}/${document})
  if(document MATCHES "[.]1$")
    set(destination ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(destination ${CMAKE_INSTALL_DOCDIR})
  endif()
  if(CLEANLOGS_GZIP)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
      COMMAND ${CLEANLOGS_GZIP} -9n -c ${source} > ${compressed}
      DEPENDS ${source}
      COMMENT "Compressing ${name}")
    list(APPEND CLEANLOGS_COMPRESSED ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endforeach()
add_custom_target(cleanlogs_documents ALL DEPENDS ${CLEANLOGS_COMPRESSED})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a server installation's log directory in order")
# Lines of the long description must not start with a dot, nor hold
# double quotation marks (CPack passes them on unescaped).
set(CPACK_PACKAGE_DESCRIPTION
    "Started every day by a scheduler from the bin directory of a server
installation, cleanlogs deletes the logs in ../log whose names contain .log
(in any case) and that were last written before an age limit a given number
of days back. With its second argument true it first renames the web-server
logs created on an earlier day to dated names and puts fresh empty logs in
their place. Each run writes a report of what it did into the log directory,
and its exit status is the number of entries it tried to delete, or with
--exit-status=errors how the run went. It can tell the web server to reopen
its logs after the rotation and check that it did (--signal). A dry run (-n)
shows what a run would do without changing anything. The package installs
the systemd templates cleanlogs@.service and cleanlogs@.timer (one instance
per installation, enabled by the administrator).")
set(CLEANLOGS_PACKAGE_CONTACT "cleanlogs developers <cleanlogs@example.org>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT ${CLEANLOGS_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
