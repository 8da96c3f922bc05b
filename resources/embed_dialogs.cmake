# Writes the dialog templates of DIR (*.dlg) into OUT as C++ initialisers
# {"NAME", R"qdlg(text)qdlg"}, one per file, NAME being the file's name.
file(GLOB files "${DIR}/*.dlg")
list(SORT files)
set(body "// Generated from resources/dialogs by embed_dialogs.cmake; do not edit.\n")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME_WE)
  file(READ "${f}" text)
  string(APPEND body "{\"${name}\", R\"qdlg(${text})qdlg\"},\n")
endforeach()
# Rewrite only on change, so that a touched file rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${body}")
