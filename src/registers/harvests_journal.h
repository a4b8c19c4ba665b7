// The production journal: the one posting of a harvest into stock that has
// not finished. It is replayed when the harvests are loaded at start; while
// it remains, no other posting may begin and its harvest stays locked.
#pragma once

#include <string>

#include "core/record_store.h"

namespace norvel::harvests {

struct JournalState {
  bool present = false;
  std::string error;         // why a replay cannot finish it; empty when it can
  std::string productionId;  // the harvest it names, when it can be read
};
// The journal as a replay would find it; nothing is written.
JournalState journalState(RecordStore& store);

// Finishes an unfinished posting: the article, the movement and the posting
// each inserted when missing, then the journal removed, in one write. An
// empty text when done or when there was nothing to do; else the reason, and
// nothing was written.
std::string replayJournal(RecordStore& store);

// What the user is told while a journal remains: at start (after the replay
// failed) and on the harvests page.
std::string journalNotice(const JournalState& state, bool atStart);

}  // namespace norvel::harvests
