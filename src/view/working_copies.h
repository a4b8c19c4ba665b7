// The collections the shell keeps in memory for the dashboard, the registers,
// stock, sales, payments, finances and reports, as pages read and write them.
// Copies share their records with the store's cache, so holding them costs
// little. The shell loads them (shell/working_copies.h); pages only read them
// and write them through the store here.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel {

struct WorkingCopies {
  Json maraichers = Json::array();
  Json exploitations = Json::array();
  Json parcelles = Json::array();
  Json cultures = Json::array();
  Json observations = Json::array();
  Json protection = Json::array();
  Json production = Json::array();
  Json productionEntrees = Json::array();
  Json stocks = Json::array();
  Json mouvements = Json::array();
  Json finances = Json::array();
  Json fertilisations = Json::array();
  Json clients = Json::array();
  Json ventes = Json::array();
  Json encaissements = Json::array();
  Json achats = Json::array();
  Json fiscalite = Json::object();
};

// Journal replays run before the collections they complete are read: an
// unfinished harvest posting before the harvests, an unfinished payment before
// the finances. The registers that own a journal add theirs.
struct JournalReplays {
  std::vector<std::function<void(RecordStore&)>> beforeProduction;
  std::vector<std::function<void(RecordStore&)>> beforeFinances;
};
JournalReplays& journalReplays();

// Writes a collection, then takes it as the working copy; a refused write
// leaves the copy as it was and returns false. A copy read with
// readCollection is written as that view (whole = false: the elements it
// left out keep their places); a copy read with readList is the whole array.
bool writeCopy(RecordStore& store, std::string_view key, Json& copy, Json next, bool whole = false);

// Several collections written as one grouped write (all or nothing), then
// taken as their working copies; a refusal changes no copy.
struct CopyWrite {
  std::string_view key;
  Json* copy;  // the working copy to replace, or null for a collection the shell does not keep
  Json next;
  bool whole = false;  // next is the whole array (readList), not readCollection's view
};
bool writeCopies(RecordStore& store, std::vector<CopyWrite> writes);

}  // namespace norvel
