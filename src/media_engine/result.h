#pragma once
// Engine operations answer a value or an error text.
#include <string>

#include <tl/expected.hpp>

namespace media_engine {

template <class T>
using Result = tl::expected<T, std::string>;

}  // namespace media_engine
