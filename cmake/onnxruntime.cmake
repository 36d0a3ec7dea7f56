# ONNX Runtime's shared library (deps/onnxruntime/README.md): checked against its SHA-256 and copied
# beside the program, where src/ai opens it with dlopen.
set(ONNXRUNTIME_SOURCE "${CMAKE_SOURCE_DIR}/deps/onnxruntime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1")
set(ONNXRUNTIME_SHA256 "f19a4da48c4c65e0cdccff82354482f657fa91a3455b66174195b94ca55b0e6f")
set(ONNXRUNTIME_LIBRARY "${CMAKE_BINARY_DIR}/libonnxruntime.so.1")
if(EXISTS "${ONNXRUNTIME_SOURCE}")
  add_custom_command(
    OUTPUT ${ONNXRUNTIME_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${ONNXRUNTIME_SOURCE} -DDESTINATION=${ONNXRUNTIME_LIBRARY}
            -DSHA256=${ONNXRUNTIME_SHA256} -P ${CMAKE_SOURCE_DIR}/cmake/copy_checked.cmake
    DEPENDS ${ONNXRUNTIME_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/copy_checked.cmake
    COMMENT "Checking and copying libonnxruntime.so.1")
  add_custom_target(onnxruntime_library ALL DEPENDS ${ONNXRUNTIME_LIBRARY})
else()
  # Everything else still builds; search by meaning then reports that the runtime cannot be loaded.
  message(WARNING "ONNX Runtime is not installed (${ONNXRUNTIME_SOURCE}): run scripts/install-deps.sh")
  add_custom_target(onnxruntime_library)
endif()
