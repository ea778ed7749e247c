// Operating-system errors mapped onto the failure table.
#pragma once

#include "failure/failure.hpp"

namespace fernapp {

// The failure number for an errno value met while opening, reading or
// writing a file.
int failure_for_errno(int error);

[[noreturn]] void raise_os_failure(int error, RaisePlace where = RaisePlace::here());

}  // namespace fernapp
