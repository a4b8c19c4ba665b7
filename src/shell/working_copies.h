// How the shell fills its working copies (view/working_copies.h): every
// collection at start, the shared ones again at each change of module, each
// after the journal replays its registers registered.
#pragma once

#include "core/record_store.h"
#include "view/working_copies.h"

namespace norvel {

// Everything, at start.
void loadAllCopies(RecordStore& store, WorkingCopies& copies);
// What other pages may have changed, at each change of module.
void reloadSharedCopies(RecordStore& store, WorkingCopies& copies);

}  // namespace norvel
