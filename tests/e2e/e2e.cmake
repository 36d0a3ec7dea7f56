# The platform tests compare the embedded front end with the build output it came from.
if(TARGET test_platform)
  target_compile_definitions(test_platform PRIVATE PEBBLENOOK_UI_DIST="${UI_DIST}")
endif()

# The end-to-end test drives the real program under Xvfb through WebKitWebDriver. It is labelled
# "e2e" (and "slow"); its screenshot lands in build/e2e-artifacts/.
find_program(XVFB_TOOL Xvfb)
find_program(WEBDRIVER_TOOL WebKitWebDriver)
find_program(NODE_TOOL node)
if(TARGET pebblenook AND XVFB_TOOL AND WEBDRIVER_TOOL AND NODE_TOOL)
  # A stand-in for the desktop's tray host on the test's session bus.
  add_executable(fake_tray_host ${CMAKE_CURRENT_LIST_DIR}/fake_tray_host.cpp)
  target_link_libraries(fake_tray_host PRIVATE PkgConfig::GTK_SHELL)
  # A picture of the whole screen, where the driver cannot take one (run_e2e.sh finds it beside the
  # tray host).
  add_executable(screen_grab ${CMAKE_CURRENT_LIST_DIR}/screen_grab.cpp)
  target_link_libraries(screen_grab PRIVATE PkgConfig::GTK_SHELL)
  add_test(NAME e2e_desktop
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e.sh $<TARGET_FILE:pebblenook> ${CMAKE_BINARY_DIR}/e2e-artifacts
            $<TARGET_FILE:fake_tray_host>)
  set_tests_properties(e2e_desktop PROPERTIES LABELS "e2e;slow" TIMEOUT 900 RUN_SERIAL TRUE)
endif()

# The front end in the real program: every theme (screenshots in build/e2e-artifacts/) and the
# library screens over the fixture library in fixture_library/.
if(TARGET pebblenook AND XVFB_TOOL AND WEBDRIVER_TOOL AND NODE_TOOL)
  foreach(script ui_themes library_screens picture_guard picture_fallback clipboard_paste api_restart first_hour small_window
      note_editor note_edits note_conflict card_ticks reader_panel ai_settings update_restart update_settings first_look
      quit_saves library_edges card_contrast quit_recovers web_process)
    add_test(NAME e2e_${script}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e.sh $<TARGET_FILE:pebblenook> ${CMAKE_BINARY_DIR}/e2e-artifacts
              $<TARGET_FILE:fake_tray_host> ${script}_test.mjs)
    set_tests_properties(e2e_${script} PROPERTIES LABELS "e2e;slow" TIMEOUT 900 RUN_SERIAL TRUE)
  endforeach()
endif()

# Image descriptions with the stand-in engine in the model's runtime folder: the card after a picture
# that cannot be described, across a restart.
if(TARGET pebblenook AND TARGET fake_llama_server AND XVFB_TOOL AND WEBDRIVER_TOOL AND NODE_TOOL)
  add_test(NAME e2e_ai_given_up
    COMMAND env PEBBLENOOK_FAKE_ENGINE=$<TARGET_FILE:fake_llama_server>
            bash ${CMAKE_CURRENT_LIST_DIR}/run_e2e.sh $<TARGET_FILE:pebblenook> ${CMAKE_BINARY_DIR}/e2e-artifacts
            $<TARGET_FILE:fake_tray_host> ai_given_up_test.mjs)
  set_tests_properties(e2e_ai_given_up PROPERTIES LABELS "e2e;slow" TIMEOUT 900 RUN_SERIAL TRUE)
endif()
