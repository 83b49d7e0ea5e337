#include "app/ui_runner.hpp"

namespace vorlane {

std::optional<std::string> trayWindowProblem() {
  return "built without the tray window";
}

int runTrayWindow(std::uint16_t, int, char**, SingleInstance*) {
  return 1;
}

}  // namespace vorlane
