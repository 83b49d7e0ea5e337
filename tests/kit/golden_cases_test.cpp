// The golden cases of protocol/cases against the kit: the same files the page's tests and the
// Python runner read, so the three cannot drift apart.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "protocol_files.hpp"
#include "vorlane/binary_frame.hpp"
#include "vorlane/browser_link.hpp"
#include "vorlane/messages.hpp"
#include "vorlane/zoom_viewport.hpp"

namespace vorlane {
namespace {

namespace json = boost::json;
using protocol_files::protocolFile;
using protocol_files::str;

template <typename Message>
void runMessageCase(const json::object& c) {
  const std::string text = str(c.at("text"));
  SCOPED_TRACE(str(c.at("name")) + ": " + text);
  if (const auto* expected = c.if_contains("message")) {
    Bytes encoded;
    try {
      encoded = Message::decode(text).encoded();
    } catch (const DecodeError& e) {
      FAIL() << "decoding failed: " << e.what();
    }
    EXPECT_TRUE(protocol_files::sameJson(json::parse(asText(encoded)), *expected))
        << asText(encoded);
    if (c.contains("canonical")) {
      EXPECT_EQ(asText(encoded), text);
    }
    return;
  }
  const std::string error = str(c.at("error"));
  try {
    Message::decode(text);
    ADD_FAILURE() << "decoded, expected " << error;
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e.what(), error);
  } catch (const ReaderError& e) {
    EXPECT_EQ(error, "reader") << e.what();
  }
}

TEST(GoldenCases, Messages) {
  const auto cases = protocolFile("cases/messages.json");
  for (const auto* part : {"client", "both"}) {
    for (const auto& c : cases.at(part).as_array()) runMessageCase<ClientMessage>(c.as_object());
  }
  for (const auto* part : {"server", "both"}) {
    for (const auto& c : cases.at(part).as_array()) runMessageCase<ServerMessage>(c.as_object());
  }
}

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(GoldenCases, BinaryFrames) {
  std::map<std::string, int> channels;
  for (const auto& c : protocol_files::schema().at("channels").as_array()) {
    channels[str(c.at("name"))] = static_cast<int>(c.at("value").as_int64());
  }
  const auto frames = protocolFile("cases/binary_frames.json");
  for (const auto& v : frames.at("cases").as_array()) {
    const auto& c = v.as_object();
    SCOPED_TRACE(str(c.at("name")));
    const Bytes message = fromHex(str(c.at("hex")));
    const auto frame = BinaryFrame::decode(message);
    if (c.at("channel").is_null()) {
      EXPECT_FALSE(frame);
      continue;
    }
    ASSERT_TRUE(frame);
    EXPECT_EQ(static_cast<int>(frame->channel), channels.at(str(c.at("channel"))));
    const Bytes payload = fromHex(str(c.at("payload")));
    EXPECT_EQ(Bytes(frame->payload.begin(), frame->payload.end()), payload);
    EXPECT_EQ(BinaryFrame::encode(frame->channel, payload), message);
  }
}

TEST(GoldenCases, BrowserLinks) {
  const auto links = protocolFile("cases/browser_link.json");
  for (const auto& v : links.at("links").as_array()) {
    const auto& c = v.as_object();
    EXPECT_EQ(browserLink(str(c.at("host")), static_cast<std::uint16_t>(c.at("port").as_int64()),
                          str(c.at("token"))),
              str(c.at("link")))
        << str(c.at("name"));
  }
}

double number(const json::value& v) {
  if (v.is_string()) {
    const std::string s = str(v);
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return v.to_number<double>();
}

Point point(const json::value& v) {
  const auto& a = v.as_array();
  return Point{number(a[0]), number(a[1])};
}

Size size(const json::value& v) {
  const auto& a = v.as_array();
  return Size{number(a[0]), number(a[1])};
}

Rect rect(const json::value& v) {
  const auto& a = v.as_array();
  return Rect(number(a[0]), number(a[1]), number(a[2]), number(a[3]));
}

void apply(ZoomViewport& viewport, const json::array& step) {
  const std::string op = str(step[0]);
  if (op == "zoom") {
    viewport.zoom(number(step[1]), point(step[2]), rect(step[3]), rect(step[4]));
  } else if (op == "pan") {
    viewport.pan(size(step[1]), rect(step[2]), rect(step[3]));
  } else if (op == "clamp") {
    viewport.clamp(rect(step[1]), rect(step[2]));
  } else if (op == "reset") {
    viewport.reset();
  } else {
    FAIL() << "unknown step " << op;
  }
}

TEST(GoldenCases, ZoomViewport) {
  const auto zoom = protocolFile("cases/zoom_viewport.json");
  for (const auto& v : zoom.at("cases").as_array()) {
    const auto& c = v.as_object();
    SCOPED_TRACE(str(c.at("name")));
    ZoomViewport viewport(number(c.at("scale")), size(c.at("offset")));
    for (const auto& step : c.at("steps").as_array()) apply(viewport, step.as_array());

    const auto& expect = c.at("expect").as_object();
    if (const auto* scale = expect.if_contains("scale")) {
      EXPECT_EQ(viewport.scale, number(*scale));
    }
    if (const auto* offset = expect.if_contains("offset")) {
      EXPECT_EQ(viewport.offset, size(*offset));
    }
    if (const auto* zoomed = expect.if_contains("isZoomed")) {
      EXPECT_EQ(viewport.isZoomed(), zoomed->as_bool());
    }
    if (const auto* rects = expect.if_contains("displayedRect")) {
      for (const auto& r : rects->as_array()) {
        EXPECT_EQ(viewport.displayedRect(rect(r.at("base"))), rect(r.at("rect")));
      }
    }
    if (const auto* points = expect.if_contains("normalized")) {
      for (const auto& p : points->as_array()) {
        const auto got = viewport.normalized(point(p.at("point")), rect(p.at("base")));
        if (p.at("is").is_null()) {
          EXPECT_FALSE(got) << json::serialize(p);
        } else {
          EXPECT_EQ(got, point(p.at("is"))) << json::serialize(p);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlane
