# The data directory of the build tree, staged on every build.
set(QUAVERO_FONT_CACHE ${PROJECT_SOURCE_DIR}/.cache/fonts CACHE PATH
    "Folder of the fetched fonts (tools/fetch-fonts) staged into share/quavero/fonts")
add_custom_target(quavero_data ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/resources -DFONTS=${QUAVERO_FONT_CACHE}
          -DDST=${QUAVERO_STAGED_DATA} -P ${PROJECT_SOURCE_DIR}/cmake/stage_data.cmake
  COMMENT "Staging the data directory"
  VERBATIM)
