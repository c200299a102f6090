/*
 * Copies bytes out of memory in order, dropping from its view what it has handed out.
 */
#include "runtime/byte_source.h"

#include <cstddef>
#include <cstring>
#include <span>

namespace runtime {

std::size_t TStringSource::Read(std::span<char> into, int& /*errorCode*/)
{
    const std::size_t count = into.size() < rest_.size() ? into.size() : rest_.size();
    // An empty view may hold a null pointer, which memcpy must not get.
    if (count > 0) {
        std::memcpy(into.data(), rest_.data(), count);
        rest_.remove_prefix(count);
    }
    return count;
}

}  // namespace runtime
