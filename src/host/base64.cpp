/*
 * Turns Base64 text into bytes, or refuses it with a sentence that gives the symbol and its
 * offset. A table built at compile time maps each byte to its 6-bit value; complete quads go
 * through it in a plain loop, and the last quad is handled apart. The checks are ordered, because
 * an input with several faults reports just the first one found. After a refusal, out may still
 * hold bytes from the quads decoded before it.
 */
#include "host/base64.h"

#include <array>
#include <cstdint>

namespace norvel::host {

namespace {

// Symbol values end at 63, so this marker cannot be taken for one. "=" has it too, which is how
// padding inside an earlier quad gets refused.
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

std::string invalidSymbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

// Faults are found in this order: a lone invalid last byte, the first invalid
// byte of the complete quads, then the final quad's padding and length, then
// trailing bits in its last symbol.
bool decodeBase64(std::string_view in, std::string& out, std::string& fault) {
  out.clear();
  const std::size_t rem = in.size() % 4;
  // One leftover byte can never form a group. For "QUJD" plus a newline this blames the newline,
  // "Invalid symbol 10, offset 4.", before the quads are even read.
  if (rem == 1) {
    const unsigned char last = static_cast<unsigned char>(in.back());
    if (last != kPad && kTable[last] == kInvalid) {
      fault = invalidSymbol(in.size() - 1, last);
      return false;
    }
  }
  // The final quad may carry padding, so it is decoded on its own.
  const std::size_t body = rem == 0 ? (in.size() >= 4 ? in.size() - 4 : 0) : in.size() - rem;
  out.reserve(in.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(in[i + k]);
      const std::uint8_t v = kTable[c];
      if (v == kInvalid) {
        fault = invalidSymbol(i + k, c);
        return false;
      }
      n = (n << 6) | v;
    }
    // Four symbols make 24 bits, so the top byte needs no mask: "QUJD" gives 16, 20, 9, 3, hence
    // 0x414243, "ABC".
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
  }

  std::uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0, padding = 0, firstPad = 0;
  unsigned char lastSymbol = 0;
  for (std::size_t k = 0; body + k < in.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(in[body + k]);
    if (c == kPad) {
      if (k < 2) {  // padding after fewer than two symbols
        fault = invalidSymbol(body + k, c);
        return false;
      }
      if (padding == 0) firstPad = k;
      ++padding;
      continue;
    }
    if (padding > 0) {  // a symbol after padding
      fault = invalidSymbol(body + firstPad, kPad);
      return false;
    }
    const std::uint8_t v = kTable[c];
    if (v == kInvalid) {
      fault = invalidSymbol(body + k, c);
      return false;
    }
    lastSymbol = c;
    morsels[count++] = v;
  }
  if (!in.empty() && count < 2) {
    fault = "Invalid input length: " + std::to_string(body + count);
    return false;
  }
  // "QQ==" passes with 2 + 2; "QQ" fails with 2 + 0.
  if ((padding + count) % 4 != 0) {
    fault = "Invalid padding";
    return false;
  }
  const std::size_t bytes = count * 6 / 8;
  const std::uint32_t n = (std::uint32_t(morsels[0]) << 26) | (std::uint32_t(morsels[1]) << 20) |
                          (std::uint32_t(morsels[2]) << 14) | (std::uint32_t(morsels[3]) << 8);
  // Masks the bits below the last whole byte. "QR==" gives n = 0x41100000 and one byte, so the
  // mask 0x00ffffff catches 0x00100000.
  const std::uint32_t unused = bytes == 0 ? 0xffffffffu : (0xffffffffu >> (bytes * 8));
  if (n & unused) {
    fault = "Invalid last symbol " + std::to_string(lastSymbol) + ", offset " + std::to_string(body + count - 1) + ".";
    return false;
  }
  for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<char>((n >> (24 - 8 * b)) & 0xff));
  return true;
}

}  // namespace norvel::host
