// norvel-maraichage: the application's entry point.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "core/data_dir.h"
#include "core/record_store.h"

namespace {

constexpr const char* kVersion = "1.0.4";

int usage() {
  std::cout << "NORVEL Maraîchage Pro " << kVersion << "\n"
            << "Utilisation : norvel-maraichage [--data-dir DOSSIER] [--version]\n"
            << "L'interface arrive bientôt ; cette version ouvre et vérifie les données locales.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> dataDir;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version")) {
      std::cout << kVersion << "\n";
      return 0;
    }
    if (!std::strcmp(argv[i], "--help")) return usage();
    if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc) {
      dataDir = argv[++i];
      continue;
    }
    std::cerr << "Option inconnue : " << argv[i] << "\n";
    return 2;
  }
  const std::string dir = norvel::resolveDataDir(dataDir);
  std::string error;
  if (!norvel::ensureDataDir(dir, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  auto store = norvel::RecordStore::open(dir + "/" + norvel::kStoreFileName, &error);
  if (!store) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "NORVEL Maraîchage Pro " << kVersion << " — données : " << store->file() << " ("
            << store->listKeys().size() << " clés)\n";
  return 0;
}
