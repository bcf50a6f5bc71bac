# The application looks for the MKVToolNix programs in a "mkvtoolnix" folder
# beside its executable. For development builds that folder holds links to the
# system's programs, found once here at configure time.
set(TARNWICK_MKVTOOLNIX_PROGRAMS mkvmerge mkvextract mkvpropedit)
foreach(tool IN LISTS TARNWICK_MKVTOOLNIX_PROGRAMS)
  find_program(TARNWICK_${tool}_PATH ${tool} REQUIRED)
endforeach()

# Gives `target` a sibling folder "mkvtoolnix" with links to the system's tools.
function(tarnwick_bundle_mkvtoolnix target)
  foreach(tool IN LISTS TARNWICK_MKVTOOLNIX_PROGRAMS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/mkvtoolnix
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${TARNWICK_${tool}_PATH}
              $<TARGET_FILE_DIR:${target}>/mkvtoolnix/${tool}
      VERBATIM)
  endforeach()
endfunction()
