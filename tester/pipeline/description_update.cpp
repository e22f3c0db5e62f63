// Placeholder until the description update and success message lands.
#include "tester/pipeline/description_update.h"

#include "tester/pipeline/holding.h"

void update_description(RunState&) {}
void announce_success(RunState& state) {
  state.end_kind = 1;
  state.failed = false;
  finish_run(state, " ");
}
