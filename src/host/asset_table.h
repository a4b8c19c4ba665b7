// The interface's files, compiled into the program Brotli-compressed, and the
// lookup the window's requests go through.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvel::host {

struct AssetEntry {
  std::string_view path;         // "/index.html", "/assets/…"
  const unsigned char* data;     // Brotli stream
  std::size_t size;              // compressed bytes
  std::size_t originalSize;
};

// The table built from ui/dist when the program was built.
std::span<const AssetEntry> embeddedAssets();

struct Asset {
  std::string_view path;  // the entry that answered
  std::string mime;
  std::string bytes;
};

// Sent with every asset: the page may load only its own files and make no
// network request of its own (the host does that).
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'self'; media-src 'none'; object-src 'none'; frame-src 'none'; "
    "worker-src 'none'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'";

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The file for a request path: after one trailing "/" is removed and the
  // path percent-decoded, an empty path is "index.html"; else the path, the
  // path + ".html", the path + "/index.html", and at last "index.html".
  // Nothing only when "index.html" itself is missing (or cannot be decoded).
  std::optional<Asset> lookup(std::string_view requestPath) const;

  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// "%41" → "A"; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view s);
// From the extension; "application/octet-stream" for anything unknown.
std::string mimeTypeOf(std::string_view path);
// The whole decompressed stream, or nothing when it is damaged.
std::optional<std::string> brotliDecompress(const unsigned char* data, std::size_t size, std::size_t originalSize);

}  // namespace norvel::host
