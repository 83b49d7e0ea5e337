// A build without GNOME measures no GNOME row.
#include "gnome_bench_desktop.hpp"

namespace vorlane::bench {

std::unique_ptr<GnomeBenchDesktop> startGnomeBenchDesktop(std::string& why) {
  why = "built without GNOME";
  return nullptr;
}

}  // namespace vorlane::bench
