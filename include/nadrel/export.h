#pragma once

/// Exports a function under its C++ (mangled) name.
#define NAD_EXPORT_MANGLED __attribute__((visibility("default")))

/// Exports a function under its plain name.
#define NAD_EXPORT extern "C" NAD_EXPORT_MANGLED
