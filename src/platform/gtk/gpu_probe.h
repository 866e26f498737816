// Whether the browser engine's accelerated compositing pays on this machine.
#pragma once

namespace wgs {

// Only with a GPU render node the process may open. Under software GL (no
// node, or LIBGL_ALWAYS_SOFTWARE) compositing costs far more CPU and memory
// than it gives. Probed once per process; later calls return the first answer.
bool gpuCompositingPays();

}  // namespace wgs
