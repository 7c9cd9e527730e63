#pragma once

namespace addon {

// The module's own separator; "/" is accepted beside it wherever paths are split.
inline constexpr char PathSeparator = '\\';

}  // namespace addon
