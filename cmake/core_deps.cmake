# Picture codecs (src/colors) and the PDF page renderer (src/ocr).
pkg_check_modules(PICTURE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux)
find_package(GIF REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
target_link_libraries(pebblenook_core PUBLIC PkgConfig::PICTURE_CODECS GIF::GIF PkgConfig::POPPLER_CPP)
