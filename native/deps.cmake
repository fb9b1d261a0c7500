# System libraries of the desktop application (Debian packages, see scripts/packages.txt).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(talvo_native PUBLIC PkgConfig::SQLITE3 PkgConfig::ICU)

# The desktop shell: GTK 3, WebKitGTK 4.1, Brotli for the embedded pages,
# libnotify for notifications.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET
  webkit2gtk-4.1 gtk+-3.0 gio-unix-2.0 libbrotlidec libbrotlienc libnotify)
target_link_libraries(talvo_native PUBLIC PkgConfig::SHELL_DEPS)
include(${CMAKE_CURRENT_LIST_DIR}/shell.cmake)
