/// \file
/// The result codes that every function of the library returns.
#pragma once

#include <cstdint>

#include "nadrel/export.h"

/// The outcome of a call. Failures have the top bit set; the results of several steps may be OR-ed together.
using nad_Result = uint32_t;

inline constexpr nad_Result NADREL_OK = 0;                          ///< Success.
inline constexpr nad_Result NADREL_ERROR_GENERAL = 0x80000000;      ///< A failure without a more precise code.
inline constexpr nad_Result NADREL_ERROR_PARAM = 0x80000001;        ///< A null pointer or a value out of range.
inline constexpr nad_Result NADREL_ERROR_STATE = 0x80000002;        ///< A call out of order.
inline constexpr nad_Result NADREL_ERROR_MALLOC = 0x80000004;       ///< The work buffer has no block large enough.
inline constexpr nad_Result NADREL_ERROR_UNSUPPORTED = 0x80000010;  ///< A format, mode or limit that is not supported.
inline constexpr nad_Result NADREL_ERROR_NOT_FOUND = 0x80000020;    ///< A library, symbol or element is absent.
inline constexpr nad_Result NADREL_ERROR_INTERNAL = 0x80000040;     ///< A delegated step failed.
inline constexpr nad_Result NADREL_ERROR_TIMEOUT = 0x80000080;      ///< A timed wait expired.
inline constexpr nad_Result NADREL_ERROR_SYSTEM = 0xC0000000;       ///< An operating-system call failed.
