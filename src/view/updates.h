// The application updates as a page sees them (the settings page's block);
// the shell's update center carries them out.
#pragma once

#include "core/json.h"

namespace norvel {

class Updates {
 public:
  virtual ~Updates() = default;
  // The settings page's update block (after the installed version).
  virtual Json settingsBlock() = 0;
  virtual void search() = 0;
  virtual void installFromSettings() = 0;
};

}  // namespace norvel
