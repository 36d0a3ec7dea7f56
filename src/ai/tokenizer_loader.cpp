// Reading tokenizer.json. The file of a real model is about 20 MB, nearly all of it the
// vocabulary and the merges, so those two stream straight into the BPE model while the rest
// (small) is read into a JSON tree.
#include <nlohmann/json.hpp>

#include "ai/tokenizer.h"

namespace pebblenook::ai {

using nlohmann::json;

namespace {

// Absent and null text members both count as not set; a member of the wrong kind makes nlohmann
// throw, which from_json turns into an error. A file with merges gets here twice: from merge()
// with the part of the model read so far, then from from_json with the finished model.
Result<BpeOptions> read_bpe_options(const json& model) {
  BpeOptions o;
  auto text_or_none = [&](const char* key) -> std::optional<std::string> {
    auto it = model.find(key);
    if (it == model.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  };
  o.unk_token = text_or_none("unk_token");
  o.continuing_subword_prefix = text_or_none("continuing_subword_prefix").value_or("");
  o.end_of_word_suffix = text_or_none("end_of_word_suffix").value_or("");
  o.fuse_unk = model.value("fuse_unk", false);
  o.byte_fallback = model.value("byte_fallback", false);
  o.ignore_merges = model.value("ignore_merges", false);
  // A dropout that is absent, null or 0 passes; 0.1 is refused rather than ignored.
  if (auto d = model.find("dropout"); d != model.end() && !d->is_null() && d->get<double>() > 0)
    return make_error("tokenizer.json: BPE dropout is not supported");
  return o;
}

}  // namespace

// Handler for nlohmann's SAX parser, which calls one method per JSON token and stops once a method
// returns false. mode_ decides where a token goes: in tree mode values are placed into root
// through stack_, while the entries of the model's "vocab" object and "merges" list go to bpe
// instead. bpe must be set before parsing starts, because vocab_entry and merge use it unchecked.
class TokenizerLoader : public json::json_sax_t {
 public:
  json root;
  std::string error;
  Bpe* bpe = nullptr;
  bool vocab_done = false;
  std::vector<std::pair<std::string, std::string>> early_merges;  // merges read before the vocabulary

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool v) override { return add(json(v)); }
  bool number_integer(number_integer_t v) override {
    if (mode_ == Mode::vocab) return vocab_entry(v);
    return add(json(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    // An id above INT64_MAX turns negative in the cast and then fails the id < 0 test, so a huge
    // value cannot wrap into a valid id.
    if (mode_ == Mode::vocab) return vocab_entry(static_cast<int64_t>(v));
    return add(json(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (mode_ == Mode::vocab) return fail("tokenizer.json: the vocabulary id of '" + key_ + "' is not a whole number");
    return add(json(v));
  }
  bool string(string_t& v) override {
    // A merge comes in one of two shapes: a single text such as "a b", cut here into "a" and "b",
    // or a list of two texts, gathered in merge_pair mode. "ab" and "a b c" are refused because
    // they have no single place to cut.
    if (mode_ == Mode::merges) {
      size_t space = v.find(' ');
      if (space == std::string::npos || v.find(' ', space + 1) != std::string::npos)
        return fail("tokenizer.json: the merge '" + v + "' is not two tokens separated by one space");
      return merge(std::string_view(v).substr(0, space), std::string_view(v).substr(space + 1));
    }
    if (mode_ == Mode::merge_pair) {
      if (pair_count_ >= 2) return fail("tokenizer.json: a merge lists more than two tokens");
      pair_[pair_count_++].assign(v);
      return true;
    }
    if (mode_ == Mode::vocab) return fail("tokenizer.json: the vocabulary id of '" + key_ + "' is not a number");
    return add(json(std::move(v)));
  }
  bool binary(binary_t&) override { return fail("tokenizer.json: unexpected binary value"); }

  bool start_object(std::size_t) override {
    if (mode_ != Mode::tree) return fail("tokenizer.json: unexpected object in the vocabulary or the merges");
    // The vocabulary gets no entry on stack_, so end_object has to leave vocab mode without
    // popping. key_ is current here, since in_model() holds only directly inside an object, where
    // a key precedes the value.
    if (in_model() && key_ == "vocab") {
      mode_ = Mode::vocab;
      return true;
    }
    return open(json::object());
  }
  bool key(string_t& k) override {
    key_.assign(k);  // a copy keeps the parser's own buffer, and this one, allocated once
    return true;
  }
  bool end_object() override {
    if (mode_ == Mode::vocab) {
      mode_ = Mode::tree;
      vocab_done = true;
      return resolve_early_merges();
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (mode_ == Mode::merges) {
      mode_ = Mode::merge_pair;
      pair_count_ = 0;
      return true;
    }
    if (mode_ != Mode::tree) return fail("tokenizer.json: unexpected list in the vocabulary or the merges");
    if (in_model() && key_ == "merges") {
      mode_ = Mode::merges;
      return true;
    }
    return open(json::array());
  }
  // The mode tells which list is closing: a pair returns to the merges, the merges return to the
  // tree, and only a list that open() pushed is popped.
  bool end_array() override {
    if (mode_ == Mode::merge_pair) {
      mode_ = Mode::merges;
      if (pair_count_ != 2) return fail("tokenizer.json: a merge does not list two tokens");
      return merge(pair_[0], pair_[1]);
    }
    if (mode_ == Mode::merges) {
      mode_ = Mode::tree;
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    return fail("tokenizer.json is not valid JSON (at byte " + std::to_string(position) + ").");
  }

 private:
  static constexpr size_t kMaxDepth = 64;
  enum class Mode { tree, vocab, merges, merge_pair };
  Mode mode_ = Mode::tree;
  // The containers still open, outermost first, as pointers into root. They stay valid because new
  // values go into the innermost one, so a list holding an open container does not grow meanwhile.
  std::vector<json*> stack_;
  std::string key_;
  std::string pair_[2];
  int pair_count_ = 0;
  bool options_applied_ = false;

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  // Directly inside the top-level "model" object.
  bool in_model() const { return stack_.size() == 2 && model_ == stack_.back(); }
  // Points into root. Members of a JSON object keep their address when others are added, so this
  // holds until the parse ends.
  json* model_ = nullptr;

  // Stores a value where the parse stands: as root, at the end of the open list, or under the last
  // key in the open object, where a duplicate key overwrites the earlier value. open() pushes the
  // returned address.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    // Real files nest a few levels; a deep one would overflow the stack of every recursive step
    // that follows (copies of values, the readers of the parts).
    if (stack_.size() >= kMaxDepth) return fail("tokenizer.json is nested too deeply");
    // When the top level is a list, key_ may still hold "model" from an inner object that has
    // closed, hence the is_object() test.
    bool is_model = stack_.size() == 1 && stack_.back()->is_object() && key_ == "model";
    json* placed = place(std::move(container));
    if (is_model) model_ = placed;
    stack_.push_back(placed);
    return true;
  }
  bool vocab_entry(int64_t id) {
    // Valid ids run from 0 to 4294967294; UINT32_MAX itself is refused.
    if (id < 0 || id >= UINT32_MAX) return fail("tokenizer.json: the vocabulary id of '" + key_ + "' is out of range");
    bpe->add_token(key_, static_cast<uint32_t>(id));
    return true;
  }
  bool merge(std::string_view a, std::string_view b) {
    if (!options_applied_) {
      // The options precede the vocabulary in the files models ship with; a subword prefix that
      // came later would have changed what the merges make, which from_json checks.
      options_applied_ = true;
      auto options = read_bpe_options(model_ ? *model_ : json::object());
      if (!options) return fail(options.error());
      bpe->set_options(std::move(*options));
    }
    // When "merges" stands before "vocab" in the file, the tokens a merge names have not been
    // added yet, so the pair waits for resolve_early_merges. It is copied because the views point
    // into buffers that are reused for the next merge.
    if (!vocab_done) {
      early_merges.emplace_back(std::string(a), std::string(b));
      return true;
    }
    auto added = bpe->add_merge(a, b);
    return added || fail(added.error());
  }
  bool resolve_early_merges() {
    for (auto& [a, b] : early_merges) {
      auto added = bpe->add_merge(a, b);
      if (!added) return fail(added.error());
    }
    early_merges.clear();
    early_merges.shrink_to_fit();
    return true;
  }
};

namespace {

Result<std::vector<AddedToken>> read_added_tokens(const json& list) {
  std::vector<AddedToken> out;
  if (list.is_null()) return out;
  if (!list.is_array()) return make_error("tokenizer.json: \"added_tokens\" is not a list");
  for (const auto& t : list) {
    AddedToken a;
    // The order of these tests matters: [] on a const json must not be used with a missing key, so
    // contains() comes first.
    if (!t.is_object() || !t.contains("id") || !t["id"].is_number_unsigned() || !t.contains("content") ||
        !t["content"].is_string())
      return make_error("tokenizer.json: an added token needs an \"id\" and a \"content\"");
    a.id = t["id"].get<uint32_t>();
    a.content = t["content"].get<std::string>();
    a.single_word = t.value("single_word", false);
    a.lstrip = t.value("lstrip", false);
    a.rstrip = t.value("rstrip", false);
    // A token marked special defaults to not normalized and an ordinary one to normalized; an
    // explicit "normalized" overrides either.
    a.normalized = t.value("normalized", !t.value("special", false));
    if (!a.content.empty()) out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<Tokenizer>> Tokenizer::from_json(std::string_view text) {
  try {
    // The model's options come after its vocabulary in some files: read them from the tree
    // afterwards and apply them to the model built while streaming.
    auto tokenizer = std::make_unique<Tokenizer>();
    // The loader writes straight into the tokenizer being built. An error return below destroys it
    // half filled, so the caller gets a finished tokenizer or an error.
    TokenizerLoader loader;
    loader.bpe = &tokenizer->bpe_;
    bool ok = json::sax_parse(text.begin(), text.end(), &loader);
    if (!ok || !loader.error.empty())
      return make_error(loader.error.empty() ? "tokenizer.json is not valid JSON" : loader.error);
    const json& root = loader.root;
    if (!root.is_object()) return make_error("tokenizer.json is not a JSON object");

    const json& model = root.contains("model") ? root["model"] : json();
    // A model object without a "type" counts as BPE. A model that is absent or not an object gets
    // an empty type and is refused as '(none)'.
    std::string model_type = model.is_object() ? model.value("type", "BPE") : "";
    if (model_type != "BPE")
      return make_error("tokenizer.json: the model '" + (model_type.empty() ? "(none)" : model_type) +
                        "' is not supported");
    if (!loader.vocab_done) return make_error("tokenizer.json: the BPE model has no vocabulary");
    if (!loader.early_merges.empty()) return make_error("tokenizer.json: merges without a vocabulary");
    auto options = read_bpe_options(model);
    if (!options) return Error{options.error()};
    // The merges were added under the options known at the first one. If a prefix "##" follows
    // them in the file, bpe_ still has an empty prefix, the two differ and the file is refused.
    // Without merges a late prefix changes nothing already built, so it is accepted.
    if (tokenizer->bpe_.merge_count() > 0 &&
        options->continuing_subword_prefix != tokenizer->bpe_.options().continuing_subword_prefix)
      return make_error("tokenizer.json: the model's continuing_subword_prefix comes after its merges");
    tokenizer->bpe_.set_options(std::move(*options));
    if (auto done = tokenizer->bpe_.finish(); !done) return Error{done.error()};

    auto added = read_added_tokens(root.value("added_tokens", json()));
    if (!added) return Error{added.error()};
    tokenizer->added_ = std::move(*added);
    tokenizer->index_added_tokens();

    // A stage that is null or absent leaves its member as constructed; one that is present but
    // cannot be read fails the load.
    if (const json& n = root.value("normalizer", json()); !n.is_null()) {
      auto normalizer = read_normalizer(n);
      if (!normalizer) return Error{normalizer.error()};
      tokenizer->normalizer_ = std::move(*normalizer);
    }
    if (const json& p = root.value("pre_tokenizer", json()); !p.is_null()) {
      auto pre = read_pre_tokenizer(p);
      if (!pre) return Error{pre.error()};
      tokenizer->pre_tokenizer_ = std::move(*pre);
    }
    if (const json& post = root.value("post_processor", json()); !post.is_null()) {
      std::string type = post.value("type", "");
      if (type != "TemplateProcessing")
        return make_error("tokenizer.json: the post-processor '" + (type.empty() ? "(no type)" : type) +
                          "' is not supported");
      const json& specials = post.value("special_tokens", json::object());
      // Pieces keep the order of the file: a SpecialToken whose ids are [1] followed by Sequence
      // "A" gives one piece with ids {1}, then one with sequence set. The names are looked up now,
      // so the template holds ids alone.
      for (const auto& piece : post.value("single", json::array())) {
        TemplatePiece tp;
        if (piece.contains("Sequence")) {
          if (piece["Sequence"].value("id", "A") != "A")
            return make_error("tokenizer.json: the template for one text names a second sequence");
          tp.sequence = true;
        } else if (piece.contains("SpecialToken")) {
          std::string name = piece["SpecialToken"].value("id", "");
          if (!specials.contains(name))
            return make_error("tokenizer.json: the template names the unknown special token '" + name + "'");
          tp.ids = specials[name].value("ids", std::vector<uint32_t>{});
        } else {
          return make_error("tokenizer.json: a template piece is neither a sequence nor a special token");
        }
        tokenizer->template_.push_back(std::move(tp));
      }
    }
    return tokenizer;
  } catch (const json::exception&) {
    // The readers of the parts take values of the kinds the format has.
    return make_error("tokenizer.json: a value is not of the kind the format has.");
  }
}

}  // namespace pebblenook::ai
