/*
 * Holds JSON values as tagged handles on reference-counted nodes, and reads and writes them as
 * text the way the web does. Copying a value shares its node; the editing methods go through
 * mutableArray() or mutableObject(), which first copy a node that others still hold. An object
 * keeps its values right behind the node header and its names in a separate array that several
 * objects may share, so position i must mean the same member in both. Json::parse() runs a
 * recursive JsonParser that reuses nodes for repeated texts and name lists; stringifyTo() walks
 * the tree back into text.
 */
#include "core/json.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/utf.h"

namespace norvel {

const Json kJsonNull;


using json_detail::ArrNode;
using json_detail::ObjNode;
using json_detail::StrNode;

namespace {

const Json& kNull = kJsonNull;

// Relaxed order is enough to take a reference: the caller already reaches the node through one, so
// it cannot vanish meanwhile. Null is let through because an empty text has no node.
template <class N>
inline void retain(N* n) noexcept {
  if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
}

// True when this was the last reference, and the caller must then free the node. The
// acquire-release order makes other threads' earlier work on the node visible before it is
// destroyed.
template <class N>
inline bool dropRef(N* n) noexcept {
  return n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

Json::Json(std::string_view s) : kind_(Kind::String), str_(s.empty() ? nullptr : StrNode::make(s)) {}

// num_ shares its storage with the node pointers, so copying it carries the pointer too; the
// switch then adds the reference that the copy owns.
Json::Json(const Json& o) noexcept : kind_(o.kind_), num_(o.num_) {
  switch (kind_) {
    case Kind::String: retain(str_); break;
    case Kind::Array: retain(arr_); break;
    case Kind::Object: retain(obj_); break;
    default: break;
  }
}

// Takes over the reference without touching the count; the source becomes Null so that it no
// longer owns the node.
Json::Json(Json&& o) noexcept : kind_(o.kind_), num_(o.num_) {
  o.kind_ = Kind::Null;
  o.num_ = 0;
}

Json& Json::operator=(const Json& o) noexcept {
  if (this != &o) {
    // The copy takes its reference before the old content is released, so o may lie inside this
    // value's own tree.
    Json copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Json& Json::operator=(Json&& o) noexcept {
  if (this != &o) {
    if (kind_ >= Kind::String) release();
    kind_ = o.kind_;
    num_ = o.num_;
    o.kind_ = Kind::Null;
    o.num_ = 0;
  }
  return *this;
}

// Gives up this value's reference and leaves it Null. When the last reference goes, the node's
// children are destroyed with it and release their own nodes in turn.
void Json::release() noexcept {
  switch (kind_) {
    case Kind::String:
      if (dropRef(str_)) StrNode::destroy(str_);
      break;
    case Kind::Array:
      if (dropRef(arr_)) delete arr_;
      break;
    case Kind::Object:
      if (dropRef(obj_)) ObjNode::destroy(obj_);
      break;
    default: break;
  }
  kind_ = Kind::Null;
  num_ = 0;
}

Json Json::array(std::vector<Json> items) {
  Json j;
  j.kind_ = Kind::Array;
  j.arr_ = new ArrNode();
  j.arr_->items = std::move(items);
  return j;
}

// Room for a few members: an object made empty is most often filled next.
Json Json::object() {
  Json j;
  j.kind_ = Kind::Object;
  j.obj_ = ObjNode::make(4);
  return j;
}

// Members go through set(), so a repeated name keeps its first place and takes the later value.
// Values are copied because an initializer list gives const access.
Json Json::object(std::initializer_list<std::pair<std::string_view, Json>> members) {
  Json j;
  j.kind_ = Kind::Object;
  j.obj_ = ObjNode::make(members.size());
  j.obj_->keys = new ArrNode();
  j.obj_->keys->items.reserve(members.size());
  for (const auto& [k, v] : members) j.set(k, v);
  return j;
}

// ---------------------------------------------------------------- access

ArrNode& Json::mutableArray() {
  // A value of another kind is replaced by an empty array, so push_back() on Null starts a list.
  if (kind_ != Kind::Array) *this = array();
  // Others hold this node too: the items move to a node of our own, still sharing their nodes, so
  // the change stays invisible to the other holders. release() leaves the kind Null, hence the
  // reset after it.
  if (arr_->refs.load(std::memory_order_acquire) > 1) {
    auto* copy = new ArrNode();
    copy->items = arr_->items;
    release();
    kind_ = Kind::Array;
    arr_ = copy;
  }
  return *arr_;
}

static_assert(sizeof(ObjNode) % alignof(Json) == 0, "the values follow the header");

// One block holds the header and room for capacity values. The slots are raw memory until a value
// is constructed in them, and size must count exactly the constructed ones.
ObjNode* ObjNode::make(std::size_t capacity) {
  void* mem = ::operator new(sizeof(ObjNode) + capacity * sizeof(Json));
  auto* n = new (mem) ObjNode();
  n->capacity = static_cast<std::uint32_t>(capacity);
  return n;
}

// Undoes make() by hand: the constructed values, the reference to the names, the header, then the
// block. Plain delete would not reach the values behind the header.
void ObjNode::destroy(ObjNode* n) noexcept {
  Json* v = n->values();
  for (std::uint32_t i = 0; i < n->size; ++i) v[i].~Json();
  if (dropRef(n->keys)) delete n->keys;
  n->~ObjNode();
  ::operator delete(n);
}

ObjNode& Json::mutableObject() {
  if (kind_ != Kind::Object) *this = object();
  // Copy on write, as for arrays: { "a": 1 } held twice becomes two nodes once one holder changes
  // it.
  if (obj_->refs.load(std::memory_order_acquire) > 1) {
    ObjNode* copy = ObjNode::make(obj_->size);
    copy->keys = obj_->keys;  // the names stay shared until they change
    retain(copy->keys);
    // The slots of a new node are raw memory, so the copies are constructed in place rather than
    // assigned.
    for (std::uint32_t i = 0; i < obj_->size; ++i) new (copy->values() + i) Json(obj_->values()[i]);
    copy->size = obj_->size;
    release();
    kind_ = Kind::Object;
    obj_ = copy;
  }
  return *obj_;
}

// Opens a slot at pos, which must not exceed size, and leaves the names to the caller. A full node
// doubles: capacity 4 becomes 8, and 0 becomes 4.
void Json::insertValue(std::size_t pos, Json v) {
  ObjNode* o = &mutableObject();
  if (o->size == o->capacity) {
    // Only this value holds the node: its values move to a larger block.
    ObjNode* grown = ObjNode::make(std::max<std::size_t>(4, o->capacity * 2u));
    for (std::uint32_t i = 0; i < o->size; ++i) new (grown->values() + i) Json(std::move(o->values()[i]));
    grown->size = o->size;
    grown->keys = o->keys;
    // The grown node has taken over this reference; left here, destroy() would drop it.
    o->keys = nullptr;
    ObjNode::destroy(o);
    obj_ = o = grown;
  }
  Json* values = o->values();
  // The slot past the end must hold a constructed value before the shift below can assign to it.
  new (values + o->size) Json();
  for (std::size_t i = o->size; i > pos; --i) values[i] = std::move(values[i - 1]);
  values[pos] = std::move(v);
  ++o->size;
}

// Closes the gap by moving later values down, then destroys the last slot. pos must be below size,
// and the caller removes the name.
void Json::eraseValue(std::size_t pos) {
  ObjNode& o = mutableObject();
  Json* values = o.values();
  for (std::size_t i = pos; i + 1 < o.size; ++i) values[i] = std::move(values[i + 1]);
  values[o.size - 1].~Json();
  --o.size;
}

namespace {

// The names of an object of one's own, to change them.
std::vector<Json>& mutableNames(ObjNode& o) {
  // An object made empty has no names array until its first member.
  if (!o.keys) {
    o.keys = new ArrNode();
  } else if (o.keys->refs.load(std::memory_order_acquire) > 1) {
    // The parser gives one names array to many objects of the same shape; changing it in place
    // would rename or shift members in the others.
    auto* copy = new ArrNode();
    copy->items = o.keys->items;
    // Another holder may have let go since the count was read, so this can still turn out to be
    // the last reference.
    if (dropRef(o.keys)) delete o.keys;
    o.keys = copy;
  }
  return o.keys->items;
}

}  // namespace

void Json::push_back(Json v) { mutableArray().items.push_back(std::move(v)); }

// A position past the end is clamped: inserting at 9 into three items appends.
void Json::insert(std::size_t pos, Json v) {
  auto& items = mutableArray().items;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(pos, items.size())), std::move(v));
}

void Json::erase(std::size_t pos) {
  // Tested before mutableArray(), so a call without effect neither copies a shared array nor turns
  // another kind into one.
  if (kind_ != Kind::Array || pos >= arr_->items.size()) return;
  auto& items = mutableArray().items;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Json::setItem(std::size_t pos, Json v) {
  auto& items = mutableArray().items;
  // The gap is filled with Null: setting position 4 of a two-item array gives five items, with 2
  // and 3 Null.
  if (pos >= items.size()) items.resize(pos + 1);
  items[pos] = std::move(v);
}

void Json::reserve(std::size_t n) { mutableArray().items.reserve(n); }

// The result points into the node, so it must not be kept across a change to this value.
Json::Members Json::members() const noexcept {
  if (kind_ != Kind::Object || !obj_->keys) return {};
  return {obj_->keys->items.data(), obj_->values(), obj_->size};
}

// Array-index keys are decimal numbers up to 2^32 - 2 without leading zeros: "0" and "4294967294"
// qualify, "01" and "4294967295" do not. Ten digits cannot overflow the 64-bit sum.
bool isArrayIndexKey(std::string_view key) noexcept {
  if (key.empty() || key.size() > 10) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= 4294967294ULL;
}

namespace {

// Expects a key that isArrayIndexKey() has accepted; nothing is checked here.
std::uint64_t indexValue(std::string_view key) {
  std::uint64_t v = 0;
  for (char c : key) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// Where a new member goes among these names, as a web object enumerates it.
std::size_t memberPosition(const std::vector<Json>& names, std::string_view key) {
  // Index keys stand first in ascending order, other names follow in order of arrival. For names
  // "2", "10", "nom", the key "7" passes "2", stops at "10" and gets position 1.
  if (!isArrayIndexKey(key)) return names.size();
  const std::uint64_t idx = indexValue(key);
  std::size_t pos = 0;
  while (pos < names.size() && isArrayIndexKey(names[pos].asString()) && indexValue(names[pos].asString()) < idx) ++pos;
  return pos;
}

// The same for a list of names and one of values being built.
void addMember(std::vector<Json>& names, std::vector<Json>& values, Json key, Json value) {
  const auto pos = static_cast<std::ptrdiff_t>(memberPosition(names, key.asString()));
  names.insert(names.begin() + pos, std::move(key));
  values.insert(values.begin() + pos, std::move(value));
}

std::ptrdiff_t indexOfName(const ObjNode& o, std::string_view key) {
  const auto names = o.names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].asString() == key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

// Replaces the value of a known name in place; a new name gets its position from memberPosition().
void Json::set(std::string_view key, Json v) {
  if (kind_ == Kind::Object) {
    if (const std::ptrdiff_t i = indexOfName(*obj_, key); i >= 0) {
      const Json& old = obj_->values()[i];
      // Setting the very node already held changes nothing, so a shared object is not copied for
      // it. Numbers, booleans and empty texts have no identity and go on to the assignment.
      if (old.identity() && old.identity() == v.identity()) return;
      mutableObject().values()[i] = std::move(v);
      return;
    }
  }
  auto& names = mutableNames(mutableObject());
  const std::size_t pos = memberPosition(names, key);
  // Whatever may fail to allocate comes first, so names and values stay in step.
  Json name(key);
  if (names.size() == names.capacity()) names.reserve(std::max<std::size_t>(4, names.size() * 2));
  // insertValue() may move the values to another node, but the names array is handed over by
  // pointer, so the names reference stays valid.
  insertValue(pos, std::move(v));
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(pos), std::move(name));
}

// The search comes before mutableObject(), so a missing name does not cause a copy. Name and value
// leave the same position.
bool Json::remove(std::string_view key) {
  if (kind_ != Kind::Object) return false;
  const std::ptrdiff_t i = indexOfName(*obj_, key);
  if (i < 0) return false;
  auto& names = mutableNames(mutableObject());
  names.erase(names.begin() + i);
  eraseValue(static_cast<std::size_t>(i));
  return true;
}

// The node's address, equal for values that share it; null for kinds without a node and for empty
// text. Different identities may still hold equal content.
const void* Json::identity() const noexcept {
  switch (kind_) {
    case Kind::String: return str_;
    case Kind::Array: return arr_;
    case Kind::Object: return obj_;
    default: return nullptr;
  }
}

// Compares deeply, with a shortcut when both sides share a node. The order of members counts: {
// "a": 1, "b": 2 } differs from { "b": 2, "a": 1 }.
bool operator==(const Json& a, const Json& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Json::Kind::Null: return true;
    case Json::Kind::Bool: return a.bool_ == b.bool_;
    // Unlike plain floating-point comparison, NaN equals NaN here, so a value equals its own copy.
    case Json::Kind::Number: return a.num_ == b.num_ || (std::isnan(a.num_) && std::isnan(b.num_));
    case Json::Kind::String: return a.asString() == b.asString();
    case Json::Kind::Array: {
      if (a.arr_ == b.arr_) return true;
      if (a.arr_->items.size() != b.arr_->items.size()) return false;
      for (std::size_t i = 0; i < a.arr_->items.size(); ++i)
        if (!(a.arr_->items[i] == b.arr_->items[i])) return false;
      return true;
    }
    case Json::Kind::Object: {
      if (a.obj_ == b.obj_) return true;
      const std::uint32_t n = a.obj_->size;
      if (n != b.obj_->size) return false;
      const Json* va = a.obj_->values();
      const Json* vb = b.obj_->values();
      // Objects sharing one names array, as records read from a list often do, need no comparison
      // of names.
      if (a.obj_->keys != b.obj_->keys) {
        const auto na = a.obj_->names(), nb = b.obj_->names();
        for (std::size_t i = 0; i < na.size(); ++i)
          if (na[i].asString() != nb[i].asString()) return false;
      }
      for (std::uint32_t i = 0; i < n; ++i)
        if (!(va[i] == vb[i])) return false;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- writing

void appendJsNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    return;
  }
  // Covers -0 too, which is written without its sign.
  if (value == 0) {
    out.push_back('0');
    return;
  }
  // Integers below 2^53 are by far the most common values: write them directly.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value) && std::fabs(value) < 1e21) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    out.append(buf, r.ptr);
    return;
  }
  // Shortest round-trip digits, then the layout of Number#toString.
  char buf[40];
  // For 1234.5 this gives 1.2345e+03: digits becomes "12345", k is 5, exp10 is 3 and n is 4, so
  // the point goes after the fourth digit.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int k = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[k++] = *p;
    ++p;
  }
  int exp10 = 0;  // value = d.ddd × 10^exp10; the buffer is not NUL-terminated
  const char* e = p + 1;
  // std::from_chars() accepts a minus sign but not a plus.
  if (e < r.ptr && *e == '+') ++e;
  std::from_chars(e, r.ptr, exp10);
  const int n = exp10 + 1;       // value = 0.ddd × 10^n
  // A whole number of up to 21 digits, padded with zeros: 1e20 has k = 1 and n = 21, so twenty
  // zeros follow the 1.
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    // Exponent form for the rest: 1e21 has n = 22 and gives "1e+21"; 1e-7 has n = -6 and gives
    // "1e-7".
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
}

std::string jsNumber(double value) {
  std::string s;
  appendJsNumber(s, value);
  return s;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 1 where a byte needs attention while writing a string.
struct EscapeTable {
  // Filled at compile time, so the writer needs one lookup per byte.
  bool special[256]{};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) special[c] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>('\\')] = true;
    special[0xED] = true;  // may start an encoded lone surrogate
  }
};
constexpr EscapeTable kEscape;

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  appendJsonEscaped(out, s);
  out.push_back('"');
}

// Copies unmarked stretches in one go: run is the start of the bytes not yet written, and must
// move past whatever an escape has replaced.
void appendJsonEscaped(std::string& out, std::string_view s) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kEscape.special[c]) continue;
    if (c == 0xED) {
      // ED A0..BF xx is a lone surrogate in WTF-8: written as \udxxx.
      if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
        out.append(s.data() + run, i - run);
        // The bytes ED A0 80 give 0xD000 | (0x20 << 6) | 0 = 0xD800.
        const char32_t u = 0xD000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        out += "\\u";
        out.push_back(kHex[(u >> 12) & 0xF]);
        out.push_back(kHex[(u >> 8) & 0xF]);
        out.push_back(kHex[(u >> 4) & 0xF]);
        out.push_back(kHex[u & 0xF]);
        i += 2;
        run = i + 1;
      }
      // An ordinary character that starts with ED: run stays put, so its bytes go out with the
      // current stretch.
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
}

void Json::stringifyTo(std::string& out) const {
  switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number:
      // JSON has no NaN or Infinity, so both are written as null, as JSON.stringify does.
      if (std::isfinite(num_))
        appendJsNumber(out, num_);
      else
        out += "null";
      break;
    case Kind::String: appendJsonString(out, asString()); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& v : arr_->items) {
        if (!first) out.push_back(',');
        first = false;
        v.stringifyTo(out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      const auto names = obj_->names();
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, names[i].asString());
        out.push_back(':');
        obj_->values()[i].stringifyTo(out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string Json::stringify() const {
  std::string out;
  stringifyTo(out);
  return out;
}

// ---------------------------------------------------------------- parsing

class JsonParser {
 public:
  // The parser keeps pointers into text, which must outlive it.
  explicit JsonParser(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  // Accepts exactly one value with white space around it. The reading methods below return false
  // after setting err_, and on success leave p_ just past what they read.
  std::optional<Json> run(std::string* error) {
    Json v;
    skipSpace();
    if (!value(v, 0)) return fail(error);
    skipSpace();
    if (p_ != end_) {
      err_ = "caractère inattendu après la valeur";
      return fail(error);
    }
    return v;
  }

 private:
  // The position is the byte offset where reading stopped, not a character count.
  std::optional<Json> fail(std::string* error) {
    if (error) *error = std::string(err_) + " (position " + std::to_string(p_ - begin_) + ")";
    return std::nullopt;
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // What follows the word is left to the caller: "truex" reads as true, then run() rejects the x.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      err_ = "valeur invalide";
      return false;
    }
    p_ += word.size();
    return true;
  }

  // The first byte decides the kind. depth counts the containers around the value, so the
  // outermost array or object is at depth 1.
  bool value(Json& out, int depth) {
    if (p_ == end_) {
      err_ = "fin de texte inattendue";
      return false;
    }
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string_view s;
        if (!string(s)) return false;
        out = shared(s);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = Json(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = Json(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = Json();
        return true;
      default: return number(out);
    }
  }

  bool number(Json& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') {
      err_ = "valeur invalide";
      return false;
    }
    bool integral = true;
    // A leading zero ends the whole part: in "01" the number is 0 and the 1 is then refused by the
    // caller.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') {
        err_ = "nombre invalide";
        return false;
      }
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') {
        err_ = "nombre invalide";
        return false;
      }
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // Short integers are exact in a double: no need for the general reader.
    const std::size_t len = static_cast<std::size_t>(p_ - start);
    // Sixteen characters cannot overflow a long long; above 2^53 the conversion rounds to the
    // nearest double.
    if (integral && len <= 16) {
      const char* q = start;
      bool neg = *q == '-';
      if (neg) ++q;
      long long v = 0;
      for (; q < p_; ++q) v = v * 10 + (*q - '0');
      // An integer has no negative zero, so "-0" is given its sign back here.
      out = Json(neg ? (v == 0 ? -0.0 : -static_cast<double>(v)) : static_cast<double>(v));
      return true;
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Past the range of a double: the web reads ±Infinity or ±0 (the same
      // reading as Number(), whatever the process locale).
      static const locale_t plain = newlocale(LC_ALL_MASK, "C", nullptr);
      // The copy supplies the terminating NUL that strtod_l() needs and the source text lacks.
      d = strtod_l(std::string(start, p_).c_str(), nullptr, plain);
    }
    out = Json(d);
    return true;
  }

  // Reads a string literal; the view stays valid until the next call.
  bool string(std::string_view& result) {
    ++p_;  // opening quote
    const char* start = p_;
    // Fast path: plain ASCII without escapes is returned in place.
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        result = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p_;
    }
    // Something needs decoding or checking: the plain part read so far moves to buf_, and the
    // result will point there instead of into the source.
    buf_.assign(start, p_);
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        result = buf_;
        return true;
      }
      if (c < 0x20) {
        err_ = "caractère de contrôle dans un texte";
        return false;
      }
      // A whole run of non-ASCII bytes is checked at once; it cannot hide a quote or a backslash,
      // as both are below 0x80.
      if (c >= 0x80) {
        const char* q = p_;
        while (q != end_ && static_cast<unsigned char>(*q) >= 0x80) ++q;
        const std::string_view run(p_, static_cast<std::size_t>(q - p_));
        if (utf::isValid(run))
          buf_.append(run);
        else
          buf_ += utf::sanitize(run);
        p_ = q;
        continue;
      }
      if (c != '\\') {
        buf_.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      ++p_;
      if (p_ == end_) break;
      switch (*p_++) {
        case '"': buf_.push_back('"'); break;
        case '\\': buf_.push_back('\\'); break;
        case '/': buf_.push_back('/'); break;
        case 'b': buf_.push_back('\b'); break;
        case 'f': buf_.push_back('\f'); break;
        case 'n': buf_.push_back('\n'); break;
        case 'r': buf_.push_back('\r'); break;
        case 't': buf_.push_back('\t'); break;
        case 'u': {
          char32_t u;
          if (!hex4(u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* save = p_;
            p_ += 2;
            char32_t low;
            if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // Not a low surrogate: step back so that the second escape is read again on its own.
              p_ = save;
            }
          }
          utf::appendCodePoint(buf_, u);
          break;
        }
        default: err_ = "échappement invalide"; return false;
      }
    }
    err_ = "texte non terminé";
    return false;
  }

  // Reads exactly four hex digits, in either case, and shifts them in from the left.
  bool hex4(char32_t& u) {
    if (end_ - p_ < 4) {
      err_ = "échappement invalide";
      return false;
    }
    u = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        u |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        u |= static_cast<char32_t>(c - 'A' + 10);
      else {
        err_ = "échappement invalide";
        return false;
      }
    }
    return true;
  }

  bool array(Json& out, int depth) {
    // The limit bounds the recursion, so deeply nested text ends in an error instead of exhausting
    // the stack.
    if (depth > Json::kMaxDepth) {
      err_ = "imbrication trop profonde";
      return false;
    }
    ++p_;
    std::vector<Json> items;
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Json::array();
      return true;
    }
    for (;;) {
      skipSpace();
      // The item is read straight into its final place; nested arrays use vectors of their own, so
      // the reference holds.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skipSpace();
      if (p_ == end_) {
        err_ = "tableau non terminé";
        return false;
      }
      if (*p_ == ',') {
        // A value must follow, so "[1,]" fails when value() meets the bracket.
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        out = Json::array(std::move(items));
        return true;
      }
      err_ = "« , » ou « ] » attendu";
      return false;
    }
  }

  // Keys, and many values (statuses, units, dates, the ids a record refers
  // to), repeat across the records of a register, which are read one by one
  // and on several threads: each thread keeps the last node of each text
  // slot, so repeated texts share one node and memory holds each of them once.
  template <std::size_t Slots>
  static Json sharedIn(std::string_view s, Json (&slots)[Slots]) {
    // The mask picks a slot correctly only when Slots is a power of two, as 1024 and 4096 are.
    Json& slot = slots[std::hash<std::string_view>{}(s) & (Slots - 1)];
    // A different text in the slot is simply replaced; values already handed out keep their node.
    // The kind is tested because a fresh slot is Null, not an empty text.
    if (slot.asString() != s || !slot.isString()) slot = Json(s);
    return slot;
  }
  Json key(std::string_view s) {
    // Longer texts bypass the slots, which keep their last node alive between parses.
    if (s.size() > 40) return Json(s);
    thread_local Json keys[1024];
    return sharedIn(s, keys);
  }
  Json shared(std::string_view s) {
    if (s.empty() || s.size() > 40) return Json(s);
    thread_local Json values[4096];
    return sharedIn(s, values);
  }

  // Records of a list repeat the keys of their neighbours in the same order.
  // Each depth keeps the last few key arrays its objects had (only those read
  // in order with no repeated key): an object with the same names takes the
  // same array, and its key nodes come from the last one.
  static constexpr std::size_t kKnownShapes = 8;
  // Working storage for one nesting depth, reused by the objects read there one after another so
  // that the vectors keep their capacity.
  struct Level {
    std::vector<Json> names, values;  // the object being read
    std::vector<Json> shapes;         // arrays of names, the last used first
  };

  Level& level(int depth) {
    const auto d = static_cast<std::size_t>(depth);
    if (d >= levels_.size()) levels_.resize(d + 1);
    if (!levels_[d]) levels_[d] = std::make_unique<Level>();
    return *levels_[d];
  }

  // Same names in the same order. Shared nodes are recognised by address, which spares most text
  // comparisons when keys repeat.
  static bool sameNames(std::span<const Json> a, const std::vector<Json>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].str_ != b[i].str_ && a[i].asString() != b[i].asString()) return false;
    return true;
  }

  static bool repeatsAName(const std::vector<Json>& names) {
    // Up to 24 names, comparing pairs takes at most 276 comparisons and allocates nothing; longer
    // lists use a hash set.
    if (names.size() <= 24) {
      for (std::size_t i = 1; i < names.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
          if (names[i].asString() == names[j].asString()) return true;
      return false;
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& n : names)
      if (!seen.insert(n.asString()).second) return true;
    return false;
  }

  bool object(Json& out, int depth) {
    if (depth > Json::kMaxDepth) {
      err_ = "imbrication trop profonde";
      return false;
    }
    ++p_;
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Json();
      out.kind_ = Json::Kind::Object;
      // No names array and no slots: set() creates the first, and insertValue() grows the second
      // to 4.
      out.obj_ = ObjNode::make(0);
      return true;
    }
    // Levels are held by pointer: nested objects may add levels meanwhile.
    Level& lv = level(depth);
    lv.names.clear();
    lv.values.clear();
    // A guess at the coming names, taken from the last shape used at this depth. It stays valid
    // during the loop because nested objects work on deeper levels and shapes changes only
    // afterwards.
    const std::span<const Json> hint = lv.shapes.empty() ? std::span<const Json>() : lv.shapes.front().items();
    bool needsOrdering = false;
    for (;;) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') {
        err_ = "nom de propriété attendu";
        return false;
      }
      std::string_view name;
      if (!string(name)) return false;
      const std::size_t i = lv.names.size();
      // name may point into buf_, which the next string overwrites, so it becomes a node before
      // the value is read.
      Json k = i < hint.size() && hint[i].asString() == name ? hint[i] : key(name);
      skipSpace();
      if (p_ == end_ || *p_ != ':') {
        err_ = "« : » attendu";
        return false;
      }
      ++p_;
      skipSpace();
      Json v;
      if (!value(v, depth)) return false;
      const std::string_view kn = k.asString();
      // The first character is tested beforehand because most names do not start with a digit.
      if (!kn.empty() && kn[0] >= '0' && kn[0] <= '9' && isArrayIndexKey(kn)) needsOrdering = true;
      lv.names.push_back(std::move(k));
      lv.values.push_back(std::move(v));
      skipSpace();
      if (p_ == end_) {
        err_ = "objet non terminé";
        return false;
      }
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      err_ = "« , » ou « } » attendu";
      return false;
    }
    Json names;
    // A match needs no check for repeated or index keys: arrays that had either are not kept in
    // shapes.
    auto known = std::find_if(lv.shapes.begin(), lv.shapes.end(), [&](const Json& s) { return sameNames(s.items(), lv.names); });
    if (known != lv.shapes.end()) {
      // Moves the match to the front and the ones before it back by one: A, B, C with C known
      // becomes C, A, B. The next object takes its hint from there.
      std::rotate(lv.shapes.begin(), known, known + 1);
      names = lv.shapes.front();
    } else if (!needsOrdering && !repeatsAName(lv.names)) {
      names = Json::array(lv.names);
      // The last entry is the one unused for longest.
      if (lv.shapes.size() == kKnownShapes) lv.shapes.pop_back();
      lv.shapes.insert(lv.shapes.begin(), names);
    } else {
      // For { "b": 1, "2": 2, "b": 3 } this leaves the names "2", "b" with the values 2, 3.
      normalise(lv.names, lv.values);
      names = Json::array(std::move(lv.names));
    }
    // Sized after normalise(), which may have dropped repeated members.
    ObjNode* node = ObjNode::make(lv.values.size());
    node->keys = names.arr_;
    // The node needs a reference of its own, since the one held by names ends with this function.
    retain(node->keys);
    for (std::size_t i = 0; i < lv.values.size(); ++i) new (node->values() + i) Json(std::move(lv.values[i]));
    node->size = static_cast<std::uint32_t>(lv.values.size());
    // Frees whatever out held before its kind and pointer are written directly.
    out = Json();
    out.kind_ = Json::Kind::Object;
    out.obj_ = node;
    return true;
  }

  // Applies the web's rules for repeated keys and array-index keys: a
  // repeated key keeps its first place and its last value.
  static void normalise(std::vector<Json>& names, std::vector<Json>& values) {
    std::vector<Json> orderedNames, orderedValues;
    orderedNames.reserve(names.size());
    orderedValues.reserve(values.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      bool replaced = false;
      // Looks for an earlier member of the same name; addMember() places a new one, index keys
      // first.
      for (std::size_t j = 0; j < orderedNames.size(); ++j)
        if (orderedNames[j].asString() == names[i].asString()) {
          orderedValues[j] = std::move(values[i]);
          replaced = true;
          break;
        }
      if (!replaced) addMember(orderedNames, orderedValues, std::move(names[i]), std::move(values[i]));
    }
    names = std::move(orderedNames);
    values = std::move(orderedValues);
  }

  // The next byte to read; it moves up to end_, and only string() sets it back, after a failed
  // surrogate pair.
  const char* p_;
  const char* begin_;
  const char* end_;
  const char* err_ = "";
  // Decoded text of the last string that could not be returned in place.
  std::string buf_;
  // Indexed by depth and filled on demand; known shapes last as long as this parser.
  std::vector<std::unique_ptr<Level>> levels_;
};

// Returns nothing on failure, with the reason in error when given; on success error is left
// untouched.
std::optional<Json> Json::parse(std::string_view text, std::string* error) {
  JsonParser parser(text);
  return parser.run(error);
}

}  // namespace norvel
