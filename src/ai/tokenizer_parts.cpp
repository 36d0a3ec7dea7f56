/*
 * Turns the JSON descriptions of normalizers and pre-tokenizers into objects, and does the text
 * work of those objects. read_normalizer and read_pre_tokenizer choose a class by the "type"
 * member, check its settings and hand it back behind its base interface, or return an error.
 * TextPattern finds byte ranges, which Replace fills with new text and Split passes to
 * split_at_matches; Metaspace computes its own ranges and cuts with the same function. Settings
 * are fixed at construction and the working methods are const, so one text leaves nothing behind
 * for the next.
 */
#include "ai/tokenizer_parts.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

namespace pebblenook::ai {

using nlohmann::json;

// find() on a value that is not an object gives end(), so a null or a list ends in this same error
// instead of an exception.
Result<std::string> string_member(const json& j, const char* key, std::string_view where) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string())
    return make_error("tokenizer.json: " + std::string(where) + " needs a text \"" + key + "\"");
  return it->get<std::string>();
}

namespace {

std::string type_of(const json& j) {
  auto it = j.find("type");
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

Error unsupported(std::string_view stage, const std::string& type) {
  return make_error("tokenizer.json: the " + std::string(stage) + " '" + (type.empty() ? "(no type)" : type) +
                    "' is not supported");
}

class Replace : public Normalizer {
 public:
  Replace(TextPattern pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  // Copies the gaps between matches and puts content_ in place of each match. With pattern " " and
  // content "--", "a b" has the match 1 to 2: "a" is copied, "--" added, and the tail from 2 gives
  // "a--b". Inserted text is not searched again.
  std::string apply(std::string text) const override {
    auto matches = pattern_.find_all(text);
    if (matches.empty()) return text;
    std::string out;
    size_t at = 0;
    for (auto [start, stop] : matches) {
      out.append(text, at, start - at);
      out += content_;
      at = stop;
    }
    out.append(text, at);
    return out;
  }

 private:
  TextPattern pattern_;
  std::string content_;
};

class Prepend : public Normalizer {
 public:
  explicit Prepend(std::string prefix) : prefix_(std::move(prefix)) {}
  // Empty text stays empty, so the prefix does not turn nothing into input.
  std::string apply(std::string text) const override { return text.empty() ? text : prefix_ + text; }

 private:
  std::string prefix_;
};

class Nfkc : public Normalizer {
 public:
  explicit Nfkc(const icu::Normalizer2* nfkc) : nfkc_(nfkc) {}
  std::string apply(std::string text) const override {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfkc_->normalize(icu::UnicodeString::fromUTF8(text), status);
    // If ICU fails, the text goes on unnormalized, since apply has no way to report an error.
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
  }

 private:
  // Not owned: ICU keeps this shared instance, so it must not be deleted.
  const icu::Normalizer2* nfkc_;
};

class NormalizerSequence : public Normalizer {
 public:
  explicit NormalizerSequence(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  std::string apply(std::string text) const override {
    // Each step works on the output of the one before, so the order in the file matters. An empty
    // list returns the text unchanged.
    for (const auto& s : steps_) text = s->apply(std::move(text));
    return text;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

class Split : public PreTokenizer {
 public:
  Split(TextPattern pattern, SplitBehavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
  std::vector<Piece> split(const Piece& piece) const override {
    return split_at_matches(piece, pattern_.find_all(piece.text), behavior_, invert_);
  }

 private:
  TextPattern pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

class Metaspace : public PreTokenizer {
 public:
  enum class Prepend { always, first, never };
  Metaspace(std::string replacement, Prepend prepend, bool split)
      : replacement_(std::move(replacement)), prepend_(prepend), split_(split) {}
  // With replacement "_" and Prepend::always, "hi you" becomes "hi_you", then "_hi_you". The
  // matches 0 to 1 and 3 to 4 are each joined to what follows, giving "_hi" and "_you".
  std::vector<Piece> split(const Piece& piece) const override {
    Piece replaced{"", piece.at_text_start};
    // Going byte by byte is fine for UTF-8, where the byte of a space does not occur inside a
    // longer character.
    for (char c : piece.text) {
      if (c == ' ')
        replaced.text += replacement_;
      else
        replaced.text.push_back(c);
    }
    // Text that already begins with the replacement, perhaps from a leading space, does not get a
    // second one.
    bool starts = replaced.text.compare(0, replacement_.size(), replacement_) == 0;
    if (!starts && (prepend_ == Prepend::always || (prepend_ == Prepend::first && piece.at_text_start)))
      replaced.text.insert(0, replacement_);
    if (!split_) return {replaced};
    std::vector<std::pair<size_t, size_t>> matches;
    for (size_t at = replaced.text.find(replacement_); at != std::string::npos;
         at = replaced.text.find(replacement_, at + replacement_.size()))
      matches.emplace_back(at, at + replacement_.size());
    return split_at_matches(replaced, matches, SplitBehavior::merged_with_next, false);
  }

 private:
  std::string replacement_;
  Prepend prepend_;
  bool split_;
};

}  // namespace

Result<TextPattern> TextPattern::read(const json& j, std::string_view where) {
  TextPattern p;
  if (j.is_object() && j.contains("String") && j["String"].is_string()) {
    p.literal_ = j["String"].get<std::string>();
    return p;
  }
  if (j.is_object() && j.contains("Regex") && j["Regex"].is_string()) {
    auto regex = OnigRegex::compile(j["Regex"].get<std::string>());
    if (!regex) return Error{"tokenizer.json: " + std::string(where) + ": " + regex.error()};
    p.regex_ = *regex;
    return p;
  }
  return make_error("tokenizer.json: " + std::string(where) + " needs a pattern {\"String\": ...} or {\"Regex\": ...}");
}

std::vector<std::pair<size_t, size_t>> TextPattern::find_all(std::string_view text) const {
  if (regex_) return regex_->find_all(text);
  std::vector<std::pair<size_t, size_t>> out;
  // An empty literal would be found at every position without moving the search forward, so it
  // matches nothing.
  if (literal_.empty()) return out;
  for (size_t at = text.find(literal_); at != std::string_view::npos; at = text.find(literal_, at + literal_.size()))
    out.emplace_back(at, at + literal_.size());
  return out;
}

// Matches must be in order, inside the text and not overlapping. For "a b" with the match 1 to 2,
// removed gives "a", "b"; isolated gives "a", " ", "b"; merged_with_previous gives "a ", "b";
// merged_with_next gives "a", " b".
std::vector<Piece> split_at_matches(const Piece& piece, const std::vector<std::pair<size_t, size_t>>& matches,
                                    SplitBehavior behavior, bool invert) {
  // The whole text as alternating spans, each marked as a match or not.
  struct Span {
    size_t start, stop;
    bool match;
  };
  std::vector<Span> spans;
  size_t at = 0;
  for (auto [start, stop] : matches) {
    if (at < start) spans.push_back({at, start, false});
    spans.push_back({start, stop, true});
    at = stop;
  }
  if (at < piece.text.size()) spans.push_back({at, piece.text.size(), false});
  // Flipping the marks here leaves the cuts where they are and lets the cases below ignore invert.
  // With removed, "a b" then keeps just " ".
  if (invert)
    for (auto& s : spans) s.match = !s.match;

  std::vector<Span> kept;
  bool previous_match = false;
  switch (behavior) {
    case SplitBehavior::removed:
      for (const auto& s : spans)
        if (!s.match) kept.push_back(s);
      break;
    case SplitBehavior::isolated: kept = spans; break;
    case SplitBehavior::merged_with_previous:
      for (const auto& s : spans) {
        // Only the first of several adjoining matches joins the text before it: "a  b" with two
        // one-space matches gives "a ", " ", "b". A match at the very start has nothing to join
        // and stands alone.
        if (s.match && !previous_match && !kept.empty())
          kept.back().stop = s.stop;
        else
          kept.push_back(s);
        previous_match = s.match;
      }
      break;
    case SplitBehavior::merged_with_next:
      // Mirror image of the case above: walking from the right, previous_match describes the
      // right-hand neighbour and a match extends that span's start. kept fills up backwards, so it
      // is reversed afterwards.
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->match && !previous_match && !kept.empty())
          kept.back().start = it->start;
        else
          kept.push_back(*it);
        previous_match = it->match;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    case SplitBehavior::contiguous:
      for (const auto& s : spans) {
        // Spans adjoin without gaps, so moving stop is enough to join neighbours with the same
        // mark: two one-space matches in "a  b" become a single piece of two spaces.
        if (s.match == previous_match && !kept.empty())
          kept.back().stop = s.stop;
        else
          kept.push_back(s);
        previous_match = s.match;
      }
      break;
  }
  std::vector<Piece> out;
  // Empty spans, such as those of zero-length matches, take part in the cutting but yield no
  // piece. Only the piece at offset 0 can inherit at_text_start.
  for (const auto& s : kept)
    if (s.stop > s.start)
      out.push_back(Piece{piece.text.substr(s.start, s.stop - s.start), piece.at_text_start && s.start == 0});
  return out;
}

Result<std::unique_ptr<Normalizer>> read_normalizer(const json& j) {
  std::string type = type_of(j);
  if (type == "Replace") {
    auto pattern = TextPattern::read(j.value("pattern", json()), "the Replace normalizer");
    if (!pattern) return Error{pattern.error()};
    auto content = string_member(j, "content", "the Replace normalizer");
    if (!content) return Error{content.error()};
    return std::unique_ptr<Normalizer>(new Replace(std::move(*pattern), std::move(*content)));
  }
  if (type == "Prepend") {
    auto prefix = string_member(j, "prepend", "the Prepend normalizer");
    if (!prefix) return Error{prefix.error()};
    return std::unique_ptr<Normalizer>(new Prepend(std::move(*prefix)));
  }
  if (type == "NFKC") {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
      return make_error(
          fmt::format("NFKC normalization is unavailable: {error}", fmt::arg("error", u_errorName(status))));
    return std::unique_ptr<Normalizer>(new Nfkc(nfkc));
  }
  if (type == "Sequence") {
    auto list = j.find("normalizers");
    if (list == j.end() || !list->is_array())
      return make_error("tokenizer.json: the Sequence normalizer needs a list \"normalizers\"");
    std::vector<std::unique_ptr<Normalizer>> steps;
    // Steps are read by recursion, so a Sequence may hold another one. The first step that fails
    // ends the reading with its own error.
    for (const auto& step : *list) {
      auto n = read_normalizer(step);
      if (!n) return n;
      steps.push_back(std::move(*n));
    }
    return std::unique_ptr<Normalizer>(new NormalizerSequence(std::move(steps)));
  }
  return unsupported("normalizer", type);
}

Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const json& j) {
  std::string type = type_of(j);
  if (type == "Split") {
    auto pattern = TextPattern::read(j.value("pattern", json()), "the Split pre-tokenizer");
    if (!pattern) return Error{pattern.error()};
    auto behavior_name = string_member(j, "behavior", "the Split pre-tokenizer");
    if (!behavior_name) return Error{behavior_name.error()};
    static const std::pair<const char*, SplitBehavior> kBehaviors[] = {
        {"Removed", SplitBehavior::removed},
        {"Isolated", SplitBehavior::isolated},
        {"MergedWithPrevious", SplitBehavior::merged_with_previous},
        {"MergedWithNext", SplitBehavior::merged_with_next},
        {"Contiguous", SplitBehavior::contiguous}};
    for (auto [name, behavior] : kBehaviors)
      if (*behavior_name == name) {
        bool invert = j.value("invert", false);
        return std::unique_ptr<PreTokenizer>(new Split(std::move(*pattern), behavior, invert));
      }
    return make_error("tokenizer.json: the Split behavior '" + *behavior_name + "' is not supported");
  }
  if (type == "Metaspace") {
    auto replacement = string_member(j, "replacement", "the Metaspace pre-tokenizer");
    if (!replacement) return Error{replacement.error()};
    Metaspace::Prepend prepend = Metaspace::Prepend::always;
    // A text prepend_scheme takes precedence and add_prefix_space is then not looked at. If the
    // scheme is absent or null, add_prefix_space set to false means never, and otherwise the
    // default of always stays.
    if (auto scheme = j.find("prepend_scheme"); scheme != j.end() && scheme->is_string()) {
      std::string s = scheme->get<std::string>();
      if (s == "first")
        prepend = Metaspace::Prepend::first;
      else if (s == "never")
        prepend = Metaspace::Prepend::never;
      else if (s != "always")
        return make_error("tokenizer.json: the Metaspace prepend_scheme '" + s + "' is not supported");
    } else if (j.contains("add_prefix_space") && !j.value("add_prefix_space", true)) {
      prepend = Metaspace::Prepend::never;  // the older form of the same setting
    }
    return std::unique_ptr<PreTokenizer>(new Metaspace(std::move(*replacement), prepend, j.value("split", true)));
  }
  return unsupported("pre-tokenizer", type);
}

}  // namespace pebblenook::ai
