// The program's text recognizer: tesseract with the English model ("eng").
#include <tesseract/baseapi.h>

#include <memory>
#include <vector>

#include "ocr/ocr_image.h"

namespace pebblenook {
namespace {

// tesseract itself reads pictures up to 32767 pixels a side; beyond this size the glyphs are far
// larger than recognition needs, and only the time spent grows.
constexpr uint32_t kTesseractMaxImageDimension = 10'000;

struct TessDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, TessDeleter>;

// An engine for English; fails when the English model is not installed.
Result<Engine> ocr_engine_en_us() {
  Engine engine(new tesseract::TessBaseAPI());
  // Diagnostics about resolution guesses and the like go nowhere instead of standard error.
  engine->SetVariable("debug_file", "/dev/null");
  if (engine->Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0)
    return make_error("the English text recognizer is not installed (tesseract language data \"eng\")");
  return engine;
}

class TesseractRecognizer final : public TextRecognizer {
 public:
  uint32_t max_image_dimension() const override { return kTesseractMaxImageDimension; }

  Result<std::string> recognize(const Picture& picture) override {
    auto engine = ocr_engine_en_us();
    if (!engine) return make_error(engine.error());
    // Transparent parts read as paper: the picture is laid on white, so dark text on a transparent
    // background does not vanish into the black its invisible pixels often carry.
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i) {
      const uint8_t* s = &picture.rgba[i * 4];
      const int a = s[3];
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
    }
    (*engine)->SetImage(rgb.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 3,
                        static_cast<int>(picture.width) * 3);
    std::unique_ptr<char[]> text((*engine)->GetUTF8Text());
    if (!text) return make_error("text recognition failed");
    return std::string(text.get());
  }
};

}  // namespace

TextRecognizer& tesseract_recognizer() {
  static TesseractRecognizer recognizer;
  return recognizer;
}

}  // namespace pebblenook
