// Test support: the JSON reader (a recursive descent over the text) and the manifest's block
// events.
#include "tests/support/ManifestReader.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace TestSupport {

namespace {

// Deep enough for any manifest; a guard against runaway nesting.
constexpr int kMaxJsonDepth = 64;

// Each constant is the first value of its range and also the end of the one before, so the tests
// on them are half-open: high halves run from D800 to DBFF, low halves from DC00 to DFFF.
constexpr std::uint32_t kFirstHighSurrogate = 0xD800;
constexpr std::uint32_t kFirstLowSurrogate = 0xDC00;
constexpr std::uint32_t kPastLowSurrogates = 0xE000;

const char* KindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBoolean:
      return "a boolean";
    case JsonValue::Kind::kNumber:
      return "a number";
    case JsonValue::Kind::kString:
      return "a string";
    case JsonValue::Kind::kArray:
      return "an array";
    case JsonValue::Kind::kObject:
      return "an object";
  }
  return "unknown";
}

// The typed getters call this before they return their field, because the fields of the other
// kinds just hold defaults; without it a wrong kind would read as 0, false or an empty text.
void RequireKind(JsonValue::Kind actual, JsonValue::Kind wanted) {
  if (actual != wanted) {
    throw std::runtime_error(std::string("JSON value is ") + KindName(actual) + ", not " +
                             KindName(wanted));
  }
}

// The lead byte carries the top bits and each following byte six more: U+20AC gives E2 82 AC.
// Surrogate halves are not checked for here; ParseEscapedCodePoint has refused or joined them
// before.
void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// A single cursor, position_, is shared by all the methods: each parsing method starts at the
// first character of its item and leaves the cursor just past the last one. The text is viewed,
// not copied, so it must outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  JsonValue ParseDocument() {
    JsonValue value = ParseValue(0);
    SkipSpace();
    if (position_ != text_.size()) Fail("text after the JSON value");
    return value;
  }

 private:
  // The offset is where reading stopped, which can be just past the culprit: for "\q" in quotes at
  // the start of the text it is 3, though the q is at 2. Being noreturn, it lets callers carry on
  // without a return of their own.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON error at offset " + std::to_string(position_) + ": " + what);
  }

  void SkipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }

  // At the end of the text this gives a null character, which matches no token, so truncated input
  // runs into the ordinary failure branches without bounds checks in the callers.
  char Peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }

  void Expect(char wanted) {
    if (Peek() != wanted) Fail(std::string("expected '") + wanted + "'");
    ++position_;
  }

  // substr shortens itself at the end of the text, so "tru" simply compares unequal. What follows
  // the word is left to the caller: in "truex" the x is refused where a comma, a bracket or the
  // end is due.
  void ExpectWord(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) Fail("unknown word");
    position_ += word.size();
  }

  JsonValue ParseValue(int depth) {
    // The outermost value has depth 0 and each object or array adds one, so a value inside 64
    // brackets still passes and one inside 65 fails. This bounds the recursion through ParseObject
    // and ParseArray, and with it the stack.
    if (depth > kMaxJsonDepth) Fail("nested too deeply");
    SkipSpace();
    switch (Peek()) {
      case '{':
        return ParseObject(depth);
      case '[':
        return ParseArray(depth);
      case '"':
        return JsonValue::String(ParseString());
      case 't':
        ExpectWord("true");
        return JsonValue::Boolean(true);
      case 'f':
        ExpectWord("false");
        return JsonValue::Boolean(false);
      case 'n':
        ExpectWord("null");
        return JsonValue();
      default:
        // Whatever starts no other kind ends up here, the end of the text included; ParseNumber
        // then refuses it with "expected a value".
        return JsonValue::Number(ParseNumber());
    }
  }

  JsonValue ParseObject(int depth) {
    Expect('{');
    std::vector<std::pair<std::string, JsonValue>> members;
    SkipSpace();
    // The empty object is settled before the loop, because the loop insists on a member name. That
    // is also why a trailing comma, as in {"a":1,}, is refused.
    if (Peek() == '}') {
      ++position_;
      return JsonValue::Object(std::move(members));
    }
    while (true) {
      SkipSpace();
      if (Peek() != '"') Fail("expected a member name");
      std::string key = ParseString();
      SkipSpace();
      Expect(':');
      JsonValue value = ParseValue(depth + 1);
      // Duplicate names are all kept, in order; Find later returns the first of them.
      members.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (Peek() == ',') {
        ++position_;
        continue;
      }
      Expect('}');
      return JsonValue::Object(std::move(members));
    }
  }

  JsonValue ParseArray(int depth) {
    Expect('[');
    std::vector<JsonValue> items;
    SkipSpace();
    // As with objects, the empty array is settled first; after a comma the loop demands another
    // value, so [1,] fails at the bracket.
    if (Peek() == ']') {
      ++position_;
      return JsonValue::Array(std::move(items));
    }
    while (true) {
      items.push_back(ParseValue(depth + 1));
      SkipSpace();
      if (Peek() == ',') {
        ++position_;
        continue;
      }
      Expect(']');
      return JsonValue::Array(std::move(items));
    }
  }

  std::uint32_t ParseHex4() {
    // The cursor does not pass the end of the text, so this subtraction cannot wrap.
    if (text_.size() - position_ < 4) Fail("\\u needs four hexadecimal digits");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Fail("\\u needs four hexadecimal digits");
      }
    }
    return value;
  }

  std::uint32_t ParseEscapedCodePoint() {
    std::uint32_t codePoint = ParseHex4();
    if (codePoint >= kFirstHighSurrogate && codePoint < kFirstLowSurrogate) {
      if (text_.substr(position_, 2) != "\\u") Fail("a high surrogate without its low half");
      position_ += 2;
      const std::uint32_t low = ParseHex4();
      if (low < kFirstLowSurrogate || low >= kPastLowSurrogates) Fail("a bad low surrogate");
      // Each half carries ten bits, counted from 0x10000: D83D and DE00 give 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((codePoint - kFirstHighSurrogate) << 10) + (low - kFirstLowSurrogate);
    } else if (codePoint >= kFirstLowSurrogate && codePoint < kPastLowSurrogates) {
      Fail("a low surrogate without its high half");
    }
    return codePoint;
  }

  std::string ParseString() {
    Expect('"');
    std::string out;
    while (true) {
      if (position_ >= text_.size()) Fail("unterminated string");
      const char c = text_[position_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // refused as control characters. As it is, raw UTF-8 in a string passes through byte by
      // byte, without being checked.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (position_ >= text_.size()) Fail("unterminated escape");
      const char escape = text_[position_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out.push_back(escape);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          AppendUtf8(out, ParseEscapedCodePoint());
          break;
        default:
          Fail("unknown escape");
      }
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  double ParseNumber() {
    const std::size_t start = position_;
    if (Peek() == '-') ++position_;
    // A leading zero ends the whole part. "012" is read as 0, and the 1 is then refused by whoever
    // expects a comma, a bracket or the end.
    if (Peek() == '0') {
      ++position_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++position_;
    } else {
      Fail("expected a value");
    }
    if (Peek() == '.') {
      ++position_;
      if (!IsDigit(Peek())) Fail("a digit must follow the decimal point");
      while (IsDigit(Peek())) ++position_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++position_;
      if (Peek() == '+' || Peek() == '-') ++position_;
      if (!IsDigit(Peek())) Fail("a digit must follow the exponent");
      while (IsDigit(Peek())) ++position_;
    }
    // strtod needs a terminated string, which a view does not promise, hence the copy. The grammar
    // has been checked by now, so forms that strtod also knows, such as "0x10", "inf" or "nan", do
    // not reach it. An exponent too large, as in 1e999, gives infinity, which AsInt refuses.
    const std::string token(text_.substr(start, position_ - start));
    return std::strtod(token.c_str(), nullptr);
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// ParseHex4 has its own digit test so that its error can name the offset; this one serves
// BytesFromHex and names the character instead.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error(std::string("not a hexadecimal digit: '") + c + "'");
}

}  // namespace

// The factories start from a null value and set the kind together with its one field, which keeps
// the two in step.
JsonValue JsonValue::Boolean(bool value) {
  JsonValue json;
  json.kind_ = Kind::kBoolean;
  json.boolean_ = value;
  return json;
}

JsonValue JsonValue::Number(double value) {
  JsonValue json;
  json.kind_ = Kind::kNumber;
  json.number_ = value;
  return json;
}

JsonValue JsonValue::String(std::string value) {
  JsonValue json;
  json.kind_ = Kind::kString;
  json.string_ = std::move(value);
  return json;
}

JsonValue JsonValue::Array(std::vector<JsonValue> items) {
  JsonValue json;
  json.kind_ = Kind::kArray;
  json.array_ = std::move(items);
  return json;
}

JsonValue JsonValue::Object(std::vector<std::pair<std::string, JsonValue>> members) {
  JsonValue json;
  json.kind_ = Kind::kObject;
  json.object_ = std::move(members);
  return json;
}

bool JsonValue::AsBoolean() const {
  RequireKind(kind_, Kind::kBoolean);
  return boolean_;
}

double JsonValue::AsNumber() const {
  RequireKind(kind_, Kind::kNumber);
  return number_;
}

int JsonValue::AsInt() const {
  const double number = AsNumber();
  // The range is tested before the cast, since converting a double that does not fit an int is
  // undefined. 3.0 and 3e2 pass, 2.5 does not; a NaN is unequal to itself and so fails the first
  // test.
  if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max()) {
    throw std::runtime_error("JSON number " + std::to_string(number) + " is not a whole int");
  }
  return static_cast<int>(number);
}

const std::string& JsonValue::AsString() const {
  RequireKind(kind_, Kind::kString);
  return string_;
}

const std::vector<JsonValue>& JsonValue::AsArray() const {
  RequireKind(kind_, Kind::kArray);
  return array_;
}

const std::vector<std::pair<std::string, JsonValue>>& JsonValue::AsObject() const {
  RequireKind(kind_, Kind::kObject);
  return object_;
}

// A linear search in file order. A value that is not an object throws in AsObject instead of
// giving nullptr. The pointer leads into this value, so it must not outlive it.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : AsObject()) {
    if (name == key) return &value;
  }
  return nullptr;
}

// A member that is present but null is returned as a null value; it does not count as missing.
const JsonValue& JsonValue::operator[](std::string_view key) const {
  const JsonValue* value = Find(key);
  if (value == nullptr)
    throw std::runtime_error("JSON object has no member \"" + std::string(key) + "\"");
  return *value;
}

// The result holds its own copies of the strings, so the text may go once this returns.
JsonValue ParseJson(std::string_view text) {
  return JsonParser(text).ParseDocument();
}

JsonValue ReadJsonFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open " + path.string());
  // The extra parentheses keep this from being read as a function declaration. An empty file gives
  // empty text, which ParseJson refuses at offset 0.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseJson(text);
}

std::vector<std::uint8_t> BytesFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("hexadecimal bytes need pairs of digits");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit of a pair is the high one: "7F" gives 7 * 16 + 15 = 127. Both cases of
    // letter are taken, and an empty string gives no bytes.
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
  }
  return bytes;
}

// Members read with [] are required and their absence throws; those looked up with Find are
// optional and leave the defaults of ManifestBlock standing.
std::vector<ManifestBlock> ManifestBlocks(const JsonValue& manifest) {
  std::vector<ManifestBlock> blocks;
  for (const JsonValue& event : manifest["events"].AsArray()) {
    // Other events are passed over before anything else is read from them, so "type" is the one
    // member they need.
    if (event["type"].AsString() != "block") continue;
    ManifestBlock block;
    block.kind = event["kind"].AsString();
    block.bytes = BytesFromHex(event["hex"].AsString());
    // The manifest states the size twice, and a mismatch stops the read: "0aff" has to come with a
    // length of 2.
    if (static_cast<int>(block.bytes.size()) != event["length"].AsInt()) {
      throw std::runtime_error("manifest block of kind " + block.kind +
                               " holds another number of bytes than its length says");
    }
    block.format = event["format"].AsString();
    // Optional means that the member may be left out. If it is there it must have the right kind,
    // so "file": null throws in AsString and is not taken as absent.
    if (const JsonValue* file = event.Find("file")) block.file = file->AsString();
    if (const JsonValue* number = event.Find("block_number")) block.blockNumber = number->AsInt();
    if (const JsonValue* last = event.Find("last")) block.last = last->AsBoolean();
    if (const JsonValue* damaged = event.Find("damaged")) block.damaged = damaged->AsBoolean();
    if (const JsonValue* splitAt = event.Find("split_at")) block.splitAt = splitAt->AsInt();
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace TestSupport
