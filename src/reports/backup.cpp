/*
 * Writes the store's text into one JSON envelope with a digest and hands it to the desktop host or
 * to a browser download; in the other direction it checks such an envelope and puts its texts
 * back. buildBackup and donneesDigest must yield the same bytes for the same data, because
 * readBackupFile recomputes over the parsed members the digest that buildBackup took while
 * writing. restoreBackup does not check the envelope again, so it needs one that readBackupFile
 * accepted. It calls makeBackup before it replaces anything. Bookkeeping keys are skipped in both
 * directions.
 */
#include "reports/backup.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/french.h"
#include "core/saved_records.h"
#include "core/store_keys.h"

namespace norvel::reports {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ. With b = 86'400'000, a = -1 gives 0 - 1 = -1: an instant just before 1970 belongs to the
// day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct LocalTime {
  int year, month, day, hour, minute, second;
};
// Shifts the instant by the zone's offset, then splits it into a day number and the milliseconds
// within that day. The floor keeps `rest` between 0 and 86'399'999 even before 1970: a local value
// of -1 gives day -1 and 23:59:59.
LocalTime localTime(const TimeContext& time, std::int64_t utcMs) {
  const std::int64_t local = utcMs + time.zone.offsetAtUtc(utcMs);
  const std::int64_t days = floorDiv(local, kMsPerDay);
  const std::int64_t rest = local - days * kMsPerDay;
  LocalTime t{};
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  return t;
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// SHA-256 fed piece by piece, so that a large text is never copied whole.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  // Finalises the context, so it is called once, after the last update. Each byte gives its high
  // half first: 0x3f becomes '3' (63 >> 4) and then 'f' (63 & 15).
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &n);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      out += kHex[md[i] >> 4];
      out += kHex[md[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// The name goes into a refusal message, so a name that is empty or not text is replaced by a
// general phrase that keeps the sentence whole.
std::string productNameOf(const Json& envelope) {
  const Json& nom = envelope["produit"]["nom"];
  return nom.isString() && !nom.asString().empty() ? std::string(nom.asString()) : "un autre logiciel";
}

}  // namespace

bool isBookkeepingKey(std::string_view key) {
  return key == keys::sauvegardeDerniere || key == keys::sauvegardeDerniereAuto || key == keys::sauvegardeAutoActive;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

// The buffer is hashed and emptied once it holds at least 65'536 bytes, after a whole member.
// Where the text is cut does not change the digest. An object with no members is hashed as "{}".
std::string donneesDigest(const Json& donnees) {
  constexpr std::size_t kChunk = 1 << 16;
  Sha256 h;
  std::string buf = "{";
  bool first = true;
  for (const auto& m : donnees.members()) {
    if (!first) buf += ',';
    first = false;
    appendJsonString(buf, m.name());
    buf += ':';
    m.value.stringifyTo(buf);
    if (buf.size() >= kChunk) {
      h.update(buf);
      buf.clear();
    }
  }
  buf += '}';
  h.update(buf);
  return h.hex();
}

BuiltBackup buildBackup(RecordStore& store, std::int64_t nowMs) {
  std::vector<std::string> keys = store.listKeys();
  std::sort(keys.begin(), keys.end());  // byte order: code-unit order for ASCII keys
  BuiltBackup b;
  b.creeLe = isoInstant(nowMs);
  std::string body = "{";
  Sha256 h;
  std::size_t hashed = 0;
  bool first = true;
  for (const auto& key : keys) {
    if (isBookkeepingKey(key)) continue;
    if (!first) body += ',';
    first = false;
    appendJsonString(body, key);
    body += ':';
    // A key with no readable text is still written, with an empty string, so the body stays valid
    // JSON.
    const std::optional<std::string> text = store.readText(key);
    appendJsonString(body, text ? std::string_view(*text) : std::string_view());
    // Only values that are arrays add to the record count; the text of any other key is saved
    // without being counted.
    if (auto v = store.readValue(key); v && v->isArray()) b.records += static_cast<std::int64_t>(v->size());
    // `hashed` marks how much of the body the digest has already taken. Each step feeds at least
    // 1'048'576 new bytes, and the update after the loop takes the tail with the closing brace.
    if (body.size() - hashed >= (1 << 20)) {
      h.update(std::string_view(body).substr(hashed));
      hashed = body.size();
    }
  }
  body += '}';
  h.update(std::string_view(body).substr(hashed));

  // The header can only be written now, since it carries the record count and the finished digest
  // ahead of `donnees`.
  std::string head = R"({"format":"norvel-sauvegarde","versionFormat":1,"produit":)";
  Json::object({{"id", kProductId}, {"nom", kProductName}, {"version", kProductVersion}}).stringifyTo(head);
  head += R"(,"creeLe":")" + b.creeLe + R"(","enregistrements":)" + std::to_string(b.records) + R"(,"controle":")" +
          h.hex() + R"(","donnees":)";
  // The header goes in front of the body in place: one copy of the store's text.
  body.reserve(body.size() + head.size() + 1);
  body.insert(0, head);
  // This brace closes the envelope and lies outside the digest; the one added before the last
  // update closed `donnees` and lies inside it.
  body += '}';
  b.text = std::move(body);
  return b;
}

std::string backupTimestamp(BackupKind kind, const TimeContext& time) {
  const LocalTime t = localTime(time, time.nowMs());
  std::string out = std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day);
  if (kind != BackupKind::Automatic) out += "-" + two(t.hour) + two(t.minute) + two(t.second);
  return out;
}

std::string_view backupMotif(BackupKind kind) {
  switch (kind) {
    case BackupKind::Automatic: return "auto";
    case BackupKind::Manual: return "manuelle";
    case BackupKind::BeforeRestore: return "avant-restauration";
  }
  return "manuelle";
}

// `ok` stays false until the last step, so an early return reports failure with its text in
// `error` and leaves the bookkeeping keys untouched.
BackupOutcome makeBackup(RecordStore& store, const TimeContext& time, HostAccess* host, BackupKind kind) {
  BackupOutcome out;
  BuiltBackup b = buildBackup(store, time.nowMs());
  out.records = b.records;
  const std::string stamp = backupTimestamp(kind, time);
  // Refused here with what to do, rather than by the host's bare check.
  if (b.text.size() > kBackupMaxBytes) {
    out.error = "les données (" + french::number(static_cast<double>(b.text.size()) / 1e6, 1) +
                " Mo) dépassent la taille maximale d'une sauvegarde (60 Mo). Supprimez d'anciens enregistrements "
                "devenus inutiles, puis recommencez.";
    return out;
  }
  if (host) {
    Json args = Json::object({{"contenu", Json(std::string_view(b.text))}, {"horodatage", stamp}, {"motif", backupMotif(kind)}});
    // Swapping with an empty string gives the large buffer back before the host call, which
    // clear() would not guarantee. The envelope text must not be read after this on the host
    // branch.
    std::string().swap(b.text);
    HostResult r = host->call("save_backup", args);
    if (!r.ok) {
      out.error = r.error;
      return out;
    }
    out.chemin = std::string(r.value.str("path"));
    out.dossier = std::string(r.value.str("dossier"));
  } else {
    out.downloadName = std::string(kind == BackupKind::BeforeRestore ? "avant-restauration-maraichage-"
                                                                      : "sauvegarde-maraichage-") +
                       stamp + ".json";
    out.downloadBase64 = base64Encode(b.text);
    out.chemin = "Téléchargements du navigateur / " + out.downloadName;
    out.dossier = "Téléchargements du navigateur";
  }
  // A refused bookkeeping write does not undo a backup that is on disk.
  store.writeText(keys::sauvegardeDerniere, b.creeLe);
  // Only the automatic kind marks the day, so a manual backup made this morning does not cancel
  // today's automatic one.
  if (kind == BackupKind::Automatic) store.writeText(keys::sauvegardeDerniereAuto, dates::today(time));
  out.ok = true;
  return out;
}

bool automaticBackupDue(RecordStore& store, const TimeContext& time, const HostAccess* host) {
  if (!host) return false;
  // Only the exact text "non" switches automatic backups off. A missing key gives an empty
  // optional, which differs from it, so they are on by default.
  if (store.readText(keys::sauvegardeAutoActive) == std::optional<std::string>("non")) return false;
  if (store.readText(keys::sauvegardeDerniereAuto) == std::optional<std::string>(dates::today(time))) return false;
  return saved::savedRecordCount(store, 1) > 0;
}

ReadBackup readBackupFile(std::string_view text) {
  ReadBackup r;
  if (text.size() > kBackupMaxBytes) {
    r.error = "Fichier trop volumineux.";
    return r;
  }
  std::optional<Json> parsed = Json::parse(text);
  if (!parsed) {
    r.error = "Ce fichier n'est pas une sauvegarde NORVEL (format illisible).";
    return r;
  }
  const Json& e = *parsed;
  if (!e.isObject() || e["format"] != Json("norvel-sauvegarde") || !e["donnees"].isObject()) {
    r.error = "Ce fichier n'est pas une sauvegarde NORVEL.";
    return r;
  }
  // Tested before the digest, so that a file from another product is refused by name and not
  // reported as damaged.
  if (e["produit"]["id"] != Json(kProductId)) {
    r.error = "Cette sauvegarde vient de " + productNameOf(e) +
              " : elle ne peut pas être restaurée dans NORVEL Maraîchage Pro.";
    return r;
  }
  const Json& donnees = e["donnees"];
  // The record count below and restoreBackup both read members as text, so one member of another
  // type refuses the whole file.
  for (const auto& m : donnees.members())
    if (!m.value.isString()) {
      r.error = "Sauvegarde endommagée : contenu inattendu.";
      return r;
    }
  const Json& controle = e["controle"];
  if (!controle.isString() || donneesDigest(donnees) != controle.asString()) {
    r.error = "Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.";
    return r;
  }
  for (const auto& m : donnees.members()) r.records += saved::recordCountOfText(m.value.asString());
  r.keys = donnees.size();
  // Moved last: `e`, `donnees` and `controle` all refer into `parsed` and must not be used
  // afterwards.
  r.envelope = std::move(*parsed);
  return r;
}

RestoreOutcome restoreBackup(RecordStore& store, const TimeContext& time, HostAccess* host, const Json& envelope) {
  RestoreOutcome out;
  const auto present = store.listKeys();
  // A store holding nothing but bookkeeping keys has nothing to lose and gets no safety copy.
  // Otherwise a failed copy ends the restore before anything is replaced.
  if (std::any_of(present.begin(), present.end(), [](const std::string& k) { return !isBookkeepingKey(k); })) {
    out.safety = makeBackup(store, time, host, BackupKind::BeforeRestore);
    if (!out.safety.ok) {
      out.error = out.safety.error;
      return out;
    }
  }
  // These are views into the envelope, not copies, so the envelope must stay alive and unchanged
  // until the store has taken them.
  std::vector<std::pair<std::string_view, std::string_view>> texts;
  texts.reserve(envelope["donnees"].size());
  for (const auto& m : envelope["donnees"].members())
    if (!isBookkeepingKey(m.name())) texts.emplace_back(m.name(), m.value.asString());
  // One transaction: on any refusal the store is exactly as it was.
  if (!store.replaceAllTexts(texts, isBookkeepingKey)) out.error = std::string(kStoreFullRestore);
  return out;
}

std::string longDateTime(const TimeContext& time, std::string_view iso) {
  static constexpr const char* kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                            "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  const auto ms = parseIsoInstant(iso);
  if (!ms) return std::string(iso);
  const LocalTime t = localTime(time, *ms);
  // The day has no leading zero but the time does: month 2, day 3 at 9:05 gives "3 février 2025 à
  // 09:05", the name coming from index 2 - 1.
  return std::to_string(t.day) + " " + kMonths[t.month - 1] + " " + std::to_string(t.year) + " à " + two(t.hour) +
         ":" + two(t.minute);
}

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round on an input shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a UTF-8 byte above 127 would otherwise be negative
    // and spread its sign bits over the other two bytes.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left, and '=' fills the group to four characters. "M" (77) gives indexes
  // 19 and 16, so "TQ=="; "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace norvel::reports
