// Backups of the whole record store and their restore. A backup is one JSON
// envelope: product, creation instant, record count, and the SHA-256 of the
// exact text of `donnees` (every saved key with its stored text). Files made
// by earlier installations must keep verifying, so the digest is always taken
// over the compact text with JSON.stringify's escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"
#include "view/host_access.h"

namespace norvel::reports {

inline constexpr std::size_t kBackupMaxBytes = 60'000'000;
inline constexpr std::string_view kProductId = "maraichage";
inline constexpr std::string_view kProductName = "NORVEL Maraîchage Pro";
inline constexpr std::string_view kProductVersion = "1.0.4";

inline constexpr std::string_view kStoreFullRestore =
    "Restauration impossible (espace de stockage insuffisant). Les données précédentes ont été remises en place.";

enum class BackupKind { Automatic, Manual, BeforeRestore };

// The three keys that record backups themselves: never saved, never restored.
bool isBookkeepingKey(std::string_view key);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The digest of a `donnees` object: its compact JSON text, members in their order.
std::string donneesDigest(const Json& donnees);

struct BuiltBackup {
  std::string text;  // the envelope
  std::int64_t records = 0;
  std::string creeLe;
};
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
// Builds the envelope, saves it through the host (or prepares the browser
// download when host is null) and records the bookkeeping. Safe to run off
// the interface thread.
BackupOutcome makeBackup(RecordStore& store, const TimeContext& time, HostAccess* host, BackupKind kind);

// Once per start: an automatic backup unless there is no host, the user
// switched them off, one was made today, or the store holds no record.
bool automaticBackupDue(RecordStore& store, const TimeContext& time, const HostAccess* host);

struct ReadBackup {
  std::string error;  // empty when the file is a sound backup
  Json envelope;
  std::size_t keys = 0;
  std::int64_t records = 0;
};
// The checks before a restore, in their order, with their texts.
ReadBackup readBackupFile(std::string_view text);

struct RestoreOutcome {
  std::string error;  // empty on success
  BackupOutcome safety;  // the copy made first (ok false when none was needed)
};
// Safety copy of a non-empty store, then every key replaced in one transaction.
RestoreOutcome restoreBackup(RecordStore& store, const TimeContext& time, HostAccess* host, const Json& envelope);

// "31 janvier 2025 à 14:05" in local time; the text itself when it is not an instant.
std::string longDateTime(const TimeContext& time, std::string_view iso);
std::string base64Encode(std::string_view bytes);

}  // namespace norvel::reports
