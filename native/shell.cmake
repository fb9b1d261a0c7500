# The embedded page table: generated at build time from the page build
# (web/dist) or, while there is none, from a placeholder page, so the build
# never depends on the pages having been built.
pkg_check_modules(PAGES_GEN_DEPS REQUIRED IMPORTED_TARGET glib-2.0 libbrotlienc)
add_executable(talvo_pages_gen ${CMAKE_CURRENT_LIST_DIR}/shell-gen/pages_gen.cpp)
target_link_libraries(talvo_pages_gen PRIVATE PkgConfig::PAGES_GEN_DEPS talvo_warnings)

# talvo_embed_pages(<target> <symbol> <folder>): adds a generated source
# defining `const PageTable& talvo::shell::<symbol>()` to <target>.
function(talvo_embed_pages target symbol folder)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${folder}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND talvo_pages_gen ${symbol} ${out} ${folder}
    DEPENDS talvo_pages_gen ${page_files}
    COMMENT "Embedding pages from ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

set(TALVO_PAGES_DIR ${PROJECT_SOURCE_DIR}/web/dist)
# Re-run the configuration when a page build appears or goes away.
file(GLOB TALVO_PAGES_PROBE CONFIGURE_DEPENDS ${TALVO_PAGES_DIR}/index.html)
if(NOT EXISTS ${TALVO_PAGES_DIR}/index.html)
  set(TALVO_PAGES_DIR ${CMAKE_CURRENT_LIST_DIR}/src/shell/placeholder)
endif()
message(STATUS "Embedded pages from ${TALVO_PAGES_DIR}")
talvo_embed_pages(talvo_native embedded_pages ${TALVO_PAGES_DIR})

# The shell's test program: the real shell with test pages and a few test
# commands, driven by scripts/test.d/30-shell.sh under Xvfb.
if(TALVO_BUILD_TESTS)
  add_executable(talvo_shell_smoke ${CMAKE_CURRENT_LIST_DIR}/tests/shell_smoke/main.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/tests/shell_smoke/x_input.cpp)
  # XTest: the test program moves and presses the pointer as a user would.
  pkg_check_modules(SMOKE_DEPS REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(talvo_shell_smoke PRIVATE talvo_native talvo_warnings PkgConfig::SMOKE_DEPS)
  target_compile_definitions(talvo_shell_smoke PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  talvo_embed_pages(talvo_shell_smoke smoke_pages ${CMAKE_CURRENT_LIST_DIR}/tests/shell_smoke/pages)
endif()
