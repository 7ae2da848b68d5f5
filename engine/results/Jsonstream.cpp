// JSON written as it goes. Results stage.
#include "engine/results/Jsonstream.h"

namespace Results_ns {

namespace {
constexpr const char* kLessEscape = "\\u003c";
}

JsonStream::JsonStream(std::ostream& out, int indent, bool escapeLess)
    : out_(out), indent_(indent), escapeLess_(escapeLess) {}

void JsonStream::OpenObject() {
  Open('{', true);
}

void JsonStream::CloseObject() {
  Close('}');
}

void JsonStream::OpenArray() {
  Open('[', false);
}

void JsonStream::CloseArray() {
  Close(']');
}

void JsonStream::Key(std::string_view name) {
  Level& level = levels_.back();
  if (level.items > 0) out_ << ',';
  if (indent_ >= 0) NewLine(levels_.size());
  ++level.items;
  Write(Json(std::string(name)).dump());
  out_ << (indent_ >= 0 ? ": " : ":");
  afterKey_ = true;
}

void JsonStream::Value(const Json& value) {
  BeforeValue();
  // Names and texts from the tape are kept printable, but a name from the command line may
  // hold any bytes: those that are not UTF-8 are replaced rather than refused.
  text_ = value.dump(indent_, ' ', false, nlohmann::json::error_handler_t::replace);
  if (indent_ < 0) {
    Write(text_);
    return;
  }
  // The value was laid out as if it stood alone; inside it moves right by its depth. A line end
  // in the text is always the layout's own: one inside a string is escaped.
  const std::size_t shift = levels_.size() * static_cast<std::size_t>(indent_);
  std::size_t from = 0;
  for (std::size_t end = text_.find('\n'); end != std::string::npos; end = text_.find('\n', from)) {
    Write(std::string_view(text_).substr(from, end + 1 - from));
    out_ << std::string(shift, ' ');
    from = end + 1;
  }
  Write(std::string_view(text_).substr(from));
}

void JsonStream::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.items > 0) out_ << ',';
  if (indent_ >= 0) NewLine(levels_.size());
  ++level.items;
}

void JsonStream::Open(char bracket, bool object) {
  BeforeValue();
  out_ << bracket;
  levels_.push_back(Level{object, 0});
}

void JsonStream::Close(char bracket) {
  const bool empty = levels_.back().items == 0;
  levels_.pop_back();
  // An empty object or array stays on its line, "{}" or "[]", as the library writes it.
  if (!empty && indent_ >= 0) NewLine(levels_.size());
  out_ << bracket;
}

void JsonStream::Write(std::string_view text) {
  if (!escapeLess_) {
    out_ << text;
    return;
  }
  std::size_t from = 0;
  for (std::size_t less = text.find('<'); less != std::string_view::npos;
       less = text.find('<', from)) {
    out_ << text.substr(from, less - from) << kLessEscape;
    from = less + 1;
  }
  out_ << text.substr(from);
}

void JsonStream::NewLine(std::size_t depth) {
  out_ << '\n';
  const std::size_t spaces = depth * static_cast<std::size_t>(indent_);
  for (std::size_t i = 0; i < spaces; ++i) out_ << ' ';
}

}  // namespace Results_ns
