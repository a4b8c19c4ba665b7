// Reading backup files as a stream: a buffered byte reader over a file or a
// text, the decoding of JSON strings piece by piece (exactly as the store's
// JSON parser decodes them), and a validator that tells whether a text is
// JSON and how many elements its array holds, without building it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel::reports {

class ByteReader {
 public:
  // A file read through a buffer (tests make it tiny to meet every
  // boundary); open() false when it cannot be read.
  explicit ByteReader(std::string path, std::size_t bufferBytes = std::size_t{1} << 20);
  // A text already in memory (the browser hands the file as text); named so
  // that a text is never taken for a path.
  struct Text {
    std::string_view bytes;
  };
  explicit ByteReader(Text text);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  bool open();
  std::uint64_t size() const { return size_; }
  // The next byte, or -1 at the end (or on a read error: see failed()).
  int get() {
    if (pos_ == len_ && !refill()) return -1;
    return static_cast<unsigned char>(data_[pos_++]);
  }
  int peek() {
    if (pos_ == len_ && !refill()) return -1;
    return static_cast<unsigned char>(data_[pos_]);
  }
  // The run of bytes ≥ 0x80 that starts here, appended to out.
  void takeHighRun(std::string& out);
  // The run of plain string bytes (no quote, backslash, control or high byte).
  std::string_view takePlainRun();
  std::uint64_t offset() const { return base_ + pos_; }
  bool seek(std::uint64_t offset);
  bool failed() const { return failed_; }

 private:
  bool refill();
  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t bufferBytes_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t base_ = 0, size_ = 0;
  bool memory_ = false, failed_ = false;
};

// Tells whether the bytes fed form one JSON text as the store's parser
// reads it, and the length of the array when it is one.
class JsonValidator {
 public:
  void feed(std::string_view bytes);
  // True when the text is whole and sound; arrayLength is then the number of
  // elements of a top-level array, or -1 for any other value.
  bool finish(std::int64_t& arrayLength);

 private:
  enum class State : std::uint8_t {
    Value, AfterValue, String, Escape, Hex, Literal, Number, ObjectKeyOrEnd, ObjectKey, Colon, ArrayValueOrEnd, Done,
  };
  void byte(unsigned char c);
  void endValue();
  bool numberByte(unsigned char c);
  State state_ = State::Value;
  std::vector<char> stack_;  // '[' or '{'
  bool failed_ = false, keyString_ = false, started_ = false;
  int hex_ = 0;
  std::string_view literal_;
  std::size_t literalAt_ = 0;
  int number_ = 0;  // stage of the number grammar
  std::int64_t topElements_ = 0;
  bool topArray_ = false;
};

// A JSON string read from just after its opening quote to just after its
// closing one: the decoded bytes go to piece in parts that never split a
// character. False on a malformed string (or the end of the input).
bool readJsonString(ByteReader& in, std::string& scratch, const std::function<void(std::string_view)>& piece);

}  // namespace norvel::reports
