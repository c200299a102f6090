#pragma once

namespace test_support {

// Whether another program can cut or extend a file while it is read: here
// it can, as nothing keeps a reader's file from being written.
inline constexpr bool FilesChangeWhileRead = true;

// Whether a file that another program holds open for writing is kept from
// a reader: here it is not.
inline constexpr bool WritersKeepReadersOut = false;

}  // namespace test_support
