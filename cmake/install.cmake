# Installation and the Debian package.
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
# file; the example node goes to share/quorviel/examples.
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

# What Debian asks of every package's documents: the machine-readable
# copyright file, and the changelog compressed as Debian keeps it.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(QUORVIEL_GZIP)
  add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
    COMMAND "${QUORVIEL_GZIP}" -9nc "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog"
      > "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog"
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(quorviel_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# lintian takes the statically linked program for a library without
# dependencies; the override, with its reason, says otherwise.
if(QUORVIEL_STATIC AND NOT QUORVIEL_SANITIZE)
  install(FILES packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorviel)
endif()

set(quorviel_examples "${CMAKE_INSTALL_DATADIR}/quorviel/examples")
install(FILES examples/node/QUORVIEL.CTL DESTINATION ${quorviel_examples}/node)
file(GLOB quorviel_packets CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/examples/packets/*.PKT")
install(FILES ${quorviel_packets} DESTINATION ${quorviel_examples}/packets)
install(PROGRAMS examples/run-example.sh DESTINATION ${quorviel_examples})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quorviel")
set(CPACK_PACKAGE_VENDOR "Quorviel maintainers")
set(CPACK_PACKAGE_CONTACT "Quorviel maintainers <maintainers@users.noreply.c-seed-b3e305a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add the new echomail areas of a FidoNet packet to a node's setup")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION
  "Quorviel is a console utility for the sysop of a FidoNet-style echomail
node. Run on one echomail packet, it finds the area tag of every echomail
message and gives every new area an ECHO and a PROTECT line in the
area-control file and an AREABEGIN to AREAEND block in the message-area
setup file, numbering the areas from a stored counter.
.
The program lives in /usr/lib/quorviel with an example control file; copy
it into a node directory, where it keeps QUORVIEL.CTL, its area list and
its counter beside itself.")
# The library dependencies are read from the program by dpkg-shlibdeps
# (package dpkg-dev), which CPack runs on the files that file(1) calls
# executables; without the two the package names the C library alone,
# which is all the program links against.
find_program(QUORVIEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QUORVIEL_FILE file)
if(QUORVIEL_STATIC AND NOT QUORVIEL_SANITIZE)
  # A statically linked program depends on no shared library.
elseif(QUORVIEL_DPKG_SHLIBDEPS AND QUORVIEL_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
include(CPack)

# The crashmail example: a tosser's configuration, the BEFORETOSS hook and
# the node's control file.
install(FILES examples/crashmail/crashmail.prefs examples/crashmail/QUORVIEL.CTL
        DESTINATION ${quorviel_examples}/crashmail)
install(PROGRAMS examples/crashmail/quorviel-hook DESTINATION ${quorviel_examples}/crashmail)
