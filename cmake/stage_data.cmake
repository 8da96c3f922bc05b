# Copies the shipped data into the build tree's share/quavero, as
# `cmake --install` lays it out: every folder of resources/ (help, demo,
# icons, instruments ...) and the fetched fonts. Runs on every
# build, so a new file is picked up without reconfiguring; unchanged files
# are skipped, and a file gone from resources/ goes from the copy too.
# -DSRC=resources folder -DFONTS=fetched fonts folder -DDST=share/quavero
file(MAKE_DIRECTORY ${DST}/fonts)
file(GLOB entries LIST_DIRECTORIES true ${SRC}/*)
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  # Built into the programs, so no data to ship: the dialog templates and
  # the installer's texts (whose long names a distribution disk cannot hold).
  if(name STREQUAL "dialogs" OR name STREQUAL "install")
    file(REMOVE_RECURSE ${DST}/${name})
  elseif(IS_DIRECTORY ${entry})
    file(COPY ${entry} DESTINATION ${DST})
    file(GLOB_RECURSE staged RELATIVE ${DST}/${name} ${DST}/${name}/*)
    foreach(f IN LISTS staged)
      if(NOT EXISTS ${entry}/${f})
        file(REMOVE ${DST}/${name}/${f})
      endif()
    endforeach()
  endif()
endforeach()
if(IS_DIRECTORY ${FONTS})
  file(GLOB fonts ${FONTS}/*)
  if(fonts)
    file(COPY ${fonts} DESTINATION ${DST}/fonts)
  endif()
endif()
