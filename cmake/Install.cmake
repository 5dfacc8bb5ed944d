# Installation as a desktop program (GNU layout) and the Debian package built from it by
# `cpack -G DEB` in the build folder. Included once the program targets exist.

include(GNUInstallDirs)

install(TARGETS figures figures-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
# the same sources give the same bytes.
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
# Library dependencies come from dpkg-shlibdeps; the window also needs a Qt platform plugin,
# which no library of ours links. The Wayland one lets it run natively on a Wayland desktop
# (without it, it runs through XWayland).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
