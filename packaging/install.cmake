# Install rules and the Debian package. Included from the top CMakeLists.txt
# once the `vorn` target exists:
#
#   include(${CMAKE_SOURCE_DIR}/packaging/install.cmake)
#
#   cmake --install build --prefix ~/.local   # bin/vorn, desktop entry, icons, MIME types, man page
#   cd build && cpack -G DEB                   # vorn_<version>_<arch>.deb
include(GNUInstallDirs)

set(VORN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VORN_PACKAGING_DIR}/vorn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORN_PACKAGING_DIR}/vorn-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${VORN_PACKAGING_DIR}/vorn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${VORN_PACKAGING_DIR}/vorn.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${VORN_PACKAGING_DIR}/vorn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Debian package (cpack -G DEB in the build folder) ----
if(NOT PROJECT_VERSION)
  message(WARNING "packaging: project() names no VERSION; the package is numbered 0.0.0")
  set(VORN_PACKAGE_VERSION 0.0.0)
else()
  set(VORN_PACKAGE_VERSION ${PROJECT_VERSION})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${VORN_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorn developers")
set(CPACK_PACKAGE_CONTACT "Vorn developers <vorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and light editor of atomic structures and trajectories")
# One paragraph, wrapped as a Debian description is.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Vorn shows atomic structures (XYZ and extended XYZ, PDB, VASP POSCAR and\n"
       "XDATCAR, CIF and mmCIF) as lit spheres with their bonds, periodic cell and\n"
       "labels in an OpenGL 3.3 window, plays trajectories, measures distances and\n"
       "angles, edits atoms with undo, and saves structures and PNG pictures. Its\n"
       "command line converts between the formats, describes a file as JSON and\n"
       "draws pictures without showing a window.")
set(CPACK_RESOURCE_FILE_LICENSE ${VORN_PACKAGING_DIR}/../LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vorn)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vorn_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vorn developers <vorn@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the binary links (GLFW, FreeType, libpng, libepoxy, ...)
# are found by dpkg-shlibdeps; what is only opened at run time is named here:
# the label font (/usr/share/fonts/truetype/liberation2) and Mesa's drivers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")

include(CPack)
