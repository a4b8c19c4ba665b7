/*
 * Fills the shell's working copies from the store, running the registered journal replays before
 * the reads that depend on them. The full load passes through the shared reload, so the shared
 * registers are read in the same order on both paths.
 */
#include "shell/working_copies.h"

#include "commerce/payments.h"
#include "core/store_keys.h"

namespace norvel {

namespace {

void loadFinances(RecordStore& store, WorkingCopies& c) {
  // These replays run at every change of module too, since the shared reload comes through here,
  // so repeating them must do no harm.
  for (auto& replay : journalReplays().beforeFinances) replay(store);
  c.finances = store.readCollection(keys::finances);
}

}  // namespace

void loadAllCopies(RecordStore& store, WorkingCopies& c) {
  c.maraichers = store.readCollection(keys::maraichers);
  c.exploitations = store.readCollection(keys::exploitations);
  reloadSharedCopies(store, c);
  // Must stay ahead of the production reads: a copy taken earlier would miss what a replay stores.
  for (auto& replay : journalReplays().beforeProduction) replay(store);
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

}  // namespace norvel
