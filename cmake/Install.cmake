# Installation as a desktop program (GNU layout) and the Debian package built from it by
# `cpack -G DEB` in the build folder. Included once the program targets exist.

include(GNUInstallDirs)

install(TARGETS figures figures-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(FIGURES_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
install(FILES ${FIGURES_DATA_DIR}/figures.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FIGURES_DATA_DIR}/figures.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${FIGURES_DATA_DIR}/figures.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${FIGURES_DATA_DIR}/figures.1 ${FIGURES_DATA_DIR}/figures-render.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME figures)
set(CPACK_PACKAGE_VENDOR "Figures")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop drawing toy that plots figures of red and white points")
set(CPACK_PACKAGE_DESCRIPTION
    "Figures opens one black window with six whole-number inputs and draws point figures\n"
    "from them pixel by pixel: red points on circles, arcs and Lissajous-like curves from sine\n"
    "and cosine, and white points along tangent and cotangent branches. Four sweep buttons\n"
    "draw whole families of figures. figures-render draws the same figures without a window\n"
    "into PNG, PPM or BMP files.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Figures maintainers <maintainers@figures.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from dpkg-shlibdeps; the window also needs a Qt platform plugin,
# which no library of ours links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_GENERATOR DEB)
include(CPack)
