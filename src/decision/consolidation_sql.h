// The consolidation database's engines (SQLite, PostgreSQL) behind one small
// interface. Statements name their values (":name") and always bind them:
// a value is never written into the SQL text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace norvel::decision::sql {

// One prepared statement, on the engine's side.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // The parameter's position (1-based), 0 when the statement has none of that name.
  virtual int index(std::string_view name) = 0;
  virtual void bindText(int i, std::string_view v) = 0;
  virtual void bindInteger(int i, std::int64_t v) = 0;
  virtual void bindReal(int i, double v) = 0;
  virtual bool step() = 0;  // true while a row is there to read
  virtual bool run() = 0;   // a statement whose rows are not read
  virtual void reset() = 0;
  virtual std::int64_t integer(int col) = 0;
  virtual double real(int col) = 0;
  virtual std::string text(int col) = 0;
  virtual std::int64_t changes() = 0;  // rows changed by the last run
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Nothing when the engine refuses the text (error() says why).
  virtual std::unique_ptr<Cursor> prepare(std::string_view text) = 0;
  // Statements without values (schema, transactions), several at once.
  virtual bool exec(std::string_view text) = 0;
  // A transaction that writes: concurrent writers wait for it.
  virtual bool begin() = 0;
  virtual std::string error() = 0;
  // The column type of a generated integer key.
  virtual std::string_view generatedKey() const = 0;
  virtual std::string_view engine() const = 0;
};

std::unique_ptr<Connection> openSqlite(const std::string& file, std::string* error);
// conninfo: libpq's key=value form or a postgresql:// address.
std::unique_ptr<Connection> openPostgres(const std::string& conninfo, std::string* error);
// The password libpq would take from a connection string (its own field or
// the address's user:password@), which is never kept.
bool carriesPassword(const std::string& conninfo);

// A statement of a connection; a failed preparation makes every call fail.
class Statement {
 public:
  Statement(Connection& c, std::string_view text) : c_(c.prepare(text)) {}
  bool ok() const { return c_ != nullptr; }
  Statement& bind(const char* name, std::string_view v) {
    if (const int i = index(name)) c_->bindText(i, v);
    return *this;
  }
  Statement& bind(const char* name, const char* v) { return bind(name, std::string_view(v)); }
  Statement& bind(const char* name, const std::string& v) { return bind(name, std::string_view(v)); }
  Statement& bind(const char* name, std::int64_t v) {
    if (const int i = index(name)) c_->bindInteger(i, v);
    return *this;
  }
  Statement& bind(const char* name, int v) { return bind(name, static_cast<std::int64_t>(v)); }
  Statement& bind(const char* name, std::size_t v) { return bind(name, static_cast<std::int64_t>(v)); }
  Statement& bind(const char* name, double v) {
    if (const int i = index(name)) c_->bindReal(i, v);
    return *this;
  }
  bool step() { return c_ && c_->step(); }
  bool run() { return c_ && c_->run(); }
  void reset() {
    if (c_) c_->reset();
  }
  std::int64_t integer(int col) const { return c_->integer(col); }
  double real(int col) const { return c_->real(col); }
  std::string text(int col) const { return c_->text(col); }
  std::int64_t changes() const { return c_ ? c_->changes() : 0; }

 private:
  int index(const char* name) { return c_ ? c_->index(name) : 0; }
  std::unique_ptr<Cursor> c_;
};

}  // namespace norvel::decision::sql
