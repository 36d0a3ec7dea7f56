#pragma once
// libjpeg's fatal errors turned into a jump back to the caller, with the library's message kept,
// for the decoder and the encoder alike.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pebblenook::jpeg {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg reports fatal errors by calling this and expects it never to return.
inline void on_error(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

}  // namespace pebblenook::jpeg
