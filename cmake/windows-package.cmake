# The Windows package: cpack -G ZIP in a build directory made with
# cmake/mingw-w64-x86_64.cmake. The zip holds one folder, QUORVIEL, which is
# the node directory: the program, the example control file (as
# QUORVIEL.CTL.example, so that unpacking over a node never replaces a
# real control file), the manual page as plain text, a README.TXT that
# names what the zip holds, the example node and packets, and the licence.
set(quorviel_zip_root ".")
install(TARGETS quorviel RUNTIME DESTINATION ${quorviel_zip_root})
install(FILES examples/node/QUORVIEL.CTL DESTINATION ${quorviel_zip_root}
  RENAME QUORVIEL.CTL.example)
install(FILES examples/node/QUORVIEL.CTL DESTINATION ${quorviel_zip_root}/EXAMPLES/NODE)
file(GLOB quorviel_packets CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/examples/packets/*.PKT")
install(FILES ${quorviel_packets} DESTINATION ${quorviel_zip_root}/EXAMPLES/PACKETS)

# The README with CR LF line ends, for Notepad.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.TXT" quorviel_zip_readme)
string(REPLACE "\n" "\r\n" quorviel_zip_readme "${quorviel_zip_readme}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/README.TXT" "${quorviel_zip_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.TXT")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.TXT" DESTINATION ${quorviel_zip_root})
if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
  install(FILES LICENSE DESTINATION ${quorviel_zip_root} RENAME LICENSE.TXT)
endif()

# The manual page as text with CR LF line ends, for Notepad and for TYPE
# in a console: groff's plain output without escape sequences.
find_program(QUORVIEL_GROFF groff)
if(QUORVIEL_GROFF)
  add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/QUORVIEL.TXT"
    COMMAND "${CMAKE_COMMAND}"
      -DGROFF=${QUORVIEL_GROFF}
      -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/doc/quorviel.1
      -DOUT=${CMAKE_CURRENT_BINARY_DIR}/QUORVIEL.TXT
      -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual-as-text.cmake"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/doc/quorviel.1"
      "${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual-as-text.cmake"
    COMMENT "Formatting the manual page as text"
    VERBATIM)
  add_custom_target(quorviel_manual_text ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/QUORVIEL.TXT")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/QUORVIEL.TXT" DESTINATION ${quorviel_zip_root})
else()
  message(WARNING "groff not found: the Windows zip will lack the manual as text")
endif()

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "quorviel")
set(CPACK_PACKAGE_VENDOR "Quorviel maintainers")
set(CPACK_SYSTEM_NAME "windows-x86_64")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set(CPACK_PACKAGE_FILE_NAME "quorviel-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
