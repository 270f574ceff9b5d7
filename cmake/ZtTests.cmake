# SPDX-License-Identifier: MIT
# One test executable per *_test.cpp file of a folder, linked with the given libraries.
function(zt_add_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    zt_target_warnings(${name})
    target_compile_definitions(${name} PRIVATE ZT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               ZT_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()
