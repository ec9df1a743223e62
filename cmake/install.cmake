# Installation: the program, its manual page and its examples. The Debian
# package (debian/) installs this same tree under /usr.
#
# The program keeps its control file, its list of new areas and its area
# counter in the directory of its own file, so it is installed into a node
# directory of its own rather than into bin/: lib/quorviel under the prefix.
# lib/ and not share/, because the program is a binary of one architecture
# (share/ is for files that any machine can use), and not a directory under
# var/, which many systems mount without the right to run programs.
# bin/quorviel is a relative symbolic link to the program; the program
# resolves its own path through the link, so a run by that name still uses
# the node directory. The example control file goes beside the program as
# QUORVIEL.CTL.example, so that installing never replaces a real control
# file; the examples go to share/doc/quorviel/examples.
include(GNUInstallDirs)

set(QUORVIEL_NODE_DIR "lib/quorviel" CACHE STRING
  "Node directory under the prefix: receives the program and the example control file")

install(TARGETS quorviel RUNTIME DESTINATION ${QUORVIEL_NODE_DIR})
install(FILES examples/node/QUORVIEL.CTL
  DESTINATION ${QUORVIEL_NODE_DIR} RENAME QUORVIEL.CTL.example)

# The link is made in the build tree and installed as a link.
if(IS_ABSOLUTE "${QUORVIEL_NODE_DIR}")
  set(quorviel_link_target "${QUORVIEL_NODE_DIR}/quorviel")
else()
  file(RELATIVE_PATH quorviel_link_target
    "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${QUORVIEL_NODE_DIR}/quorviel")
endif()
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/install-bin")
file(CREATE_LINK "${quorviel_link_target}" "${CMAKE_CURRENT_BINARY_DIR}/install-bin/quorviel"
  SYMBOLIC)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/install-bin/quorviel" DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as Debian keeps manual pages when gzip is there.
find_program(QUORVIEL_GZIP gzip)
if(QUORVIEL_GZIP)
  add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/quorviel.1.gz"
    COMMAND "${QUORVIEL_GZIP}" -9nc "${CMAKE_CURRENT_SOURCE_DIR}/doc/quorviel.1"
      > "${CMAKE_CURRENT_BINARY_DIR}/quorviel.1.gz"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/doc/quorviel.1"
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(quorviel_manual ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/quorviel.1.gz")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quorviel.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES doc/quorviel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(quorviel_examples "${CMAKE_INSTALL_DOCDIR}/examples")
install(FILES examples/node/QUORVIEL.CTL DESTINATION ${quorviel_examples}/node)
file(GLOB quorviel_packets CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/examples/packets/*.PKT")
install(FILES ${quorviel_packets} DESTINATION ${quorviel_examples}/packets)
install(PROGRAMS examples/run-example.sh DESTINATION ${quorviel_examples})
install(FILES examples/README.md DESTINATION ${quorviel_examples})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/guide.md doc/reliability.md doc/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

# The crashmail example: a tosser's configuration, the BEFORETOSS hook and
# the node's control file.
install(FILES examples/crashmail/crashmail.prefs examples/crashmail/QUORVIEL.CTL
        DESTINATION ${quorviel_examples}/crashmail)
install(PROGRAMS examples/crashmail/quorviel-hook DESTINATION ${quorviel_examples}/crashmail)

# Runs from cron or systemd: the loop over the waiting packets, a crontab,
# and a service with its timer.
install(PROGRAMS examples/cron/quorviel-inbound DESTINATION ${quorviel_examples}/cron)
install(FILES examples/cron/quorviel.crontab DESTINATION ${quorviel_examples}/cron)

# The activity log's rotation by logrotate.
install(FILES examples/logrotate/quorviel DESTINATION ${quorviel_examples}/logrotate)
install(FILES examples/systemd/quorviel-inbound.service examples/systemd/quorviel-inbound.timer
        DESTINATION ${quorviel_examples}/systemd)
