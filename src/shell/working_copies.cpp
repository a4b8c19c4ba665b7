#include "shell/working_copies.h"

#include "commerce/payments.h"
#include "core/store_keys.h"
#include "registers/harvests_journal.h"

namespace norvel {

CopyLoaders& copyLoaders() {
  // An unfinished harvest posting is finished before the harvests are read;
  // a replay that cannot finish writes nothing and is reported by its owner.
  // An unfinished payment likewise before the finances; its failure leaves the
  // finances as stored (the payments then read as none and new ones are refused).
  static CopyLoaders loaders{.beforeProduction = {[](RecordStore& store) { harvests::replayJournal(store); }},
                             .beforeFinances = {[](RecordStore& store) { payments::replayJournal(store); }}};
  return loaders;
}

namespace {

void loadFinances(RecordStore& store, WorkingCopies& c) {
  for (auto& replay : copyLoaders().beforeFinances) replay(store);
  c.finances = store.readCollection(keys::finances);
}

}  // namespace

void loadAllCopies(RecordStore& store, WorkingCopies& c) {
  c.maraichers = store.readCollection(keys::maraichers);
  c.exploitations = store.readCollection(keys::exploitations);
  reloadSharedCopies(store, c);
  for (auto& replay : copyLoaders().beforeProduction) replay(store);
  c.production = store.readList(keys::production);
  c.productionEntrees = store.readList(keys::productionEntrees);
  c.fertilisations = store.readCollection(keys::fertilisations);
  c.clients = store.readList(keys::clients);
  c.ventes = store.readList(keys::ventes);
  c.encaissements = payments::read(store);
  c.achats = store.readCollection(keys::achats);
  c.fiscalite = store.readObject(keys::fiscalite, Json::object());
}

void reloadSharedCopies(RecordStore& store, WorkingCopies& c) {
  c.parcelles = store.readCollection(keys::parcelles);
  c.cultures = store.readCollection(keys::cultures);
  c.observations = store.readCollection(keys::observations);
  c.protection = store.readCollection(keys::protection);
  loadFinances(store, c);
  c.stocks = store.readList(keys::stocks);
  c.mouvements = store.readList(keys::mouvements);
}

bool writeCopy(RecordStore& store, std::string_view key, Json& copy, Json next, bool whole) {
  if (!(whole ? store.writeList(key, next) : store.writeCollection(key, next))) return false;
  copy = std::move(next);
  return true;
}

bool writeCopies(RecordStore& store, std::vector<CopyWrite> writes) {
  std::vector<KeyWrite> keyWrites;
  keyWrites.reserve(writes.size());
  for (const auto& w : writes) keyWrites.push_back({std::string(w.key), w.next, w.whole});
  if (!store.groupedWrite(keyWrites)) return false;
  for (auto& w : writes)
    if (w.copy) *w.copy = std::move(w.next);
  return true;
}

}  // namespace norvel
