/*
 * Decodes minisign's Base64-wrapped text files and checks their Ed25519 signatures with libsodium.
 * readPublicKey() fills the PublicKey that verify() needs. verify() then goes through layout,
 * algorithm, key identifier, signature of the bytes and signature of the comment, stopping at the
 * first failure with a French text. The trusted comment reaches the caller only after all of them
 * pass.
 */
#include "host/minisign.h"

#include <sodium.h>

#include <vector>

#include "host/base64.h"

namespace norvel::host::minisign {

namespace {

bool sodiumReady() {
  // The static runs the initialisation once, even with several threads. sodium_init() returns 1
  // when already initialised, hence the test for zero or more.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  // A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool decode(std::string_view text, std::string& out) {
  std::string fault;
  return decodeBase64(text, out, fault);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

bool readPublicKey(std::string_view base64Text, PublicKey& out, std::string& error) {
  std::string file, key;
  if (base64Text.empty()) {
    error = "aucune clé publique de vérification n’est configurée";
    return false;
  }
  const auto l = decode(base64Text, file) ? lines(file) : std::vector<std::string_view>{};
  // 42 bytes are 2 of algorithm, 8 of key identifier and 32 of key, which the copies below split
  // at 2 and 10. Text that fails to decode arrives here as zero lines.
  if (l.size() < 2 || l[0].substr(0, kUntrusted.size()) != kUntrusted || !decode(l[1], key) || key.size() != 42 ||
      key.compare(0, 2, "Ed") != 0) {
    error = "la clé publique de vérification est illisible";
    return false;
  }
  std::copy(key.begin() + 2, key.begin() + 10, out.keyId.begin());
  std::copy(key.begin() + 10, key.end(), out.key.begin());
  return true;
}

std::string verify(const PublicKey& key, std::string_view base64Signature, std::string_view bytes,
                   std::string* trustedComment) {
  if (!sodiumReady()) return "bibliothèque de vérification indisponible";
  std::string file, sig, global;
  const auto l = decode(base64Signature, file) ? lines(file) : std::vector<std::string_view>{};
  // 74 bytes are 2 of algorithm, 8 of key identifier and 64 of signature. These size checks come
  // first because the fixed offsets below rely on them.
  if (l.size() < 4 || l[0].substr(0, kUntrusted.size()) != kUntrusted || !decode(l[1], sig) || sig.size() != 74 ||
      l[2].substr(0, kTrusted.size()) != kTrusted || !decode(l[3], global) || global.size() != 64)
    return "signature de la mise à jour illisible";
  const bool prehashed = sig.compare(0, 2, "ED") == 0;
  if (!prehashed && sig.compare(0, 2, "Ed") != 0) return "algorithme de signature non pris en charge";
  // The identifier only tells a wrong key from a damaged signature; the proof is the check that
  // follows.
  if (sig.compare(2, 8, reinterpret_cast<const char*>(key.keyId.data()), 8) != 0)
    return "la mise à jour n’est pas signée par la clé de l’éditeur";
  const auto* signature = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  int bad;
  if (prehashed) {
    // BYTES_MAX is 64, the BLAKE2b-512 length; another size would give a different digest and no
    // match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    bad = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                      key.key.data());
  }
  if (bad != 0) return "signature de la mise à jour invalide";
  // The trusted comment is signed too, after the signature itself.
  std::string signedComment(sig.data() + 10, 64);
  // The prefix "trusted comment: " is not part of what was signed, so it is cut off before the
  // check.
  signedComment.append(l[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(),
                                  key.key.data()) != 0)
    return "commentaire de confiance de la signature invalide";
  if (trustedComment) trustedComment->assign(l[2].substr(kTrusted.size()));
  return {};
}

}  // namespace norvel::host::minisign
