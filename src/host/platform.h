// What the host needs from the desktop it runs on. Each platform provides
// these pieces; the host commands and the bridge only see the interfaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvel::host {

// The user's folders as the desktop names them.
class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The user's home ($HOME), or nothing when it is not set.
  virtual std::optional<std::string> home() const = 0;
  // The desktop's Documents and Downloads folders (they may not exist).
  virtual std::string documents(const std::string& home) const = 0;
  virtual std::string downloads(const std::string& home) const = 0;
  // A folder private to the user for printable documents, or nothing when
  // none can be named. The caller creates it.
  virtual std::optional<std::string> privateDocuments() const = 0;
};

// The outcome of handing a document to the desktop's opener and waiting.
struct OpenOutcome {
  bool launched = false;
  int error = 0;       // errno when it could not be launched
  bool exited = false; // ended by exit (else by a signal)
  int code = 0;        // exit code, or signal number
  bool success() const { return launched && exited && code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)"
  std::string statusText() const;
};

// The desktop's "open" command: hands a file or a folder to the user's
// default application.
class Opener {
 public:
  virtual ~Opener() = default;
  // Launches without waiting; 0, or the errno that kept it from starting.
  virtual int launch(const std::string& path) = 0;
  // Launches and waits until the opener exits.
  virtual OpenOutcome run(const std::string& path) = 0;
};

// A downloaded release whose signature was checked.
struct VerifiedRelease {
  std::string version;    // digits and dots
  std::string archive;    // the archive's bytes
  std::string signature;  // the manifest's signature (checked again with raised rights)
};

// Installation of a downloaded application update: into a new location
// beside the installed version, then one atomic switch-over, so that the
// installed version stays as it was on any failure. Administrator rights are
// asked through the desktop's prompt only when the installation is not the
// user's own.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // An empty text on success, else the French reason.
  virtual std::string install(const VerifiedRelease& release) = 0;
  // The installed program to start after an installation.
  virtual std::string program() const = 0;
};

struct DesktopOptions {
  bool automation = false;  // let WebKitWebDriver drive the window (tests)
  // One window per data folder: a second start on the same folder brings the
  // first window forward instead of opening another on the same records.
  std::string dataDir;
};

class Bridge;

// The main window with its menu and web view.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
  // Connects to the display; false with the cause when there is none.
  virtual bool openDisplay(std::string* error) = 0;
  // Shows the window and runs until the application ends; the exit status.
  // openBridge runs first on the session's thread while the window and its
  // page load (opening a large store takes a while); nullptr with the cause
  // ends the application with that cause.
  virtual int run(std::function<Bridge*(std::string* error)> openBridge) = 0;
  // Ends run(), from any thread (the restart after an update).
  virtual void quit() {}
  // When a window of this program already shows these data: brings it
  // forward and answers true.
  virtual bool presentRunning() { return false; }
  // Prints a self-contained HTML document through the print dialog; from any thread.
  virtual void print(std::string html) {}
};

// This platform's pieces.
std::unique_ptr<UserFolders> makeUserFolders();
std::unique_ptr<Opener> makeOpener();
// prefix: the installation's folder (…/bin holds the programs); empty for the
// running program's own.
std::unique_ptr<UpdateInstaller> makeUpdateInstaller(const std::string& prefix);
std::unique_ptr<DesktopWindow> makeDesktopWindow(const DesktopOptions& options);

}  // namespace norvel::host
