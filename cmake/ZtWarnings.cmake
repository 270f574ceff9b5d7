# SPDX-License-Identifier: MIT
# The warnings every target of the project is built with, set per target so that nothing else
# (a package's imported target, a tool run at build time) is built with them; -Werror with
# ZT_WERROR (the presets turn it on).
function(zt_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion $<$<BOOL:${ZT_WERROR}>:-Werror>)
endfunction()
