# The notice window's test program: the real shell, overlay logic and GTK
# window with a stand-in page, run under Xvfb by scripts/test.d/40-overlay.sh.
if(TALVO_BUILD_TESTS)
  add_executable(talvo_overlay_smoke ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_smoke/main.cpp)
  pkg_check_modules(OVERLAY_SMOKE_X REQUIRED IMPORTED_TARGET x11 xext)
  target_link_libraries(talvo_overlay_smoke PRIVATE talvo_native PkgConfig::OVERLAY_SMOKE_X talvo_warnings)
  talvo_embed_pages(talvo_overlay_smoke overlay_smoke_pages ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_smoke/pages)
endif()
