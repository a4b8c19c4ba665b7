// How a page's list meets the stored array. A page that read a filtered view
// of a collection (objects with a text `id`) writes back only that view; the
// elements the view left out must keep their places.
#pragma once

#include "core/json.h"

namespace norvel::records_merge {

// An element readCollection shows: an object with a text `id`.
inline bool inView(const Json& e) { return e.isObject() && e["id"].isString(); }

// True when every element of the array is in the view.
bool allInView(const Json& list);

// The stored array once the view's new state is applied: elements of the
// view are inserted, replaced and removed as list says (matched by shared
// node first, then by id); every other stored element stays just before the
// view element it preceded (or at the end). A list holding elements outside
// the view is a whole array and is returned as it is.
Json mergeView(const Json& stored, const Json& list);

}  // namespace norvel::records_merge
