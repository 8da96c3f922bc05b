# What `cmake --install` puts under the prefix: the programs in bin/, the
# data directory in share/quavero/ (the programs look for it at
# <their directory>/../share/quavero, so the two stay siblings), and the
# desktop integration in the places freedesktop.org names.

# A program run from the build tree finds its data staged beside it.
foreach(program quavero quavero-cli)
  if(TARGET ${program})
    add_dependencies(${program} quavero_data)
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT program)
  endif()
endforeach()

install(DIRECTORY ${QUAVERO_STAGED_DATA}/ DESTINATION share/quavero COMPONENT program)
# The late-breaking notes the installer shows; only the distribution
# (tools/make-dist) asks for them.
install(FILES ${PROJECT_SOURCE_DIR}/resources/install/README.TXT DESTINATION . COMPONENT program EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quavero.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quavero-mime.xml DESTINATION share/mime/packages
        RENAME quavero.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quavero.svg DESTINATION share/icons/hicolor/scalable/apps)
