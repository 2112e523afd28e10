# The longest test programs and about how many seconds each takes on two cores. Without
# timings of its own (a fresh clone has none), ctest starts tests in descending order of
# their COST: the long ones go first and the short ones fill the places around them, so that
# no long program starts near the end and leaves the other places idle while it runs alone.
# Once ctest has run the suite, it orders by what it measured and these only break ties.
set(HVK_TEST_COSTS
  demo_e2e_tests=277
  console_windows_en_96_e2e_tests=202
  deploy_ui_e2e_tests=200
  agents_trust_e2e_tests=170
  console_start_e2e_tests=168
  console_windows_e2e_tests=166
  console_windows_zh_120_e2e_tests=162
  console_windows_en_120_e2e_tests=151
  hostserver_unit_tests=148
  console_scenario_e2e_tests=142
  hostserver_pins_e2e_tests=138
  msgcenter_resources_e2e_tests=129
  pushinstall_installer_tests=118
  pushinstall_e2e_tests=105
  deploy_install_e2e_tests=100
  console_pin_tests=94
  agents_e2e_tests=91
  task_sources_e2e_tests=90
  console_end_e2e_tests=88
  schedule_windows_tests=86
  pushinstall_tests=85
  msgcenter_strangers_e2e_tests=84
  hosts_test=74
  hostserver_e2e_tests=73
  task_editor_e2e_tests=70
  login_e2e_tests=69
  msgcenter_multiprocess_test=69
  groups_page_e2e_tests=69
  deploy_clientinfo_e2e_tests=68
  navigation_e2e_tests=66
  console_shell_e2e_tests=61
  relay_e2e_tests=60)

# Gives the test its COST from the table above, when it is there.
function(hvk_test_cost name)
  foreach(entry ${HVK_TEST_COSTS})
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
      return()
    endif()
  endforeach()
endfunction()
