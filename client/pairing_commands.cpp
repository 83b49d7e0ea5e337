#include "pairing_commands.hpp"

#include <iostream>
#include <iterator>

#include "exit_codes.hpp"
#include "printable.hpp"

namespace vorlane::cli {

int runPair(const PairingStore& store, const std::string& text,
            const std::optional<std::string>& name) {
  std::string linkText = text;
  if (text == "-") linkText.assign(std::istreambuf_iterator<char>(std::cin), {});
  auto link = PairingLink::fromString(linkText);
  if (!link) throw ClientError(ExitCode::badTarget, "not a valid pairing link");
  std::string chosen;
  if (name) {
    if (!isValidPairingName(*name))
      throw ClientError(ExitCode::usage, "\"" + printable(*name) +
                                             "\" cannot be a pairing name: use letters, digits, "
                                             "'.', '_' and '-' (not first '.'), at most 64");
    chosen = *name;
  } else {
    // The link's name comes from elsewhere: it only ever becomes a plain file name.
    chosen = pairingNameFrom(link->name.value_or(""));
    if (chosen.empty()) chosen = pairingNameFrom(link->host());
    if (chosen.empty()) chosen = "agent";
  }
  store.save(chosen, *link);
  std::cout << "saved " << chosen << ": " << printable(HostList::format(link->hosts)) << " port "
            << link->port << "\n";
  return 0;
}

int runList(const PairingStore& store) {
  for (const auto& name : store.names()) {
    try {
      auto link = store.load(name);
      if (!link) continue;
      std::cout << name << "\t" << printable(HostList::format(link->hosts)) << "\t" << link->port
                << "\t" << printable(link->name.value_or("")) << "\n";
    } catch (const ClientError& error) {
      std::cout << name << "\t(unusable: " << error.what() << ")\n";
    }
  }
  return 0;
}

int runForget(const PairingStore& store, const std::string& name) {
  if (!store.forget(name))
    throw ClientError(ExitCode::badTarget, "no saved pairing named \"" + printable(name) + "\"");
  return 0;
}

}  // namespace vorlane::cli
