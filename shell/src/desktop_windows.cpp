#include "shell/desktop.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cstring>
#include <optional>

#include <windows.h>

namespace {

const wchar_t* const IconName = L"IDI_ICON1";

// A picture of the executable's icon resource: its size, as the icon's
// directory lists it, the resource that holds it, and the picture once read.
struct TResourcePicture {
    QSize Size;
    WORD Id = 0;
    std::optional<QPixmap> Read;
};

QList<TResourcePicture> ResourcePictures()
{
    const HMODULE executable = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(executable, IconName, RT_GROUP_ICON);
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(executable, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const unsigned char*>(::LockResource(loaded)) : nullptr;
    const DWORD length = found != nullptr ? ::SizeofResource(executable, found) : 0;
    // A header of three 16-bit words, the last the count, then an entry of
    // 14 bytes per picture: its width and height (0 for 256) in the first
    // two bytes, the number of its resource in the last two.
    constexpr DWORD HeaderBytes = 6;
    constexpr DWORD EntryBytes = 14;
    QList<TResourcePicture> pictures;
    if (data == nullptr || length < HeaderBytes) {
        return pictures;
    }
    WORD count = 0;
    std::memcpy(&count, data + 4, sizeof count);
    for (DWORD entry = 0; entry < count && HeaderBytes + (entry + 1) * EntryBytes <= length; ++entry) {
        const unsigned char* fields = data + HeaderBytes + entry * EntryBytes;
        TResourcePicture picture;
        picture.Size = QSize(fields[0] == 0 ? 256 : fields[0], fields[1] == 0 ? 256 : fields[1]);
        std::memcpy(&picture.Id, fields + 12, sizeof picture.Id);
        const bool listed = std::any_of(pictures.begin(), pictures.end(), [&picture](const TResourcePicture& other) {
            return other.Size == picture.Size;
        });
        if (!listed) {
            pictures.push_back(picture);
        }
    }
    return pictures;
}

// A picture as the build packs it (icotool, 32 bits per pixel): a PNG, or
// a bitmap of straight alpha with its bottom row first, its mask after it
// unused. Read as Windows draws it into a bitmap of its own, with the
// colours multiplied by the alpha, but without Windows' icon calls
// (LoadImageW, then QImage::fromHICON), which under Wine cost more than all
// the rest of the icon's work at a start.
QImage DecodedPicture(WORD id)
{
    const HMODULE executable = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(executable, MAKEINTRESOURCEW(id), RT_ICON);
    const HGLOBAL loaded = found != nullptr ? ::LoadResource(executable, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const uchar*>(::LockResource(loaded)) : nullptr;
    const DWORD length = found != nullptr ? ::SizeofResource(executable, found) : 0;
    constexpr uchar PngSignature[] = {0x89, 'P', 'N', 'G'};
    BITMAPINFOHEADER header{};
    QImage picture;
    if (data == nullptr) {
        return picture;
    }
    if (length >= sizeof PngSignature && std::memcmp(data, PngSignature, sizeof PngSignature) == 0) {
        picture = QImage::fromData(data, static_cast<int>(length), "PNG");
    } else if (length >= sizeof header) {
        std::memcpy(&header, data, sizeof header);
        const qsizetype width = header.biWidth;
        const qsizetype height = header.biHeight / 2;
        const auto bits = static_cast<qsizetype>(header.biSize);
        if (header.biBitCount == 32 && header.biCompression == BI_RGB && width > 0 && height > 0 &&
            bits + width * height * 4 <= static_cast<qsizetype>(length)) {
            picture = QImage(data + bits, static_cast<int>(width), static_cast<int>(height),
                             static_cast<qsizetype>(width * 4), QImage::Format_ARGB32)
                          .mirrored();
        }
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The executable's icon, each picture read from the resource only when it
// is first asked for: Windows asks for two sizes per window, and reading
// all four at every start (the largest a compressed one) cost 6 ms of a
// 220 ms start under Wine. Which picture serves which size is chosen as Qt
// chooses among the pictures of an icon made of pixmaps, so that what is
// drawn is the same: the smallest one at least as large, scaled down to
// the size asked, or else the largest one as it is.
class TResourceIconEngine final : public QIconEngine {
public:
    TResourceIconEngine() : pictures_(ResourcePictures()) {}

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        QList<QSize> sizes;
        for (const TResourcePicture& picture : pictures_) {
            sizes.push_back(picture.Size);
        }
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        const TResourcePicture* best = Best(size);
        return best != nullptr ? Fitted(best->Size, size) : QSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override
    {
        TResourcePicture* best = Best(size);
        if (best == nullptr) {
            return {};
        }
        if (!best->Read) {
            best->Read = QPixmap::fromImage(DecodedPicture(best->Id));
        }
        QPixmap picture = *best->Read;
        const QSize fitted = Fitted(best->Size, size);
        if (!picture.isNull() && picture.size() != fitted) {
            picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal && !picture.isNull()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QIconEngine* clone() const override { return new TResourceIconEngine(*this); }

private:
    static int Area(const QSize& size) { return size.width() * size.height(); }

    TResourcePicture* Best(const QSize& size)
    {
        TResourcePicture* best = nullptr;
        for (TResourcePicture& candidate : pictures_) {
            if (best == nullptr) {
                best = &candidate;
                continue;
            }
            const int area = Area(candidate.Size);
            const int bestArea = Area(best->Size);
            const bool bothLarge = area >= Area(size) && bestArea >= Area(size);
            if (bothLarge ? area < bestArea : area > bestArea) {
                best = &candidate;
            }
        }
        return best;
    }

    static QSize Fitted(const QSize& picture, const QSize& size)
    {
        return picture.width() > size.width() || picture.height() > size.height()
            ? picture.scaled(size, Qt::KeepAspectRatio)
            : picture;
    }

    QList<TResourcePicture> pictures_;
};

}  // namespace

void shell::PrepareForDesktop()
{
    // Windows frames and places every window itself, as designed; Qt's
    // platform there is the only one.
}

void shell::UseDesktopIdentity()
{
    // Windows has no desktop entries: the identity is the executable's
    // own, its icon resource, which Explorer and the taskbar show. Windows
    // without an icon of their own, boxes included, take the application's:
    // the same pictures, as the executable carries them.
    QApplication::setWindowIcon(QIcon(new TResourceIconEngine));
}
