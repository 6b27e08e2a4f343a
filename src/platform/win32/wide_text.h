#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary: every text the program holds is UTF-8, every W call
// takes UTF-16.
#include <string>
#include <string_view>

namespace platform {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text);

// An unpaired surrogate becomes its three-byte encoding (ill-formed UTF-8 that a UTF-8 check
// refuses), so that a text which is not valid Unicode stays recognisable as such.
std::string narrow(std::wstring_view text);

}  // namespace platform
