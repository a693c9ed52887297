#pragma once

// What tests can see and change in the stand-in. Android has none of this, so nothing in src/ includes it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "ui/GraphicBuffer.h"

namespace nadrel::platform {

/// One call of __android_log_print.
struct LogMessage {
  int priority;
  std::string tag;  ///< Empty for a null tag.
  std::string text;
};

/// While it lives, collects the messages of all threads and priorities in place of stderr. One at a time.
class NADREL_PLATFORM_API LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogMessage> messages() const;

  /// Whether some message's text contains `part`.
  bool contains(std::string_view part) const;

 private:
  std::vector<LogMessage> messages_;
};

/// Forgets everything that __system_property_set stored.
NADREL_PLATFORM_API void resetProperties();

/// Locks of the buffer's memory that have not been unlocked yet.
NADREL_PLATFORM_API int lockDepth(const android::GraphicBuffer& buffer);

/// The ways in which phones' graphics drivers differ.
struct DriverTraits {
  bool hasDisplay = true;                 ///< Without one, eglGetDisplay fails: a device with no working EGL.
  std::vector<std::string> extensions{};  ///< Listed too: GL_OES_framebuffer_object, GL_QCOM_YUV_texture_gather.
  std::string missingEntryPoint{};        ///< A name that eglGetProcAddress does not know.
};

/// Gives the driver these traits while it lives, and the default ones afterwards.
class NADREL_PLATFORM_API ScopedDriver {
 public:
  explicit ScopedDriver(DriverTraits traits);
  ~ScopedDriver();
  ScopedDriver(const ScopedDriver&) = delete;
  ScopedDriver& operator=(const ScopedDriver&) = delete;
};

/// While it lives, each new graphic buffer takes the handle value of the allocating buffer that went last, as a real
/// allocator may, even while an EGLImage still holds the memory that the value named.
class NADREL_PLATFORM_API ScopedHandleReuse {
 public:
  ScopedHandleReuse();
  ~ScopedHandleReuse();
  ScopedHandleReuse(const ScopedHandleReuse&) = delete;
  ScopedHandleReuse& operator=(const ScopedHandleReuse&) = delete;
};

/// EGLImages of graphic buffers that have been created and not destroyed.
NADREL_PLATFORM_API int liveEglImages();

/// Calls of eglInitialize that no eglTerminate has matched yet.
NADREL_PLATFORM_API int displayReferences();

}  // namespace nadrel::platform
