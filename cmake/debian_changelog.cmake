# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the Debian package's changelog from CHANGELOG.md, compressed as Debian wants it:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog.gz -DPACKAGE=name -DMAINTAINER="Name <mail>"
#         -P debian_changelog.cmake
# Each "## [VERSION] - YYYY-MM-DD" section becomes one entry; its "- " items (with their continuation
# lines) become the entry's items, wrapped at 80 columns, the Markdown quotes taken out. A ";" comes
# out as ",": CMake keeps lists in text with it.

file(STRINGS "${CHANGELOG}" lines ENCODING UTF-8)

set(text "")
set(version "")
set(date "")
set(items "")
set(item "")

# Appends the item gathered so far, wrapped, to `items`.
function(flush_item)
    if(item STREQUAL "")
        return()
    endif()
    string(REPLACE "`" "" words "${item}")
    string(REGEX REPLACE " +" ";" words "${words}")
    set(out "")
    set(line "  *")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(length GREATER 80)
            string(APPEND out "${line}\n")
            set(line "   ")
        endif()
        string(APPEND line " ${word}")
    endforeach()
    string(APPEND out "${line}\n")
    set(items "${items}${out}" PARENT_SCOPE)
    set(item "" PARENT_SCOPE)
endfunction()

# Appends the entry gathered so far to `text`.
function(flush_entry)
    flush_item()
    if(version STREQUAL "")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${date} 00:00:00 UTC"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "CHANGELOG.md: ${date} is no date")
    endif()
    set(text "${text}${PACKAGE} (${version}) unstable; urgency=medium\n\n${items}\n -- ${MAINTAINER}  ${stamp}\n\n"
        PARENT_SCOPE)
    set(items "" PARENT_SCOPE)
endfunction()

foreach(raw IN LISTS lines)
    # file(STRINGS) gives lists: a ";" in the text would split it.
    string(REPLACE ";" "," l "${raw}")
    if(l MATCHES "^## \\[([0-9.]+)\\] - ([0-9]+-[0-9]+-[0-9]+)")
        flush_entry()
        set(version "${CMAKE_MATCH_1}")
        set(date "${CMAKE_MATCH_2}")
    elseif(l MATCHES "^- (.*)")
        flush_item()
        set(item "${CMAKE_MATCH_1}")
    elseif(l MATCHES "^  +(.*)" AND NOT item STREQUAL "")
        string(APPEND item " ${CMAKE_MATCH_1}")
    else()
        flush_item()
    endif()
endforeach()
flush_entry()

file(WRITE "${OUTPUT}.txt" "${text}")
# -n: no name or time stamp in the file, so that the same input gives the same package.
execute_process(COMMAND gzip -9 -n -c "${OUTPUT}.txt" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip failed")
endif()
