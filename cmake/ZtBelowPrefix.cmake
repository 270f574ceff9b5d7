# SPDX-License-Identifier: MIT
# zt_below_prefix(OUT DIR): DIR as an absolute path, below CMAKE_INSTALL_PREFIX when it is a
# relative folder. Used when the build is configured and again when it is installed, since
# `cmake --install --prefix` may change the prefix after the build.
function(zt_below_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
