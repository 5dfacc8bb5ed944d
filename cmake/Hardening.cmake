# The hardening flags that Debian builds its packages with, as dpkg-buildflags gives them (stack
# protector, fortified functions, format checks, read-only relocations), and all symbols bound at
# start (-z now) so that the whole relocation table can be read-only; the optimisation and
# debugging flags stay the project's own. Without dpkg-buildflags (package dpkg-dev) there are
# none. The sanitizers' build goes without: fortified functions hide calls from AddressSanitizer.
option(FIGURES_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(FIGURES_DPKG_BUILDFLAGS dpkg-buildflags)
if(FIGURES_HARDENING AND FIGURES_DPKG_BUILDFLAGS AND NOT FIGURES_SANITIZE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(hardening_compile "")
  set(hardening_link "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${FIGURES_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-Wl,-z,")
        list(APPEND hardening_link ${flag})
      elseif(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection)"
             OR flag MATCHES "^(-fcf-protection|-Wformat|-Werror=format-security)")
        list(APPEND hardening_compile ${flag})
      endif()
    endforeach()
  endforeach()
  if(NOT "-Wl,-z,now" IN_LIST hardening_link)
    list(APPEND hardening_link -Wl,-z,now)
  endif()
  add_compile_options(${hardening_compile})
  add_link_options(${hardening_link})
  message(STATUS "Hardening flags of dpkg-buildflags: ${hardening_compile} ${hardening_link}")
endif()
