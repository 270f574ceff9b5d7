# SPDX-License-Identifier: MIT
# The fuzz targets and the libraries each one reads through. The fuzz build (fuzz/) and the
# replay of their seeds and findings in the test suite (tests/fuzz/) both take them from here.
set(zt_fuzz_targets fuzz_dbf fuzz_keys fuzz_colour fuzz_game fuzz_csv fuzz_opentdb fuzz_workbook)
set(zt_fuzz_libs_fuzz_dbf questions)
set(zt_fuzz_libs_fuzz_keys console_terminal)
set(zt_fuzz_libs_fuzz_colour console)
# Whole games on the headless console.
set(zt_fuzz_libs_fuzz_game game console_testing)
# The importers of the question-library tool.
set(zt_fuzz_libs_fuzz_csv tools)
set(zt_fuzz_libs_fuzz_opentdb tools)
# The workbook reader; the target packs its parts into archives with libzip.
set(zt_fuzz_libs_fuzz_workbook tools_workbook PkgConfig::ZT_LIBZIP)
