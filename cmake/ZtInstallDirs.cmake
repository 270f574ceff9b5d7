# SPDX-License-Identifier: MIT
# Where the programs, the demo question set and the manual pages are installed, below the prefix.
# The game finds the demo set relative to its own executable, so the two folders may be anything
# (Debian's layout: the game in games/, its data in share/games/zunktriv).
set(ZT_INSTALL_GAMEDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Folder of the game program, below the prefix")
set(ZT_INSTALL_GAMEDATADIR ${CMAKE_INSTALL_DATADIR}/zunktriv
    CACHE STRING "Folder of the demo question set, below the prefix")
option(ZT_GZIP_MAN_PAGES "Install the manual pages compressed (gzip -9n), as Debian wants them" OFF)

# The demo set as the installed game finds it: a path relative to the game's folder. Relative
# folders keep their relation under any prefix the install is given; a folder given as an
# absolute path stays where it is.
include(${CMAKE_CURRENT_LIST_DIR}/ZtBelowPrefix.cmake)
zt_below_prefix(zt_game_dir "${ZT_INSTALL_GAMEDIR}")
zt_below_prefix(zt_data_dir "${ZT_INSTALL_GAMEDATADIR}")
file(RELATIVE_PATH ZT_DEMO_FROM_GAME "${zt_game_dir}" "${zt_data_dir}/ZUNKTRIV.dat")
