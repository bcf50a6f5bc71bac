# The pages, built by Vite into the build folder, and the tool that compiles
# a folder of them into an executable (the desktop shell and the server both
# serve them from inside themselves).
add_executable(tarnwick_embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)

# Writes OUTPUT, a C++ source holding every file of the FOLDERS
# ("prefix=folder", prefix possibly empty); rebuilt when DEPENDS change.
function(tarnwick_embed_assets)
  cmake_parse_arguments(EMBED "" "OUTPUT" "FOLDERS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${EMBED_OUTPUT}
    COMMAND tarnwick_embed_assets ${EMBED_OUTPUT} ${EMBED_FOLDERS}
    DEPENDS tarnwick_embed_assets ${EMBED_DEPENDS}
    COMMENT "Embedding ${EMBED_FOLDERS}"
    VERBATIM)
endfunction()

# Until the page tool chain is configured, a placeholder page stands in.
file(GLOB vite_configs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/vite.config.*)
if(vite_configs)
  find_program(NPM npm REQUIRED)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*)
  list(FILTER ui_sources EXCLUDE REGEX "/ui/dist/")
  set(TARNWICK_PAGES_DIR ${CMAKE_BINARY_DIR}/pages CACHE INTERNAL "")
  set(TARNWICK_PAGES_STAMP ${CMAKE_BINARY_DIR}/pages.stamp CACHE INTERNAL "")
  add_custom_command(OUTPUT ${TARNWICK_PAGES_STAMP}
    COMMAND ${NPM} run --silent build -- --outDir ${TARNWICK_PAGES_DIR} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_PAGES_STAMP}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DEPENDS ${ui_sources} ${vite_configs} ${PROJECT_SOURCE_DIR}/package.json ${PROJECT_SOURCE_DIR}/tsconfig.json
    COMMENT "Building the pages"
    VERBATIM)
  # Gives the build its rule in this folder; the embedding in other folders
  # depends on the stamp.
  add_custom_target(tarnwick_pages DEPENDS ${TARNWICK_PAGES_STAMP})
else()
  set(TARNWICK_PAGES_DIR ${PROJECT_SOURCE_DIR}/backend/shell/placeholder CACHE INTERNAL "")
  file(GLOB TARNWICK_PAGES_STAMP ${TARNWICK_PAGES_DIR}/*)
  set(TARNWICK_PAGES_STAMP ${TARNWICK_PAGES_STAMP} CACHE INTERNAL "")
endif()
