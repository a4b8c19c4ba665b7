// The host commands: the only way the interface writes a file or shows one
// to the user. Each checks its whole input, in a fixed order, before it
// touches the disk, and answers a JSON result or one French error text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/platform.h"
#include "view/host_access.h"

namespace norvel::host {

using CommandResult = HostResult;

// What the commands use around them; tests give their own.
struct HostServices {
  const UserFolders* folders = nullptr;
  Opener* opener = nullptr;
  // Nanoseconds since 1970-01-01T00:00:00Z; negative when the clock is before.
  std::function<std::int64_t()> nowNanos;
  long pid = 0;
  // The update service of the desktop host, when it has one.
  UpdateService* updates = nullptr;
  // The window prints documents itself (its print dialog) rather than handing
  // them to the opener; called from any thread.
  std::function<void(std::string html)> print;
  // Bytes free for this user on the disk that holds path; nothing when unknown.
  std::function<std::optional<std::uint64_t>(const std::string& path)> freeBytes;
};
HostServices processServices(const UserFolders& folders, Opener& opener);

// Sizes and names the commands accept.
// A backup has no size limit but the disk: beyond what it needs, this much
// stays free so that the rest of the system can still write.
inline constexpr std::size_t kBackupMin = 29;
inline constexpr std::uint64_t kBackupDiskMargin = 16'000'000;
// A chosen file handed to a page whole, as text (a page that reads files of
// any size asks for the path instead).
inline constexpr std::size_t kChosenTextMax = 60'000'000;
inline constexpr std::size_t kCsvMax = 8'000'000;
inline constexpr std::size_t kPdfBase64Max = 20'000'000, kPdfMin = 100, kPdfMax = 15'000'000;
inline constexpr std::size_t kReportHtmlMax = 4'000'000, kDocumentHtmlMax = 2'000'000;
inline constexpr std::size_t kKeptAutomaticBackups = 14;

class HostCommands final : public HostAccess {
 public:
  explicit HostCommands(HostServices services) : s_(std::move(services)) {}

  HostResult call(std::string_view name, const Json& args) override { return invoke(name, args); }
  UpdateService* updates() override { return s_.updates; }

  // The command by its name with its JSON arguments. A missing argument, one
  // that is not a text, or an unknown command is refused before anything runs.
  CommandResult invoke(std::string_view name, const Json& args);
  static bool isCommand(std::string_view name);

  CommandResult saveBackup(std::string_view contenu, std::string_view horodatage, std::string_view motif);
  HostResult writeBackup(std::string_view horodatage, std::string_view motif, std::uint64_t atLeastBytes,
                         const BackupWriter& write) override;
  void removeLeftoverBackups() override;
  HostResult writeReport(std::string_view filename, std::uint64_t atLeastBytes, const BackupWriter& write) override;
  CommandResult openBackupFolder();
  // The newest backup file of the backups folder (by modification time):
  // {name, text}. A damaged store offers it for restore.
  CommandResult readLatestBackup();
  CommandResult saveReportCsv(std::string_view filename, std::string_view content);
  CommandResult saveReportPdf(std::string_view filename, std::string_view contentB64);
  CommandResult openReportDocument(std::string_view html);
  CommandResult openCommercialDocument(std::string_view html, std::string_view reference, std::string_view kind);

  // dossier_sauvegardes: resolves and creates the backups folder; its path
  // (the value) or the error.
  CommandResult backupFolder();

  // The file the user chose in the host's chooser, as text (its size bounded
  // by the largest file a page takes, a backup), or the French error.
  CommandResult readChosenFile(const std::string& path);
  // "Enregistrer sous…": bytes written where the user chose (the chooser
  // asked before replacing a file), through a temporary file and a rename.
  CommandResult writeChosenFile(const std::string& path, std::string_view bytes);
  // Where "Enregistrer sous…" starts: the desktop's Downloads, else $HOME.
  std::string downloadsFolder() const;

 private:
  // The backups folder's path as the system names it; an empty text, or the error.
  std::string resolveBackupFolder(std::string& folder);
  CommandResult printed(std::string_view html);
  // The temporary files of backups that did not finish, and backups left
  // readable by others from earlier versions.
  void tidyBackupFolder(const std::string& folder);
  HostServices s_;
};

}  // namespace norvel::host
