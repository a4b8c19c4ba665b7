/*
 * Selects the store's keys that belong in a backup and counts the records under them.
 * savedRecordCount() takes its keys from savedKeys(), which filters through isBookkeepingKey(), so
 * a change to that test alters both what is listed and what is counted.
 */
#include "core/saved_records.h"

#include "core/store_keys.h"

namespace norvel::saved {

bool isBookkeepingKey(std::string_view key) {
  return key == keys::sauvegardeDerniere || key == keys::sauvegardeDerniereAuto || key == keys::sauvegardeAutoActive ||
         key == keys::sauvegardeEchecAuto;
}

std::vector<std::string> savedKeys(RecordStore& store) {
  std::vector<std::string> out;
  for (std::string& key : store.listKeys())  // already in ascending byte order
    if (!isBookkeepingKey(key)) out.push_back(std::move(key));
  return out;
}

std::size_t recordCountOf(RecordStore& store, std::string_view key) {
  const auto value = store.readValue(key);
  return value && value->isArray() ? value->size() : 0;
}

std::size_t recordCountOfText(std::string_view text) {
  const auto value = Json::parse(text);
  return value && value->isArray() ? value->size() : 0;
}

std::size_t savedRecordCount(RecordStore& store, std::size_t enough) {
  std::size_t count = 0;
  for (const std::string& key : savedKeys(store)) {
    // The test comes between keys, so the result may exceed enough: with enough 1 and 40 records
    // under the first key, it returns 40.
    if (count >= enough) break;
    count += recordCountOf(store, key);
  }
  return count;
}

}  // namespace norvel::saved
