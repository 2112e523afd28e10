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

include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

# Runs a test program from a copy of the program folder (see the script).
set(HVK_OWN_FOLDER_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/own-program-folder.sh)
# Runs a command under an X server of its own (see the script).
set(HVK_OWN_DISPLAY_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/own-display.sh)
# The environment of a run under that X server that keeps its screenshots.
# No OpenGL: the windows draw without it, and Mesa's software driver, loaded for the X
# server's GLX and unloaded at exit, leaves a block that the leak check reports.
set(HVK_SCREENSHOT_ENVIRONMENT
    "QT_QPA_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=none;HVK_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")

# A GoogleTest binary registered with CTest under one label (the subsystem).
# GUI: linked with the GUI harness (hvk_gui_test_support, its own main with one
# QApplication) instead of gtest_main. SCREENSHOT: the program runs under an Xvfb of its
# own (QT_QPA_PLATFORM=xcb), where every case of the offscreen run runs too, and those
# driven through the X server and the screenshots besides; it keeps its screenshots in
# <build>/screenshots. OWN_FOLDER: the program runs from a copy of bin/ of its own (see
# tests/support/own-program-folder.sh), for a test that changes the settings beside the
# programs: no test writes into the shared bin/.

function(hvk_add_test name)
  cmake_parse_arguments(T "GUI;SCREENSHOT;OWN_FOLDER" "LABEL;TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT HVK_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI OR T_SCREENSHOT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE hvk_foundation hvk_gui_test_support GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE hvk_foundation GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(program $<TARGET_FILE:${name}>)
  if(T_OWN_FOLDER)
    set(program ${HVK_OWN_FOLDER_RUNNER} ${HVK_BIN_DIR} ${program})
  endif()
  set(labels ${T_LABEL})
  if(T_SCREENSHOT)
    set(program ${HVK_OWN_DISPLAY_RUNNER} ${program})
    list(APPEND labels screenshot)
  endif()
  add_test(NAME ${name} COMMAND ${program} WORKING_DIRECTORY ${HVK_BIN_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  hvk_test_cost(${name})
  if(T_SCREENSHOT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HVK_SCREENSHOT_ENVIRONMENT}")
  endif()
endfunction()

# The agent package (Hosts/package): its one file name, which the upload dialog's "*.exe"
# filter and the console's settings name, and the version it installs. The installer reports
# the version name (the client's product name, a blank, the version), which is what the
# console's remote installation reads its client version from ("default" [main] "clientName").
set(HVK_AGENT_PACKAGE_NAME "hvk-agent-setup.exe")
set(HVK_AGENT_PACKAGE_VERSION "1.0.0")
set(HVK_AGENT_PRODUCT_NAME "HVK Agent")
set(HVK_AGENT_PACKAGE_VERSION_NAME "${HVK_AGENT_PRODUCT_NAME} ${HVK_AGENT_PACKAGE_VERSION}")

# Definitions that name a folder of this checkout go on the one file that reads them, not on
# the whole target: they differ between clones, and ccache misses every file they reach.
function(hvk_file_definitions)
  cmake_parse_arguments(A "" "" "FILES;DEFINITIONS" ${ARGN})
  set_property(SOURCE ${A_FILES} APPEND PROPERTY COMPILE_DEFINITIONS ${A_DEFINITIONS})
endfunction()
