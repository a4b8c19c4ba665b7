// JSON values with the web platform's semantics.
//
// Text is read as JSON.parse reads it and written as JSON.stringify writes it,
// so stored data and digests match byte for byte. Member order follows the
// web's object rules (array-index keys first in ascending order, then the
// others in insertion order; a repeated key keeps its first place and its
// last value).
//
// Arrays, objects and strings are shared immutable nodes: copying a Json is a
// reference-count increment, and a change copies only the node it touches
// (copy on write). A store can therefore tell an unchanged record from a
// changed one by identity(), without comparing texts.
//
// An object holds its values only; its keys are one shared array of names,
// so the records of a register that have the same keys in the same order
// keep those names once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvel {

class Json;

namespace json_detail {
struct Node {
  mutable std::atomic<std::uint32_t> refs{1};
};
struct StrNode;
struct ArrNode;
struct ObjNode;
}  // namespace json_detail

class Json {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  struct Member;
  class Members;

  Json() noexcept : kind_(Kind::Null), num_(0) {}
  Json(std::nullptr_t) noexcept : Json() {}
  Json(bool b) noexcept : kind_(Kind::Bool), bool_(b) {}
  Json(double n) noexcept : kind_(Kind::Number), num_(n) {}
  Json(int n) noexcept : Json(static_cast<double>(n)) {}
  Json(long n) noexcept : Json(static_cast<double>(n)) {}
  Json(long long n) noexcept : Json(static_cast<double>(n)) {}
  Json(unsigned n) noexcept : Json(static_cast<double>(n)) {}
  Json(unsigned long n) noexcept : Json(static_cast<double>(n)) {}
  Json(std::string_view s);
  Json(const std::string& s) : Json(std::string_view(s)) {}
  Json(const char* s) : Json(std::string_view(s)) {}
  Json(const Json& o) noexcept;
  Json(Json&& o) noexcept;
  Json& operator=(const Json& o) noexcept;
  Json& operator=(Json&& o) noexcept;
  ~Json() {
    if (kind_ >= Kind::String) release();
  }

  static Json array(std::vector<Json> items = {});
  static Json object();
  // An object built from pairs in order, with the web's key rules applied.
  static Json object(std::initializer_list<std::pair<std::string_view, Json>> members);

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::Null; }
  bool isBool() const noexcept { return kind_ == Kind::Bool; }
  bool isNumber() const noexcept { return kind_ == Kind::Number; }
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isArray() const noexcept { return kind_ == Kind::Array; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }

  bool asBool() const noexcept { return kind_ == Kind::Bool && bool_; }
  double asNumber() const noexcept { return kind_ == Kind::Number ? num_ : 0.0; }
  // The string's WTF-8 text; empty for anything that is not a string.
  std::string_view asString() const noexcept;

  // Arrays (an empty span / no effect for other kinds, except mutators which
  // turn a null into an empty array first).
  std::size_t size() const noexcept;  // items of an array, members of an object
  bool empty() const noexcept { return size() == 0; }
  std::span<const Json> items() const noexcept;
  const Json& operator[](std::size_t i) const noexcept;
  const Json& operator[](int i) const noexcept { return (*this)[static_cast<std::size_t>(i)]; }
  void push_back(Json v);
  void insert(std::size_t pos, Json v);
  void erase(std::size_t pos);
  void setItem(std::size_t pos, Json v);
  void reserve(std::size_t n);

  // Objects.
  Members members() const noexcept;
  const Json* find(std::string_view key) const noexcept;
  bool has(std::string_view key) const noexcept { return find(key) != nullptr; }
  // The member's value, or null when absent.
  const Json& operator[](std::string_view key) const noexcept;
  const Json& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
  void set(std::string_view key, Json v);
  bool remove(std::string_view key);

  // Convenience reads of a member.
  std::string_view str(std::string_view key) const noexcept { return (*this)[key].asString(); }
  double num(std::string_view key) const noexcept { return (*this)[key].asNumber(); }

  // Shared node of an array, object or string (nullptr for scalars and the
  // empty string). Two values with the same identity are equal.
  const void* identity() const noexcept;

  friend bool operator==(const Json& a, const Json& b) noexcept;

  // JSON.stringify(value). Numbers that are not finite are written "null".
  std::string stringify() const;
  void stringifyTo(std::string& out) const;

  // JSON.parse(text). Invalid UTF-8 is read as U+FFFD first, as a web text
  // decoder would. Nesting deeper than kMaxDepth is refused rather than
  // risking the stack.
  static constexpr int kMaxDepth = 5000;
  static std::optional<Json> parse(std::string_view text, std::string* error = nullptr);

 private:
  friend class JsonParser;
  json_detail::ArrNode& mutableArray();
  json_detail::ObjNode& mutableObject();
  void insertValue(std::size_t pos, Json v);
  void eraseValue(std::size_t pos);
  void release() noexcept;

  Kind kind_;
  union {
    bool bool_;
    double num_;
    json_detail::StrNode* str_;
    json_detail::ArrNode* arr_;
    json_detail::ObjNode* obj_;
  };
};

// One member of an object, as its members() range gives it.
struct Json::Member {
  const Json& key;  // always a string
  const Json& value;
  std::string_view name() const noexcept { return key.asString(); }
};

class Json::Members {
 public:
  class Iterator {
   public:
    Iterator(const Json* key, const Json* value) noexcept : key_(key), value_(value) {}
    Member operator*() const noexcept { return {*key_, *value_}; }
    Iterator& operator++() noexcept {
      ++key_;
      ++value_;
      return *this;
    }
    bool operator==(const Iterator& o) const noexcept { return value_ == o.value_; }
    bool operator!=(const Iterator& o) const noexcept { return value_ != o.value_; }

   private:
    const Json* key_;
    const Json* value_;
  };
  Members() noexcept = default;
  Members(const Json* keys, const Json* values, std::size_t n) noexcept : keys_(keys), values_(values), n_(n) {}
  Iterator begin() const noexcept { return {keys_, values_}; }
  Iterator end() const noexcept { return {keys_ + n_, values_ + n_}; }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  Member operator[](std::size_t i) const noexcept { return {keys_[i], values_[i]}; }

 private:
  const Json* keys_ = nullptr;
  const Json* values_ = nullptr;
  std::size_t n_ = 0;
};


// The nodes are visible so that the reads below inline where records are read.
namespace json_detail {

struct StrNode : Node {
  std::uint32_t size;
  char data[1];

  static StrNode* make(std::string_view s) {
    void* mem = ::operator new(sizeof(StrNode) + s.size());
    auto* n = new (mem) StrNode();
    n->size = static_cast<std::uint32_t>(s.size());
    std::memcpy(n->data, s.data(), s.size());
    n->data[s.size()] = '\0';
    return n;
  }
  std::string_view view() const noexcept { return {data, size}; }
  static void destroy(StrNode* n) noexcept {
    n->~StrNode();
    ::operator delete(n);
  }
};

struct ArrNode : Node {
  std::vector<Json> items;
};

// One block: this header, then `capacity` slots of which the first `size`
// hold the values in the order of the keys (keys is null for no member).
struct ObjNode : Node {
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;
  ArrNode* keys = nullptr;

  static ObjNode* make(std::size_t capacity);
  static void destroy(ObjNode* n) noexcept;
  Json* values() noexcept { return reinterpret_cast<Json*>(this + 1); }
  const Json* values() const noexcept { return reinterpret_cast<const Json*>(this + 1); }
  std::span<const Json> names() const noexcept {
    return keys ? std::span<const Json>(keys->items.data(), keys->items.size()) : std::span<const Json>();
  }
};

}  // namespace json_detail

// The null every missing member or item reads as.
extern const Json kJsonNull;

inline std::string_view Json::asString() const noexcept {
  return kind_ == Kind::String && str_ ? str_->view() : std::string_view();
}

inline std::size_t Json::size() const noexcept {
  if (kind_ == Kind::Array) return arr_->items.size();
  if (kind_ == Kind::Object) return obj_->size;
  return 0;
}

inline std::span<const Json> Json::items() const noexcept {
  if (kind_ != Kind::Array) return {};
  return {arr_->items.data(), arr_->items.size()};
}

inline const Json& Json::operator[](std::size_t i) const noexcept {
  if (kind_ != Kind::Array || i >= arr_->items.size()) return kJsonNull;
  return arr_->items[i];
}

inline const Json* Json::find(std::string_view key) const noexcept {
  if (kind_ != Kind::Object || !obj_->keys) return nullptr;
  const auto& names = obj_->keys->items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Keys are never null nodes but the empty key; compare sizes before bytes.
    const json_detail::StrNode* k = names[i].str_;
    const std::size_t n = k ? k->size : 0;
    if (n == key.size() && (n == 0 || std::memcmp(k->data, key.data(), n) == 0)) return &obj_->values()[i];
  }
  return nullptr;
}

inline const Json& Json::operator[](std::string_view key) const noexcept {
  const Json* v = find(key);
  return v ? *v : kJsonNull;
}

// Writes a number as the web's Number#toString does ("1e+21", "1.5e-7", "-0" as "0").
void appendJsNumber(std::string& out, double value);
std::string jsNumber(double value);
// Writes a string literal with JSON.stringify's escapes.
void appendJsonString(std::string& out, std::string_view wtf8);
// The same without the quotes, for a text written piece by piece (a piece
// never splits a character).
void appendJsonEscaped(std::string& out, std::string_view wtf8);

// True when key is a canonical array index ("0" … "4294967294").
bool isArrayIndexKey(std::string_view key) noexcept;

}  // namespace norvel
