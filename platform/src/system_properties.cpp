#include "sys/system_properties.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/test_controls.h"

namespace nadrel::platform {
namespace {

std::mutex propertyMutex;
std::map<std::string, std::string> properties;

std::string fromEnvironment(std::string name) {
  for (char& letter : name) {
    letter = letter == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  }
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string valueOf(const char* name) {
  const std::scoped_lock lock(propertyMutex);
  const auto found = properties.find(name);
  return found != properties.end() ? found->second : fromEnvironment(name);
}

}  // namespace

void resetProperties() {
  const std::scoped_lock lock(propertyMutex);
  properties.clear();
}

}  // namespace nadrel::platform

int __system_property_get(const char* name, char* value) {
  const size_t length = nadrel::platform::valueOf(name).copy(value, PROP_VALUE_MAX - 1);
  value[length] = '\0';
  return static_cast<int>(length);
}

int __system_property_set(const char* name, const char* value) {
  if (std::strlen(value) >= PROP_VALUE_MAX) return -1;
  const std::scoped_lock lock(nadrel::platform::propertyMutex);
  nadrel::platform::properties[name] = value;
  return 0;
}
