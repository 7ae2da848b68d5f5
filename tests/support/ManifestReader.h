// Test support: a small JSON reader for the manifests that come with the independent test
// recordings (tests/data/tapesynth), and the blocks such a manifest says a recording holds.
//
// JSON as read here: objects (members kept in file order), arrays, strings with the usual escapes
// (\uXXXX encoded as UTF-8, surrogate pairs joined), numbers, true, false and null. Anything else,
// or text after the value, is refused with std::runtime_error naming the offset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

class JsonValue {
 public:
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

  JsonValue() = default;
  static JsonValue Boolean(bool value);
  static JsonValue Number(double value);
  static JsonValue String(std::string value);
  static JsonValue Array(std::vector<JsonValue> items);
  static JsonValue Object(std::vector<std::pair<std::string, JsonValue>> members);

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }

  /// The value as the given kind; throw std::runtime_error when it is another kind.
  bool AsBoolean() const;
  double AsNumber() const;
  /// A number that must be a whole number within the range of int.
  int AsInt() const;
  const std::string& AsString() const;
  const std::vector<JsonValue>& AsArray() const;
  const std::vector<std::pair<std::string, JsonValue>>& AsObject() const;

  /// The member of an object with this key, or nullptr when there is none.
  const JsonValue* Find(std::string_view key) const;
  /// The member of an object with this key; throws std::runtime_error naming a missing key.
  const JsonValue& operator[](std::string_view key) const;

 private:
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  double number_ = 0.0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<std::pair<std::string, JsonValue>> object_;
};

/// Parses one JSON text.
JsonValue ParseJson(std::string_view text);
/// Reads and parses a JSON file; throws std::runtime_error when it cannot be read.
JsonValue ReadJsonFile(const std::filesystem::path& path);

/// One "block" event of a manifest: a stretch of bytes that the converter should write as a data
/// chunk (or, for the kind "dummy", the dummy byte inside a carrier tone).
struct ManifestBlock {
  /// bbc, atom-header, atom-data, atom-checkbyte, defined, implicit or dummy.
  std::string kind;
  std::vector<std::uint8_t> bytes;
  /// The frame, for example 8N1, 8E1 or ATM.
  std::string format;
  /// The file name and block number (BBC blocks and Atom blocks only).
  std::string file;
  std::optional<int> blockNumber;
  bool last = false;
  /// A deliberate dropout spoils this block; its bytes are not expected back.
  bool damaged = false;
  /// An extra stop bit inside the block before this byte offset.
  std::optional<int> splitAt;
};

/// The block events of a manifest, in tape order.
std::vector<ManifestBlock> ManifestBlocks(const JsonValue& manifest);

/// Bytes from a string of hexadecimal digit pairs; throws std::runtime_error on anything else.
std::vector<std::uint8_t> BytesFromHex(std::string_view hex);

}  // namespace TestSupport
