#pragma once
// Text recognition of pictures: the visible text of a picture's bytes, as one line of words.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "colors/picture.h"
#include "core/result.h"

namespace pebblenook {

// The engine behind ocr_image. Tests put a fake in its place; the program uses tesseract.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The largest width or height the engine is given; larger pictures are scaled down first.
  virtual uint32_t max_image_dimension() const = 0;
  // All recognised text of the picture (8-bit RGBA, straight alpha), or an error text.
  virtual Result<std::string> recognize(const Picture& picture) = 0;
};

// tesseract with its English model. Holds no engine between calls: each recognition makes its own,
// so one recognizer may serve several threads.
TextRecognizer& tesseract_recognizer();

// Pictures smaller than this carry no readable text: they are answered with the empty text and
// never reach the engine.
inline constexpr uint32_t kOcrMinWidth = 40;
inline constexpr uint32_t kOcrMinHeight = 20;

// Decodes the picture (PNG, JPEG, WebP, GIF, BMP, ICO, found from the content), scales it down
// with a linear filter to fit the engine's largest dimension, and recognises its text. The words
// come back separated by single blanks: no line breaks, no blanks at either end. A picture that
// does not decode fails with the decoder's message.
Result<std::string> ocr_image(std::string_view bytes, TextRecognizer& recognizer);
inline Result<std::string> ocr_image(std::string_view bytes) { return ocr_image(bytes, tesseract_recognizer()); }

}  // namespace pebblenook
