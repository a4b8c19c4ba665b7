// A backup file chosen by the user: the checks as the file is read, then,
// for a file they accept, the restore into a store. A mutated file almost
// never keeps a matching digest, so the input is also tried with its digest
// made right, to reach the restore with what the envelope holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fuzz_support.h"
#include "reports/backup.h"
#include "reports/backup_json.h"

namespace {

void readThenRestore(std::string_view text) {
  using namespace norvel;
  reports::ByteReader in(reports::ByteReader::Text{text});
  if (!in.open()) return;
  const reports::ReadBackup checked = reports::checkBackup(in);
  if (!checked.error.empty()) return;
  reports::ByteReader again(reports::ByteReader::Text{text});
  if (!again.open()) return;
  fuzz::Fixture& f = fuzz::fixture();
  reports::restoreBackup(*f.store, f.time(), nullptr, checked, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readThenRestore(text);
  auto envelope = Json::parse(text);
  if (!envelope || !envelope->isObject() || !(*envelope)["donnees"].isObject()) return 0;
  envelope->set("controle", reports::donneesDigest((*envelope)["donnees"]));
  readThenRestore(envelope->stringify());
  return 0;
}
