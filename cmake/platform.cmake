# The desktop shell (GTK 3 + WebKitGTK 4.1), the embedded front end and the executable.
pkg_check_modules(GTK_SHELL REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 keybinder-3.0 libbrotlidec xcb)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(BROTLI_TOOL brotli REQUIRED)

# The front end: Vite writes into the build tree, then every file is compressed and embedded.
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(UI_EMBED ${CMAKE_BINARY_DIR}/ui-embed)
set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
if(PEBBLENOOK_BUILD_UI)
  find_program(NPM_TOOL npm REQUIRED)
  file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS
    ${UI_DIR}/src/* ${UI_DIR}/index.html ${UI_DIR}/vite.config.ts ${UI_DIR}/package.json
    ${UI_DIR}/package-lock.json ${UI_DIR}/tsconfig.json ${UI_DIR}/public/*)
  list(FILTER UI_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND bash -c "[ node_modules/.package-lock.json -nt package-lock.json ] || ${NPM_TOOL} ci --no-audit --no-fund >/dev/null"
    COMMAND ${CMAKE_COMMAND} -E env PEBBLENOOK_VERSION=${PROJECT_VERSION} node_modules/.bin/vite build --logLevel error --outDir ${UI_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    WORKING_DIRECTORY ${UI_DIR}
    DEPENDS ${UI_INPUTS}
    COMMENT "Building the front end"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${UI_DIST}
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP})
endif()
add_custom_command(
  OUTPUT ${UI_EMBED}/ui_blobs.S ${UI_EMBED}/ui_map.cpp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/embed_ui.py ${UI_DIST} ${UI_EMBED}
  DEPENDS ${UI_STAMP} ${CMAKE_SOURCE_DIR}/scripts/embed_ui.py
  COMMENT "Embedding the front end"
  VERBATIM)

# The program's icon for its windows and tray (data/icons), compiled in as a GLib resource.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(ICON_RESOURCE_XML ${CMAKE_SOURCE_DIR}/data/icons/app_icon.gresource.xml)
set(ICON_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/app_icon_resource.c)
execute_process(
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_SOURCE_DIR}/data/icons --generate-dependencies ${ICON_RESOURCE_XML}
  OUTPUT_VARIABLE ICON_RESOURCE_FILES OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" ICON_RESOURCE_FILES "${ICON_RESOURCE_FILES}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ICON_RESOURCE_XML})
add_custom_command(
  OUTPUT ${ICON_RESOURCE_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_SOURCE_DIR}/data/icons --generate-source
          --c-name pebblenook_icons --target=${ICON_RESOURCE_SOURCE} ${ICON_RESOURCE_XML}
  DEPENDS ${ICON_RESOURCE_XML} ${ICON_RESOURCE_FILES}
  COMMENT "Compiling the program's icon"
  VERBATIM)

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/*.cpp)
add_library(pebblenook_platform STATIC ${PLATFORM_SOURCES} ${UI_EMBED}/ui_map.cpp ${UI_EMBED}/ui_blobs.S
            ${ICON_RESOURCE_SOURCE})
target_link_libraries(pebblenook_platform PUBLIC layer_program PkgConfig::GTK_SHELL)
pebblenook_include_view(pebblenook_platform platform program)

add_executable(pebblenook ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(pebblenook PRIVATE pebblenook_platform)
pebblenook_include_view(pebblenook main platform)

include(${CMAKE_SOURCE_DIR}/cmake/web_extension.cmake)

# `cmake --install`: the program with what it loads from beside itself, under lib/pebblenook (a
# link in bin starts it), and its desktop entry and icon where desktops look for them.
include(GNUInstallDirs)
set(PEBBLENOOK_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pebblenook)
install(TARGETS pebblenook RUNTIME DESTINATION ${PEBBLENOOK_INSTALL_DIR})
install(FILES ${ONNXRUNTIME_LIBRARY} DESTINATION ${PEBBLENOOK_INSTALL_DIR} OPTIONAL)
install(TARGETS pebblenook-web-extension LIBRARY DESTINATION ${PEBBLENOOK_INSTALL_DIR}/web-extensions)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pebblenook\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${PEBBLENOOK_INSTALL_DIR}/pebblenook \"\${link}\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/data/pebblenook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/pebblenook.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/art/pebblenook.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
