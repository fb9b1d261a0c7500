# System libraries of the desktop application (Debian packages, see scripts/packages.txt).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(talvo_native PUBLIC PkgConfig::SQLITE3 PkgConfig::ICU)

# The desktop shell: GTK 3, WebKitGTK 4.1, Brotli for the embedded pages,
# libnotify for notifications, fontconfig to see which faces are installed.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET
  webkit2gtk-4.1 gtk+-3.0 gio-unix-2.0 libbrotlidec libbrotlienc libnotify fontconfig)
target_link_libraries(talvo_native PUBLIC PkgConfig::SHELL_DEPS)
include(${CMAKE_CURRENT_LIST_DIR}/shell.cmake)

# The updater: HTTP client and signature checks.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(talvo_native PUBLIC PkgConfig::CURL PkgConfig::SODIUM)
# The tray: the status-notifier indicator (GTK 3 menus) and image decoding.
pkg_check_modules(TRAY_DEPS REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1 gtk+-3.0 gdk-pixbuf-2.0)
target_link_libraries(talvo_native PUBLIC PkgConfig::TRAY_DEPS)
include(${CMAKE_CURRENT_LIST_DIR}/desktop.cmake)
