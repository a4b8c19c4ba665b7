/*
 * Checks and decodes JSON from a byte source without building a document. One part pulls: the
 * reader hands out bytes from a refilled buffer or a text in memory, and the string decoder draws
 * runs and single bytes from it, passing decoded text on in pieces. The other part is pushed: the
 * validator takes bytes in chunks cut anywhere and keeps its whole position in its fields between
 * calls. A file must be opened before it is read, and the validator's verdict comes from finishing
 * after the last chunk.
 */
#include "reports/backup_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/json.h"
#include "core/utf.h"

namespace norvel::reports {

namespace {

// A threshold for handing over a piece, not a cap: it is tested before each append, so a piece can
// exceed it by a whole plain or high-byte run.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

bool isSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hex4(ByteReader& in, char32_t& u) {
  u = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hexValue(in.get());
    if (v < 0) return false;
    u = (u << 4) | static_cast<char32_t>(v);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- reader

ByteReader::ByteReader(std::string path, std::size_t bufferBytes)
    : path_(std::move(path)), bufferBytes_(std::max<std::size_t>(1, bufferBytes)) {}

// The text acts as one buffer that is already full, so running out of it is the end. The bytes are
// not copied and must outlive the reader.
ByteReader::ByteReader(Text text)
    : bufferBytes_(0), data_(text.bytes.data()), len_(text.bytes.size()), size_(text.bytes.size()), memory_(true) {}

ByteReader::~ByteReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool ByteReader::open() {
  if (memory_) return true;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  // On this refusal the descriptor stays in fd_ and the destructor closes it.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buffer_.resize(bufferBytes_);
  data_ = buffer_.data();
  return true;
}

bool ByteReader::refill() {
  if (memory_ || fd_ < 0) return false;
  // Called with the buffer used up, so moving base_ by len_ while pos_ returns to 0 leaves
  // offset() unchanged. At the end of the file len_ becomes 0, and repeated calls add nothing.
  base_ += len_;
  pos_ = len_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and a read error both return false; only failed_ tells them apart.
    if (n < 0) failed_ = true;
    if (n <= 0) return false;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool ByteReader::seek(std::uint64_t offset) {
  if (memory_) {
    if (offset > len_) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  // Dropping the buffered bytes forces the next read to refill from the new file position.
  base_ = offset;
  pos_ = len_ = 0;
  return true;
}

// Appends to a string rather than returning a view, because the run may continue past a refill
// that overwrites the buffer.
void ByteReader::takeHighRun(std::string& out) {
  for (;;) {
    if (pos_ == len_ && !refill()) return;
    const std::size_t start = pos_;
    while (pos_ < len_ && static_cast<unsigned char>(data_[pos_]) >= 0x80) ++pos_;
    out.append(data_ + start, pos_ - start);
    if (pos_ < len_) return;
  }
}

// The view points into the buffer and holds only until the next refill. A run also stops at the
// buffer's edge, so only an empty result means a special byte or the end of input.
std::string_view ByteReader::takePlainRun() {
  if (pos_ == len_ && !refill()) return {};
  const std::size_t start = pos_;
  while (pos_ < len_) {
    const auto c = static_cast<unsigned char>(data_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++pos_;
  }
  return std::string_view(data_ + start, pos_ - start);
}

// ---------------------------------------------------------------- strings

bool readJsonString(ByteReader& in, std::string& out, const std::function<void(std::string_view)>& piece) {
  out.clear();
  std::string run;
  auto room = [&] {
    if (out.size() >= kPieceBytes) {
      piece(out);
      out.clear();
    }
  };
  char32_t high = 0;  // a high surrogate waiting for its low half
  for (;;) {
    // Here out holds whole characters only, and a waiting high surrogate is kept outside it, so a
    // cut can't split a pair.
    room();
    const std::string_view plain = in.takePlainRun();
    if (!plain.empty()) {
      if (high) {
        utf::appendCodePoint(out, high);
        high = 0;
      }
      out.append(plain);
      continue;
    }
    const int c = in.get();
    // Pieces already handed over are not taken back on failure; the caller must discard them.
    if (c < 0 || c < 0x20) return false;
    if (c != '\\' && high) {
      utf::appendCodePoint(out, high);
      high = 0;
    }
    if (c == '"') {
      // An empty string succeeds without a single call to piece.
      if (!out.empty()) piece(out);
      out.clear();
      return true;
    }
    if (c >= 0x80) {
      run.assign(1, static_cast<char>(c));
      // The whole run is gathered before it is checked: a character such as é (C3 A9) may straddle
      // two buffers, and each half alone would look invalid.
      in.takeHighRun(run);
      if (utf::isValid(run))
        out.append(run);
      else
        out += utf::sanitize(run);
      continue;
    }
    // A backslash.
    const int e = in.get();
    if (e != 'u' && high) {
      utf::appendCodePoint(out, high);
      high = 0;
    }
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        char32_t u;
        if (!hex4(in, u)) return false;
        if (high) {
          if (u >= 0xDC00 && u <= 0xDFFF) {
            utf::appendCodePoint(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
            high = 0;
            break;
          }
          utf::appendCodePoint(out, high);
          high = 0;
        }
        // A high half is held back until the next item shows whether it is paired; a low half with
        // nothing before it is appended alone.
        if (u >= 0xD800 && u <= 0xDBFF)
          high = u;
        else
          utf::appendCodePoint(out, u);
        break;
      }
      default: return false;
    }
  }
}

// ---------------------------------------------------------------- validator

void JsonValidator::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end && !failed_) {
    if (state_ == State::String) {
      // Most bytes of a collection are inside strings.
      while (p < end && *p != '"' && *p != '\\' && *p >= 0x20) ++p;
      if (p == end) break;
    }
    byte(*p++);
  }
}

void JsonValidator::endValue() {
  if (stack_.empty()) {
    state_ = State::Done;
    return;
  }
  // Closed containers are popped before this call, so depth 1 means a direct element of the top
  // array. In [1,[2,3]] the 1 and the inner array count, the 2 and 3 don't: 2 elements.
  if (stack_.size() == 1 && stack_[0] == '[') ++topElements_;
  state_ = State::AfterValue;
}

// The number grammar: - 0|[1-9][0-9]* (. [0-9]+)? ([eE] [+-]? [0-9]+)?
// Stages: 1 after "-", 2 after a leading 0, 3 in the integer, 4 after ".",
// 5 in the fraction, 6 after "e", 7 after its sign, 8 in the exponent.
bool JsonValidator::numberByte(unsigned char c) {
  switch (number_) {
    case 1:
      if (c == '0') return number_ = 2, true;
      if (isDigit(c)) return number_ = 3, true;
      return false;
    case 2:
    case 3:
      // After a leading 0 no further digit is accepted, which is what rejects 01.
      if (number_ == 3 && isDigit(c)) return true;
      if (c == '.') return number_ = 4, true;
      if (c == 'e' || c == 'E') return number_ = 6, true;
      return false;
    case 4:
      return isDigit(c) ? (number_ = 5, true) : false;
    case 5:
      if (isDigit(c)) return true;
      if (c == 'e' || c == 'E') return number_ = 6, true;
      return false;
    case 6:
      if (c == '+' || c == '-') return number_ = 7, true;
      return isDigit(c) ? (number_ = 8, true) : false;
    case 7:
      return isDigit(c) ? (number_ = 8, true) : false;
    case 8:
      return isDigit(c);
  }
  return false;
}

void JsonValidator::byte(unsigned char c) {
  switch (state_) {
    case State::ArrayValueOrEnd:
      if (isSpace(c)) return;
      if (c == ']') {
        stack_.pop_back();
        return endValue();
      }
      // Only a fresh '[' may be followed by ']'. After a comma the state is Value, where ']'
      // fails, so [] passes and [1,] does not.
      state_ = State::Value;
      [[fallthrough]];
    case State::Value:
      if (isSpace(c)) return;
      // Only the first value of the text decides whether there is a top-level array to count.
      if (!started_) {
        started_ = true;
        topArray_ = c == '[';
      }
      if (c == '{' || c == '[') {
        stack_.push_back(static_cast<char>(c));
        // The same nesting limit as Json, so that deeper text is refused here too.
        if (stack_.size() > static_cast<std::size_t>(Json::kMaxDepth)) failed_ = true;
        state_ = c == '{' ? State::ObjectKeyOrEnd : State::ArrayValueOrEnd;
      } else if (c == '"') {
        keyString_ = false;
        state_ = State::String;
      } else if (c == 't' || c == 'f' || c == 'n') {
        literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
        literalAt_ = 1;
        state_ = State::Literal;
      } else if (c == '-' || isDigit(c)) {
        number_ = c == '-' ? 1 : c == '0' ? 2 : 3;
        state_ = State::Number;
      } else {
        failed_ = true;
      }
      return;
    case State::ObjectKeyOrEnd:
      if (isSpace(c)) return;
      if (c == '}') {
        stack_.pop_back();
        return endValue();
      }
      [[fallthrough]];
    case State::ObjectKey:
      if (isSpace(c)) return;
      if (c != '"') {
        failed_ = true;
        return;
      }
      keyString_ = true;
      state_ = State::String;
      return;
    case State::Colon:
      if (isSpace(c)) return;
      if (c == ':')
        state_ = State::Value;
      else
        failed_ = true;
      return;
    case State::String:
      if (c == '"') {
        // A key's closing quote must lead to a colon and is not a value, so it bypasses endValue
        // and its count.
        if (keyString_)
          state_ = State::Colon;
        else
          endValue();
      } else if (c == '\\') {
        state_ = State::Escape;
      } else if (c < 0x20) {
        failed_ = true;
      }
      return;
    case State::Escape:
      if (c == 'u') {
        hex_ = 4;
        state_ = State::Hex;
      } else if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
        state_ = State::String;
      } else {
        failed_ = true;
      }
      return;
    case State::Hex:
      if (hexValue(c) < 0)
        failed_ = true;
      else if (--hex_ == 0)
        state_ = State::String;
      return;
    case State::Literal:
      if (c != static_cast<unsigned char>(literal_[literalAt_])) {
        failed_ = true;
        return;
      }
      if (++literalAt_ == literal_.size()) endValue();
      return;
    case State::Number:
      if (numberByte(c)) return;
      // The refused byte may simply follow the number, which is complete only in stages 2, 3, 5
      // and 8: "12]" ends at stage 3, while "1.]" stops at stage 4 and fails.
      if (number_ != 2 && number_ != 3 && number_ != 5 && number_ != 8) {
        failed_ = true;
        return;
      }
      endValue();
      // A number has no closing mark of its own, so the byte that ended it is handled again in the
      // new state, as a comma, bracket or space.
      return byte(c);
    case State::AfterValue:
      if (isSpace(c)) return;
      if (c == ',') {
        // The stack can't be empty here, since endValue goes to Done when no container is open.
        state_ = stack_.back() == '[' ? State::Value : State::ObjectKey;
      } else if (c == (stack_.back() == '[' ? ']' : '}')) {
        stack_.pop_back();
        endValue();
      } else {
        failed_ = true;
      }
      return;
    case State::Done:
      if (!isSpace(c)) failed_ = true;
      return;
  }
}

bool JsonValidator::finish(std::int64_t& arrayLength) {
  // A bare number at top level is ended only by the end of the text: "42" is still in stage 3 here
  // and would otherwise be refused. Empty input stays in Value and returns false.
  if (!failed_ && state_ == State::Number && (number_ == 2 || number_ == 3 || number_ == 5 || number_ == 8)) endValue();
  arrayLength = topArray_ ? topElements_ : -1;
  return !failed_ && state_ == State::Done;
}

}  // namespace norvel::reports
