/*
 * Parses JSON through the library's event interface to catch repeated keys, which a finished
 * document no longer shows. Each event places its value in the innermost open container, tracked
 * on a stack, and a callback that returns false ends the parse. parse_json_strict then turns what
 * the builder holds into a document or an error text.
 */
#include "core/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace pebblenook {
namespace {

using nlohmann::json;

// Builds the document like the library's own DOM parser, but remembers the keys of every open
// object so a repeated one stops the parse.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string duplicate;  // the repeated key, when the parse stopped for one
  std::string syntax_error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    json* slot = place(json::object());
    // The slot pointer stays valid while this container is open: its parent receives no further
    // value until the matching end event pops the frame.
    stack_.push_back({slot, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // In {"a":1,"a":2} the second "a" stops the parse before its value is read. The same key in a
    // nested object is fine, since that object has its own frame.
    if (!f.keys.insert(k).second) {
      duplicate = k;
      return false;
    }
    f.pending_key = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* slot = place(json::array());
    stack_.push_back({slot, {}, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag: the rest names line and column.
    auto close = what.find("] ");
    // Only a leading bracketed tag is cut; a message without one is kept whole.
    syntax_error = close != std::string::npos && what[0] == '[' ? what.substr(close + 2) : what;
    return false;
  }

 private:
  // One open object or array; arrays leave keys and pending_key empty.
  struct Frame {
    json* container;
    std::set<std::string> keys;
    std::string pending_key;
  };

  // Puts the value at the root, at the end of the open array or under the pending key, and returns
  // its final address so that a container can be filled in place.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& f = stack_.back();
    if (f.container->is_array()) {
      f.container->push_back(std::move(value));
      return &f.container->back();
    }
    json& slot = (*f.container)[f.pending_key];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }

  std::vector<Frame> stack_;
};

}  // namespace

Result<json> parse_json_strict(std::string_view text) {
  StrictBuilder builder;
  // The last argument makes any text after the value a syntax error.
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (!builder.duplicate.empty()) return make_error("duplicate field `" + builder.duplicate + "`");
  if (!ok) return make_error(builder.syntax_error.empty() ? "invalid JSON" : builder.syntax_error);
  // The root is a member, not a local variable, so without the move it would be copied.
  return std::move(builder.root);
}

}  // namespace pebblenook
