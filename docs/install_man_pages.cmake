# SPDX-License-Identifier: MIT
# Installs the manual pages with the installed paths filled in for the prefix of this install
# (which `cmake --install --prefix` may change after the build), below DESTDIR, compressed with
# `gzip -9n` when ZT_GZIP is on. Run by the install; the caller sets the ZT_MAN_* variables.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZtBelowPrefix.cmake)

zt_below_prefix(zt_data "${ZT_MAN_GAMEDATADIR}")
set(ZT_DEMO_FILE "${zt_data}/ZUNKTRIV.dat")
zt_below_prefix(zt_man "${ZT_MAN_DIR}")

# A work folder of this install's own: installs of one build tree to other places may run at once.
string(MD5 zt_install_id "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(ZT_MAN_WORK_DIR "${ZT_MAN_WORK_DIR}/${zt_install_id}")
foreach(page ${ZT_MAN_PAGES})
  string(REGEX REPLACE ".*\\." "" section "${page}")
  set(filled "${ZT_MAN_WORK_DIR}/${page}")
  configure_file("${ZT_MAN_SOURCE_DIR}/${page}" "${filled}" @ONLY)
  if(ZT_GZIP)
    execute_process(COMMAND gzip -9n -c "${filled}" OUTPUT_FILE "${filled}.gz"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${filled}")
    endif()
    set(filled "${filled}.gz")
  endif()
  file(INSTALL "${filled}" DESTINATION "${zt_man}/man${section}")
endforeach()
