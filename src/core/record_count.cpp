#include "core/record_count.h"

#include "core/store_keys.h"

namespace norvel {

std::int64_t countRecordsOfText(std::string_view text) {
  auto value = Json::parse(text);
  return value && value->isArray() ? static_cast<std::int64_t>(value->size()) : 0;
}

std::int64_t countRecords(RecordStore& store) {
  std::int64_t n = 0;
  for (const auto& key : store.listKeys()) {
    if (key == keys::sauvegardeDerniere || key == keys::sauvegardeDerniereAuto || key == keys::sauvegardeAutoActive)
      continue;
    // readValue keeps the parsed value cached, so counting again costs little.
    if (auto v = store.readValue(key); v && v->isArray()) n += static_cast<std::int64_t>(v->size());
  }
  return n;
}

}  // namespace norvel
