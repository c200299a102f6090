#pragma once

// The 1000-entry schedule file the load benchmarks read, written the same
// way by each of them, and the plain file writer it needs.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace bench {

namespace fs = std::filesystem;

constexpr std::int32_t EntryFileCount = 1000;

// Writes a whole file with plain write(), in large pieces; a 1 GiB file is
// never held in memory.
class TFileWriter {
public:
    explicit TFileWriter(const fs::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), path_(path)
    {
        if (fd_ < 0) {
            Fail("cannot create");
        }
    }
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;
    ~TFileWriter()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    void Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                Fail("cannot write");
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void Close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            Fail("cannot close");
        }
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path_.string());
    }

    int fd_;
    fs::path path_;
};

// Names and titles in the Windows-1250 code page, as a real schedule has
// them; the accented letters are single bytes above 0x7F. A hex escape
// followed by a letter that is a hex digit ends its literal, and the
// formatter would put each such half on a line of its own.
// clang-format off
constexpr std::array<std::string_view, 8> Names{
    "Kov\xE1" "cs B\xE9la", "Szab\xF3 \xC9va", "Nagy Ott\xF3", "T\xF3th Ir\xE9n",
    "Moln\xE1r G\xE1" "bor", "Kiss R\xF3za", "Farkas \xC1" "d\xE1m", "Varga Ildik\xF3",
};
// clang-format on
constexpr std::array<std::string_view, 8> Titles{
    "Esti mese",
    "H\xEDrad\xF3",
    "Id\xF5j\xE1r\xE1s",
    "A h\xE9t m\xFBsora",
    "Reggeli kr\xF3nika a v\xE1rosb\xF3l \xE9s a k\xF6rny\xE9k falvaib\xF3l, hosszan",
    "Zenei \xF6sszefoglal\xF3",
    "Sport",
    "K\xE9rd\xE9sek \xE9s v\xE1laszok: telefonos m\xFBsor",
};

// Deterministic, so that every run measures the same file.
class TSequence {
public:
    std::uint32_t Next(std::uint32_t bound) noexcept
    {
        state_ = state_ * 1664525U + 1013904223U;
        return (state_ >> 8) % bound;
    }

private:
    std::uint32_t state_ = 12345;
};

inline void WriteEntryFile(const fs::path& path)
{
    TSequence sequence;
    std::string text = std::to_string(EntryFileCount) + "\r\n";
    for (std::int32_t i = 0; i < EntryFileCount; ++i) {
        // Mostly the three stations the tally counts, now and then another.
        const std::uint32_t station = sequence.Next(10) == 0 ? 7 : 1 + sequence.Next(3);
        text += std::to_string(station) + ' ' + std::to_string(sequence.Next(24)) + ' ' +
            std::to_string(sequence.Next(60)) + ' ';
        text += Names[sequence.Next(Names.size())];
        text += ':';
        text += Titles[sequence.Next(Titles.size())];
        text += "\r\n";
    }
    TFileWriter writer(path);
    writer.Write(text);
    writer.Close();
}

}  // namespace bench
