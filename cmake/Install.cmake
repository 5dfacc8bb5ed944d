# Installation as a desktop program (GNU layout) and the Debian package built from it by
# `cpack -G DEB` in the build folder. Included once the program targets exist.

include(GNUInstallDirs)

install(TARGETS figures figures-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's, or `cmake --install --strip`) also drops the compilers' notes
# in .comment and .note, as Debian's own packages do.
foreach(program figures figures-render)
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

set(FIGURES_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(generated ${PROJECT_BINARY_DIR}/data)
install(FILES ${FIGURES_DATA_DIR}/figures.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${FIGURES_APP_ID}.desktop)
configure_file(${FIGURES_DATA_DIR}/figures.metainfo.xml.in
               ${generated}/${FIGURES_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${FIGURES_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${FIGURES_DATA_DIR}/figures.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${FIGURES_DATA_DIR}/figures.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# Manual pages and the changelog go out compressed, without gzip's name and time stamp, so that
# the same sources give the same bytes; in the package their time is SOURCE_DATE_EPOCH (below).
set(compressed "")
foreach(file figures.1 figures-render.1 changelog)
  add_custom_command(OUTPUT ${generated}/${file}.gz
                     COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${FIGURES_DATA_DIR}/${file}
                             ${generated}/${file}.gz
                     DEPENDS ${FIGURES_DATA_DIR}/${file} VERBATIM)
  list(APPEND compressed ${generated}/${file}.gz)
endforeach()
add_custom_target(compressed_data ALL DEPENDS ${compressed})
install(FILES ${generated}/figures.1.gz ${generated}/figures-render.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/figures)
install(FILES ${generated}/changelog.gz ${FIGURES_DATA_DIR}/copyright DESTINATION ${doc_dir})

set(CPACK_PACKAGE_NAME figures)
set(CPACK_PACKAGE_VENDOR "Figures")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop drawing toy that plots figures of red and white points")
# Lines of at most 79 characters, as Debian's policy asks of the extended description.
set(CPACK_PACKAGE_DESCRIPTION
    "Figures opens one black window with six whole-number inputs and draws point\n"
    "figures from them pixel by pixel: red points on circles, arcs and\n"
    "Lissajous-like curves from sine and cosine, and white points along tangent and\n"
    "cotangent branches. Four sweep buttons draw whole families of figures.\n"
    "figures-render draws the same figures without a window into PNG, PPM or BMP\n"
    "files.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Figures maintainers <maintainers@figures.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are the libraries the binaries link, as dpkg-shlibdeps finds them; the X11
# platform plugin comes with libqt6gui6. The Wayland plugin lets the window run natively on a
# Wayland desktop (without it, it runs through XWayland), and a platform theme gives it the
# desktop's file dialogs and fonts; Qt's translations put its dialogs' buttons in the user's
# language, as the program's own, built in, put the window's texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# Every time in the package is SOURCE_DATE_EPOCH: the environment's if it has one, else the last
# commit's, else (outside a git checkout) the changelog's newest entry's, so that the same
# sources give the same package, byte for byte. cpack reads this file when it starts, so a new
# commit counts without configuring again.
find_package(Git QUIET)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l "@PROJECT_SOURCE_DIR@/data/changelog" -S Timestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(EXISTS "@GIT_EXECUTABLE@")
    execute_process(COMMAND "@GIT_EXECUTABLE@" -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit MATCHES "^[0-9]+$")
      set(epoch ${commit})
    endif()
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
