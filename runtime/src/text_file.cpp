#include "runtime/text_file.h"

#include "runtime/io_error.h"

#include <cstddef>
#include <string_view>

namespace runtime {

TTextFile::TTextFile() noexcept : reader_(file_) {}

void TTextFile::Assign(std::string_view name)
{
    name_.assign(name);
}

void TTextFile::Reset(std::size_t bufferSize) noexcept
{
    // Whatever went wrong with the file before, this open starts afresh.
    source_->Close();
    reader_.Restart(*source_, bufferSize);
    // The operating system would see a shorter name than the one bound.
    if (name_.find('\0') != std::string::npos) {
        reader_.RecordError(PathNotFound);
        return;
    }
    reader_.RecordError(source_->Open(name_.c_str()));
}

void TTextFile::Close() noexcept
{
    if (!source_->IsOpen()) {
        return;
    }
    reader_.Stop();
    reader_.RecordError(source_->Close());
}

void TTextFile::UseSource(TNamedSource* source) noexcept
{
    source_->Close();
    source_ = source != nullptr ? source : &file_;
    reader_.Restart(*source_);
}

}  // namespace runtime
