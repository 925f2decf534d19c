#pragma once

namespace corvane {

class ProviderContainer;

// The one place that knows every feature. Core offers extension points; each
// feature adds its part here with one line.

// Once per process (idempotent): what features declare for the whole run, such
// as the preference keys each one gives the sync bridge.
void registerFeatures();

// Wires every feature into a container the root made, before its first read:
// the features' parts of the core's extension points. Registers the features
// first when that has not happened yet.
void composeFeatures(ProviderContainer &container);

} // namespace corvane
