# The release archive: what a user opens in the file manager to install the
# plug-in. The inf and the readme take the project's version; the archive is
# made only on request (the release target), never by a plain build.
file(READ "${CMAKE_SOURCE_DIR}/LICENSE" LICENSE_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/LICENSE")

# Windows tools read these; CR LF keeps them whole in the plainest editor.
set(RELEASE_STAGE "${CMAKE_BINARY_DIR}/release")
configure_file("${CMAKE_CURRENT_LIST_DIR}/pluginst.inf.in" "${RELEASE_STAGE}/pluginst.inf" @ONLY NEWLINE_STYLE CRLF)
configure_file("${CMAKE_CURRENT_LIST_DIR}/readme.txt.in" "${RELEASE_STAGE}/readme.txt" @ONLY NEWLINE_STYLE CRLF)

# The shipped DLLs leave out the symbols and the debugging records that the
# static runtimes bring along: they would more than double the download and
# are of no use to a user.
set(RELEASE_PLUGIN "${RELEASE_STAGE}/Tessaline.wlx64")
set(RELEASE_ENGINE "${RELEASE_STAGE}/sqlite3.dll")
add_custom_command(
  OUTPUT "${RELEASE_PLUGIN}" "${RELEASE_ENGINE}"
  COMMAND "${CMAKE_STRIP}" --strip-all -o "${RELEASE_PLUGIN}" $<TARGET_FILE:tessaline>
  COMMAND "${CMAKE_STRIP}" --strip-all -o "${RELEASE_ENGINE}" $<TARGET_FILE:sqlite3>
  DEPENDS tessaline sqlite3
  COMMENT "Stripping the shipped DLLs"
  VERBATIM)

set(RELEASE_ARCHIVE "${CMAKE_BINARY_DIR}/dist/Tessaline-${PROJECT_VERSION}.zip")
find_program(ZIP_PROGRAM zip)
# -j keeps every file at the archive's root, where the file manager looks
# for pluginst.inf; -X leaves out Unix owners and permissions.
add_custom_command(
  OUTPUT "${RELEASE_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/dist"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${RELEASE_ARCHIVE}"
  COMMAND "${ZIP_PROGRAM}" -q -X -j "${RELEASE_ARCHIVE}"
          "${RELEASE_STAGE}/pluginst.inf" "${RELEASE_PLUGIN}" "${RELEASE_ENGINE}" "${RELEASE_STAGE}/readme.txt"
  DEPENDS "${RELEASE_PLUGIN}" "${RELEASE_ENGINE}" "${RELEASE_STAGE}/pluginst.inf" "${RELEASE_STAGE}/readme.txt"
  COMMENT "Packing ${RELEASE_ARCHIVE}"
  VERBATIM)
add_custom_target(release DEPENDS "${RELEASE_ARCHIVE}")
