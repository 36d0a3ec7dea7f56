/*
 * Takes encoded picture bytes through decoding, a size check, optional shrinking and recognition,
 * then tidies the result into one line. Failures of the decoder or the engine are passed on
 * unchanged.
 */
#include "ocr/ocr_image.h"

#include "colors/resample.h"
#include "text/unicode.h"

namespace pebblenook {

Result<std::string> ocr_image(std::string_view bytes, TextRecognizer& recognizer) {
  auto decoded = decode_image(bytes);
  if (!decoded) return make_error(decoded.error());
  Picture picture = std::move(*decoded);
  // One short side is enough: 300 x 10 gives empty text, which is a success and not an error.
  if (picture.width < kOcrMinWidth || picture.height < kOcrMinHeight) return std::string();

  const uint32_t most = recognizer.max_image_dimension();
  if (picture.width > most || picture.height > most) {
    FitSize size = fit_within(picture.width, picture.height, most, most);
    picture = resample(picture, size.width, size.height, ResampleFilter::Triangle);
  }

  auto text = recognizer.recognize(picture);
  if (!text) return make_error(text.error());
  std::string line;
  for (const std::string& word : text::split_white_space(*text)) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

}  // namespace pebblenook
