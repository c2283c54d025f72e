# Run by "cmake --install": writes the menu entry with the launcher's installed path, which is
# known only now (--prefix may differ from the configured prefix).
# Expects PLAITWELL_PACKAGING_DIR (this folder).
include("${PLAITWELL_PACKAGING_DIR}/DesktopFile.cmake")

set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
set(entry "${applications}/plaitwell.desktop")
message(STATUS "Installing: ${entry}")
file(MAKE_DIRECTORY "${applications}")
plaitwell_write_desktop_file("${PLAITWELL_PACKAGING_DIR}/plaitwell.desktop.in"
                             "${CMAKE_INSTALL_PREFIX}/bin/plaitwell" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
