/*
 * Turns one harvest into a new stock article, with its opening movement and a posting that ties
 * them together. post makes its checks first and builds all the new lists in memory, then hands
 * them to the store in one journalled write, so a refusal before that point leaves the store
 * untouched. The journal carries the three new records themselves, which lets an interrupted entry
 * be finished later without the harvest. The caller gets the new lists back to replace its own
 * copies.
 */
#include "registers/harvests_posting.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "commerce/stock.h"
#include "commerce/stock_dialogs.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/farms.h"
#include "registers/harvests.h"

namespace norvel::harvests {

namespace {

PostResult refused(std::string notice) { return {.notice = std::move(notice)}; }

// Builds a text such as "Issu de la récolte R12 (C3) · 1er choix — " followed by the farm's name.
// A harvest without a cycle has no brackets, and one without a quality has no middle part.
std::string articleNotes(const Json& harvest, const Json& cycles, const Json& farms) {
  std::string notes = "Issu de la récolte " + std::string(harvest.str("code"));
  if (const std::string_view cycleId = cycleOf(harvest); !cycleId.empty()) {
    const Json* cycle = records::findById(cycles, cycleId);
    // The cycle may have been deleted since; the word "culture" then stands in for its code.
    notes += " (" + std::string(cycle ? cycle->str("code") : std::string_view("culture")) + ")";
  }
  if (const std::string_view quality = harvest.str("qualite"); !quality.empty()) notes += " · " + std::string(quality);
  return notes + " — " + farms::nameOf(farms, harvest.str("exploitationId"));
}

// Stops here for good when a test asked for it (see kPauseAfterJournalVariable).
void pauseForTests(RecordStore& store) {
  const char* marker = std::getenv(kPauseAfterJournalVariable);
  // Unset or empty, the variable changes nothing and no hook is installed.
  if (!marker || !*marker) return;
  // The hook runs later, inside the journalled write, so it holds its own copy of the file name.
  // Creating the file signals that the point was reached; the loop is needed because pause returns
  // after a handled signal.
  store.setJournalWrittenHook([file = std::string(marker)](std::string_view) {
    if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
    for (;;) pause();
  });
}

}  // namespace

// Gives the first match, or null; the pointer leads into the list passed in, which must outlive
// it.
const Json* postingOf(const Json& postings, std::string_view harvestId) {
  for (const Json& p : postings.items())
    if (p["productionId"].isString() && p.str("productionId") == harvestId) return &p;
  return nullptr;
}

std::string postingQuestion(const Json& h) {
  return "Entrer " + french::number(h["quantite"], 3) + " " + std::string(h.str("unite")) + " de " +
         std::string(h.str("code")) + " dans un nouvel article de stock ? Cette opération est irréversible.";
}

PostResult post(RecordStore& store, const Json& harvest, const PostContext& ctx) {
  const std::string_view id = harvest.str("id");
  // A cheap check against the caller's list, made before the store is read. The same question is
  // put to the stored list further down.
  if (postingOf(ctx.postings, id)) return refused("Entrée en stock déjà enregistrée");
  // One unfinished entry blocks all others, whichever harvest it names, because there is a single
  // journal key.
  if (store.has(keys::productionJournal))
    return refused("Opération précédente en attente : redémarrez NORVEL Maraîchage");
  const auto quantity = stock::finiteNumber(harvest, "quantite");
  // A missing or non-finite quantity is refused along with zero and negative ones, so the article
  // starts with a real amount.
  if (!quantity || *quantity <= 0) return refused("Quantité récoltée invalide");
  // Sorting rejects never enter saleable stock, whatever the screen offered.
  if (qualityOf(harvest) == kReject) return refused("Entrée refusée : un écart de tri ne va pas en stock commercialisable");
  // Worked out anew from the treatments in ctx, so a harvest still within its interval is refused
  // even if the page offered the button.
  if (const std::string flag = preHarvestFlag(harvest, ctx.protection, ctx.time); !flag.empty())
    return refused("Entrée refusée : délai d'attente sanitaire jusqu'au " + dates::displayDate(flag));

  // Read again: a posting made since the page was loaded must be seen.
  Json postings = Json::array();
  if (store.has(keys::productionEntrees)) {
    const auto value = store.readValue(keys::productionEntrees);
    if (!value) return refused("Registre des entrées de production illisible : ne pas poursuivre");
    if (value->isArray()) postings = *value;
  }
  if (postingOf(postings, id)) return refused("Récolte déjà entrée en stock");
  // A damaged list reads as empty and must not be written over.
  if (store.readRows(keys::stocks).error) return refused("Entrée refusée : registre des stocks illisible, rien n’a été écrit");
  if (store.readRows(keys::mouvements).error)
    return refused("Entrée refusée : historique des mouvements illisible, rien n’a été écrit");

  const std::string code(harvest.str("code"));
  stock::ArticleFields fields{.produit = std::string(harvest.str("produit")),
                              .categorie = "Production",
                              .quantite = *quantity,
                              .unite = std::string(harvest.str("unite")),
                              .emplacement = "Magasin / chambre fraîche",
                              .seuilAlerte = 0,
                              .observations = articleNotes(harvest, ctx.cycles, ctx.farms)};
  // Returns the new article, its movement and both full lists with them included; the store is not
  // touched yet. It starts from the stored lists just checked, not from the caller's copies.
  const stock::Change change = stock::createArticle(fields, store.readList(keys::stocks), store.readList(keys::mouvements),
                                                    {ctx.now, ctx.newId}, "Récolte " + code + " — entrée initiale");
  if (!change.ok()) return refused(std::string(commerce::refusalNotice(change.refusal)));
  // The stock and movement ids must be those of the records put in the journal: a replay compares
  // them and rejects the journal when they differ.
  const Json posting = Json::object({{"productionId", id},
                                     {"productionCode", code},
                                     {"stockId", change.article["id"]},
                                     {"stockCode", change.article["code"]},
                                     {"movementId", change.movement["id"]},
                                     {"quantity", *quantity + 0.0},
                                     {"unite", harvest.str("unite")},
                                     {"createdAt", ctx.now}});
  Json nextPostings = records::withFirst(postings, posting);
  // Holds whole records rather than ids, as a replay inserts them as they are into the lists that
  // lack them.
  const Json journal =
      Json::object({{"posting", posting}, {"stock", change.article}, {"movement", change.movement}});

  // Has to come before the write, since the hook is called from within it.
  pauseForTests(store);
  const JournalOutcome outcome =
      store.journalledWrite(keys::productionJournal, journal,
                            {{std::string(keys::stocks), change.stocks, true},
                             {std::string(keys::mouvements), change.mouvements, true},
                             {std::string(keys::productionEntrees), nextPostings, true}});
  switch (outcome) {
    case JournalOutcome::Done:
      return {.done = true,
              .notice = "Entrée en stock " + std::string(change.article.str("code")) + " enregistrée",
              .stocks = change.stocks,
              .mouvements = change.mouvements,
              .postings = std::move(nextPostings)};
    // A journal was found at the moment of writing, so the answer is the same as for the check at
    // the top.
    case JournalOutcome::Busy:
      return refused("Opération précédente en attente : redémarrez NORVEL Maraîchage");
    // Both get the same notice, which tells the user not to try again: a journal may remain, and
    // the restart replays it.
    case JournalOutcome::Refused:
    case JournalOutcome::Pending:
      break;
  }
  return refused("Enregistrement incomplet : ne recommencez pas, redémarrez pour reprise");
}

}  // namespace norvel::harvests
