# SPDX-License-Identifier: GPL-3.0-or-later
# Packages: `cpack -G DEB` and `cpack -G TGZ` in the build directory.
set(CPACK_PACKAGE_NAME kiwel-prog-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tervan)
set(CPACK_PACKAGE_CONTACT ${KIWEL_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KIWEL_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION "Configures Tervan speed controllers and updates their firmware
Finds the maker's USB-to-serial cable, identifies the attached speed
controller or programming card, shows and writes its settings, and updates its
firmware from *.upd package files.")
if(WIN32)
    # A .zip to unzip and run: the programs, the licence and what the README says about Windows.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x64)
    set(CPACK_PACKAGE_FILE_NAME kiwel-prog-tool-${PROJECT_VERSION}-windows-x64)
    # The .zip's own checksum beside it, for the download page.
    set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
    set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIWEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KIWEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
find_program(KIWEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KIWEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# One Debian package a component (the .zip and .tar.gz hold everything): kiwel, and with the window
# kiwel-prog-tool, which needs kiwel of the same version. Each description's first line is its summary;
# no summary of the project's is put in front of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KIWEL_COMPONENTS})
set(CPACK_DEBIAN_CLI_PACKAGE_NAME kiwel)
set(CPACK_DEBIAN_CLI_DESCRIPTION "Configures Tervan speed controllers from the command line
kiwel finds the maker's USB-to-serial cable, identifies the attached speed
controller or programming card, reads and writes its settings, and updates its
firmware from *.upd package files, without a desktop: for a bench of many
controllers, a laptop at the field, or a script. Also a udev rule that gives
the desktop user access to the usual USB-to-serial cables.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME kiwel-prog-tool)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "Configures Tervan speed controllers and updates their firmware
Kiwel Prog Tool's window finds the maker's USB-to-serial cable, watches it,
identifies the attached speed controller or programming card, shows and writes
its settings, and updates its firmware from *.upd package files. It speaks
Russian or English, as the desktop does.")
set(CPACK_COMPONENT_WINDOW_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The window needs the face it is laid out for (metric-compatible with the designed one).
if(KIWEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-liberation")
else()
    set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "libqt6widgets6 (>= 6.2), fonts-liberation")
endif()
include(CPack)
