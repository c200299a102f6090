#pragma once

namespace test_support {

// Whether another program can cut or extend a file while it is read: on
// Windows it cannot, as the read shares reading only and a writer is
// refused with a sharing violation (which the Windows tests show).
inline constexpr bool FilesChangeWhileRead = false;

// Whether a file that another program holds open for writing is kept from
// a reader: on Windows it is, as the read shares reading only, which the
// writer's access does not allow.
inline constexpr bool WritersKeepReadersOut = true;

}  // namespace test_support
