/*
 * Runs the Base64 decoder over a table of texts and compares either the decoded bytes or the exact
 * fault message.
 */
#include "host/base64.h"

#include <gtest/gtest.h>

namespace norvel::host {
namespace {

struct Case {
  const char* input;
  const char* decoded;  // nullptr: refused with fault
  const char* fault;
};

// Strict standard Base64: what is accepted, and the first fault found otherwise.
TEST(Base64, DecodesCanonicalTextAndNamesTheFirstFault) {
  // Faults give the byte's decimal value and its offset from zero: the space in "QUJD RA==" is
  // symbol 32 at offset 4. A last symbol must leave its unused bits zero: in "QR==", R is 17, or
  // 010001, and only its top two bits belong to the single byte, so the trailing 0001 is refused.
  const Case cases[] = {
      {"", "", nullptr},
      {"JVBERi0=", "%PDF-", nullptr},
      {"QQ==", "A", nullptr},
      {"QUI=", "AB", nullptr},
      {"QUJD", "ABC", nullptr},
      {"QUJDRA==", "ABCD", nullptr},
      {"QQ", nullptr, "Invalid padding"},
      {"QQ=", nullptr, "Invalid padding"},
      {"QUJDR", nullptr, "Invalid input length: 5"},
      {"QUJD\n", nullptr, "Invalid symbol 10, offset 4."},
      {"QUJD RA==", nullptr, "Invalid symbol 32, offset 4."},
      {"Q===", nullptr, "Invalid symbol 61, offset 1."},
      {"QQ=A", nullptr, "Invalid symbol 61, offset 2."},
      {"QQ==QQ==", nullptr, "Invalid symbol 61, offset 2."},
      {"QUJD=", nullptr, "Invalid symbol 61, offset 4."},
      {"QR==", nullptr, "Invalid last symbol 82, offset 1."},
      {"QUJ=", nullptr, "Invalid last symbol 74, offset 2."},
      {"QUI-", nullptr, "Invalid symbol 45, offset 3."},
      {"\xC3\xA9QUI", nullptr, "Invalid symbol 195, offset 0."},
  };
  for (const auto& c : cases) {
    std::string out, fault;
    const bool ok = decodeBase64(c.input, out, fault);
    if (c.decoded) {
      EXPECT_TRUE(ok) << c.input << " : " << fault;
      EXPECT_EQ(out, c.decoded) << c.input;
    } else {
      EXPECT_FALSE(ok) << c.input;
      EXPECT_EQ(fault, c.fault) << c.input;
    }
  }
}

}  // namespace
}  // namespace norvel::host
