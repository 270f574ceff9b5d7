# SPDX-License-Identifier: MIT
# The Debian package, made by CPack from the same install rules as `cmake --install`, so that the
# package and a source install lay out the same files. `make deb` configures the `deb` preset
# (Debian's layout: /usr/games/zunktriv, /usr/bin/zunktriv-lib, /usr/share/games/zunktriv/, the
# manual pages compressed) and runs cpack there; dpkg-shlibdeps works out the dependencies from
# the shared libraries the programs link.
option(ZT_DEBIAN_DOCS "Install the Debian package's copyright file and changelog" OFF)
# The package's maintainer, in one setting: -DZT_DEB_MAINTAINER="Name <address>". By default the
# name and address git knows for whoever builds from a checkout, else the project's own.
if(NOT DEFINED CACHE{ZT_DEB_MAINTAINER})
  set(zt_maintainer "Zunk Trivia developers <developers@zunktriv.invalid>")
  find_program(ZT_GIT git)
  if(ZT_GIT)
    execute_process(COMMAND ${ZT_GIT} config user.name WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE zt_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${ZT_GIT} config user.email WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE zt_git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(zt_git_name AND zt_git_email)
      set(zt_maintainer "${zt_git_name} <${zt_git_email}>")
    endif()
  endif()
  set(ZT_DEB_MAINTAINER "${zt_maintainer}" CACHE STRING "The Maintainer field of the Debian package")
endif()

if(ZT_DEBIAN_DOCS)
  set(zt_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
  set(zt_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  # The changelog's entries are signed by the package's maintainer.
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
  execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
                  OUTPUT_FILE ${zt_changelog} COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${zt_changelog}
          DESTINATION ${zt_doc_dir})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
  # The compilers' version notes (.comment) are left out of the packaged programs, as Debian's
  # own packaging tools strip them. This runs after the programs are installed (and stripped).
  find_program(ZT_OBJCOPY NAMES objcopy REQUIRED)
  install(CODE "
    set(zt_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(program \"\${zt_root}/${ZT_INSTALL_GAMEDIR}/zunktriv\" \"\${zt_root}/${CMAKE_INSTALL_BINDIR}/zunktriv-lib\")
      execute_process(COMMAND \"${ZT_OBJCOPY}\" --remove-section=.comment \"\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  ")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZT_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiple-choice quiz game for the terminal")
# The extended description, after the summary line; Debian wants lines of 80 characters at most.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A single-player quiz on an 80x25 text screen in sixteen colours, with
animated boxes, shadowed panels, a light-bar answer menu and speaker tones.
The question file is a dBASE III table that remembers which questions were
already asked. A demo question set comes with the game, and zunktriv-lib
makes, checks and maintains question files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game loads the ALSA library, SDL2 and FreeType at run time (dlopen), only when it uses them,
# so dpkg-shlibdeps cannot see them and the package's hard dependencies are only what the game in
# a terminal needs. Without ALSA the game plays in silence, as on a machine with no sound device;
# without SDL2 (or a font) only the window cannot open, and --window says which package to
# install. The window's glyphs come from fonts-pc (read with FreeType) or else Unifont.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2, libsdl2-2.0-0, libfreetype6, fonts-pc | unifont")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
