# Warnings on our own code only; errors with QUAVERO_WERROR.
function(quavero_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUAVERO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The clang fuzz tree reports warnings without failing on them: the gcc
  # build is the one that holds the code to its warnings.
  if(QUAVERO_FUZZ)
    target_compile_options(${target} PRIVATE -Wno-error)
  endif()
  if(QUAVERO_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# The headless layers must not depend on Qt: neither by linking it nor by
# including one of its headers. Checked at configure time over the target's
# sources and again by a test (tests/platform) so that a new file is caught.
function(quavero_forbid_qt target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "Qt")
        message(FATAL_ERROR "${target} links ${lib}; the core must stay free of Qt")
      endif()
    endforeach()
  endif()
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    if(EXISTS ${src})
      file(STRINGS ${src} hits REGEX "#[ \t]*include[ \t]*[<\"]Q[A-Za-z]*[>/\"]")
      if(hits)
        message(FATAL_ERROR "${src} includes a Qt header: ${hits}")
      endif()
    endif()
  endforeach()
endfunction()
