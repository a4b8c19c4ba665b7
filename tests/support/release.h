// Release fixtures for the update tests: a minisign key pair made with
// libsodium, minisign signatures, and gzip-compressed tar archives built in
// memory (so that hostile entries can be made too).
#pragma once

#include <sodium.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64_encode.h"
#include "host/update_service.h"

namespace norvel::testing {

struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];

  TestKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  std::string idHex() const {
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[7 - i]);
    return hex;
  }
  // The Base64 of the public-key file, as the update setting holds it.
  std::string publicKeySetting() const {
    std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id), 8) +
                      std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return encodeBase64("untrusted comment: minisign public key " + idHex() + "\n" + encodeBase64(raw) + "\n");
  }
  // The Base64 of a signature file over the bytes ("ED": over their BLAKE2b-512).
  std::string sign(std::string_view bytes, bool prehashed = true,
                   const std::string& trusted = "timestamp:1765800000\tfile:norvel-maraichage.tar.gz") const {
    std::string message(bytes);
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    std::string global(reinterpret_cast<const char*>(sig), sizeof sig);
    global += trusted;
    unsigned char gsig[crypto_sign_BYTES];
    crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global.data()), global.size(), sk);
    const std::string line = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
                             std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    return encodeBase64("untrusted comment: signature from minisign secret key\n" + encodeBase64(line) +
                        "\ntrusted comment: " + trusted + "\n" +
                        encodeBase64(std::string(reinterpret_cast<const char*>(gsig), sizeof gsig)) + "\n");
  }
  // A release archive signed as scripts/release-archive signs it: the trusted
  // comment names the version and the platform.
  std::string signRelease(std::string_view bytes, std::string_view version,
                          std::string_view platform = host::platformName()) const {
    return sign(bytes, true, "norvel-maraichage " + std::string(version) + " " + std::string(platform));
  }
};

struct TarItem {
  std::string path;
  std::string data;
  char type = '0';  // '0' file, '5' folder, '2' link
  unsigned mode = 0755;
};

// Writes each item as a 512-byte ustar header, its data and zero padding up to the next 512-byte
// boundary. Paths and types are taken as given, without any check, which is what lets a test build
// a hostile archive.
inline std::string tarOf(const std::vector<TarItem>& items) {
  std::string out;
  for (const auto& item : items) {
    char h[512] = {0};
    std::strncpy(h, item.path.c_str(), 100);
    std::snprintf(h + 100, 8, "%07o", item.mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Numbers in the header are octal text: 10 bytes of data are written as 00000000012.
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(item.data.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = item.type;
    // Every link gets the same absolute target, outside whatever folder the archive is unpacked
    // into.
    if (item.type == '2') std::strncpy(h + 157, "/etc/passwd", 100);
    // The literal is split because "\000" would be read as a single octal escape, losing the two
    // version digits.
    std::memcpy(h + 257, "ustar\0" "00", 8);
    // The checksum counts its own field as eight spaces, so it has to come after every other field
    // is filled. The digits and NUL written afterwards take seven of those bytes and leave the
    // last space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    // Unsigned, so that the bytes of an accented path add to the sum instead of lowering it.
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    out += item.data;
    // 700 bytes leave 188 in the last block and need 324 more; the outer modulo gives 0 instead of
    // 512 for empty data or an exact multiple.
    out.append((512 - item.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of the archive.
  out.append(1024, '\0');
  return out;
}

inline std::string gzipOf(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that one deflate call with Z_FINISH can complete; the string is
  // cut to the real length afterwards.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A program standing for a version: it writes its version and arguments
// into the file named by NORVEL_TEST_MARK.
inline std::string programOf(std::string_view version) {
  // The arguments are joined by spaces on one line, and each run replaces the file, so the mark
  // tells of the latest launch only.
  return "#!/bin/sh\necho \"" + std::string(version) + " $*\" > \"$NORVEL_TEST_MARK\"\n";
}

// The package's content for a version.
inline std::string releaseOf(std::string_view version) {
  // Both programs keep the default mode 0755 and can be executed. The second adds a word to its
  // version, so the mark shows which of the two ran.
  return gzipOf(tarOf({{"./", "", '5'},
                       {"./usr/", "", '5'},
                       {"./usr/bin/", "", '5'},
                       {"./usr/bin/norvel-maraichage", programOf(version)},
                       {"./usr/bin/norvel-maraichage-window", programOf(std::string(version) + " fenêtre")},
                       {"./usr/share/applications/", "", '5'},
                       {"./usr/share/applications/norvel-maraichage.desktop", "[Desktop Entry]\nName=NORVEL\n", '0',
                        0644}}));
}

}  // namespace norvel::testing
