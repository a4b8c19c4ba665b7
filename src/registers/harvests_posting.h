// Posting a harvest into stock: a new traceable article with its first
// entry and the posting record, written exactly once through the production
// journal. A posted harvest is locked for good.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::harvests {

// The posting of a harvest in the postings register, or null.
const Json* postingOf(const Json& postings, std::string_view harvestId);

// The question asked before posting.
std::string postingQuestion(const Json& harvest);

// What a posting needs besides the store.
struct PostContext {
  const Json& postings;    // the working copy, as the page shows it
  const Json& cycles;      // for the cycle's code in the article's notes
  const Json& farms;       // for the farm's name
  const Json& protection;  // for the pre-harvest flag
  const TimeContext& time;
  std::string now;                     // one time stamp for the three records
  std::function<std::string()> newId;  // one call per new record
};

struct PostResult {
  bool done = false;
  std::string notice;
  // When done: the lists as written, for the working copies.
  Json stocks, mouvements, postings;
};

// The checks in their order, then the journalled write of the article, its
// movement and the posting. Nothing is written when a check refuses.
PostResult post(RecordStore& store, const Json& harvest, const PostContext& ctx);

// A test run may ask the program to stop for good once a posting's journal is
// durable (NORVEL_TEST_PAUSE_AFTER_POSTING_JOURNAL = a file it then creates),
// so that a kill lands between the journal and its targets.
inline constexpr const char* kPauseAfterJournalVariable = "NORVEL_TEST_PAUSE_AFTER_POSTING_JOURNAL";

}  // namespace norvel::harvests
