# SPDX-License-Identifier: GPL-3.0-or-later
# Installation: the program, and on Linux its desktop entry, icons and the udev rule file for the
# cable (installed as a document to copy, not into a system udev folder). Nothing else has install rules.
# Two components, one Debian package each: `cli` (the package kiwel: the command, its manual pages,
# completion and udev rule, without Qt) and `window` (the package kiwel-prog-tool: the window, its
# desktop entry, icons, metadata and manual pages).
include(GNUInstallDirs)
# The documents go under each package's name, as distributions keep them.
set(KIWEL_DOCDIR_cli ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiwel)
set(KIWEL_DOCDIR_window ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiwel-prog-tool)
set(KIWEL_PACKAGE_cli kiwel)
set(KIWEL_PACKAGE_window kiwel-prog-tool)
set(KIWEL_COMPONENTS cli)
if(KIWEL_WINDOW)
    list(APPEND KIWEL_COMPONENTS window)
endif()
# On Windows everything lies side by side in one folder, as a user unzips it.
if(WIN32)
    set(KIWEL_BINDIR .)
else()
    set(KIWEL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS kiwel RUNTIME DESTINATION ${KIWEL_BINDIR} COMPONENT cli)
if(KIWEL_WINDOW)
    install(TARGETS kiwel-prog-tool RUNTIME DESTINATION ${KIWEL_BINDIR} COMPONENT window)
endif()
if(WIN32)
    # The licence, and the README's part about Windows as a text of its own.
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT cli)
    if(KIWEL_WINDOW)
        # The window carries Liberation Sans: its licence goes with it.
        install(FILES /usr/share/doc/fonts-liberation2/copyright DESTINATION . RENAME LICENSE-Liberation-fonts.txt
                COMPONENT window)
    endif()
    file(READ README.md readme)
    string(FIND "${readme}" "\n## Windows\n" start)
    string(SUBSTRING "${readme}" ${start} -1 windows_part)
    string(SUBSTRING "${windows_part}" 1 -1 windows_part)
    string(FIND "${windows_part}" "\n## " end)
    string(SUBSTRING "${windows_part}" 0 ${end} windows_part)
    file(WRITE ${PROJECT_BINARY_DIR}/dist/README-Windows.txt "Kiwel Prog Tool ${PROJECT_VERSION}\n\n${windows_part}")
    install(FILES ${PROJECT_BINARY_DIR}/dist/README-Windows.txt DESTINATION . COMPONENT cli)
endif()
if(KIWEL_WINDOW AND UNIX AND NOT APPLE)
    install(FILES dist/linux/kiwel-prog-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT window)
    # The pictures and their real sizes in pixels (app_icon.png is 16x16).
    set(icon_files app_icon.png app_icon_32.png app_icon_48.png)
    set(icon_sizes 16 32 48)
    foreach(icon_file icon_size IN ZIP_LISTS icon_files icon_sizes)
        install(FILES window/pictures/${icon_file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_size}x${icon_size}/apps
            RENAME kiwel-prog-tool.png COMPONENT window)
    endforeach()
    # What software centres show of the program.
    configure_file(dist/linux/kiwel-prog-tool.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/dist/${KIWEL_APPSTREAM_ID}.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/dist/${KIWEL_APPSTREAM_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
endif()
if(UNIX AND NOT APPLE)
    # kiwel's completion, where bash-completion looks for it.
    install(FILES dist/linux/kiwel.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME kiwel COMPONENT cli)
    install(FILES dist/linux/60-kiwel-prog-tool.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/kiwel-prog-tool
            COMPONENT cli)
    # The licence and the changelog of each package, as a Debian system keeps them.
    configure_file(dist/debian/copyright.in ${PROJECT_BINARY_DIR}/dist/copyright @ONLY)
    set(changelogs "")
    foreach(component ${KIWEL_COMPONENTS})
        set(changelog ${PROJECT_BINARY_DIR}/dist/${KIWEL_PACKAGE_${component}}/changelog.gz)
        add_custom_command(OUTPUT ${changelog}
            COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${changelog}
                    -DPACKAGE=${KIWEL_PACKAGE_${component}} "-DMAINTAINER=${KIWEL_MAINTAINER}"
                    -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
            DEPENDS CHANGELOG.md cmake/debian_changelog.cmake
            COMMENT "Writing the changelog of ${KIWEL_PACKAGE_${component}}" VERBATIM)
        list(APPEND changelogs ${changelog})
        install(FILES ${PROJECT_BINARY_DIR}/dist/copyright ${changelog} DESTINATION ${KIWEL_DOCDIR_${component}}
                COMPONENT ${component})
    endforeach()
    add_custom_target(changelog ALL DEPENDS ${changelogs})
    # The manual pages, in English and in Russian (doc/ru), from their scdoc sources; without scdoc
    # there are none.
    find_program(KIWEL_SCDOC scdoc)
    if(KIWEL_SCDOC)
        set(man_pages "")
        set(pages_cli kiwel.1)
        set(pages_window kiwel-prog-tool.1)
        foreach(component ${KIWEL_COMPONENTS})
            foreach(page ${pages_${component}})
                foreach(lang en ru)
                    if(lang STREQUAL en)
                        set(subdir doc)
                        set(mandir ${CMAKE_INSTALL_MANDIR}/man1)
                    else()
                        set(subdir doc/${lang})
                        set(mandir ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
                    endif()
                    set(out ${PROJECT_BINARY_DIR}/${subdir}/${page})
                    add_custom_command(OUTPUT ${out}.gz
                        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${subdir}
                        COMMAND sh -c "'${KIWEL_SCDOC}' < '${PROJECT_SOURCE_DIR}/${subdir}/${page}.scd' > '${out}'"
                        COMMAND gzip -9 -n -f ${out}
                        DEPENDS ${subdir}/${page}.scd
                        COMMENT "Writing the manual page ${subdir}/${page}" VERBATIM)
                    list(APPEND man_pages ${out}.gz)
                    install(FILES ${out}.gz DESTINATION ${mandir} COMPONENT ${component})
                endforeach()
            endforeach()
        endforeach()
        add_custom_target(man_pages ALL DEPENDS ${man_pages})
    else()
        message(STATUS "scdoc not found: no manual pages")
    endif()
endif()

if(WIN32)
    # Last of all: SHA256SUMS, the checksum of every file installed, so that a user can check what they
    # unzipped (`certutil -hashfile FILE SHA256` on Windows, `sha256sum -c SHA256SUMS` elsewhere).
    install(CODE [[
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
        list(REMOVE_ITEM files SHA256SUMS)
        list(SORT files)
        set(sums "")
        foreach(f IN LISTS files)
            file(SHA256 "${root}/${f}" sum)
            string(APPEND sums "${sum}  ${f}\n")
        endforeach()
        file(WRITE "${root}/SHA256SUMS" "${sums}")
    ]] ALL_COMPONENTS)
endif()
