#pragma once

namespace test_support {

// Whether another program can cut or extend a file while it is read: on
// Windows it cannot, as the read shares reading only and a writer is
// refused with a sharing violation (which the Windows tests show).
inline constexpr bool FilesChangeWhileRead = false;

}  // namespace test_support
