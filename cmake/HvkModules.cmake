# Helpers that build every deliverable the same way.

# A plug-in: the file <name>.so in bin/, no "lib" prefix, hidden visibility so that only
# the extern "C" factories are exported, and the foundation linked statically into each
# one (--exclude-libs keeps its symbols private, so each module has its own singletons).
function(hvk_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE hvk_foundation ${P_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  if(P_INCLUDES)
    target_include_directories(${name} PRIVATE ${P_INCLUDES})
  endif()
endfunction()

# A GoogleTest binary registered with CTest under one label (the subsystem).
function(hvk_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT HVK_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE hvk_foundation GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${HVK_BIN_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()

# The agent package (Hosts/package): its one file name, which the upload dialog's "*.exe"
# filter and the console's settings name, and the version it installs.
set(HVK_AGENT_PACKAGE_NAME "hvk-agent-setup.exe")
set(HVK_AGENT_PACKAGE_VERSION "1.0.0")
