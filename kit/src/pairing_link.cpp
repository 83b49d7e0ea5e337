#include "vorlane/pairing_link.hpp"

#include <algorithm>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <limits>

#include "unicode_space.hpp"
#include "vorlane/fingerprint.hpp"
#include "vorlane/protocol.hpp"

namespace vorlane {
namespace {

namespace urls = boost::urls;

constexpr std::size_t kMaxHosts = protocol::pairing_link::maxHosts;
constexpr std::size_t kMaxHostLength = protocol::pairing_link::maxHostLength;
constexpr std::size_t kMinTokenLength = protocol::pairing_link::minTokenLength;

// Query values are decoded literally: a "+" is a plus sign, never a space.
const urls::encoding_opts kLiteralPlus{false, false, false};

// ASCII only: the kit carries no Unicode case tables. Host names and addresses are ASCII in
// practice, so only the rare internationalised name in two spellings stays twice.
std::string lowerCased(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct QueryItem {
  std::string key;
  std::string value;
  bool hasValue = false;
};

// Splits the query at "&" and at the first "=" of each item, then percent-decodes. Boost.URL
// 1.81's params iterator is not used: it scans for the item's end past the query itself and
// overflows its stack on an empty query followed by a fragment ("vorlane://connect?#x").
std::vector<QueryItem> queryItems(urls::pct_string_view query) {
  const auto decoded = [](std::string_view piece) {
    // Pieces of a query that already parsed are valid percent-encoded text.
    return urls::make_pct_string_view(piece)->decode(kLiteralPlus);
  };
  std::vector<QueryItem> items;
  std::string_view rest = query;
  for (;;) {
    const auto end = rest.find('&');
    const auto item = rest.substr(0, end);
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) {
      items.push_back({decoded(item), {}, false});
    } else {
      items.push_back({decoded(item.substr(0, equals)), decoded(item.substr(equals + 1)), true});
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

// The first item named `name`: absent when there is none or when it has no "=", even if a
// later item of that name has a value.
std::optional<std::string> lookup(const std::vector<QueryItem>& params, std::string_view name) {
  for (const auto& param : params) {
    if (param.key != name) continue;
    if (!param.hasValue) return std::nullopt;
    return std::string(trimSpacesAndTabs(param.value));
  }
  return std::nullopt;
}

// A sign followed by digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t value;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// The "mac" items, the i-th belonging to the hosts of the i-th "host" item, given for each of
// `hosts` (the parsed list); empty when none is known. A value that is no hardware address
// counts as unknown.
std::vector<std::string> hardwareAddressesOf(const std::vector<QueryItem>& params,
                                             const std::vector<std::string>& hosts) {
  std::vector<std::string> hostItems, macItems;
  for (const auto& param : params) {
    if (param.key == "host") hostItems.push_back(param.hasValue ? param.value : "");
    if (param.key == "mac") macItems.push_back(param.value);
  }
  std::vector<std::string> result(hosts.size());
  bool any = false;
  for (std::size_t item = 0; item < hostItems.size() && item < macItems.size(); ++item) {
    const auto mac = normalizedHardwareAddress(trimSpacesAndTabs(macItems[item]));
    if (!mac) continue;
    for (const auto& host : HostList::parse(hostItems[item])) {
      for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (lowerCased(hosts[i]) == lowerCased(host) && result[i].empty()) {
          result[i] = *mac;
          any = true;
        }
      }
    }
  }
  if (!any) result.clear();
  return result;
}

}  // namespace

PairingLink::PairingLink(std::vector<std::string> hosts, std::int64_t port, std::string token,
                         std::optional<std::string> name)
    : hosts(std::move(hosts)), port(port), token(std::move(token)), name(std::move(name)) {}

PairingLink::PairingLink(std::string host, std::int64_t port, std::string token,
                         std::optional<std::string> name)
    : PairingLink(std::vector<std::string>{std::move(host)}, port, std::move(token),
                  std::move(name)) {}

std::string PairingLink::host() const {
  return hosts.empty() ? std::string() : hosts.front();
}

std::string PairingLink::hardwareAddressOf(std::string_view host) const {
  for (std::size_t i = 0; i < hosts.size() && i < hardwareAddresses.size(); ++i)
    if (hosts[i] == host) return hardwareAddresses[i];
  return {};
}

std::optional<std::string> normalizedHardwareAddress(std::string_view text) {
  constexpr std::size_t kLength = 17;  // six pairs and five separators
  if (text.size() != kLength) return std::nullopt;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return std::nullopt;
  std::string out;
  bool allZero = true;
  for (std::size_t i = 0; i < kLength; ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != separator) return std::nullopt;
      out += ':';
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !hex) return std::nullopt;
    const char lower = hex && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != '0') allZero = false;
    out += lower;
  }
  // The low bit of the first byte, that of its second digit, marks a group (multicast or
  // broadcast) address.
  const int secondDigit = out[1] <= '9' ? out[1] - '0' : out[1] - 'a' + 10;
  if (allZero || (secondDigit & 1) != 0) return std::nullopt;
  return out;
}

urls::url PairingLink::url() const {
  urls::url u;
  u.set_scheme(scheme);
  u.set_host_address(protocol::pairing_link::host);
  auto params = u.params(kLiteralPlus);
  for (const auto& h : hosts) params.append({"host", h});
  params.append({"port", std::to_string(port)});
  params.append({"token", token});
  if (name) params.append({"name", *name});
  // Written only when one is known; after the original items, so that they read as before.
  const bool anyHardware = std::any_of(hardwareAddresses.begin(), hardwareAddresses.end(),
                                       [](const std::string& a) { return !a.empty(); });
  if (anyHardware) {
    for (std::size_t i = 0; i < hosts.size(); ++i)
      params.append({"mac", i < hardwareAddresses.size() ? hardwareAddresses[i] : ""});
  }
  if (fingerprint) params.append({"fp", *fingerprint});

  // A plus left bare would read as a space in many query parsers.
  std::string query(u.encoded_query());
  std::string escaped;
  escaped.reserve(query.size());
  for (const char c : query) {
    if (c == '+') {
      escaped += "%2B";
    } else {
      escaped += c;
    }
  }
  u.set_encoded_query(escaped);
  return u;
}

std::string PairingLink::urlString() const {
  return std::string(url().buffer());
}

std::optional<PairingLink> PairingLink::fromString(std::string_view text) {
  auto parsed = urls::parse_uri(detail::trimWhiteSpace(text));
  if (!parsed) return std::nullopt;
  return fromURL(*parsed);
}

std::optional<PairingLink> PairingLink::fromURL(urls::url_view url) {
  if (!url.has_scheme() || lowerCased(url.scheme()) != scheme) return std::nullopt;
  if (!url.has_authority() || lowerCased(url.host()) != protocol::pairing_link::host)
    return std::nullopt;
  if (!url.has_query()) return std::nullopt;
  const auto params = queryItems(url.encoded_query());

  std::string joined;
  for (const auto& param : params) {
    if (param.key != "host" || !param.hasValue) continue;
    if (!joined.empty()) joined += ',';
    joined += param.value;
  }
  auto hosts = HostList::parse(joined);
  if (hosts.empty() || hosts.size() > kMaxHosts) return std::nullopt;
  for (const auto& h : hosts) {
    // Counted in Unicode scalar values; host names are ASCII in practice.
    if (detail::characterCount(h) > kMaxHostLength) return std::nullopt;
  }

  auto token = lookup(params, "token");
  if (!token || detail::characterCount(*token) < kMinTokenLength) return std::nullopt;

  std::int64_t port = VorlaneProtocol::defaultPort;
  if (const auto text = lookup(params, "port")) {
    if (const auto value = decimalInteger(*text)) {
      if (*value < 1 || *value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
      port = *value;
    }
  }

  auto name = lookup(params, "name");
  if (name && name->empty()) name.reset();

  PairingLink link(std::move(hosts), port, std::move(*token), std::move(name));
  link.hardwareAddresses = hardwareAddressesOf(params, link.hosts);
  if (auto fp = lookup(params, "fp")) {
    auto lower = lowerCased(*fp);
    if (!isFingerprintText(lower)) return std::nullopt;
    link.fingerprint = std::move(lower);
  }
  return link;
}

std::vector<std::string> HostList::parse(std::string_view text) {
  std::vector<std::string> hosts;
  std::vector<std::string> seen;  // lower-cased forms of `hosts`
  const auto keep = [&](std::string_view piece) {
    if (piece.empty()) return;
    auto lower = lowerCased(piece);
    for (const auto& s : seen) {
      if (s == lower) return;
    }
    seen.push_back(std::move(lower));
    hosts.emplace_back(piece);
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t separator = text[i] == ',' ? 1 : detail::whiteSpaceLength(text.substr(i));
    if (separator == 0) {
      i += detail::characterLength(text.substr(i));
      continue;
    }
    keep(text.substr(start, i - start));
    i += separator;
    start = i;
  }
  keep(text.substr(start));
  return hosts;
}

std::string HostList::format(const std::vector<std::string>& hosts) {
  std::string out;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) out += ", ";
    out += hosts[i];
  }
  return out;
}

std::vector<std::string> HostList::ordered(std::vector<std::string> hosts,
                                           const std::optional<std::string>& preferring) {
  if (!preferring) return hosts;
  const auto it = std::find(hosts.begin(), hosts.end(), *preferring);
  if (it != hosts.end()) std::rotate(hosts.begin(), it, it + 1);
  return hosts;
}

}  // namespace vorlane
