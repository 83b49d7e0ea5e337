#include "app/agent_main.hpp"

int main(int argc, char** argv) {
  return vorlane::agentMain(argc, argv);
}
