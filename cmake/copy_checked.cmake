# cmake -DSOURCE=... -DDESTINATION=... -DSHA256=... -P copy_checked.cmake
# Copies SOURCE to DESTINATION only when its SHA-256 is the one given.
if(NOT EXISTS "${SOURCE}")
  message(FATAL_ERROR "${SOURCE} is missing: run scripts/install-deps.sh")
endif()
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL SHA256)
  message(FATAL_ERROR "${SOURCE} has SHA-256 ${actual}, expected ${SHA256}")
endif()
file(COPY_FILE "${SOURCE}" "${DESTINATION}" ONLY_IF_DIFFERENT)
