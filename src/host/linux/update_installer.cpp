#include "host/platform.h"

namespace norvel::host {

namespace {

// Installing an update is not available in the Linux build yet: it answers
// its refusal rather than pretending to succeed.
class LinuxUpdateInstaller final : public UpdateInstaller {
 public:
  std::string install(const std::string&) override {
    return "L’installation des mises à jour n’est pas encore disponible dans la version Linux.";
  }
};

}  // namespace

std::unique_ptr<UpdateInstaller> makeUpdateInstaller() { return std::make_unique<LinuxUpdateInstaller>(); }

}  // namespace norvel::host
