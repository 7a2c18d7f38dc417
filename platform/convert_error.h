#pragma once
// The conversion error of number texts: raised when a text typed by a user, read
// from a grid cell or from a settings file is not a number. It is meant to reach
// the user: the form layer's exception guard shows what() in a message box.

#include <stdexcept>
#include <string>

namespace varnel {

// what() is Big5: the fixed English sentence around the offending text, which is
// quoted byte for byte as it was given to the conversion.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& message) : std::runtime_error(message) {}

  static ConvertError notAnInteger(const std::string& text) {
    return ConvertError("'" + text + "' is not a valid integer value");
  }
  static ConvertError notAReal(const std::string& text) {
    return ConvertError("'" + text + "' is not a valid floating point value");
  }
};

}  // namespace varnel
