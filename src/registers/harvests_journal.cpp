/*
 * Finishes a stock posting that was interrupted, from the journal it left in the store. One
 * planner validates the journal against the lists it touches and yields either an error or the
 * writes still missing; asking for the state runs the same checks without building writes, while a
 * replay applies them together with the journal's removal. A static initialiser hooks the replay
 * in before the harvests load and a notice in after the start steps, so the user hears of a
 * journal the replay could not clear.
 */
#include "registers/harvests_journal.h"

#include <vector>

#include "core/json.h"
#include "core/store_keys.h"
#include "view/register_page.h"
#include "view/start_steps.h"
#include "view/working_copies.h"

namespace norvel::harvests {

namespace {

struct Plan {
  JournalState state;
  std::vector<KeyWrite> writes;
};

// The isString test keeps a record whose field is absent or of another type from matching by its
// text reading.
bool hasId(const Json& list, std::string_view field, std::string_view id) {
  for (const Json& r : list.items())
    if (r[field].isString() && r.str(field) == id) return true;
  return false;
}

// Checks run from the journal outwards and stop at the first error, leaving writes empty.
Plan planReplay(RecordStore& store, bool withWrites) {
  Plan plan;
  JournalState& s = plan.state;
  s.present = store.has(keys::productionJournal);
  if (!s.present) return plan;
  const auto journal = store.readValue(keys::productionJournal);
  if (!journal) {
    std::string why;
    // Parsed a second time just to obtain the reason, which readValue does not give.
    Json::parse(store.readText(keys::productionJournal).value_or(""), &why);
    s.error = "Journal de production illisible : " + why;
    return plan;
  }
  const Json& posting = (*journal)["posting"];
  const Json& stock = (*journal)["stock"];
  const Json& movement = (*journal)["movement"];
  const std::string_view stockId = stock.str("id"), movementId = movement.str("id");
  s.productionId = std::string(posting.str("productionId"));
  // The three parts must name one another: the posting's movementId and stockId have to equal the
  // ids of the movement and the article, or the replay would link the harvest to the wrong
  // records.
  if (!posting.isObject() || !stock.isObject() || !movement.isObject() || s.productionId.empty() ||
      stockId.empty() || movementId.empty() || !posting["movementId"].isString() ||
      posting.str("movementId") != movementId || !posting["stockId"].isString() || posting.str("stockId") != stockId) {
    s.error = "Journal de production invalide";
    return plan;
  }

  Json postings = Json::array();
  if (store.has(keys::productionEntrees)) {
    const auto value = store.readValue(keys::productionEntrees);
    if (!value) {
      s.error = "Registre des entrées de production illisible : ne pas poursuivre";
      return plan;
    }
    // An absent key or a readable value that is not an array counts as no postings; an unreadable
    // one has stopped the plan above.
    if (value->isArray()) postings = *value;
  }
  // A damaged list reads as empty: writing it back would lose what it holds.
  if (store.readRows(keys::stocks).error) {
    s.error = "Registre des stocks illisible : ne pas poursuivre";
    return plan;
  }
  if (store.readRows(keys::mouvements).error) {
    s.error = "Historique des mouvements de stock illisible : ne pas poursuivre";
    return plan;
  }
  for (const Json& p : postings.items())
    if (p.str("productionId") == s.productionId && p.str("movementId") != movementId) {
      s.error = "Conflit d'entrée en stock";
      return plan;
    }

  if (!withWrites) return plan;
  const Json stocks = store.readList(keys::stocks);
  const Json mouvements = store.readList(keys::mouvements);
  auto first = [](const Json& list, const Json& record) {
    Json out = list;
    out.insert(0, record);
    return out;
  };
  // Records already there are skipped, so a replay can be repeated. If the three are present,
  // writes stays empty and completing the journal merely removes it.
  if (!hasId(stocks, "id", stockId)) plan.writes.push_back({std::string(keys::stocks), first(stocks, stock), true});
  if (!hasId(mouvements, "id", movementId))
    plan.writes.push_back({std::string(keys::mouvements), first(mouvements, movement), true});
  if (!hasId(postings, "productionId", s.productionId))
    plan.writes.push_back({std::string(keys::productionEntrees), first(postings, posting), true});
  return plan;
}

// Told once each start, after the first screen, while the journal remains.
[[maybe_unused]] const bool kStartNotice = [] {
  // An unfinished posting is finished before the harvests are read; a replay
  // that cannot finish writes nothing and is reported here.
  journalReplays().beforeProduction.push_back([](RecordStore& store) { replayJournal(store); });
  afterStartSteps().push_back([](AppContext& app) {
    const JournalState state = journalState(app.store());
    if (state.present) app.refusal(journalNotice(state, true));
  });
  return true;
}();

}  // namespace

JournalState journalState(RecordStore& store) { return planReplay(store, false).state; }

std::string replayJournal(RecordStore& store) {
  Plan plan = planReplay(store, true);
  // With no journal the error is empty, which callers read as nothing left to do.
  if (!plan.state.present || !plan.state.error.empty()) return plan.state.error;
  if (!store.completeJournal(keys::productionJournal, plan.writes)) return std::string(reg::kWriteRefused);
  return {};
}

std::string journalNotice(const JournalState& state, bool atStart) {
  if (!state.error.empty())
    return "Entrée en stock inachevée, reprise impossible : " + state.error +
           ". Les entrées en stock restent bloquées ; le reste de l’application reste utilisable.";
  // At start a journal that could be finished remains only when the store refused the replay.
  if (atStart)
    return "Entrée en stock inachevée, reprise impossible : " + std::string(reg::kWriteRefused) +
           ". Les entrées en stock restent bloquées ; redémarrez NORVEL Maraîchage quand l’espace sera libéré.";
  return "Une entrée en stock est inachevée : redémarrez NORVEL Maraîchage pour la terminer. Les entrées en stock "
         "restent bloquées d’ici là.";
}

}  // namespace norvel::harvests
