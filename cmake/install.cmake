# `cmake --install`: the executables, the launcher, its icon and the AppStream
# metainfo, into any prefix.
#
#   bin/tarnwick, bin/tarnwick-cli             links to the real executables
#   libexec/tarnwick/{tarnwick,tarnwick-cli}   the real executables
#   libexec/tarnwick/mkvtoolnix/<tool>         links to the system's MKVToolNix
#
# The application looks for its tools in a "mkvtoolnix" folder beside its real
# executable (links resolved), never on the search path: the folder holds links
# to the programs in TARNWICK_MKVTOOLNIX_DIR.
include(GNUInstallDirs)

get_filename_component(tarnwick_found_tools_dir ${TARNWICK_mkvmerge_PATH} DIRECTORY)
set(TARNWICK_MKVTOOLNIX_DIR ${tarnwick_found_tools_dir} CACHE PATH
    "Where the installed application's mkvtoolnix links point (the system's MKVToolNix programs)")

set(TARNWICK_INSTALL_EXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/tarnwick)
set(tarnwick_installed_targets tarnwick-cli)
if(TARGET tarnwick)
  list(APPEND tarnwick_installed_targets tarnwick)
endif()
install(TARGETS ${tarnwick_installed_targets} RUNTIME DESTINATION ${TARNWICK_INSTALL_EXEC_DIR})

# Links made at install time, so they are relative where target and link
# share a top-level folder (as Debian's policy asks) and absolute otherwise.
set(tarnwick_links)
foreach(name IN LISTS tarnwick_installed_targets)
  list(APPEND tarnwick_links "${CMAKE_INSTALL_BINDIR}/${name}=${TARNWICK_INSTALL_EXEC_DIR}/${name}")
endforeach()
foreach(tool IN LISTS TARNWICK_MKVTOOLNIX_PROGRAMS)
  list(APPEND tarnwick_links "${TARNWICK_INSTALL_EXEC_DIR}/mkvtoolnix/${tool}=${TARNWICK_MKVTOOLNIX_DIR}/${tool}")
endforeach()
install(CODE "
  foreach(pair IN ITEMS ${tarnwick_links})
    string(REPLACE \"=\" \";\" pair \"\${pair}\")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_ABSOLUTE \"\${link}\")
      set(link \"\${CMAKE_INSTALL_PREFIX}/\${link}\")
    endif()
    if(NOT IS_ABSOLUTE \"\${target}\")
      set(target \"\${CMAKE_INSTALL_PREFIX}/\${target}\")
    endif()
    get_filename_component(link_dir \"\${link}\" DIRECTORY)
    string(REGEX MATCH \"^/[^/]+\" link_top \"\${link}\")
    string(REGEX MATCH \"^/[^/]+\" target_top \"\${target}\")
    if(link_top STREQUAL target_top)
      file(RELATIVE_PATH target \"\${link_dir}\" \"\${target}\")
    endif()
    set(link \"\$ENV{DESTDIR}\${link}\")
    get_filename_component(link_dir \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${link_dir}\")
    file(REMOVE \"\${link}\")
    message(STATUS \"Linking: \${link} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
  endforeach()
")

# The headless verbs' manual page, made at build time from their --help text.
install(FILES ${PROJECT_BINARY_DIR}/backend/tarnwick-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The launcher, its icon and the metainfo.
set(tarnwick_data ${PROJECT_SOURCE_DIR}/data)

# The watcher as a systemd user service, one instance per library folder, and
# the server as one, disabled until the user enables it.
# Written at install time: the unit names tarnwick-cli under the prefix
# installed to (the package's /usr, or cmake --install --prefix).
install(CODE "
  set(TARNWICK_CLI_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwick-cli\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tarnwick-watch@.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${tarnwick_data}/systemd/tarnwick-watch@.service.in\" \"\${unit}\" @ONLY)
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tarnwick-serve.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${tarnwick_data}/systemd/tarnwick-serve.service.in\" \"\${unit}\" @ONLY)
")
install(FILES ${tarnwick_data}/org.tarnwick.Tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${tarnwick_data}/org.tarnwick.Tarnwick.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${tarnwick_data}/icons/org.tarnwick.Tarnwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# PNG sizes, drawn at build time from the SVGs (the 16 px one has a drawing of
# its own, on whole pixels).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TARNWICK_ICON_SIZES 16 24 32 48 64 128 256)
set(tarnwick_icon_pngs)
foreach(size IN LISTS TARNWICK_ICON_SIZES)
  set(source ${tarnwick_data}/icons/org.tarnwick.Tarnwick.svg)
  if(size EQUAL 16)
    set(source ${tarnwick_data}/icons/org.tarnwick.Tarnwick-16.svg)
  endif()
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/org.tarnwick.Tarnwick.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${source}
    DEPENDS ${source}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND tarnwick_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tarnwick_icons ALL DEPENDS ${tarnwick_icon_pngs})
