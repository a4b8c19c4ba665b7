/*
 * Turns a gzip-compressed tar held in memory into a list of files and folders, without touching
 * the disk. The whole stream is inflated first, then walked in 512-byte blocks: a header gives the
 * checksum, size, mode and path, and the offset then moves past the data to the next header. The
 * first damaged header or forbidden entry ends the reading with false and a reason. Entries
 * already appended stay in the output, so it counts only when the result is true.
 */
#include "host/update_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace norvel::host {

namespace {

// Far above the application's size; a small archive that inflates past it is refused.
constexpr std::size_t kMaxInflated = 1'500'000'000;

bool gunzip(std::string_view in, std::string& out, std::string& error) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer, so the trailer's checksum
  // is verified too.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "décompression impossible";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kMaxInflated) {
      rc = Z_MEM_ERROR;
      break;
    }
    // Input used up with room left in the buffer means the stream stopped before its end; rc is
    // still Z_OK, so the test after the loop reports it as damaged.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    error = "archive de mise à jour endommagée (décompression)";
    return false;
  }
  return true;
}

bool octal(const char* field, std::size_t len, std::uint64_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  bool any = false;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
    value = value * 8 + static_cast<unsigned>(field[i] - '0');
    any = true;
    // Stopping past 2^40 keeps the value clear of overflow, whatever the field's length.
    if (value > (1ull << 40)) return false;
  }
  for (; i < len; ++i)
    if (field[i] != ' ' && field[i] != '\0') return false;
  return any;
}

std::string text(const char* field, std::size_t len) { return std::string(field, strnlen(field, len)); }

// "./usr/bin/x" → "usr/bin/x"; empty when the path may leave the folder.
std::string safePath(std::string path) {
  while (path.size() >= 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty() || path.front() == '/' || path == ".") return {};
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return {};
    start = end + 1;
  }
  return path;
}

}  // namespace

bool readReleaseArchive(std::string_view gzipBytes, std::vector<ArchiveEntry>& out, std::string& error) {
  std::string tar;
  if (!gunzip(gzipBytes, tar, error)) return false;
  const auto damaged = [&error] {
    error = "archive de mise à jour endommagée";
    return false;
  };
  std::size_t at = 0;
  while (true) {
    if (at + 512 > tar.size()) return damaged();
    const char* h = tar.data() + at;
    if (std::all_of(h, h + 512, [](char c) { return c == 0; })) break;
    std::uint64_t sum = 0, stored = 0, size = 0, mode = 0;
    // The checksum is computed with its own eight bytes, 148 to 155, counted as spaces, as the tar
    // format requires.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    if (!octal(h + 148, 8, stored) || stored != sum || !octal(h + 124, 12, size) || !octal(h + 100, 8, mode))
      return damaged();
    const char type = h[156];
    at += 512;
    // Rounds up to whole blocks: 1000 bytes take (1000 + 511) / 512 * 512 = 1024. The unpadded
    // size is what goes into the entry's data.
    const std::uint64_t padded = (size + 511) / 512 * 512;
    if (padded > tar.size() - at) return damaged();
    if (type == 'g') {  // a global comment header: nothing that names a file
      at += padded;
      continue;
    }
    std::string name = text(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      const std::string prefix = text(h + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (type == '5' && (name == "." || name == "./")) {  // the archive's own root
      at += padded;
      continue;
    }
    ArchiveEntry entry;
    entry.path = safePath(name);
    if (entry.path.empty()) {
      error = "archive de mise à jour refusée : chemin interdit « " + name + " »";
      return false;
    }
    if (type == '5') {
      entry.directory = true;
    } else if (type != '0' && type != '\0') {
      error = "archive de mise à jour refusée : « " + entry.path + " » n’est ni un fichier ni un dossier";
      return false;
    }
    // Drops set-user-ID and similar bits, and write access for group and others: 0666 becomes
    // 0644, 04775 becomes 0755.
    entry.mode = static_cast<unsigned>(mode & 0755);
    if (!entry.directory) entry.data.assign(tar, at, size);
    at += padded;
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace norvel::host
