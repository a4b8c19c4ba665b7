/*
 * Writes the store out as one JSON backup envelope, checks such an envelope, and restores a
 * checked one. Writing goes from a snapshot through DonneesText, which feeds the same bytes to the
 * SHA-256 digest and to the output, and the header carrying that digest goes in last. Checking and
 * restoring share readDonnees, which decodes the texts and rebuilds the digested form from them. A
 * restore needs the ReadBackup of an earlier checkBackup for the data's position and digest, takes
 * a safety copy first, then reads on one thread while RestoreWriter writes on another, and commits
 * after the digest has matched again.
 */
#include "reports/backup.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/base64_encode.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/record_rows.h"
#include "core/saved_records.h"
#include "core/store_keys.h"
#include "core/store_snapshot.h"

namespace norvel::reports {

namespace {

// One day in milliseconds; localTime splits an instant into days and a remainder with it.
constexpr std::int64_t kMsPerDay = 86'400'000;
// DonneesText hands its buffer on once it holds this much, 1 MiB, so the memory used does not grow
// with the size of the data.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
constexpr std::size_t kShortText = 4096;  // the envelope's small members, as far as they are kept

// Division rounded down, where C++ rounds toward zero. An instant just before 1970 needs it: -1 ms
// over a day gives 0 - 1 = -1, the day before, while plain division would give day 0 and a
// negative time of day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct LocalTime {
  int year, month, day, hour, minute, second;
};
// The zone's offset is added first, then the sum is split as if it were UTC. Thanks to floorDiv
// the rest lies between 0 and 86,399,999: a local value of -1 gives day -1 and rest 86,399,999,
// which reads 23:59:59.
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

// Pads to two digits: 7 gives "07", 12 gives "12". Meant for values from 0 to 99.
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// SHA-256 fed piece by piece, so that a large text is never copied whole.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  // Finishes the digest, so it is called once, after the last update. The 32 bytes come out as 64
  // lowercase digits, high half first: the byte 0x3f gives "3f". writeEnvelope relies on that
  // fixed length.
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

// The compact text of `donnees` as it is digested, built a member at a time
// into a buffer that is handed on (digest, file) whenever it is full.
class DonneesText {
 public:
  // The reserve goes 64 KiB past the flush mark because piece() appends before it looks at the
  // size; a modest last piece then fits without a reallocation.
  explicit DonneesText(std::function<void(std::string_view)> flush) : flush_(std::move(flush)) { buf_.reserve(kFlushBytes + (64 << 10)); }
  void open() { buf_ += '{'; }
  // Calls go open, then key, piece as often as needed and endValue for each member, then close.
  // The comma is written before every member but the first, so the text holds no trailing comma
  // and no spaces.
  void key(std::string_view name) {
    if (members_++) buf_ += ',';
    appendJsonString(buf_, name);
    buf_ += ":\"";
  }
  // Escapes the piece as it is appended. A long value may be drained several times in its middle;
  // the receiver sees one continuous text, cut at arbitrary points.
  void piece(std::string_view text) {
    appendJsonEscaped(buf_, text);
    if (buf_.size() >= kFlushBytes) drain();
  }
  void endValue() { buf_ += '"'; }
  // The last drain happens here: without close() the digest would lack the closing brace and
  // whatever is still in the buffer.
  void close() {
    buf_ += '}';
    drain();
  }
  std::size_t members() const { return members_; }

 private:
  void drain() {
    if (!buf_.empty()) flush_(buf_);
    buf_.clear();
  }
  std::function<void(std::string_view)> flush_;
  std::string buf_;
  std::size_t members_ = 0;
};

// The envelope up to the value of `donnees`; the caller adds that object and the final "}". The
// instant and the digest go in unescaped, so they must hold nothing that JSON would escape. For a
// given instant and product, the length depends only on the digits of the count and the length of
// the digest.
std::string header(std::string_view creeLe, std::int64_t records, std::string_view controle) {
  std::string head = R"({"format":"norvel-sauvegarde","versionFormat":1,"produit":)";
  Json::object({{"id", kProductId}, {"nom", kProductName}, {"version", kProductVersion}}).stringifyTo(head);
  head += R"(,"creeLe":")" + std::string(creeLe) + R"(","enregistrements":)" + std::to_string(records) +
          R"(,"controle":")" + std::string(controle) + R"(","donnees":)";
  return head;
}

// The record count of a text: the length of the array it reads as, else 0.
std::int64_t recordCountOfText(std::string_view text) {
  JsonValidator v;
  v.feed(text);
  std::int64_t n = 0;
  return v.finish(n) && n > 0 ? n : 0;
}

// Decimal megabytes with one decimal: 61,500,000 bytes are shown as 61.5 in French notation,
// followed by the unit.
std::string megabytes(std::uint64_t bytes) { return french::number(static_cast<double>(bytes) / 1e6, 1) + " Mo"; }

// ---------------------------------------------------------------- envelope reading

bool skipSpace(ByteReader& in) {
  for (;;) {
    const int c = in.peek();
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return true;
    in.get();
  }
}

// Consumes bytes up to the first mismatch and does not put them back; callers treat false as a
// malformed file and give up.
bool literal(ByteReader& in, std::string_view word) {
  for (char w : word)
    if (in.get() != static_cast<unsigned char>(w)) return false;
  return true;
}

// Needs at least one digit, and leaves the first byte after the run unread for the caller.
bool digits(ByteReader& in) {
  int c = in.peek();
  if (c < '0' || c > '9') return false;
  while (c >= '0' && c <= '9') {
    in.get();
    c = in.peek();
  }
  return true;
}

// Follows the JSON grammar for numbers. A leading zero ends the whole part: in [01] the zero is
// accepted, the 1 stays unread, and skipValue then refuses it because it expects a comma or a
// bracket. Any byte that starts no value ends up here as well and fails in digits().
bool number(ByteReader& in) {
  if (in.peek() == '-') in.get();
  if (in.peek() == '0')
    in.get();
  else if (!digits(in))
    return false;
  if (in.peek() == '.') {
    in.get();
    if (!digits(in)) return false;
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    in.get();
    if (in.peek() == '+' || in.peek() == '-') in.get();
    if (!digits(in)) return false;
  }
  return true;
}

// A string read whole into out, kept only up to kShortText bytes.
bool shortString(ByteReader& in, std::string& scratch, std::string& out) {
  out.clear();
  return readJsonString(in, scratch, [&](std::string_view piece) {
    if (out.size() < kShortText) out.append(piece.substr(0, kShortText - out.size()));
  });
}

// Any value, read and dropped as the store's parser would read it.
bool skipValue(ByteReader& in, std::string& scratch, int depth) {
  skipSpace(in);
  const int c = in.peek();
  auto drop = [](std::string_view) {};
  if (c == '"') {
    in.get();
    return readJsonString(in, scratch, drop);
  }
  if (c == '{' || c == '[') {
    if (depth + 1 > Json::kMaxDepth) return false;
    in.get();
    const int close = c == '{' ? '}' : ']';
    skipSpace(in);
    if (in.peek() == close) return in.get(), true;
    for (;;) {
      skipSpace(in);
      if (c == '{') {
        if (in.get() != '"' || !readJsonString(in, scratch, drop)) return false;
        skipSpace(in);
        if (in.get() != ':') return false;
      }
      // A trailing comma is refused here: in [1,] the value expected after the comma is "]", which
      // number() rejects.
      if (!skipValue(in, scratch, depth + 1)) return false;
      skipSpace(in);
      const int next = in.get();
      if (next == close) return true;
      if (next != ',') return false;
    }
  }
  if (c == 't') return literal(in, "true");
  if (c == 'f') return literal(in, "false");
  if (c == 'n') return literal(in, "null");
  return number(in);
}

// Walks the members of an object whose "{" was just read; member(name) reads
// the value and answers false on a malformed one.
bool members(ByteReader& in, std::string& scratch, const std::function<bool(const std::string&)>& member) {
  skipSpace(in);
  if (in.peek() == '}') return in.get(), true;
  std::string name;
  for (;;) {
    skipSpace(in);
    if (in.get() != '"') return false;
    name.clear();
    if (!readJsonString(in, scratch, [&](std::string_view p) { name.append(p); })) return false;
    skipSpace(in);
    if (in.get() != ':') return false;
    skipSpace(in);
    if (!member(name)) return false;
    skipSpace(in);
    const int next = in.get();
    if (next == '}') return true;
    if (next != ',') return false;
  }
}

// What one pass over `donnees` found.
struct DonneesPass {
  bool textsOnly = true;
  bool repeatedKey = false;
  std::size_t keys = 0;
  std::int64_t records = 0;
  std::string digest;
};

// Reads the `donnees` object whose "{" is next; value(key, valueStart)
// receives each text member's decoded pieces through the function it answers.
using ValueSink = std::function<void(std::string_view)>;
// The digest is computed on the decoded texts written out again by DonneesText, not on the bytes
// of the file. Spacing therefore does not count: { "a" : "x" } digests as {"a":"x"}. The order of
// the members does count. The digest is set only when the whole object was read; begin may answer
// an empty function for a text it does not want, which is digested all the same.
bool readDonnees(ByteReader& in, std::string& scratch, DonneesPass& pass,
                 const std::function<ValueSink(const std::string& key, std::uint64_t valueAt)>& begin,
                 const std::function<bool(const std::string& key)>& end, const Progress& progress) {
  if (in.get() != '{') return false;
  Sha256 sha;
  DonneesText text([&](std::string_view bytes) { sha.update(bytes); });
  text.open();
  std::unordered_set<std::string> seen;
  int shown = -1;
  const bool ok = members(in, scratch, [&](const std::string& key) {
    ++pass.keys;
    // A repeat is noted and the reading goes on; checkBackup turns it into a refusal.
    if (!seen.insert(key).second) pass.repeatedKey = true;
    if (in.peek() != '"') {
      // A value that is not a text is skipped and left out of the digest, so after this the digest
      // no longer stands for the whole object. checkBackup refuses on textsOnly before it compares
      // digests.
      pass.textsOnly = false;
      return skipValue(in, scratch, 2);
    }
    in.get();
    text.key(key);
    // The opening quote has been read, so the offset is that of the first byte inside the text.
    // restoreBackup seeks back to it to read the value a second time.
    ValueSink sink = begin(key, in.offset());
    if (!readJsonString(in, scratch, [&](std::string_view piece) {
          text.piece(piece);
          if (sink) sink(piece);
          if (progress && in.size()) {
            const int percent = static_cast<int>(in.offset() * 100 / in.size());
            // Pieces are far more frequent than percent steps, so the callback runs when the whole
            // number changes and not for each piece.
            if (percent != shown) progress(shown = percent);
          }
        }))
      return false;
    text.endValue();
    // Called once the text has been read to its closing quote; false stops the whole pass as a
    // malformed value would.
    return end(key);
  });
  if (!ok) return false;
  text.close();
  pass.digest = sha.hex();
  return true;
}

}  // namespace

bool isBookkeepingKey(std::string_view key) { return saved::isBookkeepingKey(key); }

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

// Digests an object held in memory with the same DonneesText as the writer, so that the same keys
// and texts in the same order give the same result as writeEnvelope. The values are expected to be
// texts.
std::string donneesDigest(const Json& donnees) {
  Sha256 h;
  DonneesText text([&](std::string_view bytes) { h.update(bytes); });
  text.open();
  for (const auto& m : donnees.members()) {
    text.key(m.name());
    text.piece(m.value.asString());
    text.endValue();
  }
  text.close();
  return h.hex();
}

// ---------------------------------------------------------------- writing

EnvelopeWritten writeEnvelope(StoreSnapshot& snapshot, std::int64_t nowMs,
                              const std::function<bool(std::uint64_t, std::string_view)>& out,
                              std::uint64_t expectedBytes, const Progress& progress) {
  EnvelopeWritten w;
  w.creeLe = isoInstant(nowMs);
  std::vector<std::string> keys;
  // Bookkeeping keys, such as the dates of the last backups, describe this store's own backups and
  // stay out of the envelope.
  for (std::string& key : snapshot.keys())
    if (!isBookkeepingKey(key)) keys.push_back(std::move(key));
  // The count goes in the header, before the data: known first, from the
  // rows' count (a list held as rows is an array) or the small whole texts.
  for (const auto& key : keys) {
    if (auto rows = snapshot.rowCount(key))
      w.records += *rows;
    else if (auto text = snapshot.wholeText(key))
      w.records += recordCountOfText(*text);
  }
  // Measures the header with 64 characters in place of the digest. The real digest has the same
  // length, and the instant and the count are already final, so the header written later fills
  // exactly this space. One byte of difference would leave a gap or overwrite the start of the
  // data.
  const std::uint64_t headerBytes = header(w.creeLe, w.records, std::string(64, '0')).size();
  std::uint64_t at = headerBytes, seen = 0;
  bool ok = true;
  int shown = -1;
  Sha256 sha;
  DonneesText text([&](std::string_view bytes) {
    sha.update(bytes);
    // After a refused write nothing more is sent out; the loop over the keys stops before the next
    // one.
    if (ok && !out(at, bytes)) ok = false;
    at += bytes.size();
    if (progress && expectedBytes) {
      // Held at 99 because escaping can make the text longer than expected and the header is still
      // to be written; 100 is reported after the last write. With 400 bytes expected, 300 seen
      // give 75.
      const int percent = static_cast<int>(std::min<std::uint64_t>(99, seen * 100 / expectedBytes));
      if (percent != shown) progress(shown = percent);
    }
  });
  text.open();
  for (const auto& key : keys) {
    if (!ok) break;
    text.key(key);
    if (!snapshot.streamText(key, [&](std::string_view piece) {
          seen += piece.size();
          text.piece(piece);
        })) {
      w.unreadable = true;  // the engine failed midway: no backup rather than a wrong one
      return w;
    }
    text.endValue();
  }
  text.close();
  if (!ok) return w;
  // The digest is known only now that close() has drained the last bytes, which is why the header
  // comes after the data.
  const std::string head = header(w.creeLe, w.records, sha.hex());
  if (!out(0, head) || !out(at, "}")) return w;
  // at stands on the final brace, so the size of the file is one more.
  w.bytes = at + 1;
  w.ok = true;
  if (progress) progress(100);
  return w;
}

// The envelope as a string in memory. A store that cannot be opened, or a failed writing, gives an
// empty text, which is how the caller can tell.
BuiltBackup buildBackup(RecordStore& store, std::int64_t nowMs) {
  BuiltBackup b;
  auto snapshot = StoreSnapshot::open(store.file());
  if (!snapshot) return b;
  const auto w = writeEnvelope(*snapshot, nowMs, [&](std::uint64_t at, std::string_view bytes) {
    // The first write lands after the space for the header, so the string is stretched and the
    // front stays filled with zero bytes until the header overwrites it. That last write lies
    // inside the string and must not shrink it.
    if (b.text.size() < at + bytes.size()) b.text.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.text.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  });
  b.records = w.records;
  b.creeLe = w.creeLe;
  if (!w.ok) b.text.clear();
  return b;
}

// Local time, in an order that sorts by date: "2024-03-05" for an automatic backup,
// "2024-03-05-140709" for the others. Automatic backups of the same day thus share one stamp.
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
  // Reached only by a value outside the enumeration; the switch covers the three kinds.
  return "manuelle";
}

namespace {

// Passes the host a function that fills the file descriptor it is given, then turns the host's
// answer into an outcome. The count and the instant are copied even when the host reports a
// failure; creeLe matters to makeBackup only after a success.
BackupOutcome writeThroughHost(StoreSnapshot& snapshot, const TimeContext& time, HostAccess& host, BackupKind kind,
                               const Progress& progress, std::string& creeLe) {
  BackupOutcome out;
  // The stored size serves twice: the host receives it before the writing starts, and
  // writeEnvelope measures progress against it.
  const std::uint64_t floor = snapshot.storedBytes();
  EnvelopeWritten w;
  HostResult r = host.writeBackup(backupTimestamp(kind, time), backupMotif(kind), floor, [&](int fd) {
    int error = 0;
    w = writeEnvelope(
        snapshot, time.nowMs(),
        [&](std::uint64_t at, std::string_view bytes) { return (error = writeToFile(fd, bytes, at)) == 0; }, floor,
        progress);
    // The answer is 0 for success, -1 when the store could not be read to its end, else the errno
    // of the failed write. EIO stands in if the writing failed without an error number, so that a
    // failure cannot pass for 0.
    return w.ok ? 0 : w.unreadable ? -1 : (error ? error : EIO);
  });
  out.records = w.records;
  creeLe = w.creeLe;
  if (!r.ok) {
    out.error = r.error;
    return out;
  }
  out.chemin = std::string(r.value.str("path"));
  out.dossier = std::string(r.value.str("dossier"));
  out.ok = true;
  return out;
}

// The browser receives the whole file through the renderer: a size it can carry.
BackupOutcome prepareDownload(StoreSnapshot& snapshot, const TimeContext& time, BackupKind kind, std::string& creeLe) {
  BackupOutcome out;
  auto tooLarge = [&](std::uint64_t bytes) {
    out.error = "les données (" + megabytes(bytes) +
                ") sont trop volumineuses pour une sauvegarde téléchargée par le navigateur (60 Mo au plus). "
                "Ouvrez NORVEL Maraîchage Pro dans sa fenêtre, qui enregistre les sauvegardes de toute taille dans "
                "Documents › NORVEL Sauvegardes.";
    return out;
  };
  // The stored size is tested before anything is built, which spares the memory of a text that
  // would be refused anyway. The envelope adds a header and escapes, so its own size is tested
  // again while it grows.
  if (const auto floor = snapshot.storedBytes(); floor > kBrowserBackupMaxBytes) return tooLarge(floor);
  std::string text;
  const auto w = writeEnvelope(snapshot, time.nowMs(), [&](std::uint64_t at, std::string_view bytes) {
    if (text.size() < at + bytes.size()) text.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
    return text.size() <= kBrowserBackupMaxBytes;
  });
  out.records = w.records;
  creeLe = w.creeLe;
  if (!w.ok) {
    // Both kinds of failure arrive here. A text over the limit means the size test stopped the
    // writing, and the size shown is the one reached at that point; otherwise the snapshot could
    // not be read.
    if (text.size() > kBrowserBackupMaxBytes) return tooLarge(text.size());
    out.error = std::string(kStoreUnreadable);
    return out;
  }
  const std::string stamp = backupTimestamp(kind, time);
  out.downloadName = std::string(kind == BackupKind::BeforeRestore ? "avant-restauration-maraichage-"
                                                                    : "sauvegarde-maraichage-") +
                     stamp + ".json";
  out.downloadBase64 = encodeBase64(text);
  out.chemin = "Téléchargements du navigateur / " + out.downloadName;
  out.dossier = "Téléchargements du navigateur";
  out.ok = true;
  return out;
}

}  // namespace

// With a host the backup becomes a file, without one a download held in the outcome. The snapshot
// is opened here, so both ways write one state of the store. The bookkeeping texts are touched
// after the attempt, on the store itself: a failure leaves the dates of the last successful
// backups as they were.
BackupOutcome makeBackup(RecordStore& store, const TimeContext& time, HostAccess* host, BackupKind kind,
                         const Progress& progress) {
  BackupOutcome out;
  std::string creeLe;
  if (auto snapshot = StoreSnapshot::open(store.file()))
    out = host ? writeThroughHost(*snapshot, time, *host, kind, progress, creeLe)
               : prepareDownload(*snapshot, time, kind, creeLe);
  else
    out.error = std::string(kStoreUnreadable);
  if (!out.ok) {
    // An automatic backup shows nothing when it fails: the failure is kept
    // for the dashboard and the settings page.
    if (kind == BackupKind::Automatic)
      store.writeText(keys::sauvegardeEchecAuto,
                      Json::object({{"le", isoInstant(time.nowMs())}, {"raison", out.error}}).stringify());
    return out;
  }
  // A refused bookkeeping write does not undo a backup that is on disk.
  store.writeText(keys::sauvegardeDerniere, creeLe);
  // The local day, which automaticBackupDue compares with today. It is written after a success
  // only, so a failed automatic backup is due again the same day.
  if (kind == BackupKind::Automatic) store.writeText(keys::sauvegardeDerniereAuto, dates::today(time));
  // A success of any kind, manual ones included, clears the failure kept from an automatic backup.
  if (store.has(keys::sauvegardeEchecAuto)) store.remove(keys::sauvegardeEchecAuto);
  return out;
}

// Due when there is a host to write the file, the setting is not "non", today's automatic backup
// has not been made and the store holds records. A setting that was never written counts as on,
// since only the exact text "non" turns it off.
bool automaticBackupDue(RecordStore& store, const TimeContext& time, const HostAccess* host) {
  if (!host) return false;
  if (store.readText(keys::sauvegardeAutoActive) == std::optional<std::string>("non")) return false;
  if (store.readText(keys::sauvegardeDerniereAuto) == std::optional<std::string>(dates::today(time))) return false;
  return saved::savedRecordCount(store, 1) > 0;
}

std::optional<BackupFailure> lastAutomaticFailure(RecordStore& store) {
  const auto text = store.readText(keys::sauvegardeEchecAuto);
  if (!text) return std::nullopt;
  const auto value = Json::parse(*text);
  // A failure text that cannot be read still means that a backup failed, so it gives a failure
  // with no date and no reason instead of none; automaticFailureText leaves out the empty parts.
  if (!value || !value->isObject()) return BackupFailure{{}, {}};
  return BackupFailure{std::string(value->str("le")), std::string(value->str("raison"))};
}

// Builds the sentence from the parts that are known. A reason that already ends with a full stop
// does not get a second one, and a missing or empty last success reads "aucune".
std::string automaticFailureText(const TimeContext& time, const BackupFailure& failure,
                                 const std::optional<std::string>& lastGood) {
  std::string text = "La sauvegarde automatique a échoué";
  if (!failure.at.empty()) text += " le " + longDateTime(time, failure.at);
  if (!failure.reason.empty()) {
    text += " : " + failure.reason;
    if (!failure.reason.ends_with('.')) text += '.';
  } else {
    text += '.';
  }
  text += " Dernière sauvegarde réussie : " +
          (lastGood && !lastGood->empty() ? longDateTime(time, *lastGood) : std::string("aucune")) +
          ". Faites une sauvegarde depuis Paramètres › Données et sauvegardes.";
  return text;
}

// ---------------------------------------------------------------- checking

ReadBackup checkBackup(ByteReader& in, const Progress& progress) {
  ReadBackup r;
  std::string scratch;
  bool isObject = false, formatOk = false, produitIdOk = false, controleIsText = false;
  std::optional<DonneesPass> donnees;
  auto parse = [&]() -> bool {
    if (!in.open()) return false;
    // A byte order mark, which the browser's reading of a file drops.
    if (in.peek() == 0xEF) {
      in.get();
      if (in.get() != 0xBB || in.get() != 0xBF) return false;
    }
    skipSpace(in);
    if (in.peek() != '{') {
      // A file that is not an object is still read to its end, so that the message fits: [1,2] is
      // well formed and gets "n'est pas une sauvegarde NORVEL", while broken text gets "format
      // illisible".
      if (!skipValue(in, scratch, 0)) return false;
      skipSpace(in);
      return in.peek() < 0 && !in.failed();
    }
    in.get();
    isObject = true;
    std::string text;
    const bool whole = members(in, scratch, [&](const std::string& name) {
      const bool isText = in.peek() == '"';
      if (name == "donnees") {
        // Drops what an earlier `donnees` gave, so a later one that is not an object leaves the
        // file without data and it is refused.
        donnees.reset();
        if (in.peek() != '{') return skipValue(in, scratch, 1);
        // The position of the "{" itself, where restoreBackup starts, since readDonnees expects to
        // read that brace.
        r.donneesAt = in.offset();
        DonneesPass pass;
        JsonValidator validator;
        const bool ok = readDonnees(
            in, scratch, pass,
            [&](const std::string&, std::uint64_t) -> ValueSink {
              // A fresh validator for each key. It follows the text as it streams past and gives
              // the array's length at the end, so no list is held whole in memory to be counted.
              validator = JsonValidator();
              return [&](std::string_view piece) { validator.feed(piece); };
            },
            [&](const std::string&) {
              std::int64_t n = 0;
              // Texts that are not valid JSON add nothing to the count and are no reason to
              // refuse. The total comes from the data; the number announced in the header is
              // skipped like an unknown member.
              if (validator.finish(n) && n > 0) pass.records += n;
              return true;
            },
            progress);
        if (ok) donnees = std::move(pass);
        return ok;
      }
      if (name == "produit") {
        produitIdOk = false;
        r.produitNom.clear();
        r.produitVersion.clear();
        if (in.peek() != '{') return skipValue(in, scratch, 1);
        in.get();
        return members(in, scratch, [&](const std::string& field) {
          if (in.peek() != '"' || (field != "id" && field != "nom" && field != "version")) {
            // A later field of the wrong type undoes what an earlier one of the same name had set,
            // so the last one wins here too.
            if (field == "id") produitIdOk = false;
            if (field == "nom") r.produitNom.clear();
            if (field == "version") r.produitVersion.clear();
            return skipValue(in, scratch, 2);
          }
          in.get();
          if (!shortString(in, scratch, text)) return false;
          if (field == "id") produitIdOk = text == kProductId;
          if (field == "nom") r.produitNom = text;
          if (field == "version") r.produitVersion = text;
          return true;
        });
      }
      if (!isText || (name != "format" && name != "creeLe" && name != "controle")) {
        if (name == "format") formatOk = false;
        if (name == "controle") controleIsText = false;
        if (name == "creeLe") r.creeLe.clear();
        return skipValue(in, scratch, 1);
      }
      in.get();
      if (!shortString(in, scratch, text)) return false;
      if (name == "format") formatOk = text == "norvel-sauvegarde";
      if (name == "creeLe") r.creeLe = text;
      if (name == "controle") {
        controleIsText = true;
        r.controle = text;
      }
      return true;
    });
    if (!whole) return false;
    skipSpace(in);
    // Anything but white space after the closing brace makes the file malformed. failed() tells a
    // read error from a true end of file.
    return in.peek() < 0 && !in.failed();
  };
  if (!parse()) {
    r.error = "Ce fichier n'est pas une sauvegarde NORVEL (format illisible).";
    return r;
  }
  if (!isObject || !formatOk || !donnees) {
    r.error = "Ce fichier n'est pas une sauvegarde NORVEL.";
    return r;
  }
  if (!produitIdOk) {
    r.error = "Cette sauvegarde vient de " + (r.produitNom.empty() ? std::string("un autre logiciel") : r.produitNom) +
              " : elle ne peut pas être restaurée dans NORVEL Maraîchage Pro.";
    return r;
  }
  if (!donnees->textsOnly) {
    r.error = "Sauvegarde endommagée : contenu inattendu.";
    return r;
  }
  // A key given twice cannot be the text that was digested.
  if (!controleIsText || donnees->repeatedKey || donnees->digest != r.controle) {
    r.error = std::string(kIntegrityFailed);
    return r;
  }
  r.keys = donnees->keys;
  r.records = donnees->records;
  return r;
}

ReadBackup readBackupFile(std::string_view text) {
  ByteReader in(ByteReader::Text{text});
  return checkBackup(in);
}

// ---------------------------------------------------------------- restoring

namespace {

// The store's side of a restore, on a thread of its own: the file is read,
// split and checked on one core while the engine writes on the other. What
// became of the writes is known when the reader settles, at the end of each
// key (a repeated id sends the list back to be written whole).
class RestoreWriter {
 public:
  // One thread, the reader, calls the public methods; the other runs run() and is the one that
  // touches the replacement while this object lives. Refused writes are not reported by the calls
  // that asked for them but by a later settle().
  explicit RestoreWriter(RecordStore::Replacement& replacement) : r_(replacement), thread_([this] { run(); }) {}
  // The writer's thread finishes the batches already queued before it ends. Operations still in
  // the batch being filled are not sent, so settle() must come first when they matter.
  ~RestoreWriter() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void beginRows(std::string_view key) { add({Op::Begin, std::string(key), std::nullopt}); }
  void row(std::string text, std::optional<std::string_view> id) {
    add({Op::Row, std::move(text), id ? std::optional<std::string>(*id) : std::nullopt});
  }
  void cancelRows() { add({Op::Cancel, {}, std::nullopt}); }
  void putText(std::string_view key, std::string text) { add({Op::Put, std::string(key), std::move(text)}); }

  struct Outcome {
    bool refused = false;    // the store refused a write
    bool duplicate = false;  // a list held the same id twice: its rows were not all written
  };
  // Waits for every write asked so far; the outcome since the last settle.
  Outcome settle() {
    submit();
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return queue_.empty() && !busy_; });
    Outcome o{refused_, duplicate_};
    duplicate_ = false;
    return o;
  }

 private:
  struct Op {
    enum Kind { Begin, Row, Cancel, Put } kind;
    std::string text;                 // the key (Begin, Put) or the element (Row)
    std::optional<std::string> more;  // the element's id (Row) or the whole text (Put)
  };
  // Operations travel in batches of about 1 MiB so that the lock is not taken for each row. Four
  // may wait, which holds a fast reader back to the pace of the store and bounds the memory used.
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20, kBatches = 4;

  void add(Op op) {
    batchBytes_ += op.text.size() + (op.more ? op.more->size() : 0);
    batch_.push_back(std::move(op));
    if (batchBytes_ >= kBatchBytes) submit();
  }
  void submit() {
    if (batch_.empty()) return;
    std::unique_lock lock(m_);
    // Blocks the reader while four batches wait; run() wakes it as soon as it takes one.
    cv_.wait(lock, [&] { return queue_.size() < kBatches; });
    queue_.push_back(std::move(batch_));
    batch_.clear();
    batchBytes_ = 0;
    cv_.notify_all();
  }
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // The queue is looked at before stop_, so a stop asked for while batches wait ends the
      // thread only after the last of them.
      if (queue_.empty()) return;
      std::vector<Op> ops = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the removal from the queue, so settle() cannot see an empty
      // queue and an idle writer while operations remain to be applied. The lock is then released
      // for the slow part, and the reader can queue more.
      busy_ = true;
      cv_.notify_all();
      lock.unlock();
      for (const Op& op : ops) apply(op);
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }
  // On the writer's thread only.
  void apply(const Op& op) {
    // After a first refusal nothing more is tried; the remaining operations are taken and dropped,
    // so the reader does not stay blocked on a full queue.
    if (refusedHere_) return;
    switch (op.kind) {
      case Op::Begin:
        skipping_ = false;
        if (!r_.beginRows(op.text)) refusedHere_ = true;
        break;
      case Op::Row:
        // Once an id has come twice, the remaining rows of that list are dropped until the next
        // Begin. The reader learns of it at settle() and has the list written whole.
        if (skipping_) break;
        switch (r_.addRow(op.text, op.more ? std::optional<std::string_view>(*op.more) : std::nullopt)) {
          case RecordStore::Replacement::Row::Written: break;
          case RecordStore::Replacement::Row::DuplicateId:
            skipping_ = true;
            duplicateHere_ = true;
            break;
          case RecordStore::Replacement::Row::Failed: refusedHere_ = true; break;
        }
        break;
      case Op::Cancel:
        if (!r_.cancelRows()) refusedHere_ = true;
        break;
      case Op::Put:
        if (!r_.putText(op.text, *op.more)) refusedHere_ = true;
        break;
    }
    // The thread's own flags are copied to the shared ones under the lock, and only when there is
    // something to report, so ordinary rows do not take it.
    if (refusedHere_ || duplicateHere_) {
      std::lock_guard lock(m_);
      refused_ = refused_ || refusedHere_;
      duplicate_ = duplicate_ || duplicateHere_;
      duplicateHere_ = false;
    }
  }

  RecordStore::Replacement& r_;
  std::vector<Op> batch_;
  std::size_t batchBytes_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<Op>> queue_;
  bool busy_ = false, stop_ = false, refused_ = false, duplicate_ = false;
  bool refusedHere_ = false, duplicateHere_ = false, skipping_ = false;  // the writer thread's own
  std::thread thread_;  // last: starts once everything above is ready
};

// A restored list goes to the store as rows while its text is exactly what
// its rows give back (as the store itself decides); else the whole text is
// written. The pieces are split into elements as they come.
class ListRows {
 public:
  explicit ListRows(RestoreWriter& writer) : w_(writer) {}
  // Must come before the first piece of each key; it clears what an abandoned list left behind.
  void start(std::string_view key) {
    key_ = key;
    rows_ = true;
    began_ = ended_ = inString_ = escape_ = any_ = false;
    depth_ = 0;
    element_.clear();
  }
  // A scanner that keeps its state from one piece to the next, since a piece may end inside a
  // string or just after a backslash. It looks only for the commas and the closing bracket of the
  // outer array and leaves the check of each element to flush(). A text that does not begin with
  // "[" gives up before any row is asked for.
  void feed(std::string_view piece) {
    const std::size_t n = piece.size();
    for (std::size_t i = 0; i < n && rows_; ++i) {
      const char c = piece[i];
      if (!began_) {
        if (c != '[') return giveUp();
        w_.beginRows(key_);
        began_ = true;
        continue;
      }
      if (ended_) return giveUp();
      if (inString_) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // string.
        if (escape_) {
          element_ += c;
          escape_ = false;
          continue;
        }
        // Copies the run up to the next quote or backslash in one go; long texts inside strings
        // would be slow a character at a time.
        std::size_t j = i;
        while (j < n && piece[j] != '"' && piece[j] != '\\') ++j;
        element_.append(piece.substr(i, j - i));
        if (j == n) break;
        element_ += piece[j];
        if (piece[j] == '\\')
          escape_ = true;
        else
          inString_ = false;
        i = j;
        continue;
      }
      if (c == '"') {
        inString_ = true;
      } else if (depth_ == 0 && (c == ',' || c == ']')) {
        // An empty array ends here without a row and still counts as rows. In [1,] the element is
        // empty too but any_ is set, so flush() sees an empty text and gives up.
        if (c == ']' && !any_ && element_.empty()) {
          ended_ = true;
          continue;
        }
        flush();
        any_ = true;
        if (c == ']') ended_ = true;
        continue;
      } else if (c == '[' || c == '{') {
        ++depth_;
      } else if (c == ']' || c == '}') {
        // A "]" at depth 0 was handled above, so this catches a stray "}". Mismatched pairs inside
        // an element are left to the parse in flush().
        if (--depth_ < 0) return giveUp();
      }
      element_ += c;
    }
  }
  // True when the whole text was sent as rows (the writer may still find a repeated id).
  bool allRows() const { return rows_ && began_ && ended_; }
  bool begun() const { return began_; }

 private:
  void giveUp() { rows_ = false; }
  // An element is sent only if parsing and writing it again gives the same characters. With [1, 2]
  // the first row goes out, then " 2" comes back as "2" and the list gives up; the caller cancels
  // the row already sent and writes the whole text.
  void flush() {
    const auto e = Json::parse(element_);
    if (!e || e->stringify() != element_) return giveUp();
    w_.row(std::move(element_), record_rows::idOf(*e));
    element_.clear();
  }
  RestoreWriter& w_;
  std::string key_, element_;
  bool rows_ = true, began_ = false, ended_ = false, inString_ = false, escape_ = false, any_ = false;
  int depth_ = 0;
};

}  // namespace

// A failure is told by a non-empty error. Nothing is committed until the whole object has been
// read, its digest matches the checked one and no write was refused; the returns before that point
// leave out the commit.
RestoreOutcome restoreBackup(RecordStore& store, const TimeContext& time, HostAccess* host, const ReadBackup& checked,
                             ByteReader& in, const Progress& progress) {
  RestoreOutcome out;
  const auto present = store.listKeys();
  // A store that holds nothing but bookkeeping has nothing to lose, so no safety copy is made.
  // Otherwise a failed copy ends the restore before the replacement begins.
  if (std::any_of(present.begin(), present.end(), [](const std::string& k) { return !isBookkeepingKey(k); })) {
    out.safety = makeBackup(store, time, host, BackupKind::BeforeRestore);
    if (!out.safety.ok) {
      // The browser's own refusal reads as the end of a sentence.
      out.error = host ? out.safety.error : "Copie de sécurité impossible : " + out.safety.error;
      return out;
    }
  }
  if (!in.open() || !in.seek(checked.donneesAt)) {
    out.error = std::string(kIntegrityFailed);
    return out;
  }
  auto replacement = store.beginReplacement(isBookkeepingKey);
  if (!replacement) {
    out.error = std::string(kStoreFullRestore);
    return out;
  }
  std::optional<RestoreWriter> writer;
  writer.emplace(*replacement);
  ListRows rows(*writer);
  std::string scratch, whole;
  bool refused = false, skipping = false;
  std::uint64_t valueAt = 0;
  DonneesPass pass;
  const bool read = readDonnees(
      in, scratch, pass,
      [&](const std::string& key, std::uint64_t at) -> ValueSink {
        valueAt = at;
        // Skipped keys are still read and digested, because the digest covers the whole object.
        // Bookkeeping found in the file is not written, and after a refusal the rest is read
        // without being sent to the store.
        skipping = isBookkeepingKey(key) || refused;
        if (skipping) return nullptr;
        rows.start(key);
        return [&](std::string_view piece) { rows.feed(piece); };
      },
      [&](const std::string& key) {
        if (skipping) return true;
        // A repeated id is known only once the writer has handled the rows, so its work on this
        // key is awaited before deciding whether the rows stand.
        const auto outcome = writer->settle();
        // Answers true so that the reading goes on to the end; a damaged file is then reported as
        // such rather than as a store that refused.
        if (outcome.refused) return refused = true, true;
        if (rows.allRows() && !outcome.duplicate) return true;
        // Not rows after all: the text is read again from where it starts and written whole.
        if (rows.begun()) writer->cancelRows();
        const std::uint64_t after = in.offset();
        whole.clear();
        // The second reading must end where the first did: the walk over the members continues
        // from there, and another end means the bytes are no longer the same. False then ends the
        // restore with the integrity message.
        if (!in.seek(valueAt) || !readJsonString(in, scratch, [&](std::string_view p) { whole.append(p); }) ||
            in.offset() != after)
          return false;
        writer->putText(key, std::move(whole));
        whole = std::string();
        return true;
      },
      progress);
  refused = writer->settle().refused || refused;
  // Joins the thread before the commit, so that the replacement is used from one thread at a time.
  writer.reset();
  // The file was checked in an earlier pass and may have changed since; comparing the digest of
  // what has just been read with the checked one catches that before the commit.
  if (!read || pass.digest != checked.controle) {
    out.error = std::string(kIntegrityFailed);
    return out;
  }
  if (refused || !replacement->commit()) {
    out.error = std::string(kStoreFullRestore);
    return out;
  }
  return out;
}

// Writes at a given position with pwrite, which leaves the descriptor's own position alone, or at
// the current position when none is given. Answers 0 or an errno value. A write may take fewer
// bytes than asked, so the loop goes on with the rest and moves the position by the same amount.
int writeToFile(int fd, std::string_view bytes, std::optional<std::uint64_t> at) {
  while (!bytes.empty()) {
    const ssize_t n = at ? ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*at))
                         : ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error would loop for ever, so it counts as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (at) *at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// An instant in local time, in French words: 13:07 UTC on 5 March 2024, in a zone one hour ahead,
// gives "5 mars 2024 à 14:07". A text that is not an instant is shown as it stands, so a damaged
// date does not hide the rest of a message.
std::string longDateTime(const TimeContext& time, std::string_view iso) {
  static constexpr const char* kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                            "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  const auto ms = parseIsoInstant(iso);
  if (!ms) return std::string(iso);
  const LocalTime t = localTime(time, *ms);
  return std::to_string(t.day) + " " + kMonths[t.month - 1] + " " + std::to_string(t.year) + " à " + two(t.hour) +
         ":" + two(t.minute);
}

}  // namespace norvel::reports
