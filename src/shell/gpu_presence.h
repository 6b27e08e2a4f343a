#pragma once

namespace shell {

// True when the machine has a GPU render node (/dev/dri/renderD*) for accelerated drawing.
bool machine_has_gpu();

}  // namespace shell
