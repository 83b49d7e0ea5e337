#include "terminal/replay_filter.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t enq = 0x05;  // asks for the answerback text, inside a sequence too

enum class Outcome {
  complete,   // a sequence the terminal acts on
  abandoned,  // cut short by ESC, CAN or SUB: it does nothing
  unfinished  // still open at the end of the bytes
};

struct Scan {
  std::size_t end;  // one past the sequence; for abandoned, the byte that cut it short
  Outcome outcome;
  VtState state;              // where the parser stands at `end`
  bool unterminated = false;  // a string ended by the ESC of the next sequence, not by ST
};

bool inRange(std::uint8_t b, std::uint8_t low, std::uint8_t high) {
  return b >= low && b <= high;
}

// Follows a sequence from `i`, where the parser stands in `state`, to its end. The states and
// their exits are those of the DEC parser as xterm runs it: C0 controls inside a sequence act
// without ending it, DEL is ignored, CAN and SUB abort, ESC starts afresh (and ends a string).
// Terminals differ over bytes from 0x80 up inside a sequence; they are taken as ignored, so a
// query that holds one is still seen as the query some terminal may take it for.
Scan scanSequence(ByteView in, std::size_t i, VtState state) {
  for (; i < in.size(); ++i) {
    const std::uint8_t b = in[i];
    const bool inString = state == VtState::osc || state == VtState::string;
    if (b == 0x18 || b == 0x1A) return {i, Outcome::abandoned, VtState::ground};
    if (b == esc) {
      if (!inString) return {i, Outcome::abandoned, VtState::ground};
      if (i + 1 == in.size()) return {in.size(), Outcome::unfinished, VtState::escape};
      if (in[i + 1] == '\\') return {i + 2, Outcome::complete, VtState::ground};
      return {i, Outcome::complete, VtState::ground, true};
    }
    switch (state) {
      case VtState::escape:
        if (inRange(b, 0x20, 0x2F))
          state = VtState::escapeIntermediate;
        else if (b == '[')
          state = VtState::csi;
        else if (b == ']')
          state = VtState::osc;
        else if (b == 'P')
          state = VtState::dcsHeader;
        else if (b == 'X' || b == '^' || b == '_')
          state = VtState::string;
        else if (inRange(b, 0x30, 0x7E))
          return {i + 1, Outcome::complete, VtState::ground};
        break;
      case VtState::escapeIntermediate:
        if (inRange(b, 0x30, 0x7E)) return {i + 1, Outcome::complete, VtState::ground};
        break;
      case VtState::csi:
        if (inRange(b, 0x40, 0x7E)) return {i + 1, Outcome::complete, VtState::ground};
        break;
      case VtState::dcsHeader:
        if (inRange(b, 0x40, 0x7E)) state = VtState::string;
        break;
      case VtState::osc:
        if (b == bel) return {i + 1, Outcome::complete, VtState::ground};
        break;
      case VtState::string:
      case VtState::ground:
        break;
    }
  }
  return {in.size(), Outcome::unfinished, state};
}

// A control sequence taken apart: ESC [ or the header of ESC P.
struct Control {
  char prefix = 0;  // a private marker < = > ? before the parameters
  std::string parameters;
  std::string intermediates;
  char final = 0;
};

Control parseControl(std::string_view body) {
  Control c;
  for (char ch : body) {
    auto b = static_cast<std::uint8_t>(ch);
    if (inRange(b, 0x40, 0x7E)) {
      c.final = ch;
      break;
    }
    if (inRange(b, 0x3C, 0x3F) && c.prefix == 0 && c.parameters.empty() && c.intermediates.empty())
      c.prefix = ch;
    else if (inRange(b, 0x30, 0x3F))
      c.parameters.push_back(ch);
    else if (inRange(b, 0x20, 0x2F))
      c.intermediates.push_back(ch);
  }
  return c;
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t semicolon = text.find(';', start);
    parts.push_back(text.substr(start, semicolon - start));
    if (semicolon == std::string_view::npos) return parts;
    start = semicolon + 1;
  }
}

int firstNumber(std::string_view parameters) {
  int value = 0;
  for (char ch : parameters) {
    if (ch < '0' || ch > '9' || value > 100000) break;
    value = value * 10 + (ch - '0');
  }
  return value;
}

bool controlAsks(const Control& c) {
  const std::string_view in = c.intermediates;
  switch (c.final) {
    case 'c':  // device attributes: primary, secondary (>), tertiary (=)
      return in.empty() && (c.prefix == 0 || c.prefix == '>' || c.prefix == '=');
    case 'n':  // status and cursor position reports, the DEC ones (?) too
      return in.empty() &&
             (c.prefix == '?' || (c.prefix == 0 && (c.parameters == "5" || c.parameters == "6")));
    case 'p':  // mode reports, ANSI and DEC
      return in == "$";
    case 'q':  // terminal name and version
      return in.empty() && c.prefix == '>';
    case 't': {  // window reports: state, position, sizes, titles
      constexpr std::array reports{11, 13, 14, 15, 16, 18, 19, 20, 21};
      return in.empty() && c.prefix == 0 &&
             std::ranges::find(reports, firstNumber(c.parameters)) != reports.end();
    }
    case 'u':  // keyboard protocol flags (?), terminal state report ($)
      return (in.empty() && c.prefix == '?') || in == "$";
    case 'm':  // key modifier options
    case 'S':  // graphics attributes
      return in.empty() && c.prefix == '?';
    case 'x':  // terminal parameters
      return in.empty() && c.prefix == 0;
    case 'y':  // checksum of a rectangle
      return in == "*";
    case 'w':  // presentation state
      return in == "$";
    case '|':  // SGR report (#), locator position (')
      return in == "#" || in == "'";
    default:
      return false;
  }
}

// OSC numbers whose fields can be "?" (or "key=?") to ask for the current value: palette and
// special colours, dynamic colours, the colour stack's query form, the clipboard.
bool oscAsks(std::string_view payload) {
  auto parts = fields(payload);
  std::string_view number = parts.front();
  if (number.empty() || number.size() > 3 ||
      !std::ranges::all_of(number, [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  int n = firstNumber(number);
  bool canAsk = n == 4 || n == 5 || (n >= 10 && n <= 19) || n == 21 || n == 52;
  return canAsk && std::any_of(parts.begin() + 1, parts.end(), [](std::string_view field) {
           return field == "?" || field.ends_with("=?");
         });
}

// The text of a string sequence: from `start` to its BEL or ST, without the C0 controls a
// terminal skips inside a string.
std::string stringBody(std::string_view sequence, std::size_t start) {
  std::string_view body = sequence.substr(start);
  if (body.ends_with("\x1b\\"))
    body.remove_suffix(2);
  else if (!body.empty() && (body.back() == bel || body.back() == esc))
    body.remove_suffix(1);
  std::string text;
  for (char c : body)
    if (static_cast<std::uint8_t>(c) >= 0x20) text.push_back(c);
  return text;
}

bool asksTheTerminal(std::string_view sequence) {
  switch (sequence[1]) {
    case '[':
      return controlAsks(parseControl(sequence.substr(2)));
    case ']':
      return oscAsks(stringBody(sequence, 2));
    case 'P': {  // settings (DECRQSS) and capabilities (XTGETTCAP)
      Control header = parseControl(sequence.substr(2));
      return header.final == 'q' && (header.intermediates == "$" || header.intermediates == "+");
    }
    case '_': {  // a graphics query, answered by terminals that draw images
      std::string body = stringBody(sequence, 2);
      if (!body.starts_with('G')) return false;
      std::string_view keys = std::string_view(body).substr(1, body.find(';') - 1);
      return keys == "a=q" || keys.starts_with("a=q,") || keys.find(",a=q") != keys.npos;
    }
    default:
      return sequence.size() == 2 && sequence[1] == 'Z';  // the old identify request
  }
}

}  // namespace

VtState vtStateAfter(VtState from, ByteView bytes) {
  auto last = std::find(bytes.rbegin(), bytes.rend(), esc);
  std::size_t start = 0;
  if (last != bytes.rend()) {
    start = static_cast<std::size_t>(bytes.rend() - last);
    from = VtState::escape;
  } else if (from == VtState::ground) {
    return VtState::ground;
  }
  Scan scan = scanSequence(bytes, start, from);
  return scan.outcome == Outcome::unfinished ? scan.state : VtState::ground;
}

namespace {

// One pass from `i`, which stands outside any sequence.
Bytes leaveOutQueries(ByteView in, std::size_t i) {
  Bytes out;
  out.reserve(in.size() - i);
  const std::string_view text = asText(in);
  bool stringOpen = false;
  while (i < in.size()) {
    auto next = std::find(in.begin() + static_cast<std::ptrdiff_t>(i), in.end(), esc);
    std::size_t at = static_cast<std::size_t>(next - in.begin());
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), next);
    if (at == in.size()) break;
    Scan scan = scanSequence(in, at + 1, VtState::escape);
    std::string_view sequence = text.substr(at, scan.end - at);
    bool cutShort =
        scan.outcome == Outcome::abandoned && scan.end < in.size() && in[scan.end] == esc;
    bool asks = scan.outcome == Outcome::complete && asksTheTerminal(sequence);
    // A string kept before this sequence was ended by its ESC; if the ESC goes, an ST ends it.
    if (stringOpen && (cutShort || asks)) out.insert(out.end(), {esc, '\\'});
    if (cutShort) {
      // The terminal drops a sequence the next ESC cuts short, acting only on its C0 controls.
      // Kept whole, it would join what follows a query left out into a new sequence.
      for (char c : sequence.substr(1))
        if (static_cast<std::uint8_t>(c) < 0x20) out.push_back(static_cast<std::uint8_t>(c));
    } else if (!asks) {
      out.insert(out.end(), sequence.begin(), sequence.end());
    }
    stringOpen = scan.unterminated && !asks;
    i = scan.end;
  }
  std::erase(out, enq);
  return out;
}

}  // namespace

Bytes withoutTerminalQueries(ByteView in, VtState atStart) {
  std::size_t i = 0;
  if (atStart != VtState::ground) {
    Scan rest = scanSequence(in, 0, atStart);
    if (rest.outcome == Outcome::unfinished) return {};
    i = rest.end;
  } else {
    while (i < in.size() && i < 3 && (in[i] & 0xC0) == 0x80) ++i;
  }
  Bytes out = leaveOutQueries(in, i);
  // What stood around a query left out can join into a new one (an ESC before it, the rest of a
  // sequence after it): go over the result again until a pass takes nothing more. Ordinary
  // output is read twice.
  for (int pass = 0; pass < 64; ++pass) {
    Bytes again = leaveOutQueries(out, 0);
    if (again == out) break;
    out = std::move(again);
  }
  return out;
}

}  // namespace vorlane
