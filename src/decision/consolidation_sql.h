// A prepared statement of the consolidation database: values are always bound
// (by name), never written into the SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace norvel::decision::sql {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view text) : db_(db) {
    if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return s_ != nullptr; }
  Statement& bind(const char* name, std::string_view v) {
    if (const int i = index(name)) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(const char* name, const char* v) { return bind(name, std::string_view(v)); }
  Statement& bind(const char* name, const std::string& v) { return bind(name, std::string_view(v)); }
  Statement& bind(const char* name, std::int64_t v) {
    if (const int i = index(name)) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& bind(const char* name, int v) { return bind(name, static_cast<std::int64_t>(v)); }
  Statement& bind(const char* name, std::size_t v) { return bind(name, static_cast<std::int64_t>(v)); }
  Statement& bind(const char* name, double v) {
    if (const int i = index(name)) sqlite3_bind_double(s_, i, v);
    return *this;
  }
  // True while a row is there to read.
  bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  // Runs a statement that returns no row.
  bool run() {
    if (!s_) return false;
    const int rc = sqlite3_step(s_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }

 private:
  int index(const char* name) { return s_ ? sqlite3_bind_parameter_index(s_, name) : 0; }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

inline bool exec(sqlite3* db, const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace norvel::decision::sql
