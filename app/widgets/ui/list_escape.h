#pragma once

namespace corvane {

// Whether the Escape being handled now began while a list or pop-up was open:
// that key closes the list and nothing under it (a closing list can hand the
// same key on to the form or page below). The first call starts watching.
bool escapeClosedAList();

} // namespace corvane
