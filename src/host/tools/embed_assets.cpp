// Build step: compresses the renderer's build (ui/dist) with Brotli into a C++
// source holding the asset table. The output is rewritten only when the
// files changed, so an unchanged interface rebuilds nothing.
//
//   norvel-embed-assets DIST_DIR OUTPUT.cpp
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/assets/x.js"
  std::string bytes;
};

// Shown when the program was built before the interface: the window still
// opens and says what to do.
constexpr const char* kNotBuiltPage =
    "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>NORVEL Maraîchage Pro</title>"
    "<style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:4rem auto;padding:0 1rem;color:#2d2a26;"
    "line-height:1.5}code{background:#f1ece3;padding:.1rem .35rem;border-radius:4px}</style></head><body>"
    "<h1>Interface non construite</h1><p>Ce programme a été construit avant l’interface web de NORVEL Maraîchage "
    "Pro.</p><p>Depuis le dossier du projet, lancez <code>./scripts/build-ui</code> puis <code>./scripts/build</code>, "
    "et relancez l’application.</p></body></html>\n";

bool readAll(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::uint64_t fnv1a(std::uint64_t h, const std::string& s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= 0xff;  // separates consecutive texts
  h *= 1099511628211ull;
  return h;
}

std::string compress(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("compression Brotli impossible");
  }
  out.resize(size);
  return out;
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "utilisation : norvel-embed-assets DOSSIER_DIST SORTIE.cpp\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::vector<File> files;
  std::error_code ec;
  if (fs::is_regular_file(dist / "index.html", ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.empty() && name.front() == '.') {  // hidden files and folders stay out
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      File f{"/" + it->path().lexically_relative(dist).generic_string(), {}};
      if (!readAll(it->path(), f.bytes)) {
        std::cerr << "norvel-embed-assets : lecture impossible de " << it->path() << "\n";
        return 1;
      }
      files.push_back(std::move(f));
    }
    if (ec) {
      std::cerr << "norvel-embed-assets : " << dist << " : " << ec.message() << "\n";
      return 1;
    }
  } else {
    std::cerr << "norvel-embed-assets : " << (dist / "index.html")
              << " est absent ; la fenêtre affichera « Interface non construite » (lancez ./scripts/build-ui).\n";
    files.push_back({"/index.html", kNotBuiltPage});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  std::uint64_t h = 14695981039346656037ull;
  for (const auto& f : files) h = fnv1a(fnv1a(h, f.path), f.bytes);
  char digest[40];
  std::snprintf(digest, sizeof digest, "// digest %016llx", static_cast<unsigned long long>(h));

  {
    std::ifstream old(output);
    std::string first;
    if (old && std::getline(old, first) && first == digest) return 0;
  }

  std::ostringstream out;
  out << digest << "\n// Generated from ui/dist by norvel-embed-assets at build time. Do not edit.\n"
      << "#include \"host/asset_table.h\"\n\nnamespace norvel::host {\n\nnamespace {\n\n";
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string packed = compress(files[i].bytes);
    total += packed.size();
    out << "// " << files[i].path << ": " << files[i].bytes.size() << " -> " << packed.size() << " bytes\n"
        << "alignas(8) constexpr unsigned char kAsset" << i << "[] = {";
    for (std::size_t k = 0; k < packed.size(); ++k) {
      if (k % 20 == 0) out << "\n   ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[k])) << ',';
    }
    out << "\n};\n";
    files[i].bytes = std::to_string(packed.size()) + "u, " + std::to_string(files[i].bytes.size()) + "u";
  }
  out << "\nconstexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "    {" << cppString(files[i].path) << ", kAsset" << i << ", " << files[i].bytes << "},\n";
  out << "};\n\n}  // namespace\n\nstd::span<const AssetEntry> embeddedAssets() { return kEntries; }\n\n"
      << "}  // namespace norvel::host\n";

  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f) {
      std::cerr << "norvel-embed-assets : écriture impossible de " << temp << "\n";
      return 1;
    }
  }
  fs::rename(temp, output, ec);
  if (ec) {
    std::cerr << "norvel-embed-assets : " << output << " : " << ec.message() << "\n";
    return 1;
  }
  std::cout << "norvel-embed-assets : " << files.size() << " fichiers, " << total << " octets compressés\n";
  return 0;
}
