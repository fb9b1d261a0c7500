# The notice window's test program: the real shell, overlay logic and GTK
# window with a stand-in page, run under Xvfb by scripts/test.d/40-overlay.sh.
if(TALVO_BUILD_TESTS)
  add_executable(talvo_overlay_smoke ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_smoke/main.cpp)
  target_link_libraries(talvo_overlay_smoke PRIVATE talvo_native talvo_warnings)
  talvo_embed_pages(talvo_overlay_smoke overlay_smoke_pages ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_smoke/pages)
endif()
