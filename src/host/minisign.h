// minisign signatures (Ed25519, libsodium): the publisher's public key and
// the signature of a release archive, both as the Base64 of the minisign
// text files, as the release manifest carries them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvel::host::minisign {

struct PublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

// Reads the Base64 text of a public-key file (a comment line, then the key
// line). False with the French reason.
bool readPublicKey(std::string_view base64Text, PublicKey& out, std::string& error);

// Checks the Base64 text of a signature file over the bytes: key identifier,
// the signature of the bytes (or of their BLAKE2b-512 digest, "ED"), and the
// global signature over the trusted comment. An empty text when sound (the
// trusted comment then in *trustedComment), else the French reason.
std::string verify(const PublicKey& key, std::string_view base64Signature, std::string_view bytes,
                   std::string* trustedComment = nullptr);

}  // namespace norvel::host::minisign
