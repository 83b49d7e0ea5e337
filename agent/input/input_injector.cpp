// Placeholder: accepts every call and posts nothing yet.
#include "input/input_injector.hpp"

namespace vorlane {

InputInjector::InputInjector() = default;
void InputInjector::move(double, double) {}
void InputInjector::moveTo(double, double) {}
void InputInjector::button(MouseButton, bool) {}
void InputInjector::click(MouseButton, std::int64_t) {}
void InputInjector::scroll(double, double) {}
void InputInjector::type(std::string_view) {}
void InputInjector::pressKey(SpecialKey, Modifiers) {}
void InputInjector::pressCharacter(std::string_view, Modifiers) {}

}  // namespace vorlane
