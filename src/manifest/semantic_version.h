#pragma once
// Semantic version text: major.minor.patch with optional "-pre-release" and "+build" parts.
#include <cstdint>
#include <string>
#include <string_view>

namespace manifest {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"; empty when absent
  std::string build;        // without the "+"; empty when absent
};

// Throws std::invalid_argument naming the text and what is wrong with it.
SemanticVersion parse_semantic_version(std::string_view text);

}  // namespace manifest
