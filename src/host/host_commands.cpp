/*
 * Carries out the commands the interface calls by name: saving and finding backups, writing CSV
 * and PDF reports, opening or printing HTML documents. A call enters through invoke, which checks
 * the name and the text arguments before passing them to one method; that method checks the
 * content, resolves a folder, writes, and answers with a CommandResult. Backups and in-process
 * reports share a pattern where a callback fills a descriptor opened here. The desktop is reached
 * through the services in s_ (folders, opener, clock, free space, printing), and errors come back
 * as text for the user instead of exceptions.
 */
#include "host/host_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "core/french.h"
#include "core/utf.h"
#include "host/base64.h"
#include "host/os_error.h"

namespace norvel::host {

namespace {

// The fixed list of reports a file name may start with. The count must match the names: raising 15
// without adding one leaves an empty entry, and "-maraichage.csv" would then be accepted.
constexpr std::array<std::string_view, 15> kReportNames = {
    "suivi",      "stocks",    "ventes",     "achats",     "cultures",      "semences",
    "recoltes",   "finances",  "parcelles",  "pepiniere",  "maraichers",    "protection",
    "irrigation", "exploitations", "rapport-general"};

// Compared byte for byte, so the "format" key has to come first in the backup, with no space
// around it.
constexpr std::string_view kBackupStart = R"({"format":"norvel-sauvegarde")";
constexpr std::string_view kHtmlStart = "<!doctype html>";
constexpr std::string_view kClockBefore1970 = "second time provided was later than self";
constexpr const char* kUserFolderMissing = "Dossier utilisateur introuvable";

// The requested name without its extension, when it is one of the reports
// followed by "-maraichage" and that extension.
std::optional<std::string_view> reportStem(std::string_view filename, std::string_view extension) {
  // The length test makes the match exact, as 11 is the length of "-maraichage". For
  // "stocks-maraichage.csv" it is 6 + 11 + 4 = 21, and the stem returned is "stocks-maraichage".
  // The result is a view into filename, so it must not outlive it.
  for (auto name : kReportNames) {
    if (filename.size() == name.size() + 11 + extension.size() && filename.starts_with(name) &&
        filename.substr(name.size(), 11) == "-maraichage" && filename.ends_with(extension))
      return filename.substr(0, filename.size() - extension.size());
  }
  return std::nullopt;
}

// Linux paths are bytes and may not be valid UTF-8. This form is for texts shown or returned; file
// calls keep using the raw path.
std::string pathText(const std::string& path) { return utf::sanitize(path); }

// stat follows links, so a link to a folder counts as a folder; a failed stat counts as no folder.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder with its missing parents; 0 or errno. An existing
// folder is fine. The folder itself is tried first, its parents only when
// they are missing, so a file in the way reports what stopped it.
int createFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  int e = errno;
  // An error other than a missing parent ends here: EEXIST on a folder is a success, EEXIST on a
  // plain file is returned as it is.
  if (e != ENOENT) return isDirectory(path) ? 0 : e;
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return e;
  // Climbs until a parent exists or can be made, then creates downward. For "/home/a/X/Y" with X
  // missing, the first mkdir of Y gives ENOENT, the recursive call makes X, and the mkdir below
  // makes Y.
  if (int p = createFolders(path.substr(0, slash), mode)) return p;
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  e = errno;
  // Another process may have created the folder between the two attempts, which is just as good.
  return isDirectory(path) ? 0 : e;
}

// A folder of printable documents: created private (0700) and refused when
// it is not a real folder of this user.
int createPrivateFolder(const std::string& path) {
  if (int e = createFolders(path, 0700)) return e;
  struct stat st;
  // lstat looks at the entry itself. With stat, a link to someone's folder would pass for a real
  // one and the ELOOP test below could not work.
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  // The chmod runs when group or others hold some permission, as in a folder that existed before
  // with mode 0755.
  if ((st.st_mode & 0077) && ::chmod(path.c_str(), 0700) != 0) return errno;
  return 0;
}

// Decimal megabytes: 2,500,000 bytes are shown as 2.5, not as a count of 1,048,576-byte units.
std::string megabytes(std::uint64_t bytes) { return french::number(static_cast<double>(bytes) / 1e6, 1) + " Mo"; }

// Counts the blocks open to ordinary users (f_bavail), not those reserved for root. No value means
// the room is unknown, and the callers then skip their check instead of refusing to write.
std::optional<std::uint64_t> freeBytesOn(const std::string& path) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Returns 0 once all the data is handed over, or errno. write may take less than it was given: if
// 4,096 of 10,000 bytes go through, the next turn offers the remaining 5,904. An interrupted call
// is tried again with the same data.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Creates path (never over an existing file) and writes data; an empty text,
// or the error under the prefix of the step that failed.
std::string writeNewFile(const std::string& path, std::string_view data, mode_t mode, std::string_view createText,
                         std::string_view writeText) {
  // O_EXCL makes the call fail if the name exists, even as a dangling link, so nothing is
  // overwritten. The mode is still reduced by the umask: 0666 gives 0644 under the usual 022.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::string(createText) + " : " + osError(errno);
  int e = writeAll(fd, data);
  // A failed close can be the first news of a failed write.
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e) return std::string(writeText) + " : " + osError(e);
  return {};
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal and does not
// throw.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isAsciiDigitOrDash(char c) { return (c >= '0' && c <= '9') || c == '-'; }
bool isAsciiAlnumOrDash(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The characters of kind that are letters or digits in the Unicode sense.
std::string kindLetters(std::string_view kind) {
  // next moves i past one character, so start to i spans its original bytes and an accented letter
  // is kept whole. "Reçu" stays "Reçu", while "Bon d'achat" loses its space and apostrophe and
  // becomes "Bondachat".
  std::string out;
  for (std::size_t i = 0; i < kind.size();) {
    const std::size_t start = i;
    const char32_t c = utf::next(kind, i);
    const auto category = u_charType(static_cast<UChar32>(c));
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
        category == U_LETTER_NUMBER || category == U_OTHER_NUMBER)
      out.append(kind.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Keeps the addresses of folders and opener, so both must outlive the services. No print service
// is set here: the caller adds one if documents are to be printed instead of opened in a browser.
// The clock counts from 1970 and is negative before it, which the commands refuse.
HostServices processServices(const UserFolders& folders, Opener& opener) {
  return HostServices{
      .folders = &folders,
      .opener = &opener,
      .nowNanos =
          [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          },
      .pid = static_cast<long>(::getpid()),
      .freeBytes = freeBytesOn,
  };
}

// Must agree with the branches of invoke. That method ends with open_commercial_document without
// testing its name, so a command added here without its own branch would run as that one.
bool HostCommands::isCommand(std::string_view name) {
  return name == "save_backup" || name == "open_backup_folder" || name == "read_latest_backup" || name == "save_report_csv" ||
         name == "save_report_pdf" || name == "open_report_document" || name == "open_commercial_document";
}

CommandResult HostCommands::invoke(std::string_view name, const Json& args) {
  if (!isCommand(name)) return CommandResult::failure("Commande inconnue : « " + std::string(name) + " »");
  // Null is let through for the commands that take no argument; one that needs a text then fails
  // in the lookup below.
  if (!args.isObject() && !args.isNull())
    return CommandResult::failure("Arguments invalides pour « " + std::string(name) + " » : un objet JSON est attendu.");
  // Every argument is a text; one that is missing or is not a well-formed
  // text refuses the call.
  std::string missing;
  // Records the first bad key and returns an empty view, so callers test missing, not the view: an
  // empty text that was really sent is passed on. The views point into args and are valid only as
  // long as it is.
  auto text = [&](std::string_view key) -> std::string_view {
    const Json* v = args.isObject() ? args.find(key) : nullptr;
    if (!v || !v->isString() || !utf::isValid(v->asString())) {
      if (missing.empty()) missing = key;
      return {};
    }
    return v->asString();
  };
  auto refused = [&] {
    return CommandResult::failure("Argument « " + missing + " » manquant ou invalide pour « " + std::string(name) +
                                  " » : un texte est attendu.");
  };
  if (name == "save_backup") {
    // Declarators are evaluated from left to right, so with both horodatage and motif absent the
    // message names horodatage.
    auto contenu = text("contenu"), horodatage = text("horodatage"), motif = text("motif");
    return missing.empty() ? saveBackup(contenu, horodatage, motif) : refused();
  }
  if (name == "open_backup_folder") return openBackupFolder();
  if (name == "read_latest_backup") return readLatestBackup();
  if (name == "save_report_csv") {
    auto filename = text("filename"), content = text("content");
    return missing.empty() ? saveReportCsv(filename, content) : refused();
  }
  if (name == "save_report_pdf") {
    auto filename = text("filename"), content = text("contentB64");
    return missing.empty() ? saveReportPdf(filename, content) : refused();
  }
  if (name == "open_report_document") {
    auto html = text("html");
    return missing.empty() ? openReportDocument(html) : refused();
  }
  auto html = text("html"), reference = text("reference"), kind = text("kind");
  return missing.empty() ? openCommercialDocument(html, reference, kind) : refused();
}

// Gives the path through folder and returns an error text, empty on success. It creates the folder
// when needed, so even a command that reads backups may make it. Without a Documents folder, the
// backups go under the home folder.
std::string HostCommands::resolveBackupFolder(std::string& folder) {
  const auto home = s_.folders->home();
  if (!home) return kUserFolderMissing;
  const std::string documents = s_.folders->documents(*home);
  const std::string base = isDirectory(documents) ? documents : *home;
  folder = base + "/NORVEL Sauvegardes/Maraichage";
  // Backups hold every grower's name and phone: the folder is the user's alone.
  if (int e = createFolders(folder, 0700)) return "Creation du dossier de sauvegarde : " + osError(e);
  // A folder from an earlier version is closed to others too (a link the
  // user made to a USB stick is followed: the folder it names is tightened).
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077)) ::chmod(folder.c_str(), 0700);
  return {};
}

CommandResult HostCommands::backupFolder() {
  std::string folder;
  if (auto error = resolveBackupFolder(folder); !error.empty()) return CommandResult::failure(error);
  return CommandResult::success(Json(pathText(folder)));
}

// Tests the size and opening bytes, without parsing the JSON. The callback captures a view of
// contenu, which holds because writeBackup calls it before returning and does not keep it.
CommandResult HostCommands::saveBackup(std::string_view contenu, std::string_view horodatage, std::string_view motif) {
  if (contenu.size() < kBackupMin || !startsWith(contenu, kBackupStart)) return CommandResult::failure("Contenu de sauvegarde invalide");
  return writeBackup(horodatage, motif, contenu.size(), [contenu](int fd) { return writeAll(fd, contenu); });
}

// Closes old backups to other users and deletes temporary files nobody is writing. It works as far
// as it can: an entry that fails to open or belongs to someone else is left alone, and no error is
// reported.
void HostCommands::tidyBackupFolder(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".json") && !name.ends_with(".json.tmp")) continue;
    const std::string path = folder + "/" + std::string(name);
    // O_NONBLOCK keeps a named pipe from blocking the open, and O_NOFOLLOW leaves links out. The
    // checks then use fstat on the open descriptor, so they describe the very file whose mode is
    // changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      // flock locks belong to the open file, not to the process, so the lock taken in writeBackup
      // also holds off a tidying run by another thread of the same program.
      if (name.ends_with(".tmp")) {
        // A backup being written holds a lock on its file: only abandoned ones go.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
      } else if (st.st_mode & 0077) {
        ::fchmod(fd, 0600);
      }
    }
    ::close(fd);
  }
  ::closedir(d);
}

// Does the tidying without a backup. It looks for the folder by the same rule as
// resolveBackupFolder but does not create it, so the two paths must change together.
void HostCommands::removeLeftoverBackups() {
  const auto home = s_.folders->home();
  if (!home) return;
  const std::string documents = s_.folders->documents(*home);
  const std::string folder = (isDirectory(documents) ? documents : *home) + "/NORVEL Sauvegardes/Maraichage";
  if (isDirectory(folder)) tidyBackupFolder(folder);
}

// Writes a backup under a temporary name, forces it to disk, then renames it, so a name ending in
// .json appears only once its content is complete. The callback receives the descriptor and
// returns 0, an errno, or a negative value when its source could not be read. Old automatic
// backups are removed last, once the new one is in place.
HostResult HostCommands::writeBackup(std::string_view horodatage, std::string_view motif, std::uint64_t atLeastBytes,
                                     const BackupWriter& write) {
  // With digits and dashes alone, the timestamp cannot add a slash and lead out of the folder.
  // "2024-05-01-1230" with the motif "auto" gives "sauvegarde-auto-2024-05-01-1230.json".
  if (horodatage.empty() || horodatage.size() > 20 || !std::all_of(horodatage.begin(), horodatage.end(), isAsciiDigitOrDash))
    return CommandResult::failure("Horodatage invalide");
  std::string prefix;
  if (motif == "auto") {
    prefix = "sauvegarde-auto";
  } else if (motif == "avant-restauration") {
    prefix = "avant-restauration";
  } else if (motif == "manuelle") {
    prefix = "sauvegarde";
  } else {
    return CommandResult::failure("Type de sauvegarde inconnu");
  }
  std::string folder;
  if (auto error = resolveBackupFolder(folder); !error.empty()) return CommandResult::failure(error);
  // Comes before the free space is measured, so room taken by abandoned temporary files is already
  // given back.
  tidyBackupFolder(folder);
  const std::string finalPath = folder + "/" + prefix + "-" + std::string(horodatage) + ".json";
  const std::string tempPath = finalPath + ".tmp";

  // Measured once, before writing. The messages for a disk that fills up later quote this figure,
  // hence their past tense.
  const std::optional<std::uint64_t> free = s_.freeBytes ? s_.freeBytes(folder) : std::nullopt;
  auto diskFull = [&](std::string_view what) {
    return CommandResult::failure(
        "Espace disque insuffisant : " + std::string(what) + " " + megabytes(free.value_or(0)) +
        " libres sur le disque du dossier des sauvegardes. Libérez de la place sur ce disque (ou copiez d'anciennes "
        "sauvegardes sur une clé USB, puis retirez-les du dossier), puis recommencez.");
  };
  // The margin is added to the minimum size, so a backup that would just fit is still refused.
  // When the free space is unknown, the write goes ahead and ENOSPC or EDQUOT is handled below.
  if (free && *free < atLeastBytes + kBackupDiskMargin)
    return diskFull("la sauvegarde demande au moins " + megabytes(atLeastBytes + kBackupDiskMargin) + ", il reste");

  // Whatever sits at the temporary name (a failed write's leftover, or a link
  // planted there) goes first: the entry itself, never what a link points to.
  // The file is then made new, so a link that reappears meanwhile is refused.
  if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT)
    return CommandResult::failure("Ecriture de la sauvegarde : " + osError(errno));
  // The temporary file sits in the same folder as the final one, because rename cannot cross file
  // systems and replaces its target in one step only within one.
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return CommandResult::failure("Ecriture de la sauvegarde : " + osError(errno));
  ::flock(fd, LOCK_EX | LOCK_NB);  // tells a tidying of the folder that this one is being written
  // Every failure from here removes the unfinished file.
  auto fail = [&](CommandResult result) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    return result;
  };
  if (const int e = write(fd); e != 0) {
    if (e < 0) return fail(CommandResult::failure("Lecture des données impossible : aucune sauvegarde n'a été écrite."));
    if (e == ENOSPC || e == EDQUOT) return fail(diskFull("la sauvegarde n'a pas pu être écrite entière ; il restait"));
    return fail(CommandResult::failure("Ecriture de la sauvegarde : " + osError(e)));
  }
  // Must come before the rename. Otherwise a power cut could leave the final name on a file whose
  // data never reached the disk; it can also be the first call to report a full disk or quota.
  if (::fsync(fd) != 0) {
    const int e = errno;
    if (e == ENOSPC || e == EDQUOT) return fail(diskFull("la sauvegarde n'a pas pu être écrite entière ; il restait"));
    return fail(CommandResult::failure(osError(e)));
  }
  ::close(fd);
  // Replaces a backup already saved with the same motif and timestamp.
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    const int e = errno;
    ::unlink(tempPath.c_str());
    return CommandResult::failure("Enregistrement de la sauvegarde : " + osError(e));
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }

  // Only automatic backups are limited in number. A manual one, such as
  // "sauvegarde-2024-05-01.json", lacks the "sauvegarde-auto-" start and is never counted or
  // deleted here.
  if (motif == "auto") {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return CommandResult::failure(osError(errno));
    std::vector<std::string> automatic;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      if (name.size() >= 16 && name.starts_with("sauvegarde-auto-") && name.ends_with(".json") && utf::isValid(name))
        automatic.emplace_back(name);
    }
    ::closedir(d);
    // Sorting by name is sorting by time as long as the timestamps run from year to day:
    // "2024-04-30" comes before "2024-05-01". Two names over the limit means the first two are
    // deleted.
    std::stable_sort(automatic.begin(), automatic.end());
    // Oldest first: the interface's timestamps begin with the date.
    std::size_t first = 0;
    while (automatic.size() - first > kKeptAutomaticBackups) {
      ::unlink((folder + "/" + automatic[first]).c_str());  // a failed deletion is ignored
      ++first;
    }
  }
  return CommandResult::success(Json::object({{"path", pathText(finalPath)}, {"dossier", pathText(folder)}}));
}

// Picks the backup by modification time, not by the date in its name, and among all kinds, so one
// made before a restoration can be the answer. Unfinished files end in .json.tmp and do not match.
CommandResult HostCommands::readLatestBackup() {
  std::string folder;
  if (auto error = resolveBackupFolder(folder); !error.empty()) return CommandResult::failure(error);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return CommandResult::failure("Lecture du dossier des sauvegardes : " + osError(errno));
  std::string newest;
  struct timespec newestTime {};
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".json") || !utf::isValid(name)) continue;
    struct stat st {};
    // Links are examined as links and so skipped, as are folders and entries that vanished since
    // they were listed.
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto& t = st.st_mtim;
    // The empty test accepts the first candidate whatever its time. After that a file must be
    // strictly newer, to the nanosecond, so on a tie the first one listed stays.
    if (newest.empty() || t.tv_sec > newestTime.tv_sec ||
        (t.tv_sec == newestTime.tv_sec && t.tv_nsec > newestTime.tv_nsec)) {
      newest = name;
      newestTime = t;
    }
  }
  ::closedir(d);
  if (newest.empty()) return CommandResult::failure("Aucune sauvegarde dans « " + pathText(folder) + " »");
  // Its place, read where it lies (the file may be of any size).
  return CommandResult::success(Json::object({{"name", newest}, {"path", folder + "/" + newest}}));
}

// The folder is created first when missing, so there is something to open even before the first
// backup.
CommandResult HostCommands::openBackupFolder() {
  std::string folder;
  if (auto error = resolveBackupFolder(folder); !error.empty()) return CommandResult::failure(error);
  if (int e = s_.opener->launch(folder)) return CommandResult::failure("Ouverture du dossier impossible : " + osError(e));
  return CommandResult::success(Json(pathText(folder)));
}

// Accepts a known report name, then adds the clock's nanoseconds to avoid clashes:
// "stocks-maraichage.csv" becomes "stocks-maraichage-1700000000000000000.csv". The Downloads
// folder must already exist; it is neither created nor replaced by another.
CommandResult HostCommands::saveReportCsv(std::string_view filename, std::string_view content) {
  const auto stem = reportStem(filename, ".csv");
  if (!stem || content.size() > kCsvMax) return CommandResult::failure("Nom de CSV invalide ou contenu trop volumineux");
  const auto home = s_.folders->home();
  if (!home) return CommandResult::failure(kUserFolderMissing);
  const std::string downloads = s_.folders->downloads(*home);
  if (!isDirectory(downloads)) return CommandResult::failure("Dossier Telechargements introuvable");
  const std::int64_t n = s_.nowNanos();
  if (n < 0) return CommandResult::failure(std::string(kClockBefore1970));
  const std::string path = downloads + "/" + std::string(*stem) + "-" + std::to_string(n) + ".csv";
  if (auto error = writeNewFile(path, content, 0666, "Creation du CSV", "Ecriture du CSV"); !error.empty())
    return CommandResult::failure(error);
  s_.opener->launch(path);  // the file is written: whether it opens changes nothing
  return CommandResult::success(Json(pathText(path)));
}

CommandResult HostCommands::saveReportPdf(std::string_view filename, std::string_view contentB64) {
  const auto stem = reportStem(filename, ".pdf");
  // The Base64 text is limited before decoding, so an oversized argument costs no decoding; the
  // decoded size has its own limits below.
  if (!stem || contentB64.size() > kPdfBase64Max)
    return CommandResult::failure("Nom de PDF invalide ou contenu trop volumineux");
  std::string bytes, fault;
  if (!decodeBase64(contentB64, bytes, fault)) return CommandResult::failure("Décodage du PDF : " + fault);
  if (bytes.size() < kPdfMin || bytes.size() > kPdfMax || !startsWith(bytes, "%PDF-"))
    return CommandResult::failure("Fichier PDF invalide");
  const auto home = s_.folders->home();
  if (!home) return CommandResult::failure(kUserFolderMissing);
  const std::string downloads = s_.folders->downloads(*home);
  if (!isDirectory(downloads)) return CommandResult::failure("Dossier Téléchargements introuvable");
  const std::int64_t n = s_.nowNanos();
  if (n < 0) return CommandResult::failure(std::string(kClockBefore1970));
  const std::string path = downloads + "/" + std::string(*stem) + "-" + std::to_string(n) + ".pdf";
  if (auto error = writeNewFile(path, bytes, 0666, "Création du PDF", "Écriture du PDF"); !error.empty())
    return CommandResult::failure(error);
  // Waits for the opener's outcome, unlike the CSV. A failure to open is reported in "opened" and
  // the command still succeeds, since the file exists.
  const bool opened = s_.opener->run(path).success();
  return CommandResult::success(Json::object({{"path", pathText(path)}, {"opened", opened}}));
}

// The document must begin with the exact lowercase doctype. With a print service it goes there and
// no file is made; otherwise it is written to a private folder and opened in the browser.
CommandResult HostCommands::openReportDocument(std::string_view html) {
  if (html.size() < kHtmlStart.size() || html.size() > kReportHtmlMax || !startsWith(html, kHtmlStart))
    return CommandResult::failure("Rapport HTML invalide ou trop volumineux");
  if (s_.print) return printed(html);
  const auto base = s_.folders->privateDocuments();
  if (!base) return CommandResult::failure(std::string("Dossier de rapports : ") + kUserFolderMissing);
  const std::string folder = *base + "/norvel-mar-rapports";
  if (int e = createPrivateFolder(folder)) return CommandResult::failure("Dossier de rapports : " + osError(e));
  const std::int64_t n = s_.nowNanos();
  if (n < 0) return CommandResult::failure(std::string(kClockBefore1970));
  // The process number and the time together keep two running copies of the program from choosing
  // the same name.
  const std::string path = folder + "/rapport-" + std::to_string(s_.pid) + "-" + std::to_string(n) + ".html";
  if (auto error = writeNewFile(path, html, 0600, "Creation du rapport", "Ecriture du rapport"); !error.empty())
    return CommandResult::failure(error);
  const OpenOutcome outcome = s_.opener->run(path);
  // Two different failures: the opener could not be started, explained by errno, or it ran and
  // ended badly, explained by its status.
  if (!outcome.launched) return CommandResult::failure("Navigateur indisponible : " + osError(outcome.error));
  if (!outcome.success()) return CommandResult::failure("Ouverture du rapport echouee : " + outcome.statusText());
  return CommandResult::success(Json());
}

CommandResult HostCommands::openCommercialDocument(std::string_view html, std::string_view reference, std::string_view kind) {
  if (html.size() < kHtmlStart.size() || html.size() > kDocumentHtmlMax || !startsWith(html, kHtmlStart))
    return CommandResult::failure("Document HTML invalide ou trop volumineux");
  // The reference becomes part of a file name, so it is held to ASCII letters, digits and dashes
  // after one of three prefixes. This is checked before printing too, where no file is made.
  if (reference.size() < 4 ||
      !(startsWith(reference, "VTE-") || startsWith(reference, "REC-") || startsWith(reference, "ACH-")) ||
      !std::all_of(reference.begin(), reference.end(), isAsciiAlnumOrDash))
    return CommandResult::failure("Reference de document invalide");
  if (kind != "Reçu" && kind != "Facture" && kind != "Bon d'achat") return CommandResult::failure("Type de document invalide");
  if (s_.print) return printed(html);
  const auto base = s_.folders->privateDocuments();
  if (!base) return CommandResult::failure(std::string("Dossier temporaire : ") + kUserFolderMissing);
  const std::string folder = *base + "/norvel-mar-documents-commerciaux";
  if (int e = createPrivateFolder(folder)) return CommandResult::failure("Dossier temporaire : " + osError(e));
  const std::int64_t n = s_.nowNanos();
  if (n < 0) return CommandResult::failure(std::string(kClockBefore1970));
  // For "Bon d'achat", the reference "ACH-7" and process 4321, the name is "Bondachat-ACH-7-4321-"
  // followed by the nanoseconds and ".html".
  const std::string path = folder + "/" + kindLetters(kind) + "-" + std::string(reference) + "-" + std::to_string(s_.pid) +
                           "-" + std::to_string(n) + ".html";
  if (auto error = writeNewFile(path, html, 0600, "Creation du document", "Ecriture du document"); !error.empty())
    return CommandResult::failure(error);
  const OpenOutcome outcome = s_.opener->run(path);
  if (!outcome.launched) return CommandResult::failure("Navigateur indisponible : " + osError(outcome.error));
  if (!outcome.success()) return CommandResult::failure("Ouverture du document echouee : " + outcome.statusText());
  return CommandResult::success(Json());
}

// To be called only after testing that s_.print is set. The answer says the document was handed
// over, not that paper came out.
CommandResult HostCommands::printed(std::string_view html) {
  s_.print(std::string(html));
  return CommandResult::success(Json::object({{"imprime", true}}));
}

CommandResult HostCommands::readChosenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CommandResult::failure("Lecture du fichier : " + osError(errno));
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return CommandResult::failure("Lecture du fichier : " + osError(e));
    }
    if (n == 0) break;
    // Tested before appending, so the text in memory never exceeds the limit, whatever size the
    // file announces or grows to while being read.
    if (text.size() + static_cast<std::size_t>(n) > kChosenTextMax) {
      ::close(fd);
      return CommandResult::failure("Fichier trop volumineux : 60 Mo au plus.");
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, as a character of several bytes may be split between two chunks.
  if (!utf::isValid(text)) return CommandResult::failure("Le fichier choisi n’est pas un fichier texte (UTF-8).");
  return CommandResult::success(Json(text));
}

// Writes beside the chosen file, then renames over it, so a failed write leaves the previous
// content in place. A leftover temporary file is deleted first, because writeNewFile refuses an
// existing name.
CommandResult HostCommands::writeChosenFile(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".norvel-tmp";
  ::unlink(temp.c_str());
  if (auto error = writeNewFile(temp, bytes, 0666, "Enregistrement du fichier", "Enregistrement du fichier");
      !error.empty()) {
    ::unlink(temp.c_str());
    return CommandResult::failure(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return CommandResult::failure("Enregistrement du fichier : " + osError(e));
  }
  return CommandResult::success(Json(pathText(path)));
}

// Falls back to the home folder when Downloads is missing, where the report commands refuse; empty
// when there is no home folder.
std::string HostCommands::downloadsFolder() const {
  const auto home = s_.folders->home();
  if (!home) return {};
  const std::string downloads = s_.folders->downloads(*home);
  return isDirectory(downloads) ? downloads : *home;
}

// Reports made in the process go straight to their file: no Base64 and no
// size limit, the same checks of the name and the folder, the disk's room.
HostResult HostCommands::writeReport(std::string_view filename, std::uint64_t atLeastBytes, const BackupWriter& write) {
  // A name with neither extension is treated as CSV here and then refused by reportStem.
  const bool pdf = filename.ends_with(".pdf");
  const auto stem = reportStem(filename, pdf ? ".pdf" : ".csv");
  if (!stem)
    return CommandResult::failure(pdf ? "Nom de PDF invalide ou contenu trop volumineux"
                                      : "Nom de CSV invalide ou contenu trop volumineux");
  const auto home = s_.folders->home();
  if (!home) return CommandResult::failure(kUserFolderMissing);
  const std::string downloads = s_.folders->downloads(*home);
  if (!isDirectory(downloads))
    return CommandResult::failure(pdf ? "Dossier Téléchargements introuvable" : "Dossier Telechargements introuvable");
  const std::optional<std::uint64_t> free = s_.freeBytes ? s_.freeBytes(downloads) : std::nullopt;
  const std::string kind = pdf ? "le PDF" : "le CSV";
  auto diskFull = [&](std::string_view what) {
    return CommandResult::failure("Espace disque insuffisant : " + kind + " " + std::string(what) + " " +
                                  megabytes(free.value_or(0)) +
                                  " libres dans Téléchargements. Libérez de la place sur ce disque, puis recommencez.");
  };
  // A size of 0 means the caller gave no estimate, and the check is skipped.
  if (free && atLeastBytes && *free < atLeastBytes + kBackupDiskMargin)
    return diskFull("demande " + megabytes(atLeastBytes + kBackupDiskMargin) + ", il reste");
  const std::int64_t n = s_.nowNanos();
  if (n < 0) return CommandResult::failure(std::string(kClockBefore1970));
  const std::string path = downloads + "/" + std::string(*stem) + "-" + std::to_string(n) + (pdf ? ".pdf" : ".csv");
  // The user's alone: reports list growers, clients and amounts.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return CommandResult::failure((pdf ? "Création du PDF : " : "Creation du CSV : ") + osError(errno));
  // The callback writes straight to the final name, so on failure the partial file is deleted
  // below. The descriptor is closed first, as close may reveal a late write error; an earlier
  // error from the callback takes precedence.
  int e = write(fd);
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e != 0) {
    ::unlink(path.c_str());
    if (e == ENOSPC || e == EDQUOT) return diskFull("n'a pas pu être écrit entier ; il restait");
    return CommandResult::failure((pdf ? "Écriture du PDF : " : "Ecriture du CSV : ") + osError(e));
  }
  if (!pdf) {
    s_.opener->launch(path);  // the file is written: whether it opens changes nothing
    return CommandResult::success(Json(pathText(path)));
  }
  const bool opened = s_.opener->run(path).success();
  return CommandResult::success(Json::object({{"path", pathText(path)}, {"opened", opened}}));
}

}  // namespace norvel::host
