// What `animefx render` tells its caller by its exit status.
#pragma once

namespace cli {

enum ExitStatus : int {
  kDone = 0,        // every picture was rendered (and the preset, the help or the version written)
  kFailed = 1,      // a picture failed, or another write (the preset, the help); the other pictures went on
  kUsageError = 2,  // the command line cannot work as given: nothing was rendered or written
};

}  // namespace cli
