// The consolidation on a PostgreSQL server, through libpq. The statements are
// those of SQLite: their named values become $1, $2… and go apart from the
// text, as text that the server reads by the column's type.
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "decision/consolidation_sql.h"

namespace norvel::decision::sql {

namespace {

// ASCII letters, digits and underscore; a digit cannot come first, so ":30" is not taken for a
// name.
bool nameChar(char c, bool first) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
}

// ":name" → "$n", the same name always the same number; quoted texts kept.
std::string numbered(std::string_view text, std::vector<std::string>& names) {
  // "a = :x AND b = :y OR c = :x" becomes "a = $1 AND b = $2 OR c = $1", with names holding ":x"
  // and ":y" in that order.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote inside a text, as in 'l''eau', is read as two quoted texts side by side,
    // which copies it unchanged. An unclosed quote takes the rest of the statement.
    if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      out.append(text.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    // Both colons of a cast such as x::text are left alone: the first is not followed by a letter,
    // the second is preceded by a colon.
    if (c == ':' && i + 1 < text.size() && nameChar(text[i + 1], true) && (i == 0 || text[i - 1] != ':')) {
      std::size_t j = i + 1;
      while (j < text.size() && nameChar(text[j], false)) ++j;
      // The colon is part of the stored name, so index() must be asked for ":name".
      const std::string name(text.substr(i, j - i));
      std::size_t n = 0;
      while (n < names.size() && names[n] != name) ++n;
      if (n == names.size()) names.push_back(name);
      out += "$" + std::to_string(n + 1);
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// One prepared statement on the server, with its bound values and current result. It borrows the
// connection and uses it in its destructor, so it must be destroyed before the PgConnection.
class PgCursor final : public Cursor {
 public:
  PgCursor(PGconn* conn, std::string name, std::vector<std::string> params)
      : conn_(conn), name_(std::move(name)), params_(std::move(params)), values_(params_.size()) {}
  ~PgCursor() override {
    clear();
    // A prepared statement otherwise lives as long as the session, and they would pile up on a
    // long-lived connection.
    PQclear(PQexec(conn_, ("DEALLOCATE " + name_).c_str()));
  }
  // Positions start at 1 and 0 means an unknown name; the bind methods subtract 1 without
  // checking, so 0 must not be passed to them.
  int index(std::string_view name) override {
    for (std::size_t i = 0; i < params_.size(); ++i)
      if (params_[i] == name) return static_cast<int>(i + 1);
    return 0;
  }
  void bindText(int i, std::string_view v) override { values_[static_cast<std::size_t>(i - 1)] = std::string(v); }
  void bindInteger(int i, std::int64_t v) override { values_[static_cast<std::size_t>(i - 1)] = std::to_string(v); }
  void bindReal(int i, double v) override {
    // Large enough: the longest shortest form of a double takes 24 characters, such as
    // -2.2250738585072014e-308.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
    values_[static_cast<std::size_t>(i - 1)] = std::string(buf, r.ptr);
  }
  // The first call runs the statement and moves row_ from -1 to 0; later calls only advance
  // through the rows already received. False means the end, a failure or a statement that returns
  // no rows.
  bool step() override {
    if (!result_ && !execute()) return false;
    if (PQresultStatus(result_) != PGRES_TUPLES_OK) return false;
    return ++row_ < PQntuples(result_);
  }
  bool run() override { return execute(); }
  // Clears the bound values too, so all must be bound again before the next run; one left out is
  // sent as NULL.
  void reset() override {
    clear();
    for (auto& v : values_) v.reset();
  }
  // The server's text, read whatever the process locale (a decimal comma would stop strtod).
  std::int64_t integer(int col) override {
    // "12.5" stops at the point and gives 12. A NULL arrives as empty text, fails both parses and
    // gives 0.
    const std::string v = text(col);
    std::int64_t n = 0;
    if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc()) n = static_cast<std::int64_t>(real(col));
    return n;
  }
  double real(int col) override {
    const std::string v = text(col);
    double d = 0;
    std::from_chars(v.data(), v.data() + v.size(), d);
    return d;
  }
  std::string text(int col) override {
    // Needs a current row, that is a step() that returned true. libpq gives an empty string for
    // NULL, so the two cannot be told apart here.
    const char* v = PQgetvalue(result_, row_, col);
    return v ? std::string(v, static_cast<std::size_t>(PQgetlength(result_, row_, col))) : std::string();
  }
  std::int64_t changes() override {
    // The count is an empty string for commands that affect no rows, and the parse then leaves 0.
    const std::string_view n = result_ ? PQcmdTuples(result_) : "";
    std::int64_t v = 0;
    std::from_chars(n.data(), n.data() + n.size(), v);
    return v;
  }

 private:
  bool execute() {
    clear();
    std::vector<const char*> v;
    // These pointers lead into values_, which must not change before the call below returns. A
    // null pointer is sent as SQL NULL.
    for (const auto& s : values_) v.push_back(s ? s->c_str() : nullptr);
    result_ = PQexecPrepared(conn_, name_.c_str(), static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  void clear() {
    PQclear(result_);
    result_ = nullptr;
    // Back before the first row, where step() expects to start.
    row_ = -1;
  }
  PGconn* conn_;
  std::string name_;
  std::vector<std::string> params_;
  std::vector<std::optional<std::string>> values_;
  PGresult* result_ = nullptr;
  int row_ = -1;
};

// Owns the libpq connection and closes it; the cursors it hands out share it.
class PgConnection final : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override { PQfinish(conn_); }
  std::unique_ptr<Cursor> prepare(std::string_view text) override {
    std::vector<std::string> names;
    const std::string sqlText = numbered(text, names);
    // The counter never goes back, since the server refuses to prepare a name already in use in
    // the session.
    const std::string name = "norvel_" + std::to_string(++statements_);
    // No parameter types are given, so the server infers each from where the value is used.
    PGresult* r = PQprepare(conn_, name.c_str(), sqlText.c_str(), static_cast<int>(names.size()), nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) return nullptr;
    return std::make_unique<PgCursor>(conn_, name, std::move(names));
  }
  bool exec(std::string_view text) override {
    // PQexec accepts several statements in one text, which openPostgres() relies on for its two
    // settings; the status is that of the last one run.
    PGresult* r = PQexec(conn_, std::string(text).c_str());
    const auto status = PQresultStatus(r);
    PQclear(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  bool begin() override { return exec("BEGIN"); }
  std::string error() override {
    // libpq keeps the message of the latest operation, so read it before another command,
    // including the one a cursor sends when destroyed. Trailing line ends are cut so the text fits
    // in a sentence.
    std::string e = PQerrorMessage(conn_);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
  }
  std::string_view generatedKey() const override { return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"; }
  std::string_view engine() const override { return "postgresql"; }

 private:
  PGconn* conn_;
  long statements_ = 0;
};

}  // namespace

// Parses without connecting and sees only what the text itself sets, so a password held in a
// service file or ~/.pgpass does not count. Unreadable text gives false; openPostgres() reports it
// by its own parse.
bool carriesPassword(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  if (err) PQfreemem(err);
  if (!options) return false;
  bool found = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) found = true;
  PQconninfoFree(options);
  return found;
}

std::unique_ptr<Connection> openPostgres(const std::string& conninfo, std::string* error) {
  if (carriesPassword(conninfo)) {
    if (error)
      *error = "Le mot de passe ne s'écrit pas dans la connexion PostgreSQL : placez-le dans le fichier ~/.pgpass "
               "(droits 0600) ou dans un service de ~/.pg_service.conf.";
    return nullptr;
  }
  char* err = nullptr;
  // Parsed here just to report a malformed text before any attempt to reach a server.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  if (!options) {
    if (error) *error = "Connexion PostgreSQL illisible : " + std::string(err ? err : "format inconnu") + ".";
    if (err) PQfreemem(err);
    return nullptr;
  }
  PQconninfoFree(options);
  // A server that does not answer is given up after 10 s, unless the text says otherwise.
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"10", conninfo.c_str(), nullptr};
  // With the last argument at 1, the text given as dbname is expanded into its settings. Later
  // entries win, so a connect_timeout in the text replaces the 10 placed before it.
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to conn and must be copied before PQfinish, which is required even for a
    // failed connection.
    std::string why = PQerrorMessage(conn);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (error) *error = "Connexion au serveur PostgreSQL impossible : " + why;
    PQfinish(conn);
    return nullptr;
  }
  auto c = std::make_unique<PgConnection>(conn);
  // Texts are exchanged as UTF-8 whatever the server's encoding, and notices below warning level
  // are not sent.
  c->exec("SET client_min_messages = warning; SET client_encoding = 'UTF8'");
  return c;
}

}  // namespace norvel::decision::sql
