// Backups of the whole record store and their restore. A backup is one JSON
// envelope: product, creation instant, record count, and the SHA-256 of the
// exact text of `donnees` (every saved key with its stored text). Files made
// by earlier installations must keep verifying, so the digest is always taken
// over the compact text with JSON.stringify's escapes.
//
// Files of any size are streams: a backup is written from a snapshot of the
// store straight into its file, its digest taken on the way; a file is
// checked and restored as it is read. Memory does not follow the store's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"
#include "reports/backup_json.h"
#include "view/host_access.h"

namespace norvel {
class StoreSnapshot;
}

namespace norvel::reports {

// The browser's download of a backup goes through the renderer whole: it
// keeps a limit, and the window (which writes the file itself) has none.
inline constexpr std::size_t kBrowserBackupMaxBytes = 60'000'000;
inline constexpr std::string_view kProductId = "maraichage";
inline constexpr std::string_view kProductName = "NORVEL Maraîchage Pro";
inline constexpr std::string_view kProductVersion = "1.0.4";

inline constexpr std::string_view kStoreFullRestore =
    "Restauration impossible (espace de stockage insuffisant). Les données précédentes ont été remises en place.";
inline constexpr std::string_view kIntegrityFailed =
    "Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.";

inline constexpr std::string_view kStoreUnreadable =
    "Lecture des données impossible : aucune sauvegarde n'a été écrite. Redémarrez le logiciel, puis recommencez.";

enum class BackupKind { Automatic, Manual, BeforeRestore };

// Work in progress reports its share done, 0 to 100, from its own thread.
using Progress = std::function<void(int percent)>;

// The three keys that record backups themselves: never saved, never restored.
bool isBookkeepingKey(std::string_view key);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The digest of a `donnees` object: its compact JSON text, members in their order.
std::string donneesDigest(const Json& donnees);

struct EnvelopeWritten {
  bool ok = false;  // false when out refused a write or the store could not be read
  bool unreadable = false;  // the store could not be read
  std::int64_t records = 0;
  std::uint64_t bytes = 0;
  std::string creeLe;
};
// Writes the envelope of the snapshot through out(offset, bytes): the
// `donnees` first, behind room left for the header, then the header with
// the digest taken on the way. expectedBytes (a floor of the size) paces
// the progress.
EnvelopeWritten writeEnvelope(StoreSnapshot& snapshot, std::int64_t nowMs,
                              const std::function<bool(std::uint64_t, std::string_view)>& out,
                              std::uint64_t expectedBytes = 0, const Progress& progress = {});

struct BuiltBackup {
  std::string text;  // the envelope
  std::int64_t records = 0;
  std::string creeLe;
};
// The envelope in memory (the browser's download, tests).
BuiltBackup buildBackup(RecordStore& store, std::int64_t nowMs);

// The local time stamp that names the file: YYYY-MM-DD for the automatic
// kind, YYYY-MM-DD-HHMMSS otherwise.
std::string backupTimestamp(BackupKind kind, const TimeContext& time);
std::string_view backupMotif(BackupKind kind);

struct BackupOutcome {
  bool ok = false;
  std::string error;  // the host's text
  std::string chemin;
  std::string dossier;
  std::int64_t records = 0;
  // Without a desktop host the file goes to the browser's downloads.
  std::string downloadName;
  std::string downloadBase64;
};
// Writes the envelope through the host straight into its file (or prepares
// the browser download when host is null) and records the bookkeeping: the
// last good backup, or for the automatic kind the last failure. Safe to run
// off the interface thread.
BackupOutcome makeBackup(RecordStore& store, const TimeContext& time, HostAccess* host, BackupKind kind,
                         const Progress& progress = {});

// Once per start: an automatic backup unless there is no host, the user
// switched them off, one was made today, or the store holds no record.
bool automaticBackupDue(RecordStore& store, const TimeContext& time, const HostAccess* host);

// The last automatic backup that failed: when and why (nothing when the
// last attempt succeeded).
struct BackupFailure {
  std::string at;  // ISO instant
  std::string reason;
};
std::optional<BackupFailure> lastAutomaticFailure(RecordStore& store);
// What the dashboard and the settings page say of it, with the last good backup.
std::string automaticFailureText(const TimeContext& time, const BackupFailure& failure,
                                 const std::optional<std::string>& lastGood);

struct ReadBackup {
  std::string error;  // empty when the file is a sound backup
  std::size_t keys = 0;
  std::int64_t records = 0;
  std::string produitNom, produitVersion, creeLe, controle;
  std::uint64_t donneesAt = 0;  // where the `donnees` object starts in the file
};
// The checks before a restore, in their order, with their texts, reading the
// file once as a stream.
ReadBackup checkBackup(ByteReader& in, const Progress& progress = {});
ReadBackup readBackupFile(std::string_view text);

struct RestoreOutcome {
  std::string error;  // empty on success
  BackupOutcome safety;  // the copy made first (ok false when none was needed)
};
// Safety copy of a non-empty store, then every key replaced in one
// transaction as the file is read again; a file changed since its check is
// refused and nothing is restored.
RestoreOutcome restoreBackup(RecordStore& store, const TimeContext& time, HostAccess* host, const ReadBackup& checked,
                             ByteReader& in, const Progress& progress = {});

// Writes every byte to fd, at its current position or at offset at; 0 or the errno.
int writeToFile(int fd, std::string_view bytes, std::optional<std::uint64_t> at = std::nullopt);

// "31 janvier 2025 à 14:05" in local time; the text itself when it is not an instant.
std::string longDateTime(const TimeContext& time, std::string_view iso);

}  // namespace norvel::reports
