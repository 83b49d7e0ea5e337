#pragma once

// The display services each display system offers the features; those of a system the agent
// was built without are absent (null).

#include <memory>

#include "input/input_event_service.hpp"
#include "screen/capture_service.hpp"
#include "screen/jpeg_encoder.hpp"

namespace vorlane {

std::shared_ptr<InputEventService> openX11Input();
std::unique_ptr<CaptureService> makeX11Capture();
std::shared_ptr<InputEventService> openWaylandInput();
std::unique_ptr<CaptureService> makeWaylandCapture();
std::unique_ptr<JpegEncoder> makeJpegEncoder();

}  // namespace vorlane
