#pragma once

// Headless mutter showing the benchmark's moving picture, for the GNOME row of the screen
// benchmark; none in a build without GNOME or where mutter does not start.

#include <memory>
#include <string>

#include "screen/capture_service.hpp"

namespace vorlane::bench {

class GnomeBenchDesktop {
 public:
  virtual ~GnomeBenchDesktop() = default;
  virtual std::unique_ptr<CaptureService> capture() = 0;
  // New pictures mutter took in the last two seconds, per second.
  virtual double picturesPerSecond() = 0;
  // Leaves the picture still, for the idle row.
  virtual void stopPainting() = 0;
};

std::unique_ptr<GnomeBenchDesktop> startGnomeBenchDesktop(std::string& why);

}  // namespace vorlane::bench
