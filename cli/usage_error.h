// A command line that cannot work as given: nothing is rendered or written
// (exit_status.h).
#pragma once

#include <stdexcept>

namespace cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cli
