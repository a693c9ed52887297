#pragma once

/// Marks what the stand-in's shared library exports.
#define NADREL_PLATFORM_API __attribute__((visibility("default")))
