/*
 * Finds a newer release, checks it, installs it and restarts into it. check() leaves the manifest
 * entry in pending_, and downloadAndInstall() works from that entry, so a successful check has to
 * come first. The archive is gathered in memory and reaches the installer only after its signature
 * and signed version have passed. The restart state is kept per process under its own mutex: a
 * registered quit callback ends the front door's loop, otherwise the process replaces itself at
 * once.
 */
#include "host/update_service.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/http_client.h"
#include "core/json.h"
#include "host/minisign.h"
#include "host/platform.h"

#ifndef NORVEL_UPDATE_URLS
#define NORVEL_UPDATE_URLS ""
#endif
#ifndef NORVEL_UPDATE_PUBLIC_KEY
#define NORVEL_UPDATE_PUBLIC_KEY ""
#endif

namespace norvel::host {

namespace {

// 1 MiB for the manifest and 512 MiB for the archive. Both are gathered in memory, so these limits
// bound what a server can make the process hold.
constexpr std::size_t kMaxManifest = 1u << 20;
constexpr std::int64_t kMaxArchive = 512ll << 20;

// Guards settingsOverride, which once set replaces the environment and build values as a whole,
// not field by field.
std::mutex settingsMutex;
std::optional<UpdateSettings> settingsOverride;

// A run of separators counts as one and gives no empty item: "a, b" yields "a" and "b".
std::vector<std::string> splitSpaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != '\n') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// An unset variable and an empty one look the same to the callers, so both fall back to the
// build's value.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string withoutFinalStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Parsed {
  long major = 0, minor = 0, patch = 0;
  std::string pre;
};

// Accepts an optional "v", exactly three numbers and an optional suffix: "v1.2.3-beta+7" gives 1,
// 2, 3 and pre "beta". Fewer or more parts give nothing.
std::optional<Parsed> parseVersion(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  const auto dash = v.find_first_of("-+");
  Parsed p;
  if (dash != std::string_view::npos) {
    // Without a '+', the length computed from npos is huge and substr clamps it to the rest of the
    // text. When '+' comes first, pre stays empty, so build metadata has no effect on the order.
    if (v[dash] == '-') p.pre = std::string(v.substr(dash + 1, v.find('+', dash) - dash - 1));
    v = v.substr(0, dash);
  }
  long* parts[3] = {&p.major, &p.minor, &p.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t n = 0;
    // At most nine digits are read, so the value fits even a 32-bit long. A tenth digit stays in
    // the text and fails the test for '.' or for the end.
    long value = 0;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9' && n < 9) value = value * 10 + (v[n++] - '0');
    if (n == 0) return std::nullopt;
    *parts[i] = value;
    v.remove_prefix(n);
    if (i < 2) {
      if (v.empty() || v.front() != '.') return std::nullopt;
      v.remove_prefix(1);
    }
  }
  if (!v.empty()) return std::nullopt;
  return p;
}

class Service final : public UpdateService {
 public:
  // The settings are copied here; a later setUpdateSettings() does not reach a service that
  // already exists.
  Service() : settings_(updateSettings()), installer_(makeUpdateInstaller(settings_.prefix)) {}

  // A failing address only leaves its reason in lastError and the next one is tried, so the reason
  // reported is the last. A valid manifest with nothing newer sets neither an offer nor an error.
  UpdateCheck check() override {
    UpdateCheck result;
    std::string lastError = "aucune adresse de mise à jour n’est configurée";
    for (const auto& url : settings_.manifestUrls) {
      if (cancelled_) break;
      if (!http::allowedAddress(url)) {
        lastError = "adresse de mise à jour refusée (HTTPS obligatoire) : " + url;
        continue;
      }
      http::Request request;
      request.url = url;
      request.errorPrefix = "serveur de mise à jour injoignable";
      request.cancelled = [this] { return cancelled_.load(); };
      std::string body;
      bool tooLarge = false;
      request.onChunk = [&](std::string_view chunk) {
        tooLarge = body.size() + chunk.size() > kMaxManifest;
        if (!tooLarge) body.append(chunk);
        return !tooLarge;
      };
      http::Reply reply = http::get(request);
      // Tested before the transport result, so an oversized manifest is named as such whatever the
      // stopped transfer reports.
      if (tooLarge) {
        lastError = "manifeste de mise à jour trop volumineux";
        continue;
      }
      if (!reply.transportOk) {
        lastError = reply.stopped ? "vérification interrompue" : withoutFinalStop(reply.error);
        continue;
      }
      reply.body = std::move(body);
      if (reply.status != 200) {
        lastError = "serveur de mise à jour indisponible (HTTP " + std::to_string(reply.status) + ")";
        continue;
      }
      ManifestEntry entry = readManifest(reply.body, platformName(), kCurrentVersion);
      if (!entry.error.empty()) {
        lastError = entry.error;
        // A manifest that reads but has no entry for this platform is an answer.
        if (entry.version.empty()) continue;
        result.error = entry.error;
        return result;
      }
      std::lock_guard lock(mutex_);
      // Stored even when its url is empty: a check that finds nothing newer thereby clears an
      // earlier offer.
      pending_ = entry;
      if (!entry.url.empty()) result.offer = UpdateOffer{entry.version, entry.notes};
      return result;
    }
    result.error = lastError;
    return result;
  }

  std::string downloadAndInstall(const std::function<void(const DownloadEvent&)>& progress) override {
    ManifestEntry entry;
    {
      // Copied out so that the lock is not held during the download and another check() cannot
      // change the entry midway.
      std::lock_guard lock(mutex_);
      entry = pending_;
    }
    if (entry.url.empty()) return "aucune mise à jour à installer";
    // Parsed here only so that an unreadable key fails before the download; verifySignedRelease()
    // reads it again for the real check.
    minisign::PublicKey key;
    std::string error;
    if (!minisign::readPublicKey(settings_.publicKey, key, error)) return error;
    // A non-empty url implies a version that parsed, so front() has a character to read. The "v"
    // goes because a signed version has none: "v1.0.5" is compared as "1.0.5".
    const std::string announced = entry.version.substr(entry.version.front() == 'v' ? 1 : 0);
    if (!http::allowedAddress(entry.url)) return "adresse de l’archive refusée (HTTPS obligatoire)";

    std::string archive;
    http::Request request;
    request.url = entry.url;
    request.timeoutSeconds = 0;  // a large download on a slow line: only a stall ends it
    request.stallSeconds = 60;
    request.errorPrefix = "téléchargement impossible";
    request.cancelled = [this] { return cancelled_.load(); };
    // Refuses a bad status or an announced excess before any data is kept. The length may be
    // absent, so onChunk counts the bytes as well.
    request.onStart = [&](long status, std::optional<std::int64_t> length) {
      if (status != 200) {
        error = "archive de mise à jour introuvable (HTTP " + std::to_string(status) + ")";
        return false;
      }
      if (length && *length > kMaxArchive) {
        error = "archive de mise à jour trop volumineuse";
        return false;
      }
      progress({DownloadEvent::Kind::Started, length, 0});
      return true;
    };
    request.onChunk = [&](std::string_view chunk) {
      if (static_cast<std::int64_t>(archive.size() + chunk.size()) > kMaxArchive) {
        error = "archive de mise à jour trop volumineuse";
        return false;
      }
      archive.append(chunk);
      // Carries the size of this chunk, not the running total; the receiver has to add them up.
      progress({DownloadEvent::Kind::Progress, std::nullopt, static_cast<std::int64_t>(chunk.size())});
      return true;
    };
    http::Reply reply = http::get(request);
    if (!reply.transportOk) {
      // A reason set by onStart or onChunk is more precise than the transport's, so it comes
      // first.
      if (!error.empty()) return error;
      return reply.stopped ? "téléchargement interrompu" : withoutFinalStop(reply.error);
    }
    progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
    // Nothing is replaced before the archive is known to be the publisher's
    // release of the version the manifest announced.
    std::string version;
    error = verifySignedRelease(settings_.publicKey, entry.signature, archive, &version);
    if (!error.empty()) return error;
    if (version != announced)
      return "la signature désigne la version " + version + " et non la version annoncée " + announced;
    return installer_->install({version, std::move(archive), entry.signature});
  }

  void restart() override {
    const std::string program = installer_->program();
    if (settings_.restart) {
      settings_.restart(program);
      return;
    }
    requestRestart(program);
  }

  void cancel() override { cancelled_ = true; }

 private:
  static void requestRestart(const std::string& program);

  // Declared before installer_, whose initializer reads settings_.prefix; members are initialized
  // in declaration order.
  UpdateSettings settings_;
  std::unique_ptr<UpdateInstaller> installer_;
  std::mutex mutex_;
  ManifestEntry pending_;
  // Atomic because a running transfer polls it while another thread may call cancel(). Nothing
  // here sets it back.
  std::atomic<bool> cancelled_{false};
};

// Guards the three variables below, which the free functions at the end of the file share with the
// service.
std::mutex restartMutex;
std::vector<std::string> restartArgs;
std::function<void()> restartQuit;
std::optional<std::string> pendingRestart;

void Service::requestRestart(const std::string& program) {
  std::function<void()> quit;
  {
    // The path is stored before quit runs, so the ending loop can find it. quit is copied and
    // called after unlocking, since takePendingRestart() locks this same mutex.
    std::lock_guard lock(restartMutex);
    pendingRestart = program;
    quit = restartQuit;
  }
  if (quit) {
    quit();  // the front door ends its loop, then starts the program
  } else if (auto p = takePendingRestart()) {
    // With no loop to end, the path is taken back and the program started from here.
    execRestart(*p);
  }
}

}  // namespace

// The same name selects the manifest's entry and must end the signature's trusted comment, so all
// three have to agree.
std::string_view platformName() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

UpdateSettings updateSettings() {
  {
    std::lock_guard lock(settingsMutex);
    if (settingsOverride) return *settingsOverride;
  }
  // Addresses and key fall back separately: setting one variable keeps the build's value for the
  // other.
  UpdateSettings s;
  const std::string urls = env("NORVEL_UPDATE_URLS");
  s.manifestUrls = splitSpaces(urls.empty() ? NORVEL_UPDATE_URLS : urls);
  const std::string key = env("NORVEL_UPDATE_PUBLIC_KEY");
  s.publicKey = key.empty() ? builtInPublicKey() : key;
  return s;
}

void setUpdateSettings(UpdateSettings settings) {
  std::lock_guard lock(settingsMutex);
  settingsOverride = std::move(settings);
}

std::string builtInPublicKey() { return NORVEL_UPDATE_PUBLIC_KEY; }

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  const auto x = parseVersion(a), y = parseVersion(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
    if (p != q) return p < q ? -1 : 1;
  // With equal numbers, a version without a pre-release tag ranks higher; two tags compare as
  // plain text, so "alpha" comes before "beta".
  if (x->pre == y->pre) return 0;
  if (x->pre.empty()) return 1;
  if (y->pre.empty()) return -1;
  return x->pre < y->pre ? -1 : 1;
}

ManifestEntry readManifest(std::string_view text, std::string_view platform, std::string_view current) {
  ManifestEntry entry;
  const auto json = Json::parse(text);
  // version is still empty on this error and the next, which tells check() to try another address.
  if (!json || !json->isObject() || !(*json)["version"].isString() || !(*json)["platforms"].isObject()) {
    entry.error = "manifeste de mise à jour invalide";
    return entry;
  }
  const auto order = compareVersions(json->str("version"), current);
  if (!order) {
    entry.error = "manifeste de mise à jour invalide (version « " + std::string(json->str("version")) + " »)";
    return entry;
  }
  entry.version = std::string(json->str("version"));
  if ((*json)["notes"].isString()) entry.notes = std::string(json->str("notes"));
  // With 1.0.4 installed, a manifest for 1.0.4 stops here with its version set and its url empty,
  // which check() reads as no offer.
  if (*order <= 0) return entry;  // nothing newer: no offer
  const Json& p = (*json)["platforms"][platform];
  if (!p.isObject() || !p["url"].isString() || !p["signature"].isString() || p.str("url").empty()) {
    entry.error = "aucune version publiée pour cette plateforme (" + std::string(platform) + ")";
    return entry;
  }
  // The version names the installation folder: digits and dots only.
  const std::string_view v = entry.version;
  // The comparison also accepts suffixes, so "1.1.0-beta" passes as newer than 1.0.4 and is turned
  // away only here.
  const auto plain = v.substr(v.front() == 'v' ? 1 : 0);
  if (plain.find_first_not_of("0123456789.") != std::string_view::npos) {
    entry.error = "version « " + entry.version + " » non installable";
    return entry;
  }
  // Filled in last, so a non-empty url means that every test above has passed.
  entry.url = std::string(p.str("url"));
  entry.signature = std::string(p.str("signature"));
  return entry;
}

std::optional<std::string> signedReleaseVersion(std::string_view trustedComment, std::string_view platform) {
  // The final space is part of the match, so a longer product name that merely starts the same way
  // is refused.
  constexpr std::string_view kProduct = "norvel-maraichage ";
  if (trustedComment.substr(0, kProduct.size()) != kProduct) return std::nullopt;
  trustedComment.remove_prefix(kProduct.size());
  const auto space = trustedComment.find(' ');
  if (space == std::string_view::npos || trustedComment.substr(space + 1) != platform) return std::nullopt;
  // For "1.0.5 linux-x86_64" this is "1.0.5". Comparing it with itself below only asks whether it
  // parses: "1.0" has the right characters but lacks its third part.
  std::string version(trustedComment.substr(0, space));
  // Digits and dots only: the version names the installation folder.
  if (version.find_first_not_of("0123456789.") != std::string::npos || !compareVersions(version, version))
    return std::nullopt;
  return version;
}

std::string verifySignedRelease(std::string_view publicKey, std::string_view signature, std::string_view archive,
                                std::string* version) {
  minisign::PublicKey key;
  std::string error, comment;
  if (!minisign::readPublicKey(publicKey, key, error)) return error;
  error = minisign::verify(key, signature, archive, &comment);
  if (!error.empty()) return error;
  // The comment is read only after the signature has verified, and against this build's own
  // platform.
  const auto signedVersion = signedReleaseVersion(comment, platformName());
  if (!signedVersion)
    return "la signature ne désigne pas une version pour cette plateforme (" + std::string(platformName()) + ")";
  // Keeps a correctly signed but older release from being installed: with 1.0.4 in place, 1.0.4
  // and 1.0.3 are both refused. An empty comparison result also counts as below 0 and is refused.
  if (compareVersions(*signedVersion, kCurrentVersion) <= 0)
    return "la version " + *signedVersion + " n’est pas plus récente que la version installée " +
           std::string(kCurrentVersion);
  *version = *signedVersion;
  return {};
}

std::unique_ptr<UpdateService> makeUpdateService() { return std::make_unique<Service>(); }

// The list must not include the program's name: execRestart() puts the new path in front as
// argv[0].
void setRestartArguments(std::vector<std::string> args) {
  std::lock_guard lock(restartMutex);
  restartArgs = std::move(args);
}

void setRestartQuit(std::function<void()> quit) {
  std::lock_guard lock(restartMutex);
  restartQuit = std::move(quit);
}

std::optional<std::string> takePendingRestart() {
  std::lock_guard lock(restartMutex);
  auto p = std::move(pendingRestart);
  // A moved-from optional still holds a value, so without the reset a second call would return a
  // path again.
  pendingRestart.reset();
  return p;
}

void execRestart(const std::string& program) {
  std::vector<std::string> args;
  {
    std::lock_guard lock(restartMutex);
    args = restartArgs;
  }
  std::vector<char*> argv;
  // execv takes non-const pointers, so argv points into self and args, local copies that must stay
  // unchanged until the call.
  std::string self = program;
  argv.push_back(self.data());
  for (auto& a : args) argv.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  std::fflush(nullptr);  // what this run printed is not lost with it
  ::execv(program.c_str(), argv.data());
}

}  // namespace norvel::host
