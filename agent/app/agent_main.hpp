#pragma once

namespace vorlane {

// The whole program behind main(): parses the command line and runs the chosen command.
int agentMain(int argc, char** argv);

}  // namespace vorlane
