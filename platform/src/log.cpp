/*
 * Sends formatted messages to the current LogCapture, or to stderr if there is none. One mutex
 * guards both the pointer to the capture and its messages, so threads can log while a test reads.
 */
#include "android/log.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/test_controls.h"

namespace nadrel::platform {
namespace {

constexpr size_t kLongestMessage = 1024;  // Android cuts messages here too.

std::mutex logMutex;
// Borrowed from the capture that started last. When any capture ends this becomes null, so an
// outer one does not resume.
std::vector<LogMessage>* captured = nullptr;

bool tracesWanted() {
  const char* setting = std::getenv("NADREL_LOG_TRACE");
  return setting && std::string_view(setting) != "0";
}

bool deliver(int priority, const char* tag, std::string_view text) {
  const std::scoped_lock lock(logMutex);
  if (captured) {
    captured->push_back({priority, tag, std::string(text)});
    return true;
  }
  const bool isError = priority >= ANDROID_LOG_ERROR;
  if (!isError && !tracesWanted()) return false;

  // The format below adds a line break of its own. Captured messages keep theirs.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::fprintf(stderr, "%c/%s: %.*s\n", isError ? 'E' : 'D', tag, static_cast<int>(text.size()), text.data());
  return true;
}

}  // namespace

LogCapture::LogCapture() {
  const std::scoped_lock lock(logMutex);
  captured = &messages_;
}

LogCapture::~LogCapture() {
  // Waits for a message that is just being stored, so that none is added to a list already
  // destroyed.
  const std::scoped_lock lock(logMutex);
  captured = nullptr;
}

std::vector<LogMessage> LogCapture::messages() const {
  const std::scoped_lock lock(logMutex);
  // Copied under the lock, since another thread may append as soon as it is released.
  return messages_;
}

bool LogCapture::contains(std::string_view part) const {
  const std::scoped_lock lock(logMutex);
  return std::any_of(messages_.begin(), messages_.end(),
                     [&](const LogMessage& message) { return message.text.find(part) != std::string::npos; });
}

}  // namespace nadrel::platform

int __android_log_print(int priority, const char* tag, const char* format, ...) {
  std::array<char, nadrel::platform::kLongestMessage> text{};
  va_list arguments;
  va_start(arguments, format);
  // Leaves room for the NUL, so at most 1023 characters remain.
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  return nadrel::platform::deliver(priority, tag ? tag : "", text.data()) ? 1 : 0;
}
