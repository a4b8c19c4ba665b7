/*
 * Answers a request path with a file and its MIME type from a table of Brotli-compressed entries.
 * The path is decoded, tried under several names and, failing those, replaced by the index page.
 * The entry found is decompressed anew at each request, as nothing is cached.
 */
#include "host/asset_table.h"

#include <brotli/decode.h>

#include <cctype>
#include <cstdint>

namespace norvel::host {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Marks a character that is no hex digit; percentDecode tests for it before combining two
  // digits.
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The second digit must lie inside the text: in "%41" index 2 is below the size 3, and 4 * 16
    // + 1 gives 65, "A". A cut-off "%4" is copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string mimeTypeOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "ico") return "image/x-icon";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size, std::size_t originalSize) {
  std::string out(originalSize, '\0');
  // Goes in as the room available and comes back as the bytes written, so a stream that ends short
  // of the recorded size is refused as well.
  std::size_t decoded = originalSize;
  if (BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != originalSize)
    return std::nullopt;
  return out;
}

// Exact, case-sensitive scan; the pointer leads into the table and is valid as long as the table
// is.
const AssetEntry* AssetTable::find(std::string_view path) const {
  for (const auto& e : entries_)
    if (e.path == path) return &e;
  return nullptr;
}

std::optional<Asset> AssetTable::lookup(std::string_view requestPath) const {
  // Done before decoding, so a final slash written as "%2F" is not removed.
  if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
  const std::string path = percentDecode(requestPath);
  const AssetEntry* entry = nullptr;
  if (!path.empty()) {
    const std::string name = path.front() == '/' ? path.substr(1) : path;
    // The first hit wins: "/about" is tried as "/about", "/about.html" and "/about/index.html".
    for (const std::string& candidate : {"/" + name, "/" + name + ".html", "/" + name + "/index.html"})
      if ((entry = find(candidate))) break;
  }
  if (!entry) entry = find("/index.html");
  if (!entry) return std::nullopt;
  auto bytes = brotliDecompress(entry->data, entry->size, entry->originalSize);
  if (!bytes) return std::nullopt;
  // Path and type come from the entry, not the request, so "/about" answered by "/about.html" is
  // sent as "text/html".
  return Asset{entry->path, mimeTypeOf(entry->path), std::move(*bytes)};
}

}  // namespace norvel::host
