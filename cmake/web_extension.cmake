# The window's web-process extension (src/platform/web_extension): refuses the page's requests to
# hosts on this machine or the local network. It lands in web-extensions/ beside the program,
# where the shell looks for it.
pkg_check_modules(WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(pebblenook-web-extension MODULE
  ${CMAKE_SOURCE_DIR}/src/platform/web_extension/request_guard.cpp
  ${CMAKE_SOURCE_DIR}/src/web/public_host.cpp
  ${CMAKE_SOURCE_DIR}/src/web/ip_address.cpp)
target_include_directories(pebblenook-web-extension PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pebblenook-web-extension PRIVATE PkgConfig::WEB_EXTENSION)
set_target_properties(pebblenook-web-extension PROPERTIES
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(pebblenook pebblenook-web-extension)
