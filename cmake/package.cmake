# The Debian package, built by CPack from an installed tree under /usr:
#   scripts/package            (or: cpack --config <build>/CPackConfig.cmake)
# Its dependencies come from the binaries (dpkg-shlibdeps) plus MKVToolNix,
# which the application runs through the links in libexec/tarnwick/mkvtoolnix.
set(tarnwick_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${tarnwick_doc_dir})
# Debian wants the changelog compressed with no time stamp in it.
set(tarnwick_changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${tarnwick_changelog}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/data/debian/changelog ${tarnwick_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(tarnwick_changelog ALL DEPENDS ${tarnwick_changelog})
install(FILES ${tarnwick_changelog} DESTINATION ${tarnwick_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick maintainers")
set(CPACK_PACKAGE_CONTACT "Tarnwick maintainers <maintainers@tarnwick.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tidy the tracks and metadata of video files in bulk")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS mkvtoolnix)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS vlc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarnwick puts the tracks of many Matroska and MP4 files in order at once.
Drop folders on its window: it identifies every track with MKVToolNix,
proposes a normalized language and role for each, lets you keep or drop
tracks and fix languages, titles and names, then rewrites each file with
an in-place edit, a rename or a remux.")
include(CPack)
