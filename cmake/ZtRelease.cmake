# SPDX-License-Identifier: MIT
# The release: the version comes from project() alone; NEWS.md's first heading and the Debian
# changelog's first entry must name the same version, so that the game's --version, the package,
# the manual pages and the software centres' metainfo never disagree. ZT_RELEASE_DATE is the
# date NEWS.md gives the release.
set(ZT_HOMEPAGE "https://zunktriv.invalid"
    CACHE STRING "The project's home page, named by the metainfo (its screenshots lie below it)")

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md zt_news_heading REGEX "^## " LIMIT_COUNT 1)
if(NOT zt_news_heading MATCHES "^## ([0-9.]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
  message(FATAL_ERROR "NEWS.md: the first heading must read \"## VERSION (YYYY-MM-DD)\", "
                      "not \"${zt_news_heading}\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md names version ${CMAKE_MATCH_1} first; the project is "
                      "${PROJECT_VERSION} (CMakeLists.txt)")
endif()
set(ZT_RELEASE_DATE ${CMAKE_MATCH_2})

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog zt_changelog_top LIMIT_COUNT 1)
if(NOT zt_changelog_top MATCHES "^zunktriv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the first entry must be version ${PROJECT_VERSION}, "
                      "not \"${zt_changelog_top}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
