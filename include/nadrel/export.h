/// \file
/// The marks that the public headers put on their functions.
#pragma once

/// Exports a function under its C++ (mangled) name. A standard attribute, so that NAD_NODISCARD may follow it.
#define NAD_EXPORT_MANGLED [[gnu::visibility("default")]]

/// Exports a function under its plain name.
#define NAD_EXPORT extern "C" NAD_EXPORT_MANGLED

/// Marks a function whose result the caller must handle, or discard with a cast and a comment that says why:
/// every function that returns a nad_Result has it.
#define NAD_NODISCARD [[nodiscard]]
