#pragma once

// Screen content for the benchmarks, drawn by an X client of its own as applications would:
// a desktop scrolling sideways (every row changes), a video playing beside a scrolling
// terminal, and a still desktop where only a small clock changes.

#include <atomic>
#include <string>

namespace vorlane::bench {

enum class Scene { fullMotion, videoBesideText, stillClock };

const char* sceneName(Scene scene);

// Draws `scene` on the whole `width` x `height` screen of `display`, 60 times a second, until
// `running` turns false (for ever when it is null). False when the display cannot be opened.
bool animate(const std::string& display, Scene scene, int width, int height,
             const std::atomic<bool>* running = nullptr);

}  // namespace vorlane::bench
