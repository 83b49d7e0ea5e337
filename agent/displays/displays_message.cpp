#include "displays/displays_message.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <string>

namespace vorlane {

Bytes encodeDisplaysMessage(const DisplayList& list) {
  namespace json = boost::json;
  json::array displays;
  for (const CaptureDisplay& display : list.displays) {
    // Inserted in key order: the object keeps that order when written.
    json::object entry;
    entry["height"] = display.height;
    entry["id"] = display.id;
    entry["main"] = list.mainDisplayId == display.id;
    entry["name"] = display.name;
    if (display.pixelHeight > 0) entry["pixel_height"] = display.pixelHeight;
    if (display.pixelWidth > 0) entry["pixel_width"] = display.pixelWidth;
    entry["width"] = display.width;
    entry["x"] = display.x;
    entry["y"] = display.y;
    displays.push_back(std::move(entry));
  }
  json::object message;
  message["displays"] = std::move(displays);
  message["type"] = "displays";
  const std::string text = json::serialize(message);
  return Bytes(text.begin(), text.end());
}

}  // namespace vorlane
