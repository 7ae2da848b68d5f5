// JSON written as it goes: the report and the map hold tens of thousands of tones, gaps and
// warnings on a long tape read badly, and building the whole text as one tree before writing it
// would hold the tape's findings several times over. The writer lays out the outer objects and
// arrays itself and hands each item, a small value, to the JSON library, so that escaping and the
// form of numbers stay the library's. What it writes is byte for byte what the library's dump
// would give of the whole tree, with the same indent or none. Results stage.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Results_ns {

using Json = nlohmann::ordered_json;

class JsonStream {
 public:
  /// `indent` spaces per level as the library's dump(indent) lays it out; a negative indent writes
  /// it all on one line. With `escapeLess`, every "<" is written as its escape "\u003c" (the same
  /// in JSON, where a "<" can only stand in a string), as a page's script element needs.
  JsonStream(std::ostream& out, int indent, bool escapeLess = false);

  /// An object or an array opens as the next value: a member after its Key(), an item of an
  /// array, or the outermost value.
  void OpenObject();
  void CloseObject();
  void OpenArray();
  void CloseArray();
  /// The next member's name, inside an object.
  void Key(std::string_view name);
  /// One value, whole: an item of an array, a member after its Key(), or the outermost value.
  void Value(const Json& value);
  /// A member with its value.
  void Member(std::string_view name, const Json& value) {
    Key(name);
    Value(value);
  }

 private:
  struct Level {
    bool object = false;
    std::size_t items = 0;
  };
  void BeforeValue();
  void Open(char bracket, bool object);
  void Close(char bracket);
  void Write(std::string_view text);
  void NewLine(std::size_t depth);

  std::ostream& out_;
  int indent_;
  bool escapeLess_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
  std::string text_;
};

}  // namespace Results_ns
