# talvo_add_tests(NAME <target> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable; every test inside is registered with CTest.
function(talvo_add_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TALVO_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main talvo_warnings)
  target_compile_definitions(${T_NAME} PRIVATE
    TALVO_SHARED_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures"
    TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TALVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
