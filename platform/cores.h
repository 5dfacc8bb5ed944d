#pragma once
// The processor cores the program may use.

namespace platform {

// The cores this process may run on: fewer than the machine has when its affinity is limited;
// at least 1.
unsigned usableCores();

}  // namespace platform
