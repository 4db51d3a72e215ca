// minihost's graphics-side services: named task slots and resource slots of environments,
// the graph control block, the task's heap pool and task pools, the display-manager
// colours (a fixture: minihost has no display manager) and a clock tests can set.
#pragma once
#include <cstdint>
#include <optional>

#include "host/gcb.h"
#include "host/graphics.h"

namespace mh {

// Runs the destructors of env's resource slots (last made first) and drops its task slots.
void endEnvironmentSlots(qov::EnvCtx* env);

// The clock: a fixed date and time of day for tests (month and day from 0), or the real one.
struct FixedClock {
  int32_t month0, day0, year;
  double seconds;  // since midnight
};
void setClock(std::optional<FixedClock> clock);

// Display-manager colours by index (16-bit channels); tests give the task a display block.
void setDisplayColour(int32_t index, uint16_t r, uint16_t g, uint16_t b);

// Pools made by wmtpc that were not deleted yet (a leak check for the Java bridge).
int64_t openTaskPools();
// Deletions of a task asked through wtdelet so far.
int64_t taskDeletions();

}  // namespace mh
