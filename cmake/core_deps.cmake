# Picture codecs (src/colors), the PDF page renderer and text recognition (src/ocr).
pkg_check_modules(PICTURE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux)
find_package(GIF REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
target_link_libraries(pebblenook_deps INTERFACE PkgConfig::PICTURE_CODECS GIF::GIF PkgConfig::POPPLER_CPP
  PkgConfig::TESSERACT)

# The extension API accepts requests from the program's own browser extension only: its two
# origins (store build and unpacked development build) and the version it reports are fixed here.
set(PEBBLENOOK_EXTENSION_ORIGIN_1 "chrome-extension://gkbdcnmaoplhnefbjalpoikicemkhjgo"
  CACHE STRING "Origin of the browser extension as published")
set(PEBBLENOOK_EXTENSION_ORIGIN_2 "chrome-extension://pebnokdijjamhclagebifkmlcadjoghp"
  CACHE STRING "Origin of the browser extension as loaded unpacked for development")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/server/extension_origins.cpp PROPERTIES COMPILE_DEFINITIONS
  "PEBBLENOOK_EXTENSION_ORIGIN_1=\"${PEBBLENOOK_EXTENSION_ORIGIN_1}\";PEBBLENOOK_EXTENSION_ORIGIN_2=\"${PEBBLENOOK_EXTENSION_ORIGIN_2}\"")

# Zip archives (src/backup): backups and their restore.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(pebblenook_deps INTERFACE PkgConfig::MINIZIP)

# Updates (src/update): where the release manifest lies and the minisign public key (the base64
# line of the key file) that release packages must be signed with.
# Empty: the build has no release server, and the program makes no check (its updates card says so).
set(PEBBLENOOK_UPDATE_MANIFEST_URL ""
  CACHE STRING "Address of the release manifest (https, path /latest.json); empty for none")
# Build folders configured when the default was a placeholder on a reserved name keep it in their
# cache: it names no server either.
if(PEBBLENOOK_UPDATE_MANIFEST_URL STREQUAL "https://updates.pebblenook.invalid/latest.json")
  set_property(CACHE PEBBLENOOK_UPDATE_MANIFEST_URL PROPERTY VALUE "")
endif()
set(PEBBLENOOK_UPDATE_PUBLIC_KEY ""
  CACHE STRING "Minisign public key that release packages are signed with")
if(NOT PEBBLENOOK_UPDATE_MANIFEST_URL STREQUAL "" AND
   NOT PEBBLENOOK_UPDATE_MANIFEST_URL MATCHES "^https://[^/]+/latest\\.json$")
  message(FATAL_ERROR "PEBBLENOOK_UPDATE_MANIFEST_URL must be an https address with the path /latest.json")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/update/updater.cpp PROPERTIES COMPILE_DEFINITIONS
  "PEBBLENOOK_UPDATE_MANIFEST_URL=\"${PEBBLENOOK_UPDATE_MANIFEST_URL}\";PEBBLENOOK_UPDATE_PUBLIC_KEY=\"${PEBBLENOOK_UPDATE_PUBLIC_KEY}\"")

# Local AI (src/ai): tokenizer regexes, and the model hub that the embedding model is fetched from
# (its origin is a setting of the build; the paths under it are fixed in the program).
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
target_link_libraries(pebblenook_deps INTERFACE PkgConfig::ONIG)
set(PEBBLENOOK_MODEL_HUB_ORIGIN "https://huggingface.co" CACHE STRING "Origin (scheme and host) of the model hub")
if(NOT PEBBLENOOK_MODEL_HUB_ORIGIN MATCHES "^https?://[^/]+$")
  message(FATAL_ERROR "PEBBLENOOK_MODEL_HUB_ORIGIN must be a scheme and a host without a path")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ai/model_files.cpp PROPERTIES COMPILE_DEFINITIONS
  "PEBBLENOOK_MODEL_HUB_ORIGIN=\"${PEBBLENOOK_MODEL_HUB_ORIGIN}\"")
include(${CMAKE_SOURCE_DIR}/cmake/onnxruntime.cmake)
# The index job's benchmark builds its small model with the tests' script.
set_source_files_properties(${CMAKE_SOURCE_DIR}/bench/index_job_bench.cpp PROPERTIES COMPILE_DEFINITIONS
  "PEBBLENOOK_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
