#pragma once
// How the web process paints the page. WebKit paints through GL; on a machine with no GPU render
// node that GL is a software rasterizer, and painting through it costs the web process 50-70 MiB
// more (and more CPU) than painting on the CPU directly, for the same pixels. The layers are
// still composited, so the page's blurred backdrops look the same either way.
#include <string>

namespace pebblenook::platform {

// Whether the folder holds a DRM render node ("renderD" followed by its number).
bool has_render_node(const std::string& dri_folder);

// The threads of the software GL that still composites the painted layers (Mesa's llvmpipe, which
// starts one per core). Each frame waits for all of them: on a busy machine one that does not get
// a core holds up the frame, and the window's main thread and the page's with it. With 2 the
// window under a stream of saves answered a command in p95 172 ms instead of 287 (8 cores, load
// 15-20), and its first cards came no later.
inline constexpr const char* kSoftwareGlThreads = "2";

// Without a render node, asks WebKit to paint on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING, read
// by the web process it starts) and the software GL to use kSoftwareGlThreads (LP_NUM_THREADS),
// each unless the user set that variable already. Call first in main, before any thread runs: it
// changes the environment.
void paint_on_cpu_without_gpu(const std::string& dri_folder = "/dev/dri");

}  // namespace pebblenook::platform
