# What `cmake --install` lays out: the program, its desktop entry and its icons.
if(TARGET pebblenook AND TARGET pebblenook_platform)
  add_test(NAME install_layout COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_layout_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_layout PROPERTIES LABELS fast TIMEOUT 120)
endif()
