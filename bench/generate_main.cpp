// norvel-bench-generate --size S|L --data-dir DIR [--scale F] [--seed N] [--force]
//
// --scale F: L's plan over F times its five years (0.25, 0.5, 1, 2).
//
// Fills DIR/norvel-maraichage.sqlite3 with a generated store. An existing
// store is never overwritten unless --force is given, so a user's real data
// cannot be lost by a mistyped folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/generator.h"
#include "core/data_dir.h"
#include "core/record_store.h"

namespace {

// Returns 2 so that main can end with `return usage()`, which keeps a bad command line apart from
// the runtime failures, which return 1.
int usage() {
  std::fprintf(stderr, "usage : norvel-bench-generate --size S|L --data-dir DOSSIER [--scale F] [--seed N] [--force]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvel;
  std::optional<bench::Size> size;
  std::string dir;
  std::uint64_t seed = bench::kDefaultSeed;
  bool force = false;
  double scale = 1;
  // An option that takes a value matches only when another argument follows it, so a trailing
  // `--seed` falls through to the last branch and prints the usage. When an option is repeated,
  // the last value wins.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      size = bench::parseSize(argv[++i]);
      if (!size) return usage();
    } else if (arg == "--data-dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::strtod(argv[++i], nullptr);
      // The test is negated so that NaN, which strtod accepts and which fails both comparisons, is
      // refused too. Text that isn't a number parses as 0 and is refused as well.
      if (!(scale > 0 && scale <= 8)) return usage();
    } else if (arg == "--force") {
      force = true;
    } else {
      return usage();
    }
  }
  if (!size || dir.empty()) return usage();

  std::string error;
  if (!ensureDataDir(dir, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string file = dir + "/" + kStoreFileName;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    if (!force) {
      std::fprintf(stderr, "%s existe déjà : rien n'est écrit (--force pour le remplacer).\n", file.c_str());
      return 1;
    }
    // SQLite keeps its write-ahead log and shared memory beside the database. They must go with
    // it, or a leftover log could be taken for the new store's. Removing a file that doesn't exist
    // is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix, ec);
  }
  auto store = RecordStore::open(file, &error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Collections are written one at a time, so a failure here can leave a partly filled store on
  // disk, and the next run then needs --force.
  const bench::GenerateResult result = bench::generate(*store, *size, seed, scale);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  std::printf("%-42s %10s %12s\n", "clé", "fiches", "octets");
  for (const auto& c : result.counts)
    std::printf("%-40s %10zu %12zu%s\n", c.key.c_str(), c.records, c.bytes, c.list ? "" : "  (objet)");
  std::printf("%-40s %10zu %12zu\n", "total", result.totalRecords(), result.totalBytes());
  // sizeName returns a string_view, which need not end in a null, so it is copied into a string
  // for %s. The seed is cast because %llu requires exactly unsigned long long.
  std::printf("taille %s, graine %llu : génération %.0f ms, écriture %.0f ms → %s\n", std::string(bench::sizeName(*size)).c_str(),
              static_cast<unsigned long long>(seed), result.buildMs, result.writeMs, file.c_str());
  return 0;
}
