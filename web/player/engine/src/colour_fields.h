// Colour fields of FFmpeg's stream parameters and frames read as plain numbers. Demuxers and
// decoders store whatever number a file names there, so a field may hold no value of its
// enumeration, and reading it as that enumeration would be undefined behaviour.
#pragma once

#include <cstring>
#include <type_traits>

template <typename Enum>
int enum_number(const Enum& field) {
  static_assert(std::is_enum_v<Enum>);
  std::underlying_type_t<Enum> number;
  std::memcpy(&number, &field, sizeof number);
  return static_cast<int>(number);
}

// The field as its enumeration when it holds a number below `count` (the enumeration's `..._NB`),
// else `count` itself, which FFmpeg's name and table lookups treat as unknown.
template <typename Enum>
Enum enum_within(const Enum& field, Enum count) {
  const int number = enum_number(field);
  return number >= 0 && number < static_cast<int>(count) ? static_cast<Enum>(number) : count;
}
